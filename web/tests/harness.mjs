// What the page's tests share: Debian's Chromium on the page, the stand-in
// file, the native build's files to hold the page's against, and the checks.
//
//   node TEST.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
//
// Exits 77 (a skip) where Chromium or an npm package is missing; the native
// build, which the web workflow builds, missing is a failure.
import {execFileSync} from 'node:child_process';
import {existsSync, mkdirSync, readFileSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
export const chromium_path = '/usr/bin/chromium';

export function skip(why) {
    console.log('SKIPPED: ' + why);
    process.exit(77);
}

// Whatever the page does with Web Audio, as the test sees it: each source
// the live context starts, with its loop and its buffer's rate, and whether
// it was stopped since.
export function watch_sources() {
    window.bgm_sources = [];
    const start = AudioBufferSourceNode.prototype.start;
    const stop = AudioBufferSourceNode.prototype.stop;
    AudioBufferSourceNode.prototype.start = function(...args) {
        if (!(this.context instanceof OfflineAudioContext))
            window.bgm_sources.push({node: this, loopStart: this.loopStart, loopEnd: this.loopEnd,
                                     rate: this.buffer.sampleRate, frames: this.buffer.length,
                                     stopped: false});
        return start.apply(this, args);
    };
    AudioBufferSourceNode.prototype.stop = function(...args) {
        for (const each of window.bgm_sources)
            if (each.node === this)
                each.stopped = true;
        return stop.apply(this, args);
    };
}

// The page's folder over HTTP on this machine's loopback, as a site serves
// it: a file it asks for that is not there is a 404, which a page opened from
// a folder never shows. Resolves to its address.
export function serve(folder) {
    const server = createServer((request, response) => {
        const wanted = path.join(folder, path.normalize(decodeURIComponent(new URL(
            request.url, 'http://here').pathname)));
        if (!wanted.startsWith(folder + path.sep) || !existsSync(wanted)) {
            response.writeHead(404).end();
            return;
        }
        const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};
        response.writeHead(200, {'Content-Type': types[path.extname(wanted)] ?? 'application/octet-stream'})
            .end(readFileSync(wanted));
    });
    server.unref();
    return new Promise((resolve) => server.listen(0, '127.0.0.1',
        () => resolve('http://127.0.0.1:' + server.address().port + '/index.html')));
}

// The stand-in made, the native build's files at hand, and the checks'
// tally, whichever browser drives the page. packages: the npm packages the
// test needs, a skip where one is missing.
export function prepare(packages) {
    const [page_folder, native_build, output] = process.argv.slice(2);
    const native = path.join(native_build, 'bgm_extract');
    const make_standin = path.join(native_build, 'tools', 'make_standin');
    // Missing, the packages are a skip; there but failing to load, a failure.
    for (const name of packages) {
        try {
            require.resolve(name);
        } catch {
            skip('the npm package ' + name + ' is not installed (npm ci in the build tree)');
        }
    }
    for (const program of [native, make_standin]) {
        if (!existsSync(program)) {
            console.log('FAIL no ' + program + ': the web workflow builds it first ' +
                        '(cmake --workflow --preset web)');
            process.exit(1);
        }
    }
    const t = {failures: 0, began: Date.now(), output, page_folder, native};
    // Each check with the seconds since the start, where the test's time goes.
    t.check = (what, ok, detail = '') => {
        const at = ((Date.now() - t.began) / 1000).toFixed(1).padStart(6);
        console.log(at + ' ' + (ok ? 'ok   ' : 'FAIL ') + what + (ok || !detail ? '' : ': ' + detail));
        if (!ok)
            ++t.failures;
    };
    rmSync(output, {recursive: true, force: true});
    mkdirSync(output, {recursive: true});
    t.standin = path.join(output, 'rkbgm.dat');
    execFileSync(make_standin, [t.standin]);
    // The command line's own files, in a folder of their own for each run.
    t.native_files = (args) => {
        const folder = path.join(output, 'native-' + args.join('_').replace(/[^a-z0-9]/gi, ''));
        mkdirSync(folder, {recursive: true});
        execFileSync(native, ['--data=' + t.standin, '--output-dir=' + folder, ...args]);
        return folder;
    };
    t.native_file = (args, name) => readFileSync(path.join(t.native_files(args), name));
    // A program the checks read files with, where the system installs it.
    t.installed = (name) => ['/usr/bin/', '/usr/local/bin/'].map((folder) => folder + name)
                                .find(existsSync);
    return t;
}

// The page open in Chromium, the stand-in made, and the checks' tally.
// cores: what the page is told the machine has; served: the page over HTTP
// (serve) rather than from its folder; testing: the page offers its test
// hooks (window.bgm_page), as it does only where told so before its scripts
// run. Before the page opens, the test may watch it through t.watching(page).
export async function start_page({cores = null, viewport = {width: 900, height: 900}, served = false,
                                  testing = true, watching = () => {}} = {}) {
    if (!existsSync(chromium_path))
        skip('no Chromium at ' + chromium_path + ' (apt-get install chromium)');
    const t = prepare(['playwright-core', 'fflate']);
    const {chromium} = require('playwright-core');
    const page_folder = t.page_folder;

    t.browser = await chromium.launch({executablePath: chromium_path, args: ['--no-sandbox']});
    t.context = await t.browser.newContext({acceptDownloads: true, viewport});
    await t.context.addInitScript(watch_sources);
    if (testing)
        await t.context.addInitScript(() => window.bgm_testing = true);
    if (cores !== null)
        await t.context.addInitScript((n) => Object.defineProperty(
            Navigator.prototype, 'hardwareConcurrency', {get: () => n}), cores);
    const page = t.page = await t.context.newPage();
    page.on('pageerror', (error) => t.check('no error on the page', false, String(error)));
    watching(page);
    await page.goto(served ? await serve(path.resolve(page_folder))
                           : 'file://' + path.resolve(page_folder, 'index.html'));

    t.downloads = 0;
    page.on('download', () => ++t.downloads);
    t.downloaded = async (click) => {
        const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120000}), click()]);
        return {name: download.suggestedFilename(), bytes: readFileSync(await download.path())};
    };
    t.open = (file) => page.setInputFiles('#file', file);
    // Files dropped on the drop zone, as Chromium itself drops paths.
    const cdp = await t.context.newCDPSession(page);
    t.dropped = async (...files) => {
        await page.locator('#drop').scrollIntoViewIfNeeded();
        const box = await page.locator('#drop').boundingBox();
        const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
        for (const type of ['dragEnter', 'dragOver', 'drop'])
            await cdp.send('Input.dispatchDragEvent',
                           {type, ...at, data: {items: [], files, dragOperationsMask: 1}});
    };
    t.tracks_shown = () => page.waitForFunction(
        () => document.querySelectorAll('#tracks tbody tr').length === 7 &&
              !document.getElementById('tracks-section').hidden, null, {timeout: 60000});
    t.button = (label, track) =>
        page.getByRole('button', {name: new RegExp('^' + label + ' track ' + track + ',')});
    t.finish = async () => {
        await t.browser.close();
        console.log(t.failures === 0 ? 'all passed' : t.failures + ' failed');
        process.exit(t.failures === 0 ? 0 : 1);
    };
    return t;
}
