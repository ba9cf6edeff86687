// The page's settings, player and downloads where a player met wrong
// results, through the page's own controls in Debian's Chromium, told the
// machine has two cores: the curves by their names, the loop played whatever
// the downloads' format, Stop at once after Play, a file opened while the zip
// is made, two presses of "Download all", two files dropped, a name that
// would reorder its line; and a page whose module carries no path of the
// machine that built it.
//
//   node mended_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
import {copyFileSync, readFileSync, writeFileSync} from 'node:fs';
import {homedir, tmpdir} from 'node:os';
import path from 'node:path';

import {start_page} from './harness.mjs';

const t = await start_page({cores: 2});
const {check, page, output, standin, downloaded, open, dropped, button} = t;

// The module the Workers run, its WebAssembly inside as base64: no path of
// the build's machine, which would make two builds of one commit differ.
const sources = readFileSync(path.join(t.page_folder, 'sources.js'), 'utf8');
const wasm = Buffer.from(sources.match(/base64,([A-Za-z0-9+/=]+)/)[1], 'base64').toString('latin1');
const machine = [tmpdir(), homedir(), path.resolve(import.meta.dirname, '../..')];
const paths = machine.filter((folder) => wasm.includes(folder + '/'));
check('the page\'s module carries no path of the machine that built it', paths.length === 0,
      paths.join(', '));

await open(standin);
await t.tracks_shown();
const shown = (format) => page.waitForSelector('#tracks[data-format="' + format + '"]');

// The ranges the form offers are the command line's (docs/usage.md).
const range = (id) => page.$eval('#' + id, (input) => [input.min, input.max, input.value].join(' '));
check('the repeat count is 1 to 10, 2 at first', await range('repeat') === '1 10 2', await range('repeat'));
check('the fade is 0 to 30 seconds, none at first', await range('fade') === '0 30 0', await range('fade'));

// A fade in each curve, chosen by its name in the menu, is the command
// line's pN: 0 exponential, 1 linear, 2 blend, 3 cosine; both kinds of fade.
for (const [curve, number, kind, label] of [['exponential', 0, 'f', 'inside the last pass'],
                                            ['linear', 1, 'F', 'after it'],
                                            ['blend', 2, 'f', 'inside the last pass'],
                                            ['cosine', 3, 'F', 'after it']]) {
    await page.fill('#fade', '5');
    await page.selectOption('#fade-kind', {label});
    await page.selectOption('#curve', {label: curve});
    await page.locator('#fade').dispatchEvent('change');
    const file = await downloaded(() => button('Download', 2).click());
    const expected = t.native_file(['t2', kind + '5', 'p' + number], '02 harbor lights.wav');
    check('a fade ' + label + ' along the curve named ' + curve + ' is the command line\'s ' + kind +
          '5 p' + number, Buffer.compare(file.bytes, expected) === 0,
          file.bytes.length + ' bytes against ' + expected.length);
}
await page.fill('#fade', '0');
await page.locator('#fade').dispatchEvent('change');

// Played after each format is chosen for the downloads, track 2 loops where
// its 44.1 kHz pass does: intro 121821 frames, loop 1816213 (the catalogue's
// offsets), whatever the downloads' rate. Each format offers its level's
// range as the command line takes it.
const sources_started = () => page.evaluate(() => window.bgm_sources.map(
    ({loopStart, loopEnd, rate, frames, stopped}) => ({loopStart, loopEnd, rate, frames, stopped})));
const [intro, loop] = [121821, 1816213];
for (const [format, level] of [['wav', ''], ['flac', '0 8 5'], ['vorbis', '-1 10 6'],
                               ['opus', '6 256 128'], ['mp3', '0 9 2'], ['m4a', '32 320 192']]) {
    await page.selectOption('#format', format);
    await shown(format);
    if (level !== '')
        check(format + '\'s level is ' + level, await range('level') === level, await range('level'));
    else
        check('WAV offers no level', await page.isHidden('#level'));
    const before = (await sources_started()).length;
    await button('Play', 2).click();
    await page.waitForFunction((n) => window.bgm_sources.length > n, before, {timeout: 60000});
    const played = (await sources_started()).at(-1);
    check('after ' + format + ' is chosen, Web Audio loops track 2 from frame ' + intro + ' to ' +
          (intro + loop) + ' at 44100 Hz',
          played.rate === 44100 && played.frames === intro + loop &&
              Math.abs(played.loopStart * 44100 - intro) < 1e-6 &&
              Math.abs(played.loopEnd * 44100 - (intro + loop)) < 1e-6,
          JSON.stringify(played));
    await page.click('#stop');
}
await page.selectOption('#format', 'wav');
await shown('wav');

