// A Worker's side of the page: one run of the core at a time, called as the
// command line calls it, over the user's file (read a slice at a time through
// WORKERFS, never whole) and files in memory, which go back to the page.
// It runs after the module's own source, which defines bgm_extract_module,
// and fflate's, the zip writer.
'use strict';

let core = null;
let mounted = null;
let lines = [];
// The run under way, where it writes: how far the core has come, for the
// page to show beside the download's button.
let progress = null;

// The core's WebAssembly, as the page compiled it once for all its Workers:
// the module's source comes without it.
let compiled_core_given;
const compiled_core = new Promise((resolve, reject) => compiled_core_given = {resolve, reject});

async function the_core() {
    if (core === null) {
        const compiled = await compiled_core;
        // Made from the compiled module; one the browser will not make ends
        // the run, rather than leave the page waiting for it.
        core = await new Promise((resolve, reject) => {
            bgm_extract_module({
                print: (line) => lines.push(line),
                printErr: (line) => lines.push(line),
                instantiateWasm: (imports, made) => {
                    WebAssembly.instantiate(compiled, imports)
                        .then((instance) => made(instance, compiled), reject);
                    return {};
                },
            }).then(resolve, reject);
        });
        read_in_windows(core);
        grow_by_doubling(core);
        count_writes(core);
    }
    return core;
}

// WORKERFS reads each of the core's chunks through a FileReaderSync of its
// own, a call into the browser each; and a track's loop section is read once
// for each pass. Its reads are served here from the last two windows of the
// file read whole, a slice each, so that the file is read a few megabytes at
// a time and the loop's passes after the first cost no reading.
const window_bytes = 16 << 20;

function read_in_windows(module) {
    const reader = new FileReaderSync();
    const windows = [];
    module.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
        const file = stream.node.contents;
        let done = 0;
        while (done < length && position + done < file.size) {
            const at = position + done;
            let held = windows.find((each) => each.file === file && at >= each.start &&
                                              at < each.start + each.bytes.length);
            if (!held) {
                const start = at - at % window_bytes;
                held = {file, start, bytes: new Uint8Array(
                    reader.readAsArrayBuffer(file.slice(start, start + window_bytes)))};
                windows.unshift(held);
                windows.length = Math.min(windows.length, 2);
            }
            const from = at - held.start;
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

// A file in memory grows by an eighth at a time past its first megabyte, a
// copy of all of it each time: a track of 25 MB is copied 27 times over as
// it is written. Doubled instead, it is copied about as much as it holds.
function grow_by_doubling(module) {
    const memfs = module.MEMFS;
    const grow = memfs.expandFileStorage;
    memfs.expandFileStorage = (node, wanted) => {
        const held = node.contents ? node.contents.length : 0;
        grow(node, held < wanted ? Math.max(wanted, 2 * held) : wanted);
    };
}

// What the core writes grows its files in MEMFS: the bytes, for the page.
// (Each MEMFS file's stream calls are those of its ops_table, a copy made
// at the start, not MEMFS.stream_ops.)
function count_writes(module) {
    const stream = module.MEMFS.ops_table.file.stream;
    const write = stream.write;
    stream.write = (...args) => {
        const written = write(...args);
        if (progress !== null) {
            progress.written += written;
            report();
        }
        return written;
    };
}

// How far the run has come: the share of the track's audio the core has
// read, which it encodes as it reads (the loop section once for each pass),
// against what the page reckons from the listing, and the bytes written.
// Ten times a second at most: a message each read would swamp the page.
const report_every_ms = 100;

function report() {
    const now = performance.now();
    if (now - progress.reported < report_every_ms)
        return;
    progress.reported = now;
    postMessage({id: progress.id, progress: Math.min(1, progress.read / progress.expected),
                 written: progress.written});
}

// The file at /data/NAME, once for each file the page hands over.
function mount(module, file) {
    if (mounted === file)
        return;
    if (mounted === null)
        module.FS.mkdir('/data');
    else
        module.FS.unmount('/data');
    module.FS.mount(module.WORKERFS, {files: [file]}, '/data');
    mounted = file;
}

// A file's CRC-32, as the zip needs it, from fflate's own entry: summed here,
// a Worker each, rather than all of the zip's 176 MB on the page's thread.
function crc_of(bytes) {
    const entry = new fflate.ZipPassThrough('');
    entry.ondata = () => {};
    entry.push(bytes, true);
    return entry.crc;
}

// {core} or {core_failed} first, from the page; then each run's
// {id, file, args, writes, summed, expected}: the arguments as on the
// command line; where the run writes, the data file and a folder of its own
// are added, and where the page says how many bytes of audio the run reads
// (expected), it hears how far the run has come as it goes;
// where the files go into a zip, each comes with its CRC-32. Every message
// is answered, a run that failed before the core could say why too: a page
// waiting for the answer would wait forever.
onmessage = async (event) => {
    if (event.data.core !== undefined) {
        compiled_core_given.resolve(event.data.core);
        return;
    }
    if (event.data.core_failed !== undefined) {
        compiled_core_given.reject(event.data.core_failed);
        return;
    }
    const {id} = event.data;
    let answer;
    try {
        answer = await run_core(event.data);
    } catch (thrown) {
        answer = {id, status: 1, lines: ['The page could not run: ' + thrown], files: []};
    }
    postMessage(answer, answer.files.map((each) => each.bytes.buffer));
};

async function run_core({id, file, args, writes, summed, expected}) {
    const module = await the_core();
    lines = [];
    const folder = '/out' + id;
    const given = [...args];
    if (writes) {
        mount(module, file);
        module.FS.mkdir(folder);
        // From the file's own folder, so that the core's lines name it as
        // the user knows it.
        module.FS.chdir('/data');
        given.unshift('--data=' + file.name, '--output-dir=' + folder);
    }
    let status = 1;
    // A run the browser's exception ended went out of the core unwound: its
    // memory and files are in no state for another, and the page ends this
    // Worker once it has answered.
    let broken = false;
    progress = writes && expected > 0 ? {id, expected, read: 0, written: 0, reported: 0} : null;
    try {
        status = module.callMain(given);
    } catch (thrown) {
        broken = true;
        // The browser's own refusal, where the file changed on the disk
        // since it was chosen, said as the page says it.
        lines.push(writes && thrown instanceof DOMException && thrown.name.startsWith('Not')
                       ? 'Cannot read ' + file.name + ': it was moved, changed or removed since ' +
                             'it was opened. Open it again.'
                       : 'The page could not run: ' + thrown);
    } finally {
        progress = null;
    }
    const files = [];
    if (writes) {
        for (const name of module.FS.readdir(folder)) {
            if (name === '.' || name === '..')
                continue;
            const path = folder + '/' + name;
            // MEMFS's own array, no copy of it: the file is gone once unlinked.
            // A failed run's files, begun and left, are only removed.
            const node = module.FS.lookupPath(path).node;
            if (status === 0) {
                const bytes = node.contents.subarray(0, node.usedBytes);
                files.push({name, bytes, crc: summed ? crc_of(bytes) : null});
            }
            module.FS.unlink(path);
        }
        module.FS.rmdir(folder);
    }
    return {id, status, lines, files, broken};
}
