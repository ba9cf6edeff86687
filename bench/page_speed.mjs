// What the page costs against the command line: the time to write all seven
// tracks as WAV and as FLAC (the zip of all seven), against the native tool
// with --jobs=1 and against Chromium's download of a ready Blob of the WAV
// zip's size, which no page can beat; the time from Play to the first
// sound; and the peak memory of the browser's processes over each WAV zip,
// less what they held with the page loaded. Where the page has "Save all
// into a folder", the seven WAVs saved into the origin's private folder,
// against the same bytes ready and written there; and once, the zip of ten
// passes and a 30 s fade, and what became of it, with a profile on the
// disk. Several pages (an old
// build and a new one, say) are run in turn, a run of each in every round,
// so that each meets the machine as the others do.
//
//   NODE_PATH=build/web/web/node_modules node bench/page_speed.mjs \
//       build/web/page[,OTHER_PAGE...] build/optimised [RUNS]
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync, statSync} from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';

import {serve} from '../web/tests/harness.mjs';

const require = createRequire(import.meta.url);
const {chromium} = require('playwright-core');
const [page_folders, native_build, runs_given] = process.argv.slice(2);
const pages = page_folders.split(',');
const runs = Number(runs_given || 3);
const scratch = mkdtempSync(path.join(os.tmpdir(), 'page_speed_'));
const standin = path.join(scratch, 'rkbgm.dat');
execFileSync(path.join(native_build, 'tools', 'make_standin'), [standin]);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function native_ms(args) {
    const folder = mkdtempSync(path.join(scratch, 'native_'));
    const started = process.hrtime.bigint();
    execFileSync(path.join(native_build, 'bgm_extract'),
                 ['--data=' + standin, '--output-dir=' + folder, '--jobs=1', ...args]);
    const taken = Number(process.hrtime.bigint() - started) / 1e6;
    rmSync(folder, {recursive: true});
    return taken;
}

// The resident memory of the bench's own browser, its first process and all
// that came of it, in KiB: other browsers on the machine are not counted.
const marker = '--class=page_speed_' + process.pid;
function browser_kib(marker_of = marker) {
    const parents = new Map();
    const marked = new Set();
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            const stat = readFileSync('/proc/' + pid + '/stat', 'utf8');
            parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
            if (readFileSync('/proc/' + pid + '/cmdline', 'utf8').split('\0').includes(marker_of))
                marked.add(pid);
        } catch {
            // gone meanwhile
        }
    }
    const first = [...marked].find((pid) => !marked.has(parents.get(pid))) ?? null;
    const ours = (pid) => pid === first || (parents.has(pid) && pid !== '1' && ours(parents.get(pid)));
    let total = 0;
    for (const pid of parents.keys()) {
        if (first === null || !ours(pid))
            continue;
        try {
            total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync('/proc/' + pid + '/status', 'utf8'))?.[1] || 0);
        } catch {
            // gone meanwhile
        }
    }
    return total;
}

const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox', marker]});
// A page of its own for each run: Chromium holds back a page's third download.
let page = null;
// Served over HTTP, where the page needs an origin of its own (the private
// folder); from its folder otherwise, as a player opens it.
const addresses = new Map();
// The context, made by make_context, is the page's alone; by default one
// of the bench's browser, with no profile.
async function opened(folder, served = false, make_context = () => browser.newContext({acceptDownloads: true})) {
    if (page !== null)
        await page.context().close();
    if (served && !addresses.has(folder))
        addresses.set(folder, await serve(path.resolve(folder)));
    const context = await make_context();
    // The page's hooks (the first sound's time), and a folder to save into:
    // the origin's private one, as no driver can click the real picker.
    await context.addInitScript(() => {
        window.bgm_testing = true;
        window.showSaveFilePicker = async () => {
            const root = await navigator.storage.getDirectory();
            return root.getFileHandle('chosen.zip', {create: true});
        };
        window.showDirectoryPicker = async () => {
            const root = await navigator.storage.getDirectory();
            return root.getDirectoryHandle('picked', {create: true});
        };
    });
    page = context.pages()[0] ?? await context.newPage();
    await page.goto(served ? addresses.get(folder) : 'file://' + path.resolve(folder, 'index.html'));
    await page.setInputFiles('#file', standin);
    await page.waitForFunction(() => document.querySelectorAll('#tracks tbody tr').length === 7);
    return page;
}