// Stop pressed at once after Play: no sound goes on, whether or not another
// track was playing.
const all_stopped = async () => (await sources_started()).every((source) => source.stopped);
for (const [what, before] of [['with nothing playing', null], ['while track 1 plays', 1]]) {
    if (before !== null) {
        const n = (await sources_started()).length;
        await button('Play', before).click();
        await page.waitForFunction((k) => window.bgm_sources.length > k, n, {timeout: 60000});
    }
    await button('Play', 2).click();
    check('Stop can be pressed at once after Play ' + what, await page.isEnabled('#stop'));
    await page.click('#stop', {timeout: 1000}).catch(() => {});
    await page.waitForTimeout(2000);
    check('Stop at once after Play ' + what + ' leaves no sound', await all_stopped(),
          JSON.stringify(await sources_started()));
    check('Stop at once after Play ' + what + ' says nothing plays',
          await page.textContent('#now-playing') === 'Nothing is playing.',
          await page.textContent('#now-playing'));
}

// Two presses of "Download all" make one zip; its button waits meanwhile.
const downloads_before = t.downloads;
const zip = page.waitForEvent('download', {timeout: 120000});
await page.locator('#download-all').dblclick();
check('"Download all" waits while its zip is made', await page.isDisabled('#download-all'));
check('each track\'s Download waits too', await button('Download', 3).isDisabled());
await zip;
await page.waitForTimeout(3000);
check('two presses of "Download all" make one zip', t.downloads === downloads_before + 1,
      (t.downloads - downloads_before) + ' downloads');
check('"Download all" can be pressed again once its zip is made', await page.isEnabled('#download-all'));

// Another file opened while the zip is made: the old file's runs end, the
// page says so, the new file's tracks come, and the Workers serve it. The
// zip is of five passes, long enough to be under way when the file opens
// (and short of what the page writes into a file chosen, not a Blob).
const second = path.join(output, 'second.dat');
copyFileSync(standin, second);
const length_shown = '#tracks tbody tr td:nth-child(3)';
const set_repeat = async (times) => {
    const before = await page.textContent(length_shown);
    await page.fill('#repeat', times);
    await page.locator('#repeat').dispatchEvent('change');
    await page.waitForFunction(([selector, shown]) => document.querySelector(selector).textContent !== shown,
                               [length_shown, before], {timeout: 60000});
};
await set_repeat('5');
const during = t.downloads;
await page.click('#download-all');
await page.waitForFunction(() => !document.querySelector('#all-saving progress').hidden, null,
                           {timeout: 10000});
await page.waitForTimeout(100);
await open(second);
await page.waitForFunction(() => document.getElementById('note').textContent !== '', null,
                           {timeout: 10000}).catch(() => {});
const stopped_line = await page.textContent('#note');
check('a file opened while the zip is made says the old one\'s files were stopped',
      stopped_line.includes('Stopped the files of rkbgm.dat'), stopped_line);
await t.tracks_shown();
check('the new file\'s tracks are there', true);
await set_repeat('2');
const after = await downloaded(() => button('Download', 2).click());
check('a download of the new file comes', after.name === '02 harbor lights.wav', after.name);
const whole = await downloaded(() => page.click('#download-all'));
check('and so does its zip, the old one\'s never', whole.name === 'bgm_extract.zip' &&
      t.downloads === during + 2, (t.downloads - during) + ' downloads');

// Left idle, the page's Workers end, and the memory their runs grew with
// them; a run asked for afterwards has a new Worker, made from the core the
// page compiled once, and writes the command line's bytes.
let idle_for = 0;
for (; page.workers().length > 0 && idle_for < 30000; idle_for += 200)
    await page.waitForTimeout(200);
check('idle, the page\'s Workers end', page.workers().length === 0,
      page.workers().length + ' Workers after 30 s');
const anew = await downloaded(() => button('Download', 2).click());
const command_line = t.native_file(['t2'], '02 harbor lights.wav');
check('a download after they ended is the command line\'s', Buffer.compare(anew.bytes, command_line) === 0,
      anew.bytes.length + ' bytes against ' + command_line.length);

// Two files dropped: the page says which one it opened, and the picker
// shows its name.
const empty = path.join(output, 'empty.dat');
writeFileSync(empty, '');
await dropped(standin, empty);
await page.waitForFunction(() => document.getElementById('note').textContent.includes('dropped'));
const dropped_line = await page.textContent('#note');
check('two files dropped: the page says which it opens', dropped_line.includes('2 files were dropped') &&
      dropped_line.includes('rkbgm.dat'), dropped_line);
await t.tracks_shown();
check('the picker shows the dropped file\'s name',
      await page.$eval('#file', (input) => input.files.length === 1 && input.files[0].name) === 'rkbgm.dat');

// A name holding a right-to-left override is set apart from its line.
const reordering = '\u202eevil.dat';
writeFileSync(path.join(output, reordering), '');
await open(path.join(output, reordering));
await page.waitForFunction(() => document.getElementById('message').textContent.includes('empty'));
const isolated = await page.$$eval('#message bdi', (names) => names.map((each) => each.textContent));
check('a name in a message is isolated from its line', isolated.length === 1 && isolated[0] === reordering,
      JSON.stringify(isolated));

await t.finish();
