// The place beside each download's button where its progress shows while
// its files are made, and then what came of it.
'use strict';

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
    if (number === null || number === 'folder')
        return $(number === null ? 'all-saving' : 'folder-saving');
    return document.querySelector('#tracks .saving[data-track="' + number + '"]');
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
