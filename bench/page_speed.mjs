// What the page costs against the command line: the time to write all seven
// tracks as WAV and as FLAC (the zip of all seven), against the native tool
// with --jobs=1; the time from Play to the first sound; and the peak memory
// of the browser's processes over the run, less what they held before.
//
//   NODE_PATH=build/web/web/node_modules node bench/page_speed.mjs \
//       build/web/page build/optimised [RUNS]
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const {chromium} = require('playwright-core');
const [page_folder, native_build, runs_given] = process.argv.slice(2);
const runs = Number(runs_given || 3);
const scratch = mkdtempSync(path.join(os.tmpdir(), 'page_speed_'));
const standin = path.join(scratch, 'rkbgm.dat');
execFileSync(path.join(native_build, 'tools', 'make_standin'), [standin]);

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

function native_ms(args) {
    const times = [];
    for (let i = 0; i < runs; ++i) {
        const folder = mkdtempSync(path.join(scratch, 'native_'));
        const started = process.hrtime.bigint();
        execFileSync(path.join(native_build, 'bgm_extract'),
                     ['--data=' + standin, '--output-dir=' + folder, '--jobs=1', ...args]);
        times.push(Number(process.hrtime.bigint() - started) / 1e6);
        rmSync(folder, {recursive: true});
    }
    return median(times);
}

// The resident memory of every process of the browser, in KiB.
function browser_kib(root) {
    let total = 0;
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            const status = readFileSync('/proc/' + pid + '/status', 'utf8');
            const parent = Number(/PPid:\s+(\d+)/.exec(status)[1]);
            const cmdline = readFileSync('/proc/' + pid + '/cmdline', 'utf8');
            if (Number(pid) === root || parent === root || cmdline.includes('chromium'))
                total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] || 0);
        } catch {
            // gone meanwhile
        }
    }
    return total;
}

const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
// A page of its own for each run: Chromium holds back a page's third download.
async function opened() {
    const context = await browser.newContext({acceptDownloads: true});
    const page = await context.newPage();
    await page.goto('file://' + path.resolve(page_folder, 'index.html'));
    await page.setInputFiles('#file', standin);
    await page.waitForFunction(() => document.querySelectorAll('#tracks tbody tr').length === 7);
    return page;
}
let page = await opened();
const before = browser_kib(0);
let peak = before;
const sampler = setInterval(() => peak = Math.max(peak, browser_kib(0)), 50);

async function page_ms(format) {
    const times = [];
    for (let i = 0; i < runs; ++i) {
        await page.context().close();
        page = await opened();
        await page.selectOption('#format', format);
        await page.waitForSelector('#tracks[data-format="' + format + '"]');
        const started = Date.now();
        const [download] = await Promise.all([page.waitForEvent('download', {timeout: 600000}),
                                              page.click('#download-all')]);
        await download.path();
        times.push(Date.now() - started);
    }
    return median(times);
}

const results = [];
for (const [format, args] of [['wav', []], ['flac', ['--flac']]]) {
    const in_page = await page_ms(format);
    const alone = native_ms(args);
    results.push(`${format}: page ${in_page.toFixed(0)} ms, native --jobs=1 ${alone.toFixed(0)} ms, ` +
                 `ratio ${(in_page / alone).toFixed(2)}`);
}
const latencies = [];
for (let i = 0; i < runs; ++i) {
    const clicked = await page.evaluate(() => {
        window.bgm_page.sound_began = null;
        const at = performance.now();
        document.querySelector('button[aria-label^="Play track 2,"]').click();
        return at;
    });
    await page.waitForFunction(() => window.bgm_page.sound_began !== null);
    latencies.push(await page.evaluate(() => window.bgm_page.sound_began) - clicked);
    await page.click('#stop');
}
clearInterval(sampler);
await browser.close();
rmSync(scratch, {recursive: true});
console.log(`${os.cpus().length} cores, median of ${runs} runs each`);
for (const line of results)
    console.log(line);
console.log(`Play to first sound: ${median(latencies).toFixed(0)} ms`);
console.log(`browser's peak memory: ${(peak / 1024).toFixed(0)} MiB, ${((peak - before) / 1024).toFixed(0)} MiB ` +
            `above the page loaded`);