// From the click to the file saved; with the peak memory above that before.
async function timed_download(click) {
    // What the run before let go of, gone first.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const before = browser_kib();
    let peak = before;
    const sampler = setInterval(() => peak = Math.max(peak, browser_kib()), 50);
    const started = Date.now();
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 600000}), click()]);
    const saved = await download.path();
    const ms = Date.now() - started;
    clearInterval(sampler);
    return {ms, mib: (peak - before) / 1024, bytes: statSync(saved).size};
}

// From the click on "Save all into a folder" to its line saying so, the
// folder emptied first; null where the page has no such button.
async function into_folder_ms(folder) {
    await opened(folder, true);
    if (await page.$('#save-folder') === null)
        return null;
    await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        await root.removeEntry('picked', {recursive: true}).catch(() => {});
    });
    const started = Date.now();
    await page.click('#save-folder');
    await page.waitForFunction(() => document.querySelector('#folder-saving .said').textContent !== '',
                               null, {timeout: 600000, polling: 10});
    const ms = Date.now() - started;
    const said = await page.textContent('#folder-saving .said');
    if (!said.startsWith('Saved 7 files'))
        throw new Error('saving into a folder: ' + said);
    return ms;
}

// The floor of saving into a folder: the seven WAV files' bytes, made
// before the clock starts, written side by side into the private folder as
// the page's Workers write theirs.
async function ready_folder_ms(folder, sizes) {
    await opened(folder, true);
    return page.evaluate(async (sizes) => {
        const root = await navigator.storage.getDirectory();
        await root.removeEntry('ready', {recursive: true}).catch(() => {});
        const into = await root.getDirectoryHandle('ready', {create: true});
        const files = sizes.map((size) => new Uint8Array(size).fill(7));
        const started = performance.now();
        await Promise.all(files.map(async (bytes, i) => {
            const writing = await (await into.getFileHandle('ready' + i, {create: true})).createWritable();
            await writing.write(bytes);
            await writing.close();
        }));
        return performance.now() - started;
    }, sizes);
}

async function zip_of(folder, format, args = {}) {
    await opened(folder);
    await page.selectOption('#format', format);
    await page.waitForSelector('#tracks[data-format="' + format + '"]');
    for (const [field, value] of Object.entries(args)) {
        await page.fill('#' + field, value);
        await page.dispatchEvent('#' + field, 'change');
    }
    await page.waitForTimeout(300);
    return timed_download(() => page.click('#download-all'));
}

// The zip of ten passes and a 30 s fade, from the click to the file saved:
// downloaded, or written as it is made into a file chosen (the private
// folder's), as the page does with a zip that large. Its peak memory, and
// what became of it. In a browser of its own with a profile on the disk, as
// a user's is: with no profile, the private folder, and the zip written
// into it, are held in memory.
const profile_marker = marker + '_profile';
async function large_zip(folder) {
    await opened(folder, true, () => chromium.launchPersistentContext(
        mkdtempSync(path.join(scratch, 'profile_')),
        {executablePath: '/usr/bin/chromium', args: ['--no-sandbox', profile_marker], acceptDownloads: true}));
    for (const [field, value] of [['repeat', '10'], ['fade', '30']]) {
        await page.fill('#' + field, value);
        await page.dispatchEvent('#' + field, 'change');
    }
    await page.waitForTimeout(500);
    const before = browser_kib(profile_marker);
    let peak = before;
    const sampler = setInterval(() => peak = Math.max(peak, browser_kib(profile_marker)), 50);
    const started = Date.now();
    // A download, once begun, is waited for to its end (the page says it
    // saved a download as the browser takes it); a file written into, for
    // the page's line.
    const download = page.waitForEvent('download', {timeout: 600000});
    download.catch(() => {});
    await page.click('#download-all');
    await page.waitForFunction(() => document.querySelector('#all-saving .said').textContent !== '', null,
                               {timeout: 600000, polling: 10});
    let outcome = await page.textContent('#all-saving .said');
    if (outcome === 'Saved bgm_extract.zip')
        outcome = await (await download).path().then(() => 'downloaded', (failure) => String(failure));
    const ms = Date.now() - started;
    clearInterval(sampler);
    // Its browser, with the page.
    await page.context().close();
    page = null;
    return {ms, mib: (peak - before) / 1024, outcome};
}

// A Blob of the size given, made before the clock starts, saved as the page
// saves its files.
async function ready_blob(folder, bytes) {
    await opened(folder);
    await page.evaluate((size) => {
        const piece = new Uint8Array(1 << 20).fill(7);
        const parts = Array.from({length: Math.floor(size / piece.length)}, () => piece);
        parts.push(piece.subarray(0, size % piece.length));
        window.bench_blob = URL.createObjectURL(new Blob(parts));
    }, bytes);
    return timed_download(() => page.evaluate(() => {
        const link = document.createElement('a');
        link.href = window.bench_blob;
        link.download = 'ready.bin';
        document.body.append(link);
        link.click();
        link.remove();
    }));
}

