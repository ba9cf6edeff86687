#include "run/run_extraction.hpp"

#include "bgm/catalogue_view.hpp"
#include "bgm/version.hpp"
#include "cli/command_line.hpp"
#include "cli/option_rules.hpp"
#include "cli/picture_option.hpp"
#include "cli/run_options.hpp"
#include "cli/run_settings.hpp"
#include "encode/containers.hpp"
#include "host/host.hpp"
#include "play/play_run.hpp"
#include "render/track_writer.hpp"
#include "report/settings_list.hpp"
#include "report/track_list.hpp"
#include "run/write_run.hpp"
#include "text/say.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

namespace bgm {

namespace {

// The tracks as the settings' line shows them: "1-7", "2-2"; those of
// --tracks as ranges, "1,3-5".
std::string tracks_chosen(const track_plan& plan) {
    if (plan.rows.empty())
        return std::to_string(plan.first_row + 1) + "-" + std::to_string(plan.end_row);
    std::string text;
    for (std::size_t i = 0; i < plan.rows.size();) {
        std::size_t last = i;
        while (last + 1 < plan.rows.size() && plan.rows[last + 1] == plan.rows[last] + 1)
            ++last;
        if (!text.empty())
            text.push_back(',');
        text.append(std::to_string(plan.rows[i] + 1));
        if (last > i)
            text.append(1, '-').append(std::to_string(plan.rows[last] + 1));
        i = last + 1;
    }
    return text;
}

// Whether a player looping any chosen track's marked loop would play its fade.
bool fades_in_a_marked_loop(std::span<const planned_file> files, const track_plan& plan) {
    return std::any_of(files.begin(), files.end(), [&](const planned_file& file) {
        return fade_touches_marked_loop(*file.entry, plan);
    });
}

// Standard output or error onto the data file (1<>rkbgm.dat, 2>>rkbgm.dat)
// would overwrite or grow the music as it is read: nothing goes there, not
// even a message. The refusal goes to the other stream, unless that one is
// the data file too or carries the track. True when refused.
template <class Data> bool refuse_streams_onto(const Data& data, bool output_carries_file) {
    const bool output = host::stream_is(host::standard_stream::output, data);
    const bool error = host::stream_is(host::standard_stream::error_output, data);
    const std::string reason = host::describe(host::failure::is_the_data_file);
    if (error)
        host::keep_off_standard_error();
    if (output && !error)
        host::print_error("Cannot write standard output: " + reason + "\n");
    else if (error && !output && !output_carries_file)
        host::print("Cannot write standard error: " + reason + "\n");
    return output || error;
}

// Reads and checks the command line and plans every file: the exit status
// where the run ends here (help, the version, a refusal), or none.
std::optional<int> check_run(std::span<const char* const> arguments, catalogue_view catalogue,
                             checked_run& run) {
    switch (parse_command_line(arguments, run.settings, run.options)) {
    case command_line_request::show_help:
        print_usage();
        return status_success;
    case command_line_request::show_version:
        say("%s (%s)\n", program_version, built_formats().c_str());
        return status_success;
    case command_line_request::refused:
        return status_usage;
    case command_line_request::extract:
        break;
    }
    const run_options& options = run.options;
    if (!check_settings(run.settings))
        return status_usage;
    // Resolved once: the parser took only the names of rows.
    run.formats = resolve_formats(options.formats);
    if (const std::string conflict = option_conflict(run.settings, options, run.formats);
        !conflict.empty()) {
        say("%s", conflict.c_str());
        return status_usage;
    }
    // A standard output closed at the start would take the whole track into
    // the null device; run_extraction names the failure.
    if (options.to_stdout && host::output_failure())
        return status_failure;
    if (!load_picture(options, run.cover))
        return status_usage;
    run.plan = plan_of(run.settings);
    run.plan.split = options.split;
    run.plan.rows = options.tracks;
    run.files = plan_files(catalogue, run.plan, options, run.formats);
    if (const std::string refused = names_refused(run.files, options); !refused.empty()) {
        say("%s", refused.c_str());
        return status_usage;
    }
    return std::nullopt;
}

int list_files(const checked_run& run) {
    // A build without JSON refuses --list=json and =settings as it reads the line.
    if (run.options.list == listing::settings) {
        print_settings_json();
        return status_success;
    }
    if (run.options.list == listing::json) {
        print_track_json(run.files, run.formats);
        return status_success;
    }
    print_track_list(run.files, run.formats, run.options.loop_points);
    return status_success;
}

// The data file, open; false, with the reason said, where it cannot be read.
bool open_data_file(const std::string& name, bool named_by_user, host::data_file& data) {
    const host::error reason = host::open_data(name.c_str(), data);
    if (!reason)
        return true;
    // The default's message is kept whatever the reason, as callers rely on
    // it; a path of the user's own is worth the reason.
    if (!named_by_user || reason == std::errc::no_such_file_or_directory)
        say("%s not found.", shown(name).c_str());
    else
        say("Cannot read %s: %s\n", shown(name).c_str(), host::describe(reason).c_str());
    // Standard output's line stays as it is; a newcomer who ran the tool
    // elsewhere, or double-clicked it there, learns where it looked, and what
    // to do, on standard error; one whose file is there but cannot be read
    // (a folder of that name, or a file not theirs to read), why not.
    if (!named_by_user) {
        const std::string folder = host::current_folder();
        const std::string where = folder.empty() ? "the current folder" : shown(folder);
        host::print_error(reason == std::errc::no_such_file_or_directory
                              ? "bgm_extract: looked for " + shown(name) + " in " + where +
                                    ": put bgm_extract in the game's folder, or give --data=FILE\n"
                              : "bgm_extract: cannot read " + shown(name) + " in " + where + ": " +
                                    host::describe(reason) + "\n");
    }
    return false;
}

// The run itself; run_extraction adds what holds for every path.
int extract(std::span<const char* const> arguments, catalogue_view catalogue) {
    // Where messages go is settled before the first of them, a refusal too.
    const command_line_outline outline = outline_of(arguments);
    if (outline.to_stdout)
        host::messages_to_error();
    if (refuse_streams_onto(outline.data_path.empty() ? data_file_name : outline.data_path.c_str(),
                            outline.to_stdout))
        return status_failure;

    checked_run run;
    if (const std::optional<int> status = check_run(arguments, catalogue, run))
        return *status;
    const run_options& options = run.options;
    const run_kind kind = kind_of(options);
    if (kind == lists)
        return list_files(run);
    host::watch_interrupts();

    say("track=%s , repeat=%d , fade=%d , fade pattern=%d\n", tracks_chosen(run.plan).c_str(),
        run.settings.repeat_count, run.settings.fade_seconds, run.settings.fade_pattern);
    if (options.loop_points && fades_in_a_marked_loop(run.files, run.plan))
        say("note: the marked loop ends in the fade; use F or a repeat count of 2 or more\n");

    // Played, nothing is written: no folder is needed.
    const std::string output_folder = host::resolve_folder(options.output_dir);
    if (const host::error reason =
            kind == plays ? host::error{} : host::check_folder(output_folder)) {
        say("Cannot write to %s: %s\n", shown(options.output_dir).c_str(),
            host::describe(reason).c_str());
        return status_failure;
    }
    const std::string data_name = options.data_path.empty() ? data_file_name : options.data_path;
    host::data_file data;
    if (!open_data_file(data_name, !options.data_path.empty(), data))
        return status_failure;
    int status = status_failure;
    if (kind == plays) {
        // As the game plays it, unless the command line says how often.
        const bool forever = !run.settings.repeat_given && !run.settings.fade_given;
        status = play_tracks(data, data_name, run.files, run.plan, forever);
    } else if (!refuse_streams_onto(data, options.to_stdout)) {
        // (The name may have been given another file since it was looked at.)
        status = write_files(run, data, data_name, output_folder);
    }
    host::close_data(data);
    if (host::interrupted())
        host::end_by_interrupt();
    return status;
}

} // namespace

int run_extraction(std::span<const char* const> arguments, catalogue_view catalogue) {
    host::guard_standard_streams();
    int status = status_failure;
    try {
        status = extract(arguments, catalogue);
    } catch (const std::bad_alloc&) {
        host::print_error("bgm_extract: " + host::describe(host::out_of_memory()) + "\n");
    }
    // As cat and tee do: the files do not depend on the messages, but a caller
    // that reads them must learn that they did not all arrive.
    if (const host::error reason = host::output_failure()) {
        host::print_error("bgm_extract: standard output: " + host::describe(reason) + "\n");
        if (status == status_success)
            status = status_failure;
    }
    // With the file on standard output, the messages are the only report of
    // what was done: lost, the run did not do all it was asked.
    if (const host::error reason = host::message_failure()) {
        host::print_error("bgm_extract: standard error: " + host::describe(reason) + "\n");
        if (status == status_success)
            status = status_failure;
    }
    return status;
}

} // namespace bgm
