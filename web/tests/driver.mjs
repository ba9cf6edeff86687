// One browser, Debian's Chromium or Firefox ESR, on the page through
// puppeteer-core (CDP for Chromium, WebDriver BiDi for Firefox), with the
// few things the two-browser tests do to it: the same case, the same call,
// in each. One browser process serves all of a test's cases.
//
// Downloads land in a folder of their own, each taken out of it once whole,
// so that the next of the same name keeps its name; both browsers write a
// download under another name (.part, .crdownload) until it is whole, and
// Firefox leaves an empty file of the final name meanwhile.
import {existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync} from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

import {skip} from './harness.mjs';

const require = createRequire(import.meta.url);

export const browsers = {
    chromium: {path: '/usr/bin/chromium', package: 'chromium'},
    firefox: {path: '/usr/bin/firefox-esr', package: 'firefox-esr'},
};

const unfinished = (name) => name.endsWith('.part') || name.endsWith('.crdownload');

// The browser NAME open on an empty page, which offers its test hooks; init:
// functions run in every document before the page's own scripts.
export async function open_browser(name, output, {init = []} = {}) {
    const {path: program, package: debian} = browsers[name];
    if (!existsSync(program))
        skip('no ' + name + ' at ' + program + ' (apt-get install ' + debian + ')');
    const puppeteer = require('puppeteer-core');
    const downloads = path.join(output, name + '-downloads');
    const taken = path.join(output, name + '-downloaded');
    mkdirSync(downloads, {recursive: true});
    mkdirSync(taken, {recursive: true});
    const browser = await puppeteer.launch({
        browser: name === 'firefox' ? 'firefox' : 'chrome',
        executablePath: program,
        headless: true,
        protocol: name === 'firefox' ? 'webDriverBiDi' : 'cdp',
        args: name === 'firefox' ? [] : ['--no-sandbox'],
        downloadBehavior: {policy: 'allow', downloadPath: downloads},
        // Firefox saves each download to the folder, asking nothing, and lets
        // a page that was clicked start its sound.
        extraPrefsFirefox: {
            'browser.download.folderList': 2,
            'browser.download.dir': downloads,
            'browser.download.useDownloadDir': true,
            'browser.download.always_ask_before_handling_new_types': false,
            'browser.download.start_downloads_in_tmp_dir': false,
            'browser.download.alwaysOpenPanel': false,
            'media.autoplay.default': 0,
        },
    });
    const page = (await browser.pages())[0] ?? await browser.newPage();
    // The page's test hooks, which it offers only where told so first.
    for (const script of [() => window.bgm_testing = true, ...init])
        await page.evaluateOnNewDocument(script);
    const d = {name, browser, page, errors: [], downloads: 0};
    page.on('pageerror', (error) => d.errors.push(String(error)));

    d.goto = (url) => page.goto(url, {waitUntil: 'load'});
    d.evaluate = (fn, ...args) => page.evaluate(fn, ...args);
    d.wait_for = (fn, arg = null, timeout = 60000) =>
        page.waitForFunction(fn, {timeout, polling: 50}, arg);
    d.text = (selector) => page.$eval(selector, (element) => element.textContent);
    d.hidden = (selector) => page.$eval(selector, (element) => !element.checkVisibility());
    d.click = (selector) => page.click(selector);
    d.button = (label, track) => '#tracks button[aria-label^="' + label + ' track ' + track + ',"]';
    d.select = (selector, value) => page.select(selector, value);
    d.open = async (file) => (await page.$('#file')).uploadFile(file);
    d.viewport = (width, height) => page.setViewport({width, height});
    d.screenshot = (file) => page.screenshot({path: file, fullPage: true});
    d.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    // What click() downloads, once whole: {name, bytes}.
    d.downloaded = async (click, timeout = 120000) => {
        await click();
        const until = Date.now() + timeout;
        for (;;) {
            const names = readdirSync(downloads);
            const done = names.filter((each) => !unfinished(each));
            if (done.length > 0 && !names.some(unfinished) &&
                statSync(path.join(downloads, done[0])).size > 0) {
                const file = path.join(taken, String(++d.downloads) + '-' + done[0]);
                renameSync(path.join(downloads, done[0]), file);
                return {name: done[0], bytes: readFileSync(file)};
            }
            if (Date.now() > until)
                throw new Error('no download came within ' + timeout / 1000 + ' s: ' + names.join(', '));
            await d.sleep(50);
        }
    };
    // Whether anything was downloaded since the last download taken.
    d.any_download = () => readdirSync(downloads).length > 0;
    d.close = () => browser.close();
    return d;
}