async function first_sound_ms(folder) {
    await opened(folder);
    const clicked = await page.evaluate(() => {
        window.bgm_page.sound_began = null;
        const at = performance.now();
        document.querySelector('button[aria-label^="Play track 2,"]').click();
        return at;
    });
    await page.waitForFunction(() => window.bgm_page.sound_began !== null);
    const ms = await page.evaluate(() => window.bgm_page.sound_began) - clicked;
    await page.click('#stop');
    return ms;
}

const figures = pages.map(() => ({wav: [], mib: [], flac: [], floor: [], sound: [], folder: [], folder_floor: [],
                                   large_ms: [], large_mib: [], large_outcome: ''}));
const native = {wav: [], flac: []};
let zip_bytes = 0;
// The sizes of the seven WAV files of the default job.
const wav_sizes = (() => {
    const folder = mkdtempSync(path.join(scratch, 'sizes_'));
    execFileSync(path.join(native_build, 'bgm_extract'), ['--data=' + standin, '--output-dir=' + folder]);
    const sizes = readdirSync(folder).map((name) => statSync(path.join(folder, name)).size);
    rmSync(folder, {recursive: true});
    return sizes;
})();
for (let round = 0; round < runs; ++round) {
    native.wav.push(native_ms([]));
    native.flac.push(native_ms(['--flac']));
    for (const [i, folder] of pages.entries()) {
        const wav = await zip_of(folder, 'wav');
        zip_bytes = wav.bytes;
        figures[i].wav.push(wav.ms);
        figures[i].mib.push(wav.mib);
        figures[i].flac.push((await zip_of(folder, 'flac')).ms);
        figures[i].floor.push((await ready_blob(folder, zip_bytes)).ms);
        figures[i].sound.push(await first_sound_ms(folder));
        const into_folder = await into_folder_ms(folder);
        if (into_folder !== null) {
            figures[i].folder.push(into_folder);
            figures[i].folder_floor.push(await ready_folder_ms(folder, wav_sizes));
        }
        // The largest zip the settings make, once: ten passes and a fade
        // of 30 s after them.
        if (round === 0) {
            const large = await large_zip(folder);
            figures[i].large_ms.push(large.ms);
            figures[i].large_mib.push(large.mib);
            figures[i].large_outcome = large.outcome;
        }
    }
}
await browser.close();
rmSync(scratch, {recursive: true});
const [native_wav, native_flac] = [median(native.wav), median(native.flac)];
console.log(`${os.availableParallelism()} cores, median of ${runs} runs each, the pages in turn; ` +
            `native --jobs=1: WAV ${native_wav.toFixed(0)} ms, FLAC ${native_flac.toFixed(0)} ms`);
for (const [i, folder] of pages.entries()) {
    const each = Object.fromEntries(Object.entries(figures[i]).filter(([, values]) => Array.isArray(values) && values.length > 0)
                                        .map(([key, values]) => [key, median(values)]));
    console.log(`${folder}:\n` +
                `  WAV zip (${(zip_bytes / 1e6).toFixed(0)} MB) ${each.wav.toFixed(0)} ms: ` +
                `${(each.wav / each.floor).toFixed(2)}x a ready Blob's download (${each.floor.toFixed(0)} ms), ` +
                `${(each.wav / native_wav).toFixed(2)}x native\n` +
                `  FLAC zip ${each.flac.toFixed(0)} ms: ${(each.flac / native_flac).toFixed(2)}x native\n` +
                `  Play to first sound ${each.sound.toFixed(0)} ms\n` +
                (each.folder === undefined ? '' :
                 `  into a folder ${each.folder.toFixed(0)} ms: ${(each.folder / native_wav).toFixed(2)}x native, ` +
                 `${(each.folder / each.folder_floor).toFixed(2)}x the ready files written there ` +
                 `(${each.folder_floor.toFixed(0)} ms)\n`) +
                `  the zip of 10 passes, F30: ${figures[i].large_outcome} after ${each.large_ms.toFixed(0)} ms, ` +
                `peak ${each.large_mib.toFixed(0)} MiB above the page loaded\n` +
                `  browser's peak over the WAV zip ${each.mib.toFixed(0)} MiB above the page loaded ` +
                `(${(each.mib - zip_bytes / 1048576).toFixed(0)} MiB past the zip's size)`);
}
