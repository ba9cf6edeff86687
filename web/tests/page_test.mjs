// The page in Debian's Chromium, through its own controls, on the stand-in
// file: its downloads are the command line's files, byte for byte; what it
// plays is intro and loop, frame for frame, at every seam; a wrong file gets
// its message and no download. Screenshots land in the output folder.
//
//   node page_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
//
// Exits 77 (a skip) where Chromium or the native build is missing.
import {execFileSync} from 'node:child_process';
import {existsSync, mkdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const [page_folder, native_build, output] = process.argv.slice(2);
const chromium_path = '/usr/bin/chromium';
const native = path.join(native_build, 'bgm_extract');
const make_standin = path.join(native_build, 'tools', 'make_standin');

function skip(why) {
    console.log('SKIPPED: ' + why);
    process.exit(77);
}
if (!existsSync(chromium_path))
    skip('no Chromium at ' + chromium_path + ' (apt-get install chromium)');
for (const program of [native, make_standin])
    if (!existsSync(program))
        skip('no ' + program + ': run the test workflow first');
// Missing, the packages are a skip; there but failing to load, a failure.
for (const name of ['playwright-core', 'fflate']) {
    try {
        require.resolve(name);
    } catch {
        skip('the npm package ' + name + ' is not installed (npm ci in the build tree)');
    }
}
const {chromium} = require('playwright-core');
const {unzipSync} = require('fflate');

let failures = 0;
function check(what, ok, detail = '') {
    console.log((ok ? 'ok   ' : 'FAIL ') + what + (ok || !detail ? '' : ': ' + detail));
    if (!ok)
        ++failures;
}

rmSync(output, {recursive: true, force: true});
mkdirSync(output, {recursive: true});
const standin = path.join(output, 'rkbgm.dat');
execFileSync(make_standin, [standin]);
// The command line's own files, in a folder of their own for each run.
function native_files(args) {
    const folder = path.join(output, 'native-' + args.join('_').replace(/[^a-z0-9]/gi, ''));
    mkdirSync(folder, {recursive: true});
    execFileSync(native, ['--data=' + standin, '--output-dir=' + folder, ...args]);
    return folder;
}

const browser = await chromium.launch({executablePath: chromium_path, args: ['--no-sandbox']});
const context = await browser.newContext({acceptDownloads: true, viewport: {width: 900, height: 900}});
const page = await context.newPage();
page.on('pageerror', (error) => check('no error on the page', false, String(error)));
await page.goto('file://' + path.resolve(page_folder, 'index.html'));
await page.screenshot({path: path.join(output, 'loaded.png'), fullPage: true});

async function downloaded(click) {
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120000}), click()]);
    return {name: download.suggestedFilename(), bytes: readFileSync(await download.path())};
}

async function open(file) {
    await page.setInputFiles('#file', file);
}

// A wrong file: its line, and the page offers nothing to do with it.
const empty = path.join(output, 'empty.dat');
writeFileSync(empty, '');
await open(empty);
await page.waitForFunction(() => document.getElementById('message').textContent !== '');
check('an empty file is named as empty', (await page.textContent('#message')).includes('empty.dat is empty'));
check('an empty file offers no tracks', await page.isHidden('#tracks-section'));

await open(standin);
await page.waitForFunction(() => document.querySelectorAll('#tracks tbody tr').length === 7);
const titles = await page.$$eval('#tracks tbody tr td:nth-child(2)', (cells) => cells.map((c) => c.textContent));
check('the list holds the seven titles', titles[1] === 'harbor lights' && titles[5] === '雨あがりの港町',
      JSON.stringify(titles));

// Track 2 as WAV and as FLAC, as the command line writes them.
const button = (label, track) => page.getByRole('button', {name: new RegExp('^' + label + ' track ' + track + ',')});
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
// loop tags, as ffprobe reads them.
const ffprobe = ['/usr/bin/ffprobe', '/usr/local/bin/ffprobe'].find((each) => existsSync(each));
function probed(file) {
    return execFileSync(ffprobe, ['-v', 'error', '-show_entries',
                                  'stream=duration_ts,sample_rate:format_tags=LOOPSTART,LOOPLENGTH:' +
                                  'stream_tags=LOOPSTART,LOOPLENGTH', '-of', 'json', file]).toString();
}
if (!ffprobe) {
    console.log('SKIPPED the lossy formats\' lengths and loop tags: no ffprobe (apt-get install ffmpeg)');
} else {
    await page.check('#loop-points');
    for (const [format, extension] of [['vorbis', '.ogg'], ['opus', '.opus'], ['mp3', '.mp3']]) {
        await page.selectOption('#format', format);
        await page.waitForSelector('#tracks[data-format="' + format + '"]');
        const file = await downloaded(() => button('Download', 2).click());
        const mine = path.join(output, 'page' + extension);
        writeFileSync(mine, file.bytes);
        const theirs = path.join(native_files(['t2', '--' + format, '--loop-points']), '02 harbor lights' + extension);
        const [got, expected] = [probed(mine), probed(theirs)];
        check('track 2 as ' + format + ' has the command line\'s length and loop tags',
              got === expected && expected.includes('LOOPSTART'), got + ' against ' + expected);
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

// What the graph plays of track 2: its intro, then the loop three times,
// each sample the WAV's, at every seam.
const three = readFileSync(path.join(native_files(['t2', '3']), '02 harbor lights.wav'));
const frames = (three.length - 44) / 4;
const played = await page.evaluate((n) => window.bgm_page.render_offline(2, n), frames);
let wrong = 0;
for (let i = 0; i < frames; ++i)
    for (let channel = 0; channel < 2; ++channel)
        if (played[channel][i] !== three.readInt16LE(44 + 4 * i + 2 * channel) / 32768)
            ++wrong;
check('intro and three loops play frame for frame', wrong === 0, wrong + ' wrong samples of ' + 2 * frames);

await button('Play', 2).click();
await page.waitForFunction(() => document.getElementById('position').textContent !== '');
await page.waitForTimeout(500);
check('playing shows where', /intro|loop/.test(await page.textContent('#position')));
await page.screenshot({path: path.join(output, 'playing.png'), fullPage: true});
await page.click('#stop');

// Too short for track 2: the core's own line, and no download.
const short = path.join(output, 'short.dat');
writeFileSync(short, Buffer.alloc(100));
await open(short);
await page.waitForFunction(() => document.querySelectorAll('#tracks tbody tr').length === 7);
let offered = false;
page.on('download', () => offered = true);
await button('Download', 2).click();
await page.waitForFunction(() => document.getElementById('message').textContent !== '', null, {timeout: 60000});
const line = await page.textContent('#message');
check('a short file is named with what it lacks', line.includes('short.dat has 100 bytes, needs 7752152'), line);
await page.waitForTimeout(500);
check('a short file offers no download', !offered);

await browser.close();
console.log(failures === 0 ? 'all passed' : failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
