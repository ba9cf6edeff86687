// The page: it runs the command line's own core in Workers and only calls
// it. The names, the audio, the fade, the tags, the loop points and the
// settings themselves (their ranges, the curves, the formats and their
// levels) all come from the core; the page turns its WAV into sound and its
// files into downloads.
'use strict';

const track_count = 7;

const page = {
    file: null,
    listing: null,
    // The core's --list=settings, once read.
    settings: null,
    // Whether a download is under way: one at a time. The file it is of, until
    // a file opened meanwhile says it was stopped.
    downloading: false,
    saving: null,
    // The listings asked for: each change of the settings asks anew, and the
    // runs may answer out of turn, so only the last one asked is shown. The
    // last one asked: the settings' arguments and, once the core answers,
    // their listing (null where it refused them), for a download pressed
    // before it has answered.
    listings_asked: 0,
    listed: null,
    // The files opened: one opened after another makes what the first one
    // would still do come to nothing.
    openings: 0,
};

// A run that was ended: a new file was opened, another track of its download
// failed, or a later press no longer needs it.
class Cancelled extends Error {}

const $ = (id) => document.getElementById(id);

// A name of the user's, set apart from the line around it: a name holding a
// right-to-left mark cannot reorder the words of the page.
function named(text) {
    const isolated = document.createElement('bdi');
    isolated.textContent = text;
    return isolated;
}

// The line that says what went wrong, and the one that says what the page did.
function say(...parts) {
    $('message').replaceChildren(...parts);
}
function note(...parts) {
    $('note').replaceChildren(...parts);
}

// The core's own lines of a run that failed, without its summary and its
// lines about files begun. They name files, and are shown set apart as a
// name is.
function failure_lines(written) {
    return written.lines.filter((line) => !line.startsWith('track=') && !line.startsWith('Create '))
        .join('\n');
}

function label_button(button, label) {
    button.textContent = label;
    button.setAttribute('aria-label',
                        label + ' track ' + button.dataset.track + ', ' + button.dataset.title);
}

function minutes(seconds) {
    const whole = Math.floor(seconds);
    return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0') + '.' +
           String(Math.floor((seconds - whole) * 1000)).padStart(3, '0');
}

// A track's row: its number, title, length and loop, its Play and its
// Download, and the place where its download shows how it goes.
function track_row(track) {
    const row = document.createElement('tr');
    row.dataset.track = track.track;
    row.insertCell().textContent = track.track;
    for (let cell = 0; cell < 3; ++cell)
        row.insertCell();
    const actions = row.insertCell();
    for (const [label, act] of [['Play', play_or_stop], ['Download', download]]) {
        const button = document.createElement('button');
        button.type = 'button';
        button.classList.add(label.toLowerCase());
        button.dataset.track = track.track;
        button.disabled = label === 'Download' && page.downloading;
        button.textContent = label;
        button.addEventListener('click', () => act(track.track));
        actions.append(button);
    }
    const place = saving_place('Making track ' + track.track);
    place.dataset.track = track.track;
    actions.append(place);
    return row;
}

// Whether the tracks are listed for the settings as they are now: false where
// the core refused them, or where a later change asked for them anew.
function list_tracks() {
    const asked = ++page.listings_asked;
    const args = chosen();
    const listing = run(['--list=json', ...args.filter((arg) => arg !== '--tags')]);
    page.listed = listing.then((listed) => ({
        args, lines: listed.lines,
        listing: listed.status === 0 ? JSON.parse(listed.lines.join('\n')).formats[0] : null,
    }));
    return show_listing(asked, page.listed);
}

async function show_listing(asked, listed) {
    const {lines, listing} = await listed;
    if (asked !== page.listings_asked)
        return false;
    if (listing === null) {
        say(named(lines.join('\n')));
        return false;
    }
    say('');
    page.listing = listing;
    // Which format the table shows, for whoever waits for it.
    $('tracks').dataset.format = page.listing.format;
    const body = $('tracks').tBodies[0];
    // The rows of the same tracks are kept and only their words change: a
    // change of the settings, which lists them anew, neither takes the focus
    // from a button nor takes away the one being pressed (a field left for
    // a button says its change as the button is pressed).
    if ([...body.rows].map((row) => row.dataset.track).join() !==
        page.listing.tracks.map((track) => track.track).join())
        body.replaceChildren(...page.listing.tracks.map(track_row));
    for (const [i, track] of page.listing.tracks.entries()) {
        const cells = body.rows[i].cells;
        cells[1].textContent = track.title;
        cells[2].textContent = minutes(track.length_seconds);
        cells[3].textContent = minutes(track.loop_start_seconds);
        for (const button of cells[4].querySelectorAll('button')) {
            button.dataset.title = track.title;
            label_button(button, button.textContent);
        }
    }
    mark_playing_row();
    return true;
}

