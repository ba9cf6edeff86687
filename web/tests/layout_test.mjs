// The page as a player sees it, at a desktop's 1280 x 800 and a phone's
// 390 x 844: the player's bar in view after Play, the row's Play its Stop,
// Space pausing; a setting out of range said at its field in the page's
// words, not the command line's, and nothing downloaded; the fade's kind and
// curve only with a fade; never a sideways scroll. Screenshots of each step
// (first screen, open, play, download, error) land in the output folder.
//
//   node layout_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
import path from 'node:path';

import {start_page} from './harness.mjs';

const t = await start_page();
const {check, page, output, standin, downloaded, open, button} = t;

async function fits(what, size) {
    const [wide, window_width] = await page.evaluate(
        () => [document.documentElement.scrollWidth, window.innerWidth]);
    check(what + ' at ' + size + ': nothing wider than the window', wide <= window_width,
          wide + ' px in ' + window_width);
}
const shot = (name) => page.screenshot({path: path.join(output, name + '.png')});
const box = (selector) => page.locator(selector).boundingBox();

for (const [size, width, height] of [['1280x800', 1280, 800], ['390x844', 390, 844]]) {
    await page.setViewportSize({width, height});
    await page.reload();
    await shot(size + '-first');
    await fits('the first screen', size);

    await open(standin);
    await t.tracks_shown();
    await shot(size + '-open');
    await fits('the tracks', size);

    await button('Play', 2).click();
    await page.waitForFunction(() => /intro|loop/.test(document.getElementById('position').textContent),
                               null, {timeout: 60000});
    await page.waitForTimeout(300);
    const bar = await box('#player');
    check('after Play at ' + size + ' the player\'s bar is in view',
          bar !== null && bar.y >= 0 && bar.y + bar.height <= height && bar.width > 0, JSON.stringify(bar));
    const head = await box('#playhead');
    const loop_part = await box('#loop-part');
    check('at ' + size + ' the bar shows the loop section and the position on it',
          loop_part !== null && loop_part.width > 0 && head !== null && head.y >= 0 &&
              head.y + head.height <= height);
    check('the row\'s Play is its Stop', await button('Stop', 2).count() === 1);
    await shot(size + '-play');
    await fits('playing', size);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('pause').textContent === 'Resume');
    check('Space pauses', true);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('pause').textContent === 'Pause');
    check('and Space resumes', true);
    await button('Stop', 2).click();
    check('the row\'s Stop stops, and the bar goes', await page.isHidden('#player') &&
          await button('Play', 2).count() === 1);

    const file = await downloaded(() => button('Download', 2).click());
    check('at ' + size + ' a download comes', file.name === '02 harbor lights.wav', file.name);
    await shot(size + '-download');

    await page.fill('#repeat', '11');
    await page.locator('#repeat').dispatchEvent('change');
    await page.locator('#repeat-error').scrollIntoViewIfNeeded();
    await shot(size + '-error');
    await fits('a setting out of range', size);
    await page.fill('#repeat', '2');
    await page.locator('#repeat').dispatchEvent('change');
}

// Each setting out of range: its words at its field, right under it, none of
// the command line's under the drop zone, and no download.
await page.setViewportSize({width: 1280, height: 800});
const cases = [
    ['repeat', '11', 'wav', 'Choose 1 to 10 times.'],
    ['repeat', '2.5', 'wav', 'Choose a whole number, 1 to 10 times.'],
    ['fade', '31', 'wav', 'Choose 0 to 30 seconds (0: no fade).'],
    ['level', '9', 'flac', 'Choose a compression level from 0 to 8.'],
    ['level', '257', 'opus', 'Choose a bitrate, kbit/s from 6 to 256.'],
];
for (const [field, value, format, words] of cases) {
    await page.selectOption('#format', format);
    await page.fill('#' + field, value);
    await page.locator('#' + field).dispatchEvent('change');
    const error = '#' + field + '-error';
    const said = await page.isVisible(error) ? await page.textContent(error) : '';
    const [input, under] = [await box('#' + field), await box(error)];
    check(field + ' ' + value + ' is said at the field: "' + words + '"',
          said === words && under.y >= input.y + input.height - 1 && under.y < input.y + input.height + 40,
          '"' + said + '" at ' + JSON.stringify(under) + ' under ' + JSON.stringify(input));
    check(field + ' ' + value + ' leaves the command line\'s words out',
          await page.textContent('#message') === '', await page.textContent('#message'));
    const before = t.downloads;
    await button('Download', 2).click();
    await page.waitForTimeout(1000);
    check(field + ' ' + value + ' downloads nothing, and goes back to the field',
          t.downloads === before && await page.evaluate(() => document.activeElement.id) === field);
    await page.selectOption('#format', 'wav');
    await page.reload();
    await open(standin);
    await t.tracks_shown();
}

// The fade's kind and curve come with a fade, and go without one.
check('no fade: no kind or curve to choose', await page.isHidden('#curve'));
await page.fill('#fade', '5');
await page.locator('#fade').dispatchEvent('change');
check('a fade: its kind and curve to choose', await page.isVisible('#curve') &&
      await page.isVisible('#fade-kind'));

await t.finish();
