// The player: the track's intro once and its loop forever, from the core's
// WAV of one pass with its loop marked. The loop is the pass's own, read from
// its smpl chunk, whatever format the downloads are set to: the listing's
// frames are in the downloads' rate (48 kHz for Opus), the pass's in 44.1 kHz.
'use strict';

const player = {
    context: null,
    // The track sounding: {number, source, timer}.
    playing: null,
    // The track sounding or on its way; null: none.
    number: null,
    // Raised by every Play and Stop: a pass that arrives after another press
    // is not played.
    turn: 0,
};

// The chunks of a WAV file the core wrote: its rate, its samples and the
// first loop its smpl chunk marks, from its first frame to past its last.
function wav_pass(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const pass = {rate: 0, samples: null, loop_start: 0, loop_end: 0};
    for (let at = 12; at + 8 <= bytes.byteLength;) {
        const id = String.fromCharCode(...bytes.subarray(at, at + 4));
        const size = view.getUint32(at + 4, true);
        const body = at + 8;
        if (id === 'fmt ')
            pass.rate = view.getUint32(body + 4, true);
        else if (id === 'data')
            pass.samples = new Int16Array(bytes.buffer.slice(bytes.byteOffset + body,
                                                             bytes.byteOffset + body + size));
        else if (id === 'smpl' && view.getUint32(body + 28, true) > 0) {
            pass.loop_start = view.getUint32(body + 36 + 8, true);
            pass.loop_end = view.getUint32(body + 36 + 12, true) + 1;
        }
        at = body + size + (size & 1);
    }
    if (pass.samples === null || pass.loop_end === 0)
        throw new Error('The core\'s pass of the track has no loop marked.');
    return pass;
}

// The samples, straight into a buffer at the pass's own rate.
function audio_buffer(context, pass) {
    const frames = pass.samples.length / 2;
    const buffer = context.createBuffer(2, frames, pass.rate);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    for (let i = 0; i < frames; ++i) {
        left[i] = pass.samples[2 * i] / 32768;
        right[i] = pass.samples[2 * i + 1] / 32768;
    }
    return buffer;
}

// How long Play waits for the sound device, in milliseconds.
const sound_wait = 2000;

// Whether the context runs within that long of being asked to.
function started_within(context, wait) {
    let timer;
    const late = new Promise((resolve) => timer = setTimeout(() => resolve(false), wait));
    const started = context.resume().then(() => true, () => false);
    return Promise.race([started, late]).finally(() => clearTimeout(timer));
}

function looped_source(context, buffer, pass) {
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    source.loopStart = pass.loop_start / pass.rate;
    source.loopEnd = pass.loop_end / pass.rate;
    source.connect(context.destination);
    return source;
}

// GROUP: the presses the run answers, for cancel_runs.
async function one_pass(number, group = null) {
    const written = await run(['t' + number, '1', '--loop-points'], page.file, {group});
    if (written.cancelled)
        throw new Cancelled();
    if (written.status !== 0)
        throw new Error(failure_lines(written));
    return wav_pass(written.files[0].bytes);
}

// The track's row offers Stop while it plays, or is on its way; the others Play.
function mark_playing_row() {
    for (const button of document.querySelectorAll('#tracks button.play'))
        label_button(button, Number(button.dataset.track) === player.number ? 'Stop' : 'Play');
}

function play_or_stop(number) {
    if (player.number === number)
        stop();
    else
        play(number);
}

// The bar stays in view while anything plays, and goes when nothing does.
function show_bar(shown) {
    $('player').hidden = !shown;
    document.body.classList.toggle('playing', shown);
}

function show_stopped() {
    player.number = null;
    mark_playing_row();
    show_bar(false);
    $('now-playing').textContent = 'Nothing is playing.';
    $('position').textContent = '';
    for (const id of ['pause', 'next', 'stop'])
        $(id).disabled = true;
}

// The intro and the loop section as parts of the bar, the position across.
function show_timeline(intro, loop) {
    $('intro-part').style.width = 100 * intro / (intro + loop) + '%';
    $('loop-part').style.width = 100 * loop / (intro + loop) + '%';
    $('playhead').style.left = '0%';
}

