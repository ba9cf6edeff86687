// The page in Debian's Chromium, through its own controls, on the stand-in
// file: its downloads are the command line's files, byte for byte; what it
// plays is intro and loop, frame for frame, at every seam; a wrong file gets
// its message and no download. Screenshots land in the output folder.
//
//   node page_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
//
// Exits 77 (a skip) where Chromium is missing (harness.mjs).
import {execFileSync} from 'node:child_process';
import {chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

import {start_page} from './harness.mjs';

const require = createRequire(import.meta.url);
const t = await start_page();
const {check, page, output, standin, native_files, downloaded, open, dropped, button, installed} = t;
const {unzipSync} = require('fflate');
await page.screenshot({path: path.join(output, 'loaded.png'), fullPage: true});

// A wrong file: its line, and the page offers nothing to do with it, not
// even the tracks of a file opened before. Each is opened through the file
// picker or dropped, as Chromium itself drops a path.
let offered = false;
page.on('download', () => offered = true);
async function refused(what, opening, says) {
    await page.evaluate(() => document.getElementById('message').textContent = '');
    await opening();
    await page.waitForFunction(() => document.getElementById('message').textContent !== '', null,
                               {timeout: 60000});
    const line = await page.textContent('#message');
    check(what + ' has its line', line.includes(says), line);
    console.log('       "' + line + '"');
    check(what + ' offers no tracks', await page.isHidden('#tracks-section'));
}
const empty = path.join(output, 'empty.dat');
writeFileSync(empty, '');
const short = path.join(output, 'short.dat');
// Enough for track 2 alone; track 1 needs the whole file.
writeFileSync(short, readFileSync(standin).subarray(0, 7752152));
const folder = path.join(output, 'a folder');
mkdirSync(folder);
// Unreadable whoever runs the test: a kernel file that no one may read (root
// reads past a file's mode), or else a file of mode 0.
let unreadable = '/sys/bus/pci/rescan';
if (!existsSync(unreadable) && process.getuid() !== 0) {
    unreadable = path.join(output, 'unreadable.dat');
    writeFileSync(unreadable, 'x');
    chmodSync(unreadable, 0);
}
const wrong_files = [
    ['an empty file', () => open(empty), 'empty.dat is empty'],
    ['a file too short for a track', () => open(short),
     'short.dat is too short for 01 harbor lights (slow take).wav: it has 7752152 bytes, needs 92476188'],
    ['a dropped file too short for a track', () => dropped(short), 'short.dat is too short for 01 harbor'],
    ['a folder', () => dropped(folder), 'That is a folder'],
    ['an unreadable file', () => open(unreadable), 'Cannot read '],
];
async function refuse_the_wrong_files(when) {
    offered = false;
    for (const [what, opening, says] of wrong_files) {
        if (what === 'an unreadable file' && !existsSync(unreadable)) {
            console.log('SKIPPED an unreadable file: as root, with no /sys/bus/pci/rescan');
            continue;
        }
        await refused(what + when, opening, says);
    }
    await page.waitForTimeout(500);
    check('no wrong file gave a download' + when, !offered);
}
await refuse_the_wrong_files('');

await open(standin);
await t.tracks_shown();
const titles = await page.$$eval('#tracks tbody tr td:nth-child(2)', (cells) => cells.map((c) => c.textContent));
check('the list holds the seven titles', titles[1] === 'harbor lights' && titles[5] === '雨あがりの港町',
      JSON.stringify(titles));

// Track 2 as WAV and as FLAC, as the command line writes them.
for (const [format, option, extension] of [['wav', [], '.wav'], ['flac', ['--flac'], '.flac']]) {
    await page.selectOption('#format', format);
    await page.waitForSelector('#tracks[data-format="' + format + '"]');
    const file = await downloaded(() => button('Download', 2).click());
    const expected = readFileSync(path.join(native_files(['t2', ...option]), '02 harbor lights' + extension));
    check('track 2 as ' + format + ' is named as the command line names it', file.name === '02 harbor lights' + extension, file.name);
    check('track 2 as ' + format + ' is the command line\'s, byte for byte', Buffer.compare(file.bytes, expected) === 0,
          file.bytes.length + ' bytes against ' + expected.length);
}

// The lossy formats: their bytes may differ from the command line's (their
// libraries compute in floating point), but not their lengths, rates and
// loop tags, as ffprobe reads them. Whether they are the same bytes is said.
const ffprobe = installed('ffprobe');
function probed(file) {
    return execFileSync(ffprobe, ['-v', 'error', '-show_entries',
                                  'stream=duration_ts,sample_rate:format_tags=LOOPSTART,LOOPLENGTH:' +
                                  'stream_tags=LOOPSTART,LOOPLENGTH', '-of', 'json', file]).toString();
}
if (!ffprobe) {
    console.log('SKIPPED the lossy formats\' lengths and loop tags: no ffprobe (apt-get install ffmpeg)');
} else {
    await page.check('#loop-points');
    const offered_formats = await page.$$eval('#format option', (options) => options.map((o) => o.value));
    for (const [format, extension] of [['vorbis', '.ogg'], ['opus', '.opus'], ['mp3', '.mp3'], ['m4a', '.m4a']]) {
        check('the page offers ' + format, offered_formats.includes(format), offered_formats.join(', '));
        if (!offered_formats.includes(format))
            continue;
        await page.selectOption('#format', format);
        await page.waitForSelector('#tracks[data-format="' + format + '"]');
        const file = await downloaded(() => button('Download', 2).click());
        const mine = path.join(output, 'page' + extension);
        writeFileSync(mine, file.bytes);
        const theirs = path.join(native_files(['t2', '--' + format, '--loop-points']), '02 harbor lights' + extension);
        const [got, expected] = [probed(mine), probed(theirs)];
        check('track 2 as ' + format + ' has the command line\'s length and loop tags',
              got === expected && expected.includes('LOOPSTART'), got + ' against ' + expected);
        console.log('       track 2 as ' + format + (Buffer.compare(file.bytes, readFileSync(theirs)) === 0
                    ? ' is the command line\'s, byte for byte' : ' has bytes of its own'));
    }
    await page.uncheck('#loop-points');
}

// All seven, one zip.
await page.selectOption('#format', 'wav');
await page.waitForSelector('#tracks[data-format="wav"]');
const zip = await downloaded(() => page.click('#download-all'));
const entries = unzipSync(new Uint8Array(zip.bytes));
const all = native_files(['--tracks=1-7']);
const names = Object.keys(entries).sort();
check('the zip holds the seven tracks', names.length === 7, names.join(', '));
for (const name of names)
    check('the zip\'s ' + name + ' is the command line\'s',
          Buffer.compare(Buffer.from(entries[name]), readFileSync(path.join(all, name))) === 0);
// fflate's reader takes the entries' checksums on trust; Info-ZIP's sums
// each entry and holds it against its own.
const unzip = installed('unzip');
if (!unzip) {
    console.log('SKIPPED the zip\'s checksums: no unzip (apt-get install unzip)');
} else {
    const zipped = path.join(output, 'all.zip');
    writeFileSync(zipped, zip.bytes);
    let tested = '';
    try {
        tested = execFileSync(unzip, ['-t', zipped]).toString();
    } catch (failure) {
        tested = String(failure.stdout || failure);
    }
    check('unzip finds each of the zip\'s checksums right',
          tested.includes('No errors detected') && (tested.match(/ OK$/gm) || []).length === 7, tested);
}
// The entries' names as the readers of Debian read them, the two Japanese
// titles too, against the names the command line gave its files.
const zipped = path.join(output, 'all.zip');
writeFileSync(zipped, zip.bytes);
const written_names = readdirSync(all).sort();
const python = installed('python3');
const readers = [
    ['Info-ZIP\'s unzip', unzip, [unzip, '-Z1', zipped]],
    ['Python\'s zipfile', python,
     [python, '-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', zipped]],
    ['bsdtar', installed('bsdtar'), [installed('bsdtar'), '-tf', zipped]],
];
for (const [reader, program, [command, ...args]] of readers) {
    if (!program) {
        console.log('SKIPPED the zip\'s names as ' + reader + ' reads them: it is not installed');
        continue;
    }
    const listed = execFileSync(command, args, {env: {...process.env, LC_ALL: 'C.UTF-8'}})
                       .toString('utf8').split('\n').filter((line) => line !== '').sort();
    check('the zip\'s names as ' + reader + ' reads them are the files\'',
          JSON.stringify(listed) === JSON.stringify(written_names),
          JSON.stringify(listed) + ' against ' + JSON.stringify(written_names));
}

// What the graph plays of track 2: its intro, then the loop three times,
// each sample the WAV's, at every seam.
const three = readFileSync(path.join(native_files(['t2', '3']), '02 harbor lights.wav'));
const frames = (three.length - 44) / 4;
const played = Buffer.from(await page.evaluate((n) => window.bgm_page.render_offline(2, n), frames), 'base64');
let wrong = 0;
for (let i = 0; i < 2 * frames; ++i)
    if (2 * i + 1 >= played.length || played.readInt16LE(2 * i) !== three.readInt16LE(44 + 2 * i))
        ++wrong;
check('intro and three loops play frame for frame', wrong === 0, wrong + ' wrong samples of ' + 2 * frames);

await button('Play', 2).click();
await page.waitForFunction(() => document.getElementById('position').textContent !== '');
await page.waitForTimeout(500);
check('playing shows where', /intro|loop/.test(await page.textContent('#position')));
await page.screenshot({path: path.join(output, 'playing.png'), fullPage: true});
await page.click('#stop');

// At a phone's width, nothing wider than the screen.
await page.setViewportSize({width: 360, height: 740});
check('at a phone\'s width nothing is wider than the screen',
      await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
      String(await page.evaluate(() => document.documentElement.scrollWidth)));
await page.screenshot({path: path.join(output, 'phone.png'), fullPage: true});
await page.setViewportSize({width: 900, height: 900});

// Once a file was open, a wrong one takes its tracks away.
await refuse_the_wrong_files(', after a good one');

await t.finish();
