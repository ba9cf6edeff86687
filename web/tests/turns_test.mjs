// Presses in quick turn, through the page's own controls in Debian's
// Chromium, told the machine has two cores: the page does what the last of
// them asks, whatever order the runs they started answer in. Where a case
// needs a run to answer late, or fail, the test stands in for the page's
// run(...) for that one run.
//
//   node turns_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
import {start_page} from './harness.mjs';

const t = await start_page({cores: 2});
const {check, page, standin, open, button} = t;
await open(standin);
await t.tracks_shown();
const shown = (format) => page.waitForSelector('#tracks[data-format="' + format + '"]');
const said = (place) => page.textContent(place + ' .said');
// The page's next run whose first argument is FIRST answers MS later.
const hold_next = (first, ms) => page.evaluate(([first, ms]) => {
    const real = window.run;
    window.run = (args, ...rest) => {
        if (args[0] !== first)
            return real(args, ...rest);
        window.run = real;
        const later = (result) => new Promise((resolve) => setTimeout(() => resolve(result), ms));
        return real(args, ...rest).then(later);
    };
}, [first, ms]);

// Two changes of the format in quick turn, whose listings answer out of
// turn (the first held back until after the second has answered): the
// table is listed for the last, as the form shows it.
await hold_next('--list=json', 800);
await page.selectOption('#format', 'flac');
await page.selectOption('#format', 'wav');
await page.waitForTimeout(1500);
const listed_as = await page.$eval('#tracks', (table) => table.dataset.format);
check('two changes of the format whose listings answer out of turn list the tracks as the last',
      listed_as === 'wav', listed_as + ' listed, wav chosen');
await shown('wav');

// A Download pressed straight from a field just typed in, whose change lists
// the tracks anew as the button is pressed: the run reckons with the new
// listing. Track 2 is an intro of 121821 frames and a loop of 1816213: five
// passes read (121821 + 5 * 1816213) * 4 = 36811544 bytes of audio.
await page.evaluate(() => {
    const real = window.run;
    window.run = (args, file, options = {}) => {
        if (args[0] === 't2' && file !== null) {
            window.bgm_reckoned = options.expected;
            window.run = real;
        }
        return real(args, file, options);
    };
});
await page.fill('#repeat', '5');
const five = await t.downloaded(() => button('Download', 2).click());
const reckoned = await page.evaluate(() => window.bgm_reckoned);
check('a Download pressed from a field just typed in reckons with the tracks listed anew',
      reckoned === 36811544, reckoned + ' bytes of audio reckoned, 36811544 read');
check('and writes the command line\'s file',
      Buffer.compare(five.bytes, t.native_file(['t2', '5'], '02 harbor lights.wav')) === 0);
await page.fill('#repeat', '2');
await page.locator('#repeat').dispatchEvent('change');
// Listed anew: two passes of track 2, (121821 + 2 * 1816213) / 44100 s.
await page.waitForFunction(() => document.querySelector('#tracks tr[data-track="2"] td:nth-child(3)')
                                     .textContent.startsWith('1:25.'), null, {timeout: 60000});

// One track of the zip failing: its line is said and stays, the other
// tracks' runs end with it (each answers as ended), and nothing is
// downloaded.
await page.evaluate(() => {
    const real = window.run;
    window.bgm_real_run = real;
    window.bgm_ended = [];
    window.run = (args, file, options = {}) => {
        if (!options.summed)
            return real(args, file, options);
        if (args[0] === 't3')
            return Promise.resolve({status: 1, lines: ['made to fail here'], files: []});
        return real(args, file, options).then((answer) => {
            window.bgm_ended.push(answer.cancelled === true);
            return answer;
        });
    };
});
const downloads = t.downloads;
await page.click('#download-all');
await page.waitForFunction(() => document.querySelector('#all-saving .said').textContent !== '', null,
                           {timeout: 60000});