function stop_sound() {
    if (player.playing && player.playing.source) {
        player.playing.source.stop();
        clearInterval(player.playing.timer);
    }
    player.playing = null;
}

// A pass asked for and no longer wanted ends, its Worker free for the next.
function end_passes() {
    cancel_runs((job) => job.group === player);
}

function stop() {
    ++player.turn;
    end_passes();
    stop_sound();
    show_stopped();
}

async function play(number) {
    const turn = ++player.turn;
    end_passes();
    const title = page.listing.tracks.find((each) => each.track === number).title;
    say('');
    // Stop works at once, before the pass is there to play, and so does Next;
    // Pause waits for the sound it would pause. The track still sounding
    // meanwhile shows no position: the bar is the new one's.
    player.number = number;
    mark_playing_row();
    show_bar(true);
    $('now-playing').textContent = 'Track ' + number + ', ' + title + ': starting';
    if (player.playing)
        clearInterval(player.playing.timer);
    $('position').textContent = '';
    $('stop').disabled = false;
    $('pause').disabled = true;
    let pass;
    try {
        pass = await one_pass(number, player);
    } catch (failure) {
        if (turn === player.turn && !(failure instanceof Cancelled)) {
            stop();
            say(named(failure.message));
        }
        return;
    }
    if (turn !== player.turn)
        return;
    if (player.context === null)
        player.context = new AudioContext({sampleRate: pass.rate});
    const context = player.context;
    // A context whose sound device is missing or taken may never start, nor
    // fail (Firefox without one waits on it forever): the page says so, and
    // the next Play starts with a context of its own.
    if (!(await started_within(context, sound_wait))) {
        if (turn !== player.turn)
            return;
        player.context = null;
        context.close().catch(() => {});
        stop();
        say('No sound device answered: check the computer\'s sound output');
        return;
    }
    if (turn !== player.turn)
        return;
    stop_sound();
    const buffer = audio_buffer(context, pass);
    const source = looped_source(context, buffer, pass);
    const started = context.currentTime;
    source.start(started);
    // For the benchmark: when the sound began, on the page's clock.
    if (testing)
        window.bgm_page.sound_began = performance.now();
    const intro = pass.loop_start / pass.rate;
    const loop = (pass.loop_end - pass.loop_start) / pass.rate;
    show_timeline(intro, loop);
    const show = () => {
        const at = context.currentTime - started;
        const where = at < intro ? 'intro' : 'loop, pass ' + (Math.floor((at - intro) / loop) + 1);
        const in_file = at < intro ? at : intro + (at - intro) % loop;
        $('position').textContent = minutes(in_file) + ' (' + where + ')';
        $('playhead').style.left = 100 * in_file / (intro + loop) + '%';
    };
    player.playing = {number, source, timer: setInterval(show, 100)};
    $('now-playing').textContent = 'Track ' + number + ', ' + title + ':';
    $('pause').textContent = 'Pause';
    for (const id of ['pause', 'next', 'stop'])
        $(id).disabled = false;
}

async function pause() {
    const context = player.context;
    if (context.state === 'running') {
        await context.suspend();
        $('pause').textContent = 'Resume';
    } else {
        await context.resume();
        $('pause').textContent = 'Pause';
    }
}

// For the tests (see testing below): what the graph plays of a track over
// that many frames, rendered offline as the page's context would play it, as
// the 16-bit samples of a WAV file (each is one of the core's, scaled back),
// in base64: a string crosses to the test far faster than an array of
// numbers.
async function render_offline(number, frames) {
    const pass = await one_pass(number);
    const context = new OfflineAudioContext(2, frames, pass.rate);
    const source = looped_source(context, audio_buffer(context, pass), pass);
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

// The hooks are there only where the tests' or the benchmark's driver set
// window.bgm_testing before the page's scripts ran: the page as it ships
// offers none.
const testing = window.bgm_testing === true;
if (testing)
    window.bgm_page = {render_offline, sound_began: null};

// Space pauses and resumes, as in a player, where it presses nothing else.
document.addEventListener('keydown', (event) => {
    const pressing = event.target.closest('button, input, select, textarea, a, [role="button"]');
    if (event.key !== ' ' || pressing || $('pause').disabled)
        return;
    event.preventDefault();
    pause();
});
