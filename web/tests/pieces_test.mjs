// A Worker's file that goes into the browser's storage a piece at a time as
// the core writes it (worker_files.js), in Chromium, in a Worker made of the
// page's own Worker code: each case's writes, in order and out of it, across
// the held first piece, the pieces passed on and the one being filled,
// against the same writes into one plain array. Each byte written says
// where it was written and by which write, so that a byte put in the wrong
// place or lost shows; the CRC-32 over the pieces is Python's zlib's.
//
//   node pieces_test.mjs PAGE_FOLDER NATIVE_BUILD OUTPUT_FOLDER
import {execFileSync} from 'node:child_process';

import {start_page} from './harness.mjs';

const t = await start_page();
const {check, page} = t;

const KiB = 1024;
const MiB = 1024 * KiB;
// Each case: its writes, [position, bytes], in order.
const cases = [
    ['a file within the first piece', [[0, 100], [100, 5]]],
    ['written in turn, in odd sizes, through several pieces', Array.from(
        {length: 171}, (_, i) => [i * (64 * KiB + 3), 64 * KiB + 3])],
    ['ending on a piece\'s last byte', [[0, MiB], [MiB, 4 * MiB]]],
    ['its header filled in at the end', [[0, 9 * MiB + 7], [0, 44], [4, 4]]],
    ['a write across the first piece\'s end, once past it', [[0, 7 * MiB], [MiB - 10, 20]]],
    ['a write into a piece passed on, and across two of them',
     [[0, 12 * MiB], [2 * MiB + 5, 100], [5 * MiB - 3, 6]]],
    ['a write far past the end, the gap left zero', [[0, 2 * MiB], [11 * MiB + 1, 1000]]],
];

const results = await page.evaluate(async (cases) => {
    const worker = new Worker(URL.createObjectURL(new Blob([BGM_WORKER_SOURCE, `
        onmessage = async ({data: writes}) => {
            const file = new piecewise_file();
            const plain = new Uint8Array(writes.reduce((end, [at, n]) => Math.max(end, at + n), 0));
            writes.forEach(([at, n], k) => {
                const bytes = new Uint8Array(n).map((_, i) => (at + i) * 7 + k * 31);
                file.write(bytes, at);
                plain.set(bytes, at);
            });
            const node = {pieces: file, usedBytes: file.size, summed: null};
            const made = new Uint8Array(await blob_of(node).arrayBuffer());
            // Read back in pieces that straddle the file's own.
            const read = new Uint8Array(file.size + 10);
            let got = 0;
            for (let n; (n = file.read(read.subarray(got, got + 3 * 1048576 + 1), got)) > 0;)
                got += n;
            const differs = (bytes) => bytes.findIndex((byte, i) => byte !== plain[i]);
            postMessage({size: made.length, expected: plain.length, first_wrong: differs(made),
                         read: got, first_wrong_read: differs(read.subarray(0, got)),
                         crc: crc_of(node)});
        };`], {type: 'text/javascript'})));
    const out = [];
    for (const [, writes] of cases) {
        const answered = new Promise((resolve) => worker.onmessage = ({data}) => resolve(data));
        worker.postMessage(writes);
        out.push(await answered);
    }
    worker.terminate();
    return out;
}, cases);

// The same writes, here.
function plain_of(writes) {
    const plain = Buffer.alloc(writes.reduce((end, [at, n]) => Math.max(end, at + n), 0));
    writes.forEach(([at, n], k) => {
        for (let i = 0; i < n; ++i)
            plain[at + i] = ((at + i) * 7 + k * 31) & 255;
    });
    return plain;
}

cases.forEach(([what, writes], i) => {
    const got = results[i];
    check(what + ': as long as the writes make it', got.size === got.expected,
          got.size + ' bytes, not ' + got.expected);
    check(what + ': each byte where it was written', got.first_wrong === -1,
          'the first wrong byte at ' + got.first_wrong);
    check(what + ': read back as written', got.read === got.expected && got.first_wrong_read === -1,
          got.read + ' bytes read, the first wrong at ' + got.first_wrong_read);
    const crc = Number(execFileSync('python3', ['-c', 'import sys, zlib; ' +
        'print(zlib.crc32(sys.stdin.buffer.read()))'], {input: plain_of(writes)}));
    check(what + ': its CRC-32, summed over its pieces', got.crc === crc, got.crc + ' against ' + crc);
});

await t.finish();
