// How a Worker's core reads the user's file and writes its own: the reads
// served from the bytes of the track read before the run, the files in
// memory made as large as the page reckons them at once, and each file's
// CRC-32 summed as it is written.
'use strict';

// The parts of the user's file the run reads, as the page reckoned them,
// each {file, start, bytes}: read before the run with slice().arrayBuffer(),
// a few calls into the browser for the whole track, where WORKERFS would
// make a FileReaderSync call of each of the core's chunks, and once, where
// a loop section is read once for each pass.
let read_ahead = [];

// What a read the page did not reckon with is served from: a slice of the
// file about it, read there and then, the last few kept.
const window_bytes = 1 << 20;
let windows = [];

const read_piece = 8 << 20;

async function read_before(file, ranges) {
    windows = [];
    const pieces = [];
    for (const [start, end] of ranges)
        for (let at = start; at < end; at += read_piece)
            pieces.push([at, Math.min(end, at + read_piece)]);
    read_ahead = await Promise.all(pieces.map(async ([start, end]) => ({
        file, start, bytes: new Uint8Array(await file.slice(start, end).arrayBuffer())})));
}

function held_at(file, at) {
    const held = (each) => each.file === file && at >= each.start &&
                           at < each.start + each.bytes.length;
    let found = read_ahead.find(held) ?? windows.find(held);
    if (!found) {
        const start = at - at % window_bytes;
        found = {file, start, bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(
            file.slice(start, start + window_bytes)))};
        windows = [found, ...windows.slice(0, 3)];
    }
    return found;
}

function serve_reads(module) {
    module.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
        const file = stream.node.contents;
        let done = 0;
        while (done < length && position + done < file.size) {
            const held = held_at(file, position + done);
            const from = position + done - held.start;
            const count = Math.min(length - done, held.bytes.length - from);
            buffer.set(held.bytes.subarray(from, from + count), offset + done);
            done += count;
        }
        if (progress !== null) {
            progress.read += done;
            report();
        }
        return done;
    };
}

// The bytes the page reckons each file of the run takes, by its name; a
// file's temporary is named after it, ".NAME.NUMBER.part".
let sizes = {};

function reckoned_size(node) {
    for (const [name, bytes] of Object.entries(sizes))
        if (node.name.startsWith('.' + name + '.'))
            return bytes;
    return 0;
}

// A file in memory grows by an eighth at a time past its first megabyte, a
// copy of all of it each time (27 copies of a 25 MB track). Here it grows
// once to the size the page reckoned for it, past its first write (which
// MEMFS keeps as it is), or where it outgrows that, doubles. What the page
// reckons a file beyond its bytes costs no memory: the browser gives an
// array's pages only once they are written.
function grow_once(module) {
    const memfs = module.MEMFS;
    const grow = memfs.expandFileStorage;
    memfs.expandFileStorage = (node, wanted) => {
        const held = node.contents ? node.contents.length : 0;
        if (held >= wanted)
            return;
        const reckoned = reckoned_size(node);
        grow(node, Math.max(wanted, reckoned >= wanted ? reckoned : 2 * held));
    };
}

// Each file's sum as it is written, while it is written from its start to
// its end in turn; a file written anywhere else (a header filled in at the
// end) is summed again once whole.
function sum_writes(module) {
    const stream = module.MEMFS.ops_table.file.stream;
    const write = stream.write;
    stream.write = (s, buffer, offset, length, position, ...rest) => {
        const node = s.node;
        const written = write(s, buffer, offset, length, position, ...rest);
        if (node.summed === undefined)
            node.summed = {at: 0, sum: crc_begun};
        if (node.summed !== null) {
            if (position === node.summed.at) {
                node.summed.sum = crc_more(node.summed.sum, new Uint8Array(
                    buffer.buffer, buffer.byteOffset + offset, written));
                node.summed.at += written;
            } else {
                node.summed = null;
            }
        }
        if (progress !== null) {
            progress.written += written;
            report();
        }
        return written;
    };
}

// The file's CRC-32: as summed while written, or over its bytes.
function crc_of(node, bytes) {
    const summed = node.summed;
    return summed && summed.at === bytes.length ? crc_done(summed.sum)
                                                : crc_done(crc_more(crc_begun, bytes));
}
