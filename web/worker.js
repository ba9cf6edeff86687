// A Worker's side of the page: one run of the core at a time, called as the
// command line calls it, over the user's file (the parts of it the run
// reads, never all of it) and files in memory, which go back to the page.
// It runs after the module's own source, which defines bgm_extract_module,
// and the CRC-32's and worker_files.js's.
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
        serve_reads(core);
        grow_once(core);
        write_piecewise(core);
        sum_writes(core);
    }
    return core;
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

// The line that says the user's file can no longer be read, where the
// browser's own refusal says so: it changed on the disk since it was chosen.
function unreadable(thrown, file) {
    return thrown instanceof DOMException && thrown.name.startsWith('Not')
               ? 'Cannot read ' + file.name + ': it was moved, changed or removed since it was ' +
                     'opened. Open it again.'
               : null;
}

// Each file the run wrote, as the page asked for it (into): its bytes, a
// Blob of them made here (the page's thread then only joins the Blobs), or
// written into the folder the user chose (a FileSystemDirectoryHandle), no
// Blob at all. Each with its size, and where summed, its CRC-32.
async function hand_over(node, name, into, summed) {
    const made = {name, size: node.usedBytes, crc: summed ? crc_of(node) : null};
    if (into === 'bytes') {
        // MEMFS's own array, no copy of it: the file is gone once unlinked.
        made.bytes = node.contents.subarray(0, node.usedBytes);
    } else if (into === 'blob') {
        // Made whole in the browser's storage before the answer goes, as the
        // page ends this Worker once answered; a Blob the browser has no
        // room for fails here, where the run can say so, not as a download
        // cancelled later.
        made.blob = blob_of(node);
        await made.blob.slice(Math.max(0, made.size - 1)).arrayBuffer();
    } else {
        const writing = await (await into.getFileHandle(name, {create: true})).createWritable();
        await writing.write(node.contents.subarray(0, node.usedBytes));
        await writing.close();
    }
    return made;
}

// {core} or {core_failed} first, from the page; then each run's
// {id, file, args, writes, reads, sizes, into, summed, expected}: the
// arguments as on the command line; where the run writes, the data file and
// a folder of its own are added, the parts of the file it reads (reads) are
// read first, its files take the sizes reckoned, and each goes back as into
// says (hand_over); where the page says how many bytes of audio the run
// reads (expected), it hears how far the run has come as it goes. Every
// message is answered, a run that failed before the core could say why
// too: a page waiting for the answer would wait forever.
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
        answer = {id, status: 1, files: [],
                  lines: [(event.data.file && unreadable(thrown, event.data.file)) ??
                          'The page could not run: ' + thrown]};
    }
    postMessage(answer, answer.files.filter((each) => each.bytes).map((each) => each.bytes.buffer));
};

async function run_core({id, file, args, writes, reads = [], sizes: reckoned = {},
                         into = 'bytes', summed, expected}) {
    const module = await the_core();
    lines = [];
    const folder = '/out' + id;
    const given = [...args];
    if (writes) {
        await read_before(file, reads);
        sizes = reckoned;
        // Into a folder a file goes from one array: the browser writes one
        // from a Blob's pieces more slowly (745 ms for the seven WAVs,
        // against 592).
        written_piecewise = into === 'blob';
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
        lines.push((writes && unreadable(thrown, file)) ?? 'The page could not run: ' + thrown);
    } finally {
        progress = null;
        read_ahead = [];
        windows = [];
    }
    const files = [];
    if (writes) {
        try {
            for (const name of module.FS.readdir(folder)) {
                if (name === '.' || name === '..')
                    continue;
                // A failed run's files, begun and left, are only removed.
                if (status === 0)
                    files.push(await hand_over(module.FS.lookupPath(folder + '/' + name).node, name,
                                               into, summed));
            }
        } catch (failure) {
            status = 1;
            files.length = 0;
            lines.push('Cannot save the files: ' + (failure.message || failure));
        } finally {
            for (const name of module.FS.readdir(folder))
                if (name !== '.' && name !== '..')
                    module.FS.unlink(folder + '/' + name);
            module.FS.rmdir(folder);
        }
    }
    return {id, status, lines, files, broken};
}
