// The page: it runs the command line's own core in Workers and only calls
// it. The names, the audio, the fade, the tags and the loop points all come
// from the core; the page turns its WAV into sound and its files into
// downloads.
'use strict';

const rate = 44100;
const wav_header_bytes = 44;
const track_count = 7;

const page = {
    file: null,
    listing: null,
    context: null,
    playing: null,
};

// Workers, one track each at a time: as many as the cores, at most the tracks.
// A page opened from a folder may load no script by its URL into a Worker, so
// each is made from the sources' text.
const workers = [];
const waiting = [];
let next_id = 0;

function make_worker() {
    const source = new Blob([BGM_MODULE_SOURCE, '\n', BGM_ZIP_SOURCE, '\n', BGM_WORKER_SOURCE],
                            {type: 'text/javascript'});
    const worker = new Worker(URL.createObjectURL(source));
    const slot = {worker, busy: null};
    worker.onmessage = (event) => {
        const done = slot.busy;
        slot.busy = null;
        done.resolve(event.data);
        feed();
    };
    worker.onerror = (event) => {
        const done = slot.busy;
        slot.busy = null;
        if (done)
            done.resolve({status: 1, lines: ['The page could not run: ' + event.message], files: []});
        feed();
    };
    return slot;
}

function feed() {
    const wanted = Math.min(navigator.hardwareConcurrency || 2, track_count);
    while (waiting.length > 0) {
        let slot = workers.find((each) => each.busy === null);
        if (!slot && workers.length < wanted) {
            slot = make_worker();
            workers.push(slot);
        }
        if (!slot)
            return;
        slot.busy = waiting.shift();
        const {id, args, writes, summed} = slot.busy;
        slot.worker.postMessage({id, file: writes ? page.file : null, args, writes, summed});
    }
}

// A run of the core with the command line's arguments; where it writes, over
// the file opened, and where summed, each file with its CRC-32. Resolves to
// {status, lines, files}.
function run(args, writes, summed = false) {
    return new Promise((resolve) => {
        waiting.push({id: next_id++, args, writes, summed, resolve});
        feed();
    });
}

const $ = (id) => document.getElementById(id);

function say(text) {
    $('message').textContent = text;
}

// The settings as the command line takes them.
function chosen() {
    const args = [];
    const repeat = Number($('repeat').value);
    const fade = Number($('fade').value);
    const split = $('split').checked;
    if (!split)
        args.push(String(repeat));
    if (!split && fade > 0)
        args.push($('fade-kind').value + fade, 'p' + $('curve').value);
    if ($('format').value !== 'wav')
        args.push('--' + $('format').value);
    if ($('loop-points').checked)
        args.push('--loop-points');
    if ($('tags').checked && $('format').value === 'wav')
        args.push('--tags');
    if (split)
        args.push('--split');
    return args;
}

function minutes(seconds) {
    const whole = Math.floor(seconds);
    return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0') + '.' +
           String(Math.floor((seconds - whole) * 1000)).padStart(3, '0');
}

async function list_tracks() {
    const listed = await run(['--list=json', ...chosen().filter((arg) => arg !== '--tags')], false);
    if (listed.status !== 0) {
        say(listed.lines.join('\n'));
        return false;
    }
    page.listing = JSON.parse(listed.lines.join('\n')).formats[0];
    // Which format the table shows, for whoever waits for it.
    $('tracks').dataset.format = page.listing.format;
    const body = $('tracks').tBodies[0];
    body.replaceChildren();
    for (const track of page.listing.tracks) {
        const row = body.insertRow();
        row.insertCell().textContent = track.track;
        row.insertCell().textContent = track.title;
        row.insertCell().textContent = minutes(track.length_seconds);
        row.insertCell().textContent = minutes(track.loop_start_seconds);
        const actions = row.insertCell();
        for (const [label, act] of [['Play', play], ['Download', download]]) {
            const button = document.createElement('button');
            button.type = 'button';
            button.textContent = label;
            button.setAttribute('aria-label', label + ' track ' + track.track + ', ' + track.title);
            button.addEventListener('click', () => act(track.track));
            actions.append(button);
        }
    }
    return true;
}

