// The downloads: one at a time, each made by the core in the Workers, its
// progress shown beside its button as the core goes, and what came of it
// said there: the names saved, or why nothing was.
'use strict';

// A frame of the game's audio: two channels of 16 bits.
const bytes_per_frame = 4;

// The bytes of the game's audio a run of the track reads, which it encodes
// as it reads them: the listing's frames are in the downloads' rate, the
// data file's in WAV's, the core's own before any resampling.
function audio_bytes(track, rate) {
    const source_rate = page.settings.formats.find((format) => format.format === 'wav').rate;
    return Math.round(track.frames * source_rate / rate) * bytes_per_frame;
}

// The parts of the data file a run of the track reads, [start, end) each:
// its intro and loop section, which end where the listing says. A little
// more than reckoned is read, as a resampled track's frames round; a read
// the page did not reckon with the Worker still serves, only slower.
const read_margin = 64 << 10;

function reads_of(track, rate) {
    const source_rate = page.settings.formats.find((format) => format.format === 'wav').rate;
    const frames = (track.intro_frames + track.loop_frames) * source_rate / rate;
    const bytes = Math.ceil(frames) * bytes_per_frame + read_margin;
    return [[Math.max(0, track.data_end - bytes), track.data_end]];
}

// The size each file of the track may take, by its name: its frames as the
// listing counts them, as plain samples, and room for what goes before
// them. A file that takes less leaves the rest of it unwritten, which costs
// no memory; one that takes more grows as before.
const header_room = 1 << 20;

function sizes_of(track) {
    const sizes = {};
    for (const [name, frames] of [[track.file, track.frames],
                                  [track.intro_file, track.intro_frames],
                                  [track.loop_file, track.loop_frames]])
        if (name !== undefined)
            sizes[name] = frames * bytes_per_frame + header_room;
    return sizes;
}

// A download of the bytes, given as one Blob or as the parts of the file.
function save(name, parts) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(parts instanceof Blob ? parts : new Blob(parts));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The files of one track over the file opened, each handed back INTO a Blob
// or the folder's handle given, or the line that says why there are none;
// heard(share, written) as the core goes. With the settings ARGS, which the
// listing of the track's frames at RATE was made for; GROUP: the download
// the run is part of (cancel_runs). A file opened since makes none.
async function files_of(file, track, heard,
                        {summed = false, into = 'blob', args, rate, group = null}) {
    if (page.file !== file)
        throw new Cancelled();
    const written = await run(['t' + track.track, ...args], file,
                              {reads: reads_of(track, rate), sizes: sizes_of(track), into, summed,
                               expected: audio_bytes(track, rate), heard, end_after: true, group});
    if (written.cancelled)
        throw new Cancelled();
    if (written.status !== 0)
        throw new Error(failure_lines(written));
    // All of it, which the last word heard may have fallen short of.
    heard(1, written.files.reduce((sum, made) => sum + made.size, 0));
    return written.files;
}

// One download at a time: every download button waits while one is made.
function downloading(busy) {
    page.downloading = busy;
    for (const button of document.querySelectorAll('#download-all, #save-folder, #tracks button.download'))
        button.disabled = busy;
}

// A download, made by making(file, {args, listing}) over the file opened,
// with the settings as they were when its button was pressed (a field left
// for the button lists them anew as it is pressed) and their listing, which
// resolves to the words that say what it saved; what came of it is said
// beside the button of track NUMBER (null: the zip's, 'folder': the
// folder's). One that a new file ended is said by the page's note instead,
// as its row is gone.
async function one_download(number, making) {
    if (page.downloading || page.file === null)
        return;
    if (!settings_fit())
        return document.querySelector('#choices [aria-invalid="true"]').focus();
    downloading(true);
    show_making(number, 0, 0);
    const file = page.saving = page.file;
    // The settings as the button was pressed, and their listing.
    const listed = page.listed;
    try {
        const asked = await listed;
        if (page.file !== file)
            throw new Cancelled();
        if (asked.listing === null)
            throw new Error(asked.lines.join('\n'));
        show_outcome(number, false, 'Saved ', ...await making(file, asked));
    } catch (failure) {
        if (failure instanceof Cancelled)
            show_outcome(number, false);
        else
            show_outcome(number, true, 'Not saved: ', named(failure.message));
    } finally {
        if (page.saving === file)
            page.saving = null;
        downloading(false);
    }
}

function download(number) {
    return one_download(number, async (file, {args, listing}) => {
        const track = listing.tracks.find((each) => each.track === number);
        const files = await files_of(file, track,
                                     (share, written) => show_making(number, share, written),
                                     {args, rate: listing.rate});
        for (const made of files)
            save(made.name, made.blob);
        return names_of(files.map((made) => made.name));
    });
}

