// The downloads: one at a time, each made by the core in the Workers, its
// progress shown beside its button as the core goes, and what came of it
// said there: the names saved, or why nothing was.
'use strict';

// A frame of the game's audio: two channels of 16 bits.
const bytes_per_frame = 4;

// The bytes of the game's audio a run of the track reads, which it encodes
// as it reads them: the listing's frames are in the downloads' rate, the
// data file's in WAV's, the core's own before any resampling.
function audio_bytes(track) {
    const source_rate = page.settings.formats.find((format) => format.format === 'wav').rate;
    return Math.round(track.frames * source_rate / page.listing.rate) * bytes_per_frame;
}

// The place beside a button where its download's progress and outcome are
// shown: a bar and its share while the files are made, then one line for
// those who hear the page as well as those who see it.
function saving_place(label) {
    const place = document.createElement('span');
    place.className = 'saving';
    const bar = document.createElement('progress');
    bar.max = 1;
    bar.hidden = true;
    bar.setAttribute('aria-label', label);
    const share = document.createElement('span');
    share.className = 'share';
    share.setAttribute('aria-hidden', 'true');
    const said = document.createElement('span');
    said.className = 'said';
    said.setAttribute('role', 'status');
    place.append(bar, share, said);
    return place;
}

// The place of track NUMBER's download, or of the zip's (null); looked up
// each time, as a change of the settings makes the table's rows anew.
function saving_place_of(number) {
    return number === null ? $('all-saving')
                           : document.querySelector('#tracks .saving[data-track="' + number + '"]');
}

function show_making(number, share, written) {
    const place = saving_place_of(number);
    if (!place)
        return;
    const [bar, shown, said] = place.children;
    bar.hidden = false;
    bar.value = share;
    shown.textContent = Math.floor(share * 100) + '% · ' + (written / 1e6).toFixed(1) + ' MB';
    said.replaceChildren();
    place.classList.remove('failed');
}

// What came of the download: its line, in place of its progress.
function show_outcome(number, failed, ...parts) {
    const place = saving_place_of(number);
    if (!place)
        return;
    const [bar, shown, said] = place.children;
    bar.hidden = true;
    shown.textContent = '';
    said.replaceChildren(...parts);
    place.classList.toggle('failed', failed);
}

// The names, each set apart, one after another.
function names_of(names) {
    return names.flatMap((name, i) => [...(i === 0 ? [] : [' and ']), named(name)]);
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

// The files of one track over the file opened, or the line that says why
// there are none; heard(share, written) as the core goes.
async function files_of(file, track, heard, summed = false) {
    const written = await run(['t' + track.track, ...chosen()], file,
                              {summed, expected: audio_bytes(track), heard});
    if (written.cancelled)
        throw new Cancelled();
    if (written.status !== 0)
        throw new Error(failure_lines(written));
    // All of it, which the last word heard may have fallen short of.
    heard(1, written.files.reduce((sum, made) => sum + made.bytes.length, 0));
    return written.files;
}

// One download at a time: every download button waits while one is made.
function downloading(busy) {
    page.downloading = busy;
    for (const button of document.querySelectorAll('#download-all, #tracks button.download'))
        button.disabled = busy;
}

// A download, made by making(file) over the file opened, which resolves to
// the names it saved; what came of it is said beside the button of track
// NUMBER (null: the zip's). One that a new file ended is said by the page's
// note instead, as its row is gone.
async function one_download(number, making) {
    if (page.downloading || page.file === null)
        return;
    if (!settings_fit())
        return document.querySelector('#choices [aria-invalid="true"]').focus();
    downloading(true);
    show_making(number, 0, 0);
    try {
        show_outcome(number, false, 'Saved ', ...names_of(await making(page.file)));
    } catch (failure) {
        show_outcome(number, true, ...(failure instanceof Cancelled
                                           ? []
                                           : ['Not saved: ', named(failure.message)]));
    } finally {
        downloading(false);
    }
}

function download(number) {
    const track = page.listing.tracks.find((each) => each.track === number);
    return one_download(number, async (file) => {
        const files = await files_of(file, track, (share, written) => show_making(number, share,
                                                                                  written));
        for (const made of files)
            save(made.name, made.bytes);
        return files.map((made) => made.name);
    });
}

// The zip's progress is its tracks' together, each made in a Worker of its
// own at the same time.
function download_all() {
    return one_download(null, async (file) => {
        const shares = new Map();
        const written = new Map();
        const tracks = await Promise.all(page.listing.tracks.map((track) => files_of(
            file, track, (share, bytes) => {
                shares.set(track.track, share);
                written.set(track.track, bytes);
                const sum = (map) => [...map.values()].reduce((a, b) => a + b, 0);
                show_making(null, sum(shares) / page.listing.tracks.length, sum(written));
            }, true)));
        save('bgm_extract.zip', zip_of(tracks.flat()));
        return ['bgm_extract.zip'];
    });
}