const sections = ['tracks-section', 'player', 'settings'];

// What the file lacks for the tracks, as the core's listing says each needs:
// the line for the track that needs the most of it, or null.
function too_short(file) {
    const lacking = page.listing.tracks.filter((track) => track.data_end > file.size)
                        .sort((a, b) => b.data_end - a.data_end);
    if (lacking.length === 0)
        return null;
    const track = lacking[0];
    return file.name + ' is too short for ' + (track.file ?? track.intro_file) + ': it has ' +
           file.size + ' bytes, needs ' + track.data_end + '. Choose the game\'s rkbgm.dat.';
}

// A wrong file gets its line, and nothing else happens: the tracks of a file
// opened before go too.
async function open(file, is_folder) {
    stop();
    page.file = null;
    for (const id of sections)
        $(id).hidden = true;
    if (is_folder)
        return say('That is a folder: choose the game\'s rkbgm.dat itself.');
    try {
        await file.slice(0, 1).arrayBuffer();
    } catch (failure) {
        return say('Cannot read ' + file.name + ': ' + failure.message);
    }
    if (file.size === 0)
        return say(file.name + ' is empty: choose the game\'s rkbgm.dat.');
    say('');
    if (!await list_tracks())
        return;
    const lacking = too_short(file);
    if (lacking !== null)
        return say(lacking);
    page.file = file;
    for (const id of sections)
        $(id).hidden = false;
}

// A download of the bytes, given as one array or as the parts of the file.
function save(name, parts) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(Array.isArray(parts) ? parts : [parts]));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The files of one track, or the line that says why there are none.
async function files_of(number, summed = false) {
    const written = await run(['t' + number, ...chosen()], true, summed);
    if (written.status !== 0)
        throw new Error(written.lines.filter((line) => !line.startsWith('track=') &&
                                                      !line.startsWith('Create ')).join('\n'));
    return written.files;
}

async function download(number) {
    say('');
    $('progress').value = 0;
    try {
        for (const file of await files_of(number))
            save(file.name, file.bytes);
        $('progress').value = 1;
    } catch (failure) {
        say(failure.message);
    }
}

// The zip of the files, stored as they are, as its parts: each file an entry
// whose CRC its Worker summed (fflate's entry with its own checksum), its
// bytes passed through as they are, not copied into one array.
function zip_of(files) {
    const parts = [];
    const zip = new fflate.Zip((failure, part) => {
        if (failure)
            throw failure;
        parts.push(part);
    });
    for (const file of files) {
        const entry = {filename: file.name, size: file.bytes.length, crc: file.crc, compression: 0};
        zip.add(entry);
        entry.ondata(null, file.bytes, true);
    }
    zip.end();
    return parts;
}

async function download_all() {
    say('');
    const progress = $('progress');
    progress.value = 0;
    let done = 0;
    try {
        const tracks = await Promise.all(page.listing.tracks.map(async (track) => {
            const files = await files_of(track.track, true);
            progress.value = ++done / track_count;
            return files;
        }));
        save('bgm_extract.zip', zip_of(tracks.flat()));
    } catch (failure) {
        say(failure.message);
    }
}

// The track's intro once and its loop forever: the core's WAV of one pass,
// straight into a buffer at the context's own rate, looped at whole frames.
function audio_buffer(context, bytes) {
    const samples = new Int16Array(bytes.buffer, bytes.byteOffset + wav_header_bytes,
                                   (bytes.byteLength - wav_header_bytes) / 2);
    const frames = samples.length / 2;
    const buffer = context.createBuffer(2, frames, rate);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    for (let i = 0; i < frames; ++i) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
    }
    return buffer;
}

function looped_source(context, buffer, intro_frames) {
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    source.loopStart = intro_frames / rate;
    source.loopEnd = buffer.length / rate;
    source.connect(context.destination);
    return source;
}

