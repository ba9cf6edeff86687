// The page's cases that run the same in Debian's Chromium and Firefox ESR,
// through one driver (driver.mjs), on the stand-in file, the page opened
// from its folder: a wrong file gets its line and nothing to download; the
// seven titles; a track's WAV and FLAC and the zip are the command line's files, byte
// for byte; what Web Audio is given to loop, frame for frame and as Play
// hands it over; a sound device that never answers is said, and a later
// Play tries again; nothing wider than a desktop's or a phone's window.
//
//   node browsers_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER chromium|firefox
//
// Exits 77 (a skip) where the browser or puppeteer-core is missing.
import {readFileSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

import {open_browser} from './driver.mjs';
import {prepare, watch_sources} from './harness.mjs';

const require = createRequire(import.meta.url);
const which = process.argv[5];
const t = prepare(['puppeteer-core', 'fflate']);
const {check, output, standin, native_files} = t;
const {unzipSync} = require('fflate');

// Chromium finds a sound device where none is (it plays into nothing);
// here it is told it has one that never answers, as Firefox without one
// is: resume() never settles, until the test lets it.
function deaf() {
    window.bgm_deaf = true;
    const resume = AudioContext.prototype.resume;
    AudioContext.prototype.resume = function() {
        return window.bgm_deaf ? new Promise(() => {}) : resume.apply(this);
    };
}
const d = await open_browser(which, output, {init: which === 'chromium' ? [watch_sources, deaf] : [watch_sources]});
const page_url = 'file://' + path.resolve(t.page_folder, 'index.html');
await d.goto(page_url);
const tracks_shown = () => d.wait_for(() => document.querySelectorAll('#tracks tbody tr').length === 7 &&
                                            !document.getElementById('tracks-section').hidden);

// Wrong files, through the file picker.
const empty = path.join(output, 'empty.dat');
writeFileSync(empty, '');
const short = path.join(output, 'short.dat');
// Enough for track 2 alone; track 1 needs the whole file.
writeFileSync(short, readFileSync(standin).subarray(0, 7752152));
for (const [what, file, says] of [
         ['an empty file', empty, 'empty.dat is empty'],
         ['a file too short for a track', short,
          'short.dat is too short for 01 harbor lights (slow take).wav: it has 7752152 bytes, needs 92476188']]) {
    await d.evaluate(() => document.getElementById('message').textContent = '');
    await d.open(file);
    await d.wait_for(() => document.getElementById('message').textContent !== '');
    const line = await d.text('#message');
    check(what + ' has its line', line.includes(says), line);
    check(what + ' offers no tracks', await d.hidden('#tracks-section'));
}
check('no wrong file gave a download', !d.any_download());

await d.open(standin);
await tracks_shown();
const titles = await d.evaluate(() => [...document.querySelectorAll('#tracks tbody tr td:nth-child(2)')]
                                          .map((cell) => cell.textContent));
check('the list holds the seven titles', titles.length === 7 && titles[1] === 'harbor lights' &&
      titles[5] === '雨あがりの港町', JSON.stringify(titles));

// Track 2 as WAV and as FLAC, as the command line writes them.
const shown = (format) => d.wait_for((f) => document.getElementById('tracks').dataset.format === f, format);
for (const [format, option, extension] of [['flac', ['--flac'], '.flac'], ['wav', [], '.wav']]) {
    await d.select('#format', format);
    await shown(format);
    const file = await d.downloaded(() => d.click(d.button('Download', 2)));
    const expected = readFileSync(path.join(native_files(['t2', ...option]), '02 harbor lights' + extension));
    check('track 2 as ' + format + ' is named as the command line names it',
          file.name === '02 harbor lights' + extension, file.name);
    check('track 2 as ' + format + ' is the command line\'s, byte for byte', Buffer.compare(file.bytes, expected) === 0,
          file.bytes.length + ' bytes against ' + expected.length);
}

const zip = await d.downloaded(() => d.click('#download-all'));
const entries = unzipSync(new Uint8Array(zip.bytes));
const all = native_files(['--tracks=1-7']);
const names = Object.keys(entries).sort();
check('the zip is named bgm_extract.zip', zip.name === 'bgm_extract.zip', zip.name);
check('the zip holds the seven tracks, each the command line\'s', names.length === 7 && names.every(
          (name) => Buffer.compare(Buffer.from(entries[name]), readFileSync(path.join(all, name))) === 0),
      names.join(', '));

// What the graph plays of track 2: its intro, then the loop three times,
// each sample the WAV's, at every seam.
const three = readFileSync(path.join(native_files(['t2', '3']), '02 harbor lights.wav'));
const frames = (three.length - 44) / 4;
const played = Buffer.from(await d.evaluate((n) => window.bgm_page.render_offline(2, n), frames), 'base64');
let wrong = 0;
for (let i = 0; i < 2 * frames; ++i)
    if (2 * i + 1 >= played.length || played.readInt16LE(2 * i) !== three.readInt16LE(44 + 2 * i))
        ++wrong;
check('intro and three loops play frame for frame', wrong === 0, wrong + ' wrong samples of ' + 2 * frames);

// Play with a sound device that never answers: the page says so, and its
// buttons are as they were before Play. A later Play tries again.
const no_device = 'No sound device answered: check the computer\'s sound output';
const as_before = async () => await d.hidden('#player') && await d.text('#now-playing') === 'Nothing is playing.' &&
                              await d.evaluate((play) => document.querySelector(play) !== null &&
                                                         document.getElementById('stop').disabled,
                                               d.button('Play', 2));
async function unanswered(when) {
    await d.evaluate(() => document.getElementById('message').textContent = '');
    await d.click(d.button('Play', 2));
    await d.wait_for(() => document.getElementById('message').textContent !== '' ||
                           /intro|loop/.test(document.getElementById('position').textContent), null, 20000)
        .catch(() => {});
    const line = await d.text('#message');
    if (which === 'firefox' && /intro|loop/.test(await d.text('#position'))) {
        console.log('SKIPPED a sound device that never answers' + when +
                    ': this machine\'s Firefox has one that answers');
        await d.click('#stop');
        return;
    }
    check('a sound device that never answers is said' + when, line === no_device, line);
    check('and the buttons are as they were before Play' + when, await as_before());
}
await unanswered('');
await unanswered(', again at a later Play');

// A device that answers: a later Play plays, and Web Audio loops track 2
// where its pass does, intro 121821 frames, loop 1816213 (the catalogue's
// offsets), at 44.1 kHz. (Firefox without a device answers here through a
// resume that settles at once, and plays into a context that never runs.)
await d.evaluate(() => {
    if ('bgm_deaf' in window)
        window.bgm_deaf = false;
    else
        AudioContext.prototype.resume = () => Promise.resolve();
});
await d.evaluate(() => document.getElementById('message').textContent = '');
await d.click(d.button('Play', 2));
await d.wait_for(() => window.bgm_sources.length > 0 || document.getElementById('message').textContent !== '');
const [intro, loop] = [121821, 1816213];
const source = await d.evaluate(() => window.bgm_sources.map(({loopStart, loopEnd, rate, frames}) =>
                                                                  ({loopStart, loopEnd, rate, frames})).at(-1));
check('once the device answers, a later Play loops track 2 from frame ' + intro + ' to ' + (intro + loop) +
      ' at 44100 Hz', source !== undefined && source.rate === 44100 && source.frames === intro + loop &&
          Math.abs(source.loopStart * 44100 - intro) < 1e-6 && Math.abs(source.loopEnd * 44100 - (intro + loop)) < 1e-6,
      JSON.stringify(source) + ' ' + await d.text('#message'));
check('and offers Stop', await d.evaluate(() => !document.getElementById('stop').disabled));
await d.click('#stop');

// Nothing wider than the window, at a desktop's and a phone's width.
for (const [width, height] of [[1280, 800], [390, 844]]) {
    await d.viewport(width, height);
    await d.goto(page_url);
    await d.open(standin);
    await tracks_shown();
    await d.screenshot(path.join(output, which + '-' + width + 'x' + height + '.png'));
    const [wide, window_width] = await d.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    check('the tracks at ' + width + 'x' + height + ': nothing wider than the window', wide <= window_width,
          wide + ' px in ' + window_width);
}

check('no error on the page', d.errors.length === 0, d.errors.join(' | '));
await d.close();
console.log(t.failures === 0 ? 'all passed' : t.failures + ' failed');
process.exit(t.failures === 0 ? 0 : 1);
