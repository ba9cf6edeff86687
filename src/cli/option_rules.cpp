#include "cli/option_rules.hpp"

#include "host/host.hpp"
#include "text/shown.hpp"

namespace bgm {

namespace {

constexpr unsigned writing = writes_files | writes_stream;

// The kinds that are options themselves, the first given winning: what a
// run of each does, for the line that refuses another option beside it.
struct kind_option {
    // A single bit, so that it can be tested against the masks of a rule.
    run_kind kind;
    // Spelled as in the rules table, since option_conflict compares the two to recognise the
    // kind's own row.
    std::string_view option;
    std::string_view does;
    bool (*given)(const run_options& options);
};

bool plays_given(const run_options& o) {
    return o.play;
}
bool lists_given(const run_options& o) {
    return o.list != listing::none;
}
bool streams_given(const run_options& o) {
    return o.to_stdout;
}

constexpr kind_option kind_options[] = {
    {plays, "--play", "it writes nothing", plays_given},
    {lists, "--list", "it writes nothing", lists_given},
    {writes_stream, "--stdout", "it writes one file, to standard output", streams_given},
};

constexpr option_rule rules[] = {
    {"--play", plays, 0, format_need::nothing, plays_given},
    {"--list", lists, 0, format_need::nothing, lists_given},
    {"--stdout", writes_stream, 0, format_need::nothing, streams_given},
    {"--split", writes_files | lists, 0, format_need::nothing,
     [](const run_options& o) { return o.split; }},
    {"--playlist", writes_files, 0, format_need::nothing,
     [](const run_options& o) { return o.playlist; }},
    {"--picture", writing, 0, format_need::cover,
     [](const run_options& o) { return !o.picture_path.empty(); }},
    {"--replaygain", writing, 0, format_need::gain,
     [](const run_options& o) { return o.replaygain; }},
    {"--output-dir", writes_files, 0, format_need::nothing,
     [](const run_options& o) { return !o.output_dir.empty(); }},
    {"--FORMAT", writing | lists, 0, format_need::nothing,
     [](const run_options& o) { return !o.formats.empty(); }},
    {"--loop-points", writing | lists, 0, format_need::nothing,
     [](const run_options& o) { return o.loop_points; }},
    {"--tags", writing, 0, format_need::nothing, [](const run_options& o) { return o.tags; }},
    {"--tag", writing, 0, format_need::tags,
     [](const run_options& o) { return !o.added_tags.empty(); }},
    {"--tracks", writes_files | lists | plays, 0, format_need::nothing,
     [](const run_options& o) { return !o.tracks.empty(); }},
    {"--name", writes_files | lists, 0, format_need::nothing,
     [](const run_options& o) { return !o.name_template.empty(); }},
    {"--data", writing | plays, lists, format_need::nothing,
     [](const run_options& o) { return !o.data_path.empty(); }},
    {"--jobs", writing, lists | plays, format_need::nothing,
     [](const run_options& o) { return o.jobs != 0; }},
};

// What the options or settings cannot ask for together, whatever the kind of
// run: checked in this order, once the pairs above go together.
struct refusal {
    bool (*applies)(const run_settings& settings, const run_options& options);
    std::string_view line;
};

constexpr refusal refusals[] = {
    {[](const run_settings& s, const run_options& o) {
         return o.split && (s.repeat_given || s.fade_given);
     },
     "--split writes the intro and one loop section; a repeat count or a fade has no meaning "
     "with it\n"},
    // A file on standard output is one track's, and goes to no terminal.
    {[](const run_settings&, const run_options& o) { return o.to_stdout && o.formats.size() > 1; },
     "--stdout writes one file: choose one format\n"},
    {[](const run_settings& s, const run_options& o) { return o.to_stdout && s.first_track == 0; },
     "--stdout needs one track (tN)\n"},
    {[](const run_settings&, const run_options& o) {
         return o.to_stdout && host::output_is_terminal();
     },
     "standard output is a terminal; redirect it or use a pipe\n"},
    {[](const run_settings& s, const run_options& o) {
         return !o.tracks.empty() && s.first_track != 0;
     },
     "--tracks has no meaning with tN: choose the tracks one way\n"},
};

// The option as the line names it: a container's by its own name.
std::string named(const option_rule& rule, const run_options& options) {
    if (rule.option != "--FORMAT")
        return std::string(rule.option);
    // The shared row counts as given only when formats is not empty, so front() exists. With
    // several formats the line names the first one chosen.
    return "--" + std::string(container_named(options.formats.front().container).option);
}

// Where the format gives the option no meaning: the words that say so.
std::string_view lacking(const container& format, format_need need, const run_options& options) {
    // The words returned stand between the option and the format's file_words in the finished
    // line; empty means the format has no objection.
    switch (need) {
    case format_need::cover:
        return format.carries_picture ? "" : "has no place in ";
    case format_need::gain:
        return format.carries_gain() ? "" : "has no place in ";
    case format_need::tags:
        // A format that writes tags only when asked can take --tag once --tags is given too; one
        // that does not wait to be asked takes it either way.
        return !format.tags_asked_for || options.tags ? "" : "needs --tags in ";
    case format_need::nothing:
        break;
    }
    return "";
}

// The kind the options ask for, where it is an option's; none: files.
const kind_option* kind_given(const run_options& options) {
    for (const kind_option& kind : kind_options)
        if (kind.given(options))
            return &kind;
    // Null, and not a row for writing files, because that kind has no option a message could name.
    return nullptr;
}

} // namespace

run_kind kind_of(const run_options& options) {
    const kind_option* kind = kind_given(options);
    return kind != nullptr ? kind->kind : writes_files;
}

std::string option_conflict(const run_settings& settings, const run_options& options,
                            std::span<const chosen_format> formats) {
    const kind_option* kind = kind_given(options);
    for (const option_rule& rule : rules) {
        if (!rule.given(options))
            continue;
        if (kind != nullptr && rule.option != kind->option &&
            ((rule.has_meaning | rule.harmless) & kind->kind) == 0)
            return std::string(kind->option) + " has no meaning with " + named(rule, options) +
                   ": " + std::string(kind->does) + "\n";
        if (kind != nullptr && kind->kind == lists)
            continue;
        for (const chosen_format& format : formats)
            if (const std::string_view words = lacking(*format.row, rule.needs, options);
                !words.empty())
                return named(rule, options) + " " + std::string(words) +
                       std::string(format.row->file_words) + "\n";
    }
    for (const refusal& refused : refusals)
        if (refused.applies(settings, options))
            return std::string(refused.line);
    // A tag that a chosen format cannot carry as the others do is refused
    // before any file is written, rather than failing that format's files alone.
    for (const auto& [name, value] : options.added_tags)
        for (const chosen_format& format : formats)
            if (const std::string reason = format.row->tag_refused(name, value); !reason.empty())
                return "--tag=" + shown(name) + "=" + shown(value) + ": " + reason + "\n";
    return {};
}

} // namespace bgm