async function one_pass(number) {
    const written = await run(['t' + number, '1'], true);
    if (written.status !== 0)
        throw new Error(written.lines.filter((line) => !line.startsWith('track=') &&
                                                      !line.startsWith('Create ')).join('\n'));
    const track = page.listing.tracks.find((each) => each.track === number);
    return {bytes: written.files[0].bytes, track};
}

function stop() {
    if (page.playing) {
        page.playing.source.stop();
        clearInterval(page.playing.timer);
    }
    page.playing = null;
    $('now-playing').textContent = 'Nothing is playing.';
    $('position').textContent = '';
    for (const id of ['pause', 'next', 'stop'])
        $(id).disabled = true;
}

async function play(number) {
    say('');
    let pass;
    try {
        pass = await one_pass(number);
    } catch (failure) {
        return say(failure.message);
    }
    stop();
    if (page.context === null)
        page.context = new AudioContext({sampleRate: rate});
    const context = page.context;
    await context.resume();
    const buffer = audio_buffer(context, pass.bytes);
    const source = looped_source(context, buffer, pass.track.intro_frames);
    const started = context.currentTime;
    source.start(started);
    // For the benchmark: when the sound began, on the page's clock.
    window.bgm_page.sound_began = performance.now();
    const intro = pass.track.intro_frames / rate;
    const loop = (buffer.length - pass.track.intro_frames) / rate;
    const show = () => {
        const at = context.currentTime - started;
        const where = at < intro ? 'intro' : 'loop, pass ' + (Math.floor((at - intro) / loop) + 1);
        const in_file = at < intro ? at : intro + (at - intro) % loop;
        $('position').textContent = minutes(in_file) + ' (' + where + ')';
    };
    page.playing = {number, source, timer: setInterval(show, 100)};
    $('now-playing').textContent = 'Track ' + number + ', ' + pass.track.title + ':';
    $('pause').textContent = 'Pause';
    for (const id of ['pause', 'next', 'stop'])
        $(id).disabled = false;
}

async function pause() {
    const context = page.context;
    if (context.state === 'running') {
        await context.suspend();
        $('pause').textContent = 'Resume';
    } else {
        await context.resume();
        $('pause').textContent = 'Pause';
    }
}

// For the tests: what the graph plays of a track over that many frames,
// rendered offline as the page's context would play it, as the 16-bit
// samples of a WAV file (each is one of the core's, scaled back), in base64:
// a string crosses to the test far faster than an array of numbers.
async function render_offline(number, frames) {
    const pass = await one_pass(number);
    const context = new OfflineAudioContext(2, frames, rate);
    const source = looped_source(context, audio_buffer(context, pass.bytes), pass.track.intro_frames);
    source.start(0);
    const rendered = await context.startRendering();
    const left = rendered.getChannelData(0);
    const right = rendered.getChannelData(1);
    const samples = new Int16Array(2 * frames);
    for (let i = 0; i < frames; ++i) {
        samples[2 * i] = Math.max(-32768, Math.min(32767, Math.round(left[i] * 32768)));
        samples[2 * i + 1] = Math.max(-32768, Math.min(32767, Math.round(right[i] * 32768)));
    }
    const bytes = new Uint8Array(samples.buffer);
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    return btoa(text);
}

window.bgm_page = {render_offline};

$('file').addEventListener('change', () => {
    if ($('file').files.length > 0)
        open($('file').files[0], false);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const item = event.dataTransfer.items[0];
    const entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    const file = event.dataTransfer.files[0];
    if (file)
        open(file, entry !== null && entry.isDirectory);
});
drop.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ')
        $('file').click();
});
$('choices').addEventListener('change', () => {
    if (page.file)
        list_tracks();
});
$('download-all').addEventListener('click', download_all);
$('pause').addEventListener('click', pause);
$('stop').addEventListener('click', stop);
$('next').addEventListener('click', () => play(page.playing.number % track_count + 1));