// The tracks of all seven, a Worker each, handed back INTO Blobs or the
// folder's handle given; their progress together is shown beside the button
// of the place given. All at once, resolving to each track's files; or, with
// each_made(files), which resolves once it has let them go, in their order,
// only `ahead` of them made or being made at a time, so that no more than
// those are held at once. Each track with the settings ARGS of the LISTING,
// one begun later too. The first failure, of whichever track, is the one
// said: the other tracks' runs end with it, and show nothing more. A file
// opened meanwhile ends it too, once the track being let go is.
async function all_tracks(file, {args, listing}, place, options,
                          {each_made = null, ahead = Infinity} = {}) {
    const {tracks, rate} = listing;
    const group = {};
    let over = false;
    let failing;
    const failed = new Promise((resolve, reject) => failing = reject);
    failed.catch(() => {});
    const shares = new Map();
    const written = new Map();
    const sum = (map) => [...map.values()].reduce((a, b) => a + b, 0);
    const making = (track) => {
        const files = files_of(file, track, (share, bytes) => {
            if (over)
                return;
            shares.set(track.track, share);
            written.set(track.track, bytes);
            show_making(place, sum(shares) / tracks.length, sum(written));
        }, {...options, args, rate, group});
        files.catch(failing);
        return files;
    };
    const made = tracks.slice(0, ahead).map(making);
    try {
        if (each_made === null)
            return await Promise.all(made);
        for (let next = 0; next < tracks.length; ++next) {
            const files = await Promise.race([made[next], failed]);
            made[next] = null;
            await Promise.race([each_made(files), failed]);
            if (page.file !== file)
                throw new Cancelled();
            if (next + ahead < tracks.length)
                made[next + ahead] = making(tracks[next + ahead]);
        }
    } catch (failure) {
        over = true;
        cancel_runs((job) => job.group === group);
        throw failure;
    }
    return null;
}

// A zip larger than this, as the listing reckons it, is written as it is
// made into a file the user chooses, where the browser lets the page
// (Chromium's showSaveFilePicker), rather than made one Blob: the browser
// cancels the download of a Blob larger than it will hold (an 843 MB zip of
// ten passes and a 30 s fade, on a machine short of room). The tests set a
// limit of their own (window.bgm_zip_limit).
const zip_blob_limit = () => testing && window.bgm_zip_limit !== undefined ? window.bgm_zip_limit
                                                                         : 512 << 20;

function zip_reckoned(listing) {
    return listing.tracks.reduce(
        (sum, track) => sum + Object.values(sizes_of(track)).reduce((a, b) => a + b, 0), 0);
}

// The zip written into the file chosen, each track's entry once it and
// those before it are made, its bytes let go once written. No Blob: the
// browser, short of room for the zip's, is short of room for its files'.
// Three tracks at a time, each begun as the one three before it is written:
// all seven at once held each track until those before it were written (a
// peak of 978 MiB for a zip of 843 MB, against 645 MiB), and the writing,
// not the making, takes the time.
const zip_tracks_ahead = 3;
async function zip_into(file, asked, chosen) {
    const writing = await chosen.createWritable();
    let written = Promise.resolve();
    try {
        const zip = zip_writer((part) => written = written.then(() => writing.write(part)));
        await all_tracks(file, asked, null, {summed: true, into: 'bytes'}, {
            each_made: (files) => {
                files.forEach(zip.add);
                return written;
            },
            ahead: zip_tracks_ahead,
        });
        zip.end();
        await written;
        await writing.close();
    } catch (failure) {
        // What was queued fails with it, said once, by the failure itself.
        written.catch(() => {});
        await writing.abort().catch(() => {});
        throw failure;
    }
}

function download_all() {
    return one_download(null, async (file, asked) => {
        const streamed = typeof window.showSaveFilePicker === 'function' &&
                         zip_reckoned(asked.listing) > zip_blob_limit();
        if (!streamed) {
            save('bgm_extract.zip',
                 zip_of((await all_tracks(file, asked, null, {summed: true})).flat()));
            return names_of(['bgm_extract.zip']);
        }
        // Asked for first, while the click still counts as the user's (for
        // seconds: the listing it may have waited for takes far less, as a
        // Play pressed again ends the pass it no longer needs).
        const chosen = await window.showSaveFilePicker(
            {id: 'bgm_extract', suggestedName: 'bgm_extract.zip',
             types: [{description: 'Zip', accept: {'application/zip': ['.zip']}}]})
                               .catch((failure) => {
                                   throw failure.name === 'AbortError' ? new Error('no file was chosen')
                                                                       : failure;
                               });
        await zip_into(file, asked, chosen);
        return names_of([chosen.name]);
    });
}

// Where the browser lets the page write into a folder the user chooses
// (Chromium's showDirectoryPicker), each Worker writes its files there
// itself: no Blob, no download. The folder is asked for first, while the
// click still counts as the user's.
async function save_into_folder() {
    if (page.downloading || page.file === null || !settings_fit())
        return one_download('folder', null);
    let folder;
    try {
        folder = await window.showDirectoryPicker({id: 'bgm_extract', mode: 'readwrite'});
    } catch (failure) {
        return show_outcome('folder', failure.name !== 'AbortError',
                            failure.name === 'AbortError' ? 'No folder was chosen.'
                                                          : 'Not saved: ' + failure.message);
    }
    return one_download('folder', async (file, asked) => {
        const files = (await all_tracks(file, asked, 'folder', {into: folder})).flat();
        return [files.length + ' files into ', named(folder.name)];
    });
}
