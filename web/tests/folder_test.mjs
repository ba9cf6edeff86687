// "Save all into a folder" in Chromium, and the page as it ships. The page's
// own picker cannot be clicked by a driver, so showDirectoryPicker is given
// the origin's private folder (OPFS), whose handle is the same kind as the
// picker's: the files its Workers write there are read back and held
// against the command line's, twice over the same folder, the second time
// shorter, so that a file written over keeps nothing of the one before. The
// page runs without its test hooks here, as it ships: it offers none, and
// plays and saves all the same. The FLAC zip's checksums, summed again
// where the core goes back into a file it wrote, are Python's zipfile's.
// A zip too large to be made one Blob is written as it is made into the
// file chosen, showSaveFilePicker answered by a file there too, with the
// settings of its click however they change, and none of it begun after
// another file is opened. Screenshots
// of the button and its line at 1280 x 800 and 390 x 844 land in the
// output folder.
//
//   node folder_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
import {execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {copyFileSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import path from 'node:path';

import {skip, start_page} from './harness.mjs';

// The picker, answered by the private folder "picked", or refused as a user
// who closes it refuses it.
function picker_of_the_private_folder() {
    window.showSaveFilePicker = async ({suggestedName}) => {
        const root = await navigator.storage.getDirectory();
        window.bgm_chosen = await root.getFileHandle('chosen-' + suggestedName, {create: true});
        return window.bgm_chosen;
    };
    window.showDirectoryPicker = async () => {
        if (window.bgm_refuse_picker)
            throw new DOMException('The user aborted a request.', 'AbortError');
        const root = await navigator.storage.getDirectory();
        window.bgm_picked = await root.getDirectoryHandle('picked', {create: true});
        return window.bgm_picked;
    };
}

const t = await start_page({served: true, testing: false, viewport: {width: 1280, height: 800},
                            watching: (page) => page.addInitScript(picker_of_the_private_folder)});
const {check, page, output, standin, open, button} = t;
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

check('the page as it ships offers no test hooks', await page.evaluate(() => !('bgm_page' in window)));
await open(standin);
await t.tracks_shown();
const before = (await page.evaluate(() => window.bgm_sources.length));
await button('Play', 2).click();
await page.waitForFunction((n) => window.bgm_sources.length > n, before, {timeout: 60000});
check('and plays without them', await page.isEnabled('#stop'));
await page.click('#stop');

// What the folder holds: each file's name and SHA-256.
const folder_held = () => page.evaluate(async () => {
    const held = {};
    for await (const [name, handle] of window.bgm_picked.entries()) {
        const bytes = await (await handle.getFile()).arrayBuffer();
        held[name] = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
                         .map((byte) => byte.toString(16).padStart(2, '0')).join('');
    }
    return held;
});
const said = () => page.textContent('#folder-saving .said');
// What the folder's place says next, once the click made it anew.
const said_next = async (click) => {
    await page.evaluate(() => {
        window.bgm_said = [];
        const place = document.getElementById('folder-saving');
        new MutationObserver(() => window.bgm_said.push(place.querySelector('.said').textContent))
            .observe(place, {subtree: true, childList: true, characterData: true, attributes: true});
    });
    await click();
    await page.waitForFunction(() => window.bgm_said.length > 0 && window.bgm_said.at(-1) !== '',
                               null, {timeout: 120000});
    return said();
};

check('Chromium offers "Save all into a folder"', await page.isVisible('#save-folder'));
for (const [what, repeat, args] of [['the default job', '2', []], ['then one pass, shorter', '1', ['1']]]) {
    await page.fill('#repeat', repeat);
    await page.dispatchEvent('#repeat', 'change');
    const downloads = t.downloads;
    const line = await said_next(() => page.click('#save-folder'));
    check(what + ': says it saved the seven into the folder', line === 'Saved 7 files into picked', line);
    const native = t.native_files(args);
    const expected = Object.fromEntries(readdirSync(native).map(
        (name) => [name, sha256(readFileSync(path.join(native, name)))]));
    const held = await folder_held();
    check(what + ': the folder holds the command line\'s names',
          JSON.stringify(Object.keys(held).sort()) === JSON.stringify(Object.keys(expected).sort()),
          Object.keys(held).join(', '));
    for (const [name, hash] of Object.entries(expected))
        check(what + ': ' + name + ' is the command line\'s, byte for byte', held[name] === hash);
    check(what + ': nothing was downloaded', t.downloads === downloads, (t.downloads - downloads) + '');
}
// The button and what it said, at both widths, its focus shown as the
// keyboard gives it.
await page.focus('#download-all');
await page.keyboard.press('Tab');
check('Tab goes from "Download all" to "Save all into a folder"',
      await page.evaluate(() => document.activeElement.id) === 'save-folder');
for (const [size, width, height] of [['1280x800', 1280, 800], ['390x844', 390, 844]]) {
    await page.setViewportSize({width, height});
    await page.locator('#folder-saving').scrollIntoViewIfNeeded();
    await page.screenshot({path: path.join(output, size + '-saved-into-a-folder.png')});
}
await page.setViewportSize({width: 1280, height: 800});

await page.evaluate(() => window.bgm_refuse_picker = true);
const refused = await said_next(() => page.click('#save-folder'));
check('a picker closed unanswered says no folder was chosen', refused === 'No folder was chosen.',
      refused);
check('and leaves the buttons as they were', await page.isEnabled('#download-all'));

// A zip larger than the page makes one Blob of (here, any, as the test's
// limit says) is written as it is made into the file chosen: the same bytes
// as the zip downloaded. The limit is a test's hook: the page is opened
// anew with them.
await page.addInitScript(() => window.bgm_testing = true);
await page.reload();
await open(standin);
await t.tracks_shown();
await page.evaluate(() => window.bgm_zip_limit = 0);
const downloads = t.downloads;
await page.click('#download-all');
await page.waitForFunction(() => document.querySelector('#all-saving .said').textContent !== '', null,
                           {timeout: 120000});
check('a zip too large for a Blob says it was saved into the file chosen',
      await page.textContent('#all-saving .said') === 'Saved chosen-bgm_extract.zip',
      await page.textContent('#all-saving .said'));
check('and downloads nothing', t.downloads === downloads);
// The file chosen, copied out as NAME.
const chosen_zip = async (name) => {
    const zipped = path.join(output, name);
    writeFileSync(zipped, Buffer.from(await page.evaluate(async () => {
        const bytes = new Uint8Array(await (await window.bgm_chosen.getFile()).arrayBuffer());
        let text = '';
        for (let at = 0; at < bytes.length; at += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
        return btoa(text);
    }), 'base64'));
    return zipped;
};
const streamed_zip = await chosen_zip('streamed.zip');
const python = t.installed('python3');
// Each entry as Python's zipfile reads it, all but the time it was made,
// which differs from one zip to the next.
const entries = (zipped) => execFileSync(python, ['-c', `import sys, zipfile, hashlib, json, os
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([os.path.getsize(sys.argv[1])] + [[i.filename, i.CRC, i.file_size, i.header_offset,
    i.compress_type, i.create_system, i.external_attr, i.flag_bits, hashlib.sha256(z.read(i)).hexdigest()]
    for i in z.infolist()]))`, zipped], {encoding: 'utf8'});

// The format changed while that zip is written: each of its tracks is made
// as the click asked, those begun once the first three are written too.
await page.click('#download-all');
await page.selectOption('#format', 'flac');
await page.waitForFunction(() => document.querySelector('#all-saving .said').textContent !== '', null,
                           {timeout: 120000});
// A zip's entries, each name and CRC-32 as its central directory lists
// them, from the zip's last 4 KiB (the seven's headers, the end's records):
// a central header is "PK\1\2", its CRC-32 at 16, its name's length at 28,
// the name at 46.
const central = (tail) => {
    const listed = [];
    for (let at = tail.indexOf('PK\x01\x02'); at >= 0; at = tail.indexOf('PK\x01\x02', at + 46))
        listed.push([tail.subarray(at + 46, at + 46 + tail.readUInt16LE(at + 28)).toString(),
                     tail.readUInt32LE(at + 16)]);
    return JSON.stringify(listed);
};
const streamed_tail = readFileSync(streamed_zip).subarray(-4096);
const chosen_tail = async () => Buffer.from(await page.evaluate(async () => {
    const zip = await window.bgm_chosen.getFile();
    return btoa(String.fromCharCode(...new Uint8Array(await zip.slice(zip.size - 4096).arrayBuffer())));
}), 'base64');
check('the format changed while the zip is written changes none of its tracks',
      central(await chosen_tail()) === central(streamed_tail), central(await chosen_tail()));
await page.selectOption('#format', 'wav');
await page.waitForSelector('#tracks[data-format="wav"]');

// Another file opened while the first track is written into the zip (its
// writes held until then): the old file's tracks not yet begun never are,
// and nothing of them shows beside the new file's "Download all".
await page.evaluate(() => {
    const plain = window.bgm_plain_picker = window.showSaveFilePicker;
    window.showSaveFilePicker = async (options) => {
        const handle = await plain(options);
        const let_go = new Promise((resolve) => window.bgm_let_go = resolve);
        return {name: handle.name, createWritable: async () => {
            const writing = await handle.createWritable();
            return {write: async (part) => {
                window.bgm_writing = true;
                await let_go;
                return writing.write(part);
            }, close: () => writing.close(), abort: () => writing.abort()};
        }};
    };
});
await page.click('#download-all');
await page.waitForFunction(() => window.bgm_writing === true, null, {timeout: 60000});
const second = path.join(output, 'second.dat');
copyFileSync(standin, second);
await open(second);
await t.tracks_shown();
await page.evaluate(() => window.bgm_let_go());
const shown_again = await page.waitForFunction(
    () => !document.querySelector('#all-saving progress').hidden, null, {timeout: 1500})
                        .then(() => true, () => false);
check('a file opened while the zip is written begins none of the old file\'s tracks', !shown_again);
check('and its "Download all" can be pressed', await page.isEnabled('#download-all'));
await page.evaluate(() => window.showSaveFilePicker = window.bgm_plain_picker);

await page.evaluate(() => delete window.bgm_zip_limit);
const downloaded_zip = path.join(output, 'downloaded.zip');
writeFileSync(downloaded_zip, (await t.downloaded(() => page.click('#download-all'))).bytes);
if (python !== undefined)
    check('the zip written as it is made is the zip downloaded, but for the time it was made',
          entries(streamed_zip) === entries(downloaded_zip), entries(streamed_zip).slice(0, 300));

// The FLAC zip: its entries' checksums as Python's zipfile checks them, and
// its files the command line's.
await page.selectOption('#format', 'flac');
await page.waitForSelector('#tracks[data-format="flac"]');
const zip = await t.downloaded(() => page.click('#download-all'));
const zipped = path.join(output, 'flac.zip');
writeFileSync(zipped, zip.bytes);
if (python === undefined && t.failures === 0) {
    await t.browser.close();
    skip('no python3 to read the FLAC zip with (apt-get install python3)');
} else if (python !== undefined) {
    const bad = execFileSync(python, ['-c', 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())',
                                      zipped], {encoding: 'utf8'}).trim();
    check('Python\'s zipfile finds each of the FLAC zip\'s checksums right', bad === 'None', bad);
    const native = t.native_files(['--flac']);
    const listed = bad !== 'None' ? {} : JSON.parse(execFileSync(python, ['-c', `import sys, zipfile, hashlib, json
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({n: hashlib.sha256(z.read(n)).hexdigest() for n in z.namelist()}))`, zipped],
                                                    {encoding: 'utf8'}));
    for (const name of readdirSync(native))
        check('the FLAC zip\'s ' + name + ' is the command line\'s',
              listed[name] === sha256(readFileSync(path.join(native, name))));
}
await t.finish();
