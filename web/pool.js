// The Workers that run the core, one run each at a time: as many as the
// cores, at most the tracks. Each run carries the file it reads, so that a
// file opened meanwhile changes no run already asked for; a new file ends
// the old one's runs instead (cancel_file_runs), their Workers with them.
// A Worker left idle a while is ended, and the memory its runs grew with it.
'use strict';

const pool = {
    workers: [],
    waiting: [],
    next_id: 0,
};

// What a run that was ended resolves to.
const cancelled_run = Object.freeze({status: 1, lines: [], files: [], cancelled: true});

// The core's WebAssembly, compiled once for all the Workers: decoded and
// compiled in each, it cost each about 105 ms before its first run.
const compiled_core = (() => {
    const text = atob(BGM_WASM.slice(BGM_WASM.indexOf(',') + 1));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i)
        bytes[i] = text.charCodeAt(i);
    return WebAssembly.compile(bytes);
})();
// What a Worker runs; a page opened from a folder may load no script by its
// URL into one, so it is made from the sources' text.
const worker_url = URL.createObjectURL(new Blob(
    [BGM_MODULE_SOURCE, '\n', BGM_WORKER_SOURCE], {type: 'text/javascript'}));
// Long enough that the runs a page asks for one after another find their
// Worker still there.
const idle_ms = 3000;

function end_worker(slot) {
    clearTimeout(slot.idle);
    slot.worker.terminate();
    const at = pool.workers.indexOf(slot);
    if (at >= 0)
        pool.workers.splice(at, 1);
}

function answer(slot, result) {
    const job = slot.busy;
    slot.busy = null;
    // A Worker whose run broke off makes way for a new one; one whose run
    // grew it by a whole track's files, with none waiting, goes at once, the
    // memory with it, rather than after the download it held it through.
    clearTimeout(slot.idle);
    if (result.broken || (job && job.end_after && pool.waiting.length === 0))
        end_worker(slot);
    else
        slot.idle = setTimeout(() => end_worker(slot), idle_ms);
    if (job)
        job.resolve(result);
    feed();
}

function make_worker() {
    const worker = new Worker(worker_url);
    const slot = {worker, busy: null, idle: null};
    // Before any run: the Worker waits for its core. Where the page could not
    // compile it, the Worker says so in answer to each run.
    compiled_core.then((core) => worker.postMessage({core}),
                       (error) => worker.postMessage({core_failed: String(error)}));
    worker.onmessage = (event) => {
        // How far a run has come, for the run that asked to hear it.
        if (event.data.progress !== undefined) {
            if (slot.busy && slot.busy.id === event.data.id && slot.busy.heard)
                slot.busy.heard(event.data.progress, event.data.written);
            return;
        }
        answer(slot, event.data);
    };
    // A Worker that could not even start its run answers for it here.
    worker.onerror = (event) => {
        event.preventDefault();
        answer(slot, {status: 1, lines: ['The page could not run: ' + event.message], files: []});
    };
    return slot;
}

function feed() {
    const wanted = Math.min(navigator.hardwareConcurrency || 2, track_count);
    while (pool.waiting.length > 0) {
        let slot = pool.workers.find((each) => each.busy === null);
        if (!slot && pool.workers.length < wanted) {
            slot = make_worker();
            pool.workers.push(slot);
        }
        if (!slot)
            return;
        clearTimeout(slot.idle);
        slot.busy = pool.waiting.shift();
        const {id, args, file, reads, sizes, into, summed, expected} = slot.busy;
        slot.worker.postMessage({id, file, args, writes: file !== null, reads, sizes, into, summed,
                                 expected});
    }
}

// A run of the core with the command line's arguments; over the file given,
// where it writes (null: it reads none), its parts READS ([start, end) each)
// read before the run, its files of the SIZES reckoned by name made that
// large at once, each handed back INTO 'bytes', 'blob' or a folder's handle,
// and where summed, each with its CRC-32. Where the bytes of audio it reads
// are expected, heard(share, written) is told as it goes how far it has come
// (0 to 1) and the bytes it has written; end_after: its Worker is ended once
// it has answered, where no run waits; group: what the run is one of, for
// cancel_runs. Resolves to {status, lines, files}, each file {name, size,
// crc, bytes or blob}, or cancelled_run.
function run(args, file = null, {reads = [], sizes = {}, into = 'bytes', summed = false,
                                 expected = 0, heard = null, end_after = false, group = null} = {}) {
    return new Promise((resolve) => {
        pool.waiting.push({id: pool.next_id++, args, file, reads, sizes, into, summed, expected,
                           heard, end_after, group, resolve});
        feed();
    });
}

// Ends every run that which(run) picks, waiting or under way, each
// resolving to cancelled_run; a Worker in the middle of one is ended with
// it, as a run of the core cannot be stopped halfway.
function cancel_runs(which) {
    const kept = [];
    for (const job of pool.waiting) {
        if (!which(job)) {
            kept.push(job);
            continue;
        }
        job.resolve(cancelled_run);
    }
    pool.waiting = kept;
    for (const slot of [...pool.workers]) {
        if (!slot.busy || !which(slot.busy))
            continue;
        end_worker(slot);
        slot.busy.resolve(cancelled_run);
        slot.busy = null;
    }
    feed();
}

// Every run over a file, as a new file is opened.
function cancel_file_runs() {
    cancel_runs((job) => job.file !== null);
}
