// The zip's CRC-32 of each file, summed in its Worker as the core writes it:
// eight bytes a step, through eight tables, over the file's 32-bit words.
// fflate's own sum, a byte a step, took 106 ms of each 40 MiB, this 41 ms.
'use strict';

const crc_tables = (() => {
    const tables = new Uint32Array(8 * 256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let bit = 0; bit < 8; ++bit)
            c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        tables[n] = c;
    }
    for (let k = 1; k < 8; ++k)
        for (let n = 0; n < 256; ++n) {
            const before = tables[(k - 1) * 256 + n];
            tables[k * 256 + n] = (before >>> 8) ^ tables[before & 0xff];
        }
    return tables;
})();

// The running sum (begun at crc_begun) over BYTES more; crc_done(sum) gives
// the CRC-32. Each browser is little-endian, as the words' order here takes.
const crc_begun = 0xffffffff;

function crc_more(sum, bytes) {
    const t = crc_tables;
    let crc = sum;
    let i = 0;
    const n = bytes.length;
    while (i < n && (bytes.byteOffset + i) % 4 !== 0)
        crc = t[(crc ^ bytes[i++]) & 0xff] ^ (crc >>> 8);
    const pairs = (n - i) >>> 3;
    if (pairs > 0) {
        const words = new Uint32Array(bytes.buffer, bytes.byteOffset + i, 2 * pairs);
        for (let w = 0; w < words.length; w += 2) {
            const low = words[w] ^ crc;
            const high = words[w + 1];
            crc = t[1792 + (low & 0xff)] ^ t[1536 + ((low >>> 8) & 0xff)] ^
                  t[1280 + ((low >>> 16) & 0xff)] ^ t[1024 + (low >>> 24)] ^
                  t[768 + (high & 0xff)] ^ t[512 + ((high >>> 8) & 0xff)] ^
                  t[256 + ((high >>> 16) & 0xff)] ^ t[high >>> 24];
        }
        i += 8 * pairs;
    }
    while (i < n)
        crc = t[(crc ^ bytes[i++]) & 0xff] ^ (crc >>> 8);
    return crc >>> 0;
}

function crc_done(sum) {
    return (sum ^ 0xffffffff) >>> 0;
}
