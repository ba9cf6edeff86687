// The form of the downloads' settings, as the core's listing of them says
// (--list=settings): the ranges, the fade's kinds and curves, the formats
// this build writes and their levels. A value out of range is said at its
// field, in the page's words, before the core is asked.
'use strict';

// What the page calls what the core names.
const format_labels = {wav: 'WAV', flac: 'FLAC', vorbis: 'Ogg Vorbis', opus: 'Opus', mp3: 'MP3',
                       m4a: 'M4A (AAC)'};
const kind_labels = {inside: 'inside the last pass', after: 'after it'};
const level_labels = {level: 'Compression level', quality: 'Quality', 'kbit/s': 'Bitrate, kbit/s'};

function options_of(select, entries) {
    select.replaceChildren(...entries.map(([value, label]) => new Option(label, value)));
}

function set_range(input, range) {
    input.min = range.lowest;
    input.max = range.highest;
    input.value = range.default;
}

async function load_settings() {
    const listed = await run(['--list=settings']);
    if (listed.status !== 0)
        throw new Error(listed.lines.join('\n'));
    const settings = JSON.parse(listed.lines.join('\n'));
    page.settings = settings;
    set_range($('repeat'), settings.repeat);
    set_range($('fade'), settings.fade);
    options_of($('fade-kind'), settings.fade.kinds.map(
        (kind) => [kind.setting, kind_labels[kind.name] ?? kind.name]));
    options_of($('curve'), settings.curves.map((curve) => [curve.setting, curve.name]));
    $('curve').value = settings.curves[settings.default_curve].setting;
    options_of($('format'), settings.formats.filter((format) => format.built).map(
        (format) => [format.format, format_labels[format.format] ?? format.format]));
    show_level();
    show_fields();
}

function format_chosen() {
    return page.settings.formats.find((format) => format.format === $('format').value);
}

function level_label(level) {
    return level_labels[level.name] ?? level.name;
}

// The level of the format chosen, at its default, where it takes one.
function show_level() {
    const level = format_chosen().level;
    $('level-field').hidden = level === null;
    if (level === null)
        return;
    $('level-label').textContent = level_label(level) + ' (' + level.lowest + ' to ' +
                                   level.highest + ')';
    $('level').step = level.fractions ? 'any' : '1';
    set_range($('level'), level);
}

// The fade's kind and curve only where there is a fade; the repeat count and
// the fade not where the files are the intro and one loop section.
function show_fields() {
    const split = $('split').checked;
    for (const id of ['repeat', 'fade']) {
        $(id).disabled = split;
        $(id).labels[0].classList.toggle('off', split);
    }
    $('fade-fields').hidden = split || Number($('fade').value) === 0 || $('fade').value === '';
}

// What is wrong with a field's value, in the page's words, or ''.
function problem_of(input, range, what, fractions = false) {
    const value = input.value.trim();
    const number = Number(value);
    if (value === '' || !Number.isFinite(number) || number < range.lowest || number > range.highest)
        return 'Choose ' + what(range.lowest, range.highest) + '.';
    if (!fractions && !Number.isInteger(number))
        return 'Choose a whole number, ' + what(range.lowest, range.highest) + '.';
    return '';
}

// Each field's problem said at the field; whether there was none.
function settings_fit() {
    const settings = page.settings;
    const level = format_chosen().level;
    const split = $('split').checked;
    const problems = [
        ['repeat', split ? '' : problem_of($('repeat'), settings.repeat,
                                           (low, high) => low + ' to ' + high + ' times')],
        ['fade', split ? '' : problem_of($('fade'), settings.fade,
                                         (low, high) => low + ' to ' + high + ' seconds (' +
                                                        low + ': no fade)')],
        ['level', level === null ? '' : problem_of($('level'), level, (low, high) =>
                                                       'a ' + level_label(level).toLowerCase() +
                                                       ' from ' + low + ' to ' + high,
                                                   level.fractions)],
    ];
    for (const [id, problem] of problems) {
        $(id + '-error').textContent = problem;
        $(id + '-error').hidden = problem === '';
        $(id).setAttribute('aria-invalid', String(problem !== ''));
    }
    return problems.every(([, problem]) => problem === '');
}

// The settings as the command line takes them.
function chosen() {
    const args = [];
    const split = $('split').checked;
    const fade = Number($('fade').value);
    if (!split)
        args.push(String(Number($('repeat').value)));
    if (!split && fade !== 0)
        args.push($('fade-kind').value + fade, $('curve').value);
    const format = format_chosen();
    if (format.option !== null)
        args.push(format.option + '=' + $('level').value.trim());
    if ($('loop-points').checked)
        args.push('--loop-points');
    if ($('tags').checked && format.format === 'wav')
        args.push('--tags');
    if (split)
        args.push('--split');
    return args;
}
