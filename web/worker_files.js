// How a Worker's core reads the user's file and writes its own: the reads
// served from the bytes of the track read before the run, the files in
// memory made as large as the page reckons them at once, or passed into the
// browser's storage a piece at a time as they are written, and each file's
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

// A file the page takes as a Blob goes into the browser's storage as the
// core writes it, a piece at a time, where a file held whole until the run
// ends and then copied there has seven Workers side by side hold each file
// of the zip twice. Its first piece stays here, as the core goes back to
// fill in a header; a write into a piece already passed on (a header larger
// than that) reads that piece back. A Blob takes a copy of the bytes it is
// made of, so one array serves each piece in turn.
const head_bytes = 1 << 20;
const piece_bytes = 4 << 20;

// A piece passed on, as bytes again.
function read_back(piece) {
    return new Uint8Array(new FileReaderSync().readAsArrayBuffer(piece));
}

class piecewise_file {
    constructor() {
        this.head = new Uint8Array(head_bytes);
        this.stored = [];
        this.tail = new Uint8Array(piece_bytes);
        this.tail_at = head_bytes;
        this.size = 0;
    }

    write(bytes, position) {
        for (let done = 0; done < bytes.length;) {
            const at = position + done;
            while (at >= this.tail_at + piece_bytes)
                this.pass_on_tail();
            done += this.at(at, (held, from) => {
                const count = Math.min(bytes.length - done, held.length - from);
                held.set(bytes.subarray(done, done + count), from);
                this.size = Math.max(this.size, at + count);
                return count;
            }, true);
        }
    }

    read(into, position) {
        let done = 0;
        while (done < into.length && position + done < this.size) {
            const at = position + done;
            done += this.at(at, (held, from) => {
                const count = Math.min(into.length - done, held.length - from, this.size - at);
                into.set(held.subarray(from, from + count), done);
                return count;
            }, false);
        }
        return done;
    }

    // The piece that holds byte `at`, handed to use(piece, offset in it);
    // a stored piece read back, and stored again where use() wrote into it.
    at(at, use, writes) {
        if (at < head_bytes)
            return use(this.head, at);
        if (at >= this.tail_at)
            return use(this.tail, at - this.tail_at);
        const index = Math.floor((at - head_bytes) / piece_bytes);
        const piece = read_back(this.stored[index]);
        const count = use(piece, at - head_bytes - index * piece_bytes);
        if (writes)
            this.stored[index] = new Blob([piece]);
        return count;
    }

    pass_on_tail() {
        this.stored.push(new Blob([this.tail]));
        this.tail.fill(0);
        this.tail_at += piece_bytes;
    }

    // The file's parts, in order: the pieces held here as views of them.
    parts() {
        const head = this.head.subarray(0, Math.min(this.size, head_bytes));
        return this.size <= head_bytes
                   ? [head]
                   : [head, ...this.stored, this.tail.subarray(0, this.size - this.tail_at)];
    }
}

// Whether the run's files go into the browser's storage as they are written.
let written_piecewise = false;

function write_piecewise(module) {
    const stream = module.MEMFS.ops_table.file.stream;
    const write = stream.write;
    const read = stream.read;
    stream.write = (s, buffer, offset, length, position, ...rest) => {
        const node = s.node;
        if (node.pieces === undefined)
            node.pieces = written_piecewise && node.usedBytes === 0 ? new piecewise_file() : null;
        if (node.pieces === null)
            return write(s, buffer, offset, length, position, ...rest);
        node.pieces.write(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length), position);
        node.usedBytes = node.pieces.size;
        node.timestamp = Date.now();
        return length;
    };
    stream.read = (s, buffer, offset, length, position) =>
        s.node.pieces ? s.node.pieces.read(new Uint8Array(buffer.buffer, buffer.byteOffset + offset,
                                                          length), position)
                      : read(s, buffer, offset, length, position);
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
function crc_of(node) {
    const summed = node.summed;
    if (summed && summed.at === node.usedBytes)
        return crc_done(summed.sum);
    let sum = crc_begun;
    for (const part of parts_of(node))
        sum = crc_more(sum, part instanceof Blob ? read_back(part) : part);
    return crc_done(sum);
}

// The file's parts, in order: its pieces, or one array where it was held whole.
function parts_of(node) {
    return node.pieces ? node.pieces.parts() : [node.contents.subarray(0, node.usedBytes)];
}

// The file as a Blob.
function blob_of(node) {
    return new Blob(parts_of(node));
}
