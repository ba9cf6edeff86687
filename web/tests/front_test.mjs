// The page as someone meets it who has never run a command line, served
// over HTTP as a site serves it: its first screen says what it does, which
// file to pick and where the game keeps it, and that nothing leaves the
// computer, with no 404 or error in the console; every control is reached
// by the Tab key with its focus in view; each download shows its own
// progress beside its button as the core goes, then "Saved NAME", or why
// not. Screenshots at 1280 x 800 and 390 x 844 of the first screen and of
// a download under way and done land in the output folder.
//
//   node front_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
import {copyFileSync, rmSync} from 'node:fs';
import path from 'node:path';

import {start_page} from './harness.mjs';

const console_errors = [];
const missing = [];
const t = await start_page({
    served: true, viewport: {width: 1280, height: 800}, watching: (page) => {
        page.on('console', (line) => line.type() === 'error' && console_errors.push(line.text()));
        page.on('response', (response) => response.status() >= 400 &&
                                          missing.push(response.status() + ' ' + response.url()));
        page.on('requestfailed', (request) => missing.push('failed ' + request.url()));
    }});
const {check, page, output, standin, downloaded, open, button} = t;
const shot = (name) => page.screenshot({path: path.join(output, name + '.png')});

// The first screen, at both widths, before anything is opened.
for (const [size, width, height] of [['1280x800', 1280, 800], ['390x844', 390, 844]]) {
    await page.setViewportSize({width, height});
    await page.reload();
    await page.waitForTimeout(500);
    await shot(size + '-first');
    // What is in view without scrolling.
    const seen = await page.evaluate((bottom) => {
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        let text = '';
        while (walker.nextNode()) {
            const range = document.createRange();
            range.selectNodeContents(walker.currentNode);
            const box = range.getBoundingClientRect();
            if (box.height > 0 && box.bottom <= bottom &&
                walker.currentNode.parentElement.checkVisibility())
                text += walker.currentNode.textContent + ' ';
        }
        return text.replace(/\s+/g, ' ');
    }, height);
    for (const [what, said] of [['what the page does', /Listen to a game's music here/],
                                ['that no command line is needed', /no command line/],
                                ['where the game keeps its file', /folder the game is installed in/],
                                ['which file to pick', /named rkbgm\.dat/],
                                ['that nothing leaves the computer', /Nothing leaves your computer/]])
        check('at ' + size + ' the first screen says ' + what, said.test(seen), seen);
}
await page.setViewportSize({width: 1280, height: 800});
check('served, the page asks for nothing that is not there (no 404)', missing.length === 0,
      missing.join(', '));
check('and its console shows no error', console_errors.length === 0, console_errors.join(' | '));
check('its icon is its own, in the page',
      (await page.getAttribute('link[rel="icon"]', 'href') ?? '').startsWith('data:image/svg+xml,'));

// Every control, by Tab alone: each that can be used is reached, and shows
// where the focus is (its neighbourhood looks different focused), while a
// track plays too, so that the player's own controls are among them.
await open(standin);
await t.tracks_shown();
await page.fill('#fade', '5');
await page.locator('#fade').dispatchEvent('change');
await page.selectOption('#format', 'flac');
await button('Play', 1).click();
await page.waitForSelector('#stop:not([disabled])');
await page.waitForFunction(() => /intro|loop/.test(document.getElementById('position').textContent),
                           null, {timeout: 60000});
const controls = await page.$$eval('button, input, select, [tabindex="0"]', (all) => all.filter(
    (each) => !each.disabled && each.checkVisibility()).map((each) => each.id || each.ariaLabel ||
                                                            each.textContent));
// From the top of the page, as a click on its heading sets where Tab goes on.
await page.click('h1');
const reached = [];
const unseen = [];
const covered = [];
for (let presses = 0; presses < controls.length + 5; ++presses) {
    await page.keyboard.press('Tab');
    const name = await page.evaluate(() => {
        const at = document.activeElement;
        return at === document.body ? null : at.id || at.ariaLabel || at.textContent;
    });
    if (name === null || reached.includes(name))
        break;
    reached.push(name);
    const [box, on_top] = await page.evaluate(() => {
        const at = document.activeElement.getBoundingClientRect();
        const top = document.elementFromPoint(at.x + at.width / 2, at.y + at.height / 2);
        return [{x: at.x - 6, y: at.y - 6, width: at.width + 12, height: at.height + 12},
                top !== null && (document.activeElement.contains(top) ||
                                 top.control === document.activeElement)];
    });
    if (!on_top)
        covered.push(name);
    const focused = await page.screenshot({clip: box});
    await page.evaluate(() => {
        window.bgm_focus = document.activeElement;
        document.activeElement.blur();
    });
    const plain = await page.screenshot({clip: box});
    await page.evaluate(() => window.bgm_focus.focus({focusVisible: true}));
    if (Buffer.compare(focused, plain) === 0)
        unseen.push(name);
}
const unreached = controls.filter((name) => !reached.includes(name));
check('Tab reaches every control (' + controls.length + ', the player\'s among them)',
      unreached.length === 0 && ['pause', 'next', 'stop'].every((id) => reached.includes(id)),
      'not reached: ' + JSON.stringify(unreached));
check('each shows its focus', unseen.length === 0, 'no focus seen on ' + JSON.stringify(unseen));
check('each is in view when focused, none under the player\'s bar', covered.length === 0,
      JSON.stringify(covered));
await page.click('#stop');
await page.fill('#fade', '0');
await page.locator('#fade').dispatchEvent('change');
await page.waitForTimeout(500);
await page.selectOption('#format', 'wav');
await page.waitForSelector('#tracks[data-format="wav"]');
// And Enter on a focused Download downloads; the focus stays on it when a
// change of the settings lists the tracks anew.
await button('Download', 3).focus();
await page.locator('#repeat').dispatchEvent('change');
await page.waitForTimeout(1000);
const focused_name = await page.evaluate(() => document.activeElement.ariaLabel ?? '');
check('the focus stays on its button as the table is made anew',
      focused_name.startsWith('Download track 3,'), focused_name);
const by_key = await downloaded(() => page.keyboard.press('Enter'));
check('Enter on a focused Download downloads its track', by_key.name.startsWith('03 '), by_key.name);

// What a download's place beside its button showed, each time it changed.
async function watch_place(selector) {
    await page.evaluate((selector) => {
        window.bgm_shown = [];
        const observer = new MutationObserver(() => {
            const place = document.querySelector(selector);
            if (!place)
                return;
            const [bar, share, said] = place.children;
            window.bgm_shown.push({bar: bar.hidden ? null : bar.value, share: share.textContent,
                                   said: said.textContent});
        });
        observer.observe(document.body, {subtree: true, childList: true, characterData: true,
                                         attributes: true});
    }, selector);
}
const shown = () => page.evaluate(() => window.bgm_shown);
const shares_of = (seen) => seen.map((each) => each.bar).filter((share) => share !== null);

// Long runs, so that the core is seen on its way: FLAC at ten passes at
// both widths, and Opus, whose listing counts 48 kHz frames of the 44.1 kHz
// the core reads. Its share comes near the end before the end: the page
// reckons the run's reading right, neither half of it nor twice.
for (const [size, width, height, format, repeat] of [['1280x800', 1280, 800, 'flac', '10'],
                                                      ['390x844', 390, 844, 'flac', '10'],
                                                      ['1280x800', 1280, 800, 'opus', '4']]) {
    await page.selectOption('#format', format);
    await page.fill('#repeat', repeat);
    await page.locator('#repeat').dispatchEvent('change');
    await page.waitForSelector('#tracks[data-format="' + format + '"]');
    await page.waitForTimeout(300);
    await page.setViewportSize({width, height});
    const place = '#tracks .saving[data-track="2"]';
    await watch_place(place);
    await button('Download', 2).scrollIntoViewIfNeeded();
    const file = await downloaded(async () => {
        await button('Download', 2).click();
        await page.waitForFunction((selector) => {
            const bar = document.querySelector(selector + ' progress');
            return !bar.hidden && bar.value > 0.3;
        }, place, {timeout: 60000});
        await shot(size + '-' + format + '-downloading');
    });
    await page.waitForFunction((selector) => document.querySelector(selector + ' .said').textContent !== '',
                               place);
    await shot(size + '-' + format + '-downloaded');
    const seen = await shown();
    const shares = shares_of(seen);
    const between = new Set(shares.filter((share) => share > 0 && share < 1));
    check('at ' + size + ' the download showed its progress as the core went (' + between.size +
          ' steps between 0 and 1)', between.size >= 3, JSON.stringify(shares));
    check('never going back', shares.every((share, i) => i === 0 || share >= shares[i - 1]),
          JSON.stringify(shares));
    // Reckoned half of what the run reads, it would reach 100% halfway; twice,
    // it would stop halfway and leap. The bar comes to 100% as the core reads
    // its last piece, which it has yet to encode and write: on a slow machine
    // the bytes written lag by up to that piece's share (74% was seen).
    const before_end = Math.max(...shares.filter((share) => share < 1));
    const first_full = seen.find((each) => each.bar === 1);
    const megabytes = (file.bytes.length / 1e6).toFixed(1) + ' MB';
    check('its ' + format + ' run came to ' + Math.round(before_end * 100) + '% before its end, ' +
          'and to 100% at the end, no sooner', before_end > 0.75 && parseFloat(
              first_full.share.split('· ')[1]) >= 0.6 * file.bytes.length / 1e6,
          JSON.stringify({shares, first_full}));
    const last = seen.filter((each) => each.bar !== null).at(-1);
    check('its last step is all of the file\'s ' + megabytes, last.share === '100% · ' + megabytes,
          JSON.stringify(last));
    check('and it ends with "Saved ' + file.name + '", its bar gone',
          await page.textContent(place) === 'Saved ' + file.name && await page.isHidden(place + ' progress'),
          await page.textContent(place));
    const [beside, download] = [await page.locator(place).boundingBox(),
                                await button('Download', 2).boundingBox()];
    check('at ' + size + ' beside its button, in its row',
          Math.abs(beside.y - (download.y + download.height)) < 30 &&
              beside.x < download.x + download.width,
          JSON.stringify({beside, download}));
}

// The zip: its progress is its seven tracks', beside its own button.
await page.setViewportSize({width: 1280, height: 800});
await watch_place('#all-saving');
await page.locator('#download-all').scrollIntoViewIfNeeded();
const zip = await downloaded(() => page.click('#download-all'));
await page.waitForFunction(() => document.querySelector('#all-saving .said').textContent !== '');
const zip_shares = shares_of(await shown());
check('"Download all" shows its zip\'s progress on the way',
      new Set(zip_shares.filter((share) => share > 0 && share < 1)).size >= 3, JSON.stringify(zip_shares));
check('and "Saved bgm_extract.zip" beside its button',
      await page.textContent('#all-saving') === 'Saved ' + zip.name, await page.textContent('#all-saving'));
await shot('1280x800-zip-saved');

// A file gone from the disk after it was opened: the download says why
// nothing was saved, beside its button, and no file comes.
await page.selectOption('#format', 'wav');
await page.fill('#repeat', '2');
await page.locator('#repeat').dispatchEvent('change');
const doomed = path.join(output, 'doomed.dat');
copyFileSync(standin, doomed);
await open(doomed);
await t.tracks_shown();
rmSync(doomed);
const before = t.downloads;
await button('Download', 2).click();
const failed = '#tracks .saving[data-track="2"]';
await page.waitForFunction((selector) => document.querySelector(selector + ' .said').textContent !== '',
                           failed, {timeout: 60000});
const why = await page.textContent(failed);
check('a file gone after it was opened: "Not saved" and why, in the page\'s words, beside the button',
      why === 'Not saved: Cannot read doomed.dat: it was moved, changed or removed since it was ' +
              'opened. Open it again.', why);
check('and nothing is downloaded', t.downloads === before);
await page.locator(failed).scrollIntoViewIfNeeded();
await shot('1280x800-not-saved');

// And the page goes on after it: the file opened again downloads.
await open(standin);
await t.tracks_shown();
const again = await downloaded(() => button('Download', 2).click());
check('after it, a download of the file opened again comes, and says so',
      again.name === '02 harbor lights.wav' &&
          await page.textContent(failed) === 'Saved 02 harbor lights.wav', await page.textContent(failed));

await t.finish();