const sections = ['tracks-section', 'settings'];

// What the file lacks for the tracks, as the core's listing says each needs:
// the line for the track that needs the most of it, or null.
function too_short(file) {
    const lacking = page.listing.tracks.filter((track) => track.data_end > file.size)
                        .sort((a, b) => b.data_end - a.data_end);
    if (lacking.length === 0)
        return null;
    const track = lacking[0];
    return [named(file.name), ' is too short for ', named(track.file ?? track.intro_file),
            ': it has ' + file.size + ' bytes, needs ' + track.data_end +
                '. Choose the game\'s rkbgm.dat.'];
}

// A wrong file gets its line, and nothing else happens: the tracks of a file
// opened before go too, and so do its downloads under way, which the page
// says. A note, where given, says what else the page did.
async function open(file, is_folder, opened_note = []) {
    const opening = ++page.openings;
    // Another file's listing, or the settings', no longer counts.
    ++page.listings_asked;
    const stopped = page.saving;
    page.saving = null;
    stop();
    page.file = null;
    cancel_file_runs();
    note(...(stopped ? ['Stopped the files of ', named(stopped.name),
                        ' being made: another file was opened. ']
                     : []),
         ...opened_note);
    for (const id of sections)
        $(id).hidden = true;
    // A new file's tracks, in rows of their own: nothing said of the old
    // file's downloads stays.
    $('tracks').tBodies[0].replaceChildren();
    show_outcome(null, false);
    show_outcome('folder', false);
    if (is_folder)
        return say('That is a folder: choose the game\'s rkbgm.dat itself.');
    try {
        await file.slice(0, 1).arrayBuffer();
    } catch (failure) {
        if (opening === page.openings)
            say('Cannot read ', named(file.name), ': ' + failure.message);
        return;
    }
    if (opening !== page.openings)
        return;
    if (file.size === 0)
        return say(named(file.name), ' is empty: choose the game\'s rkbgm.dat.');
    say('');
    await page.settings_read;
    if (opening !== page.openings || !await list_tracks())
        return;
    const lacking = too_short(file);
    if (lacking !== null)
        return say(...lacking);
    page.file = file;
    for (const id of sections)
        $(id).hidden = false;
}

page.settings_read = load_settings().catch((failure) => say(failure.message));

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
    const dropped = event.dataTransfer.files;
    const file = dropped[0];
    if (!file)
        return;
    // The picker shows the name of the file dropped, as of one chosen.
    const shown = new DataTransfer();
    shown.items.add(file);
    $('file').files = shown.files;
    open(file, entry !== null && entry.isDirectory,
         dropped.length > 1 ? [dropped.length + ' files were dropped: the page opens one, the first, ',
                               named(file.name), '.'] : []);
});
drop.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ')
        $('file').click();
});
$('format').addEventListener('change', show_level);
$('choices').addEventListener('input', show_fields);
$('choices').addEventListener('change', () => {
    show_fields();
    if (settings_fit() && page.file)
        list_tracks();
});
$('download-all').after(saving_place('Making the zip'));
$('download-all').nextElementSibling.id = 'all-saving';
$('download-all').addEventListener('click', download_all);
$('save-folder').after(saving_place('Saving into the folder'));
$('save-folder').nextElementSibling.id = 'folder-saving';
$('save-folder').addEventListener('click', save_into_folder);
// Only where the browser can write into a folder the user chooses.
$('folder-row').hidden = typeof window.showDirectoryPicker !== 'function';
$('pause').addEventListener('click', pause);
$('stop').addEventListener('click', stop);
// The track after the one sounding or on its way, pressed however quickly.
$('next').addEventListener('click', () => play(player.number % track_count + 1));
