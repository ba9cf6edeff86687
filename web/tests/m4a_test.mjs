// The command line's --m4a files decoded by Chromium's decodeAudioData, which
// honours the edit list: each gives exactly the frames --list=json says, for
// a plain file, a faded one and both parts of a split track. (With a movie
// timescale of 1000, Chromium gives 99 975 frames of 100 000.)
//
//   node m4a_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
//
// Exits 77 (a skip) where Chromium or puppeteer-core is missing, or the
// native build writes no M4A.
import {execFileSync} from 'node:child_process';
import {writeFileSync} from 'node:fs';
import path from 'node:path';

import {open_browser} from './driver.mjs';
import {prepare, serve, skip} from './harness.mjs';

const t = prepare(['puppeteer-core']);
const {check, output, native, native_files} = t;
const version = execFileSync(native, ['--version']).toString();
if (!/[(, ]m4a[,)]/.test(version))
    skip('the native build writes no M4A: ' + version.trim());

// What --list=json says of track 2 with these options: {file: frames}.
function listed(args) {
    const document = JSON.parse(execFileSync(native, ['--data=' + t.standin, '--list=json', ...args]));
    const track = document.formats[0].tracks[0];
    if (track.file)
        return {[track.file]: track.frames};
    return {[track.intro_file]: track.intro_frames, [track.loop_file]: track.loop_frames};
}

const cases = [['t2', '1', '--m4a'], ['t2', '1', 'F3', '--m4a'], ['t2', '--split', '--m4a'],
               ['t2', '1', '--m4a=32', '--loop-points']];
const d = await open_browser('chromium', output);
writeFileSync(path.join(output, 'index.html'), '<!doctype html><title>m4a</title>');
await d.goto(await serve(output));
for (const args of cases) {
    const folder = native_files(args);
    for (const [name, frames] of Object.entries(listed(args))) {
        const url = path.relative(output, path.join(folder, name)).split(path.sep)
                        .map(encodeURIComponent).join('/');
        const got = await d.evaluate(async (url) => {
            const bytes = await (await fetch(url)).arrayBuffer();
            // At the file's own rate, so that nothing is resampled.
            const context = new OfflineAudioContext(2, 1, 44100);
            const buffer = await context.decodeAudioData(bytes);
            return {frames: buffer.length, rate: buffer.sampleRate, channels: buffer.numberOfChannels};
        }, url);
        check(args.join(' ') + ': ' + name + ' decodes to ' + frames + ' frames',
              got.frames === frames && got.rate === 44100 && got.channels === 2,
              JSON.stringify(got));
    }
}
check('no error on the page', d.errors.length === 0, d.errors.join('; '));
await d.close();
process.exit(t.failures === 0 ? 0 : 1);