await page.waitForTimeout(1500);
await page.evaluate(() => window.run = window.bgm_real_run);
check('a track of the zip that fails says so, and the line stays',
      await said('#all-saving') === 'Not saved: made to fail here', await said('#all-saving'));
check('its progress goes', await page.isHidden('#all-saving progress'));
const ended = await page.evaluate(() => window.bgm_ended);
check('the other six tracks\' runs end with it', ended.length === 6 && ended.every((each) => each),
      JSON.stringify(ended));
check('nothing is downloaded', t.downloads === downloads, (t.downloads - downloads) + ' downloads');
check('"Download all" can be pressed again', await page.isEnabled('#download-all'));

// Next pressed twice before the next track sounds: the one after it plays,
// and the pass of the one between ends unplayed.
const sources = () => page.evaluate(() => window.bgm_sources.length);
const sounding = async (click) => {
    const before = await sources();
    await click();
    await page.waitForFunction((n) => window.bgm_sources.length > n, before, {timeout: 60000});
    await page.waitForTimeout(1000);
    return page.textContent('#now-playing');
};
await sounding(() => button('Play', 3).click());
const after_two = await sounding(() => page.evaluate(() => {
    const real = window.run;
    window.bgm_passes = [];
    window.run = (args, ...rest) => {
        const answer = real(args, ...rest);
        answer.then((answered) => window.bgm_passes.push(args[0] + (answered.cancelled ? ' ended' : ' made')));
        return answer;
    };
    document.getElementById('next').click();
    document.getElementById('next').click();
    window.run = real;
}));
check('Next pressed twice from track 3 plays track 5', after_two.startsWith('Track 5,'), after_two);
const passes = (await page.evaluate(() => window.bgm_passes)).join(', ');
check('and the pass of track 4 ends unmade', passes === 't4 ended, t5 made', passes);

// While the next track starts, Pause waits (it would pause the one before),
// and the bar shows no position but the new track's: track 5 has sounded for
// a second, the new one, its pass held back a second, none yet.
await hold_next('t1', 1000);
const [waiting, position] = await page.evaluate(async () => {
    document.querySelector('#tracks button.play[data-track="1"]').click();
    const disabled = document.getElementById('pause').disabled;
    await new Promise((resolve) => setTimeout(resolve, 300));
    return [disabled, document.getElementById('position').textContent];
});
check('Pause waits while the next track starts', waiting);
check('the bar shows none of the track before\'s position meanwhile',
      position === '', position);
await page.waitForFunction(() => !document.getElementById('pause').disabled, null, {timeout: 60000});
check('and can be pressed once it sounds', await page.isEnabled('#pause'));
await page.click('#stop');

// A file opened while only a Play was on its way: nothing was being saved,
// and the page says nothing of it. A file opened, then at once an empty
// one: the empty one's line stays, and no tracks come.
await page.evaluate(() => window.bgm_choose = (...files) => {
    const input = document.getElementById('file');
    for (const file of files) {
        const chosen = new DataTransfer();
        chosen.items.add(file);
        input.files = chosen.files;
        input.dispatchEvent(new Event('change'));
    }
});
const noted = await page.evaluate(() => {
    document.querySelector('#tracks button.play[data-track="2"]').click();
    window.bgm_choose(new File([], 'empty.dat'));
    return document.getElementById('note').textContent;
});
check('a file opened while a Play was on its way says nothing was stopped', noted === '', noted);
await open(standin);
await t.tracks_shown();
await page.evaluate(() => window.bgm_choose(document.getElementById('file').files[0],
                                            new File([], 'empty.dat')));
await page.waitForTimeout(1500);
const line = await page.textContent('#message');
check('a file opened and at once an empty one: the empty one\'s line stays',
      line === 'empty.dat is empty: choose the game\'s rkbgm.dat.', line);
check('and no tracks come', await page.isHidden('#tracks-section'));

await t.finish();
