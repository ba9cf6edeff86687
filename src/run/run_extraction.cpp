#include "run/run_extraction.hpp"

#include "bgm/version.hpp"
#include "cli/command_line.hpp"
#include "cli/picture_option.hpp"
#include "cli/run_options.hpp"
#include "cli/run_settings.hpp"
#include "encode/containers.hpp"
#include "encode/schedule.hpp"
#include "host/host.hpp"
#include "play/play_run.hpp"
#include "render/catalogue.hpp"
#include "render/track_writer.hpp"
#include "report/playlist.hpp"
#include "report/track_list.hpp"
#include "run/loudness_run.hpp"
#include "run/side_by_side.hpp"
#include "run/track_job.hpp"
#include "text/say.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

namespace bgm {

namespace {

// A file on standard output is one track's, and goes to no folder and no
// terminal. True when --stdout is not asked for or may be had.
bool check_stdout(const run_settings& settings, const run_options& options) {
    if (!options.to_stdout)
        return true;
    if (options.formats.size() > 1) {
        say("--stdout writes one file: choose one format\n");
        return false;
    }
    if (settings.first_track == 0) {
        say("--stdout needs one track (tN)\n");
        return false;
    }
    if (!options.output_dir.empty()) {
        say("--output-dir has no meaning with --stdout: the file goes to standard output\n");
        return false;
    }
    if (host::output_is_terminal()) {
        say("standard output is a terminal; redirect it or use a pipe\n");
        return false;
    }
    return true;
}

// Played, nothing is written: an option about what is written has no meaning.
bool check_play(const run_options& options) {
    if (!options.play)
        return true;
    const std::string_view format =
        options.formats.empty() ? "" : container_named(options.formats.front().container).option;
    const std::string other = options.to_stdout               ? "--stdout"
                              : options.list != listing::none ? "--list"
                              : options.split                 ? "--split"
                              : options.playlist              ? "--playlist"
                              : !options.picture_path.empty() ? "--picture"
                              : options.replaygain            ? "--replaygain"
                              : !options.output_dir.empty()   ? "--output-dir"
                              : !format.empty()               ? "--" + std::string(format)
                                                              : "";
    if (other.empty())
        return true;
    say("--play has no meaning with %s: it writes nothing\n", other.c_str());
    return false;
}

bool check_split(const run_settings& settings, const run_options& options) {
    if (!options.split)
        return true;
    if (settings.repeat_given || settings.fade_given) {
        say("--split writes the intro and one loop section; a repeat count or a fade has no "
            "meaning with it\n");
        return false;
    }
    if (options.to_stdout) {
        say("--split writes two files a track; it has no meaning with --stdout\n");
        return false;
    }
    return true;
}

bool check_playlist(const run_options& options) {
    if (!options.playlist || !options.to_stdout)
        return true;
    say("--playlist names files; it has no meaning with --stdout\n");
    return false;
}

// A tag that a chosen format cannot carry as the others do is refused before
// any file is written, rather than failing that format's files alone.
bool check_tags(const run_options& options, const std::vector<chosen_format>& formats) {
    for (const auto& [name, value] : options.added_tags)
        for (const chosen_format& format : formats)
            if (const std::string_view reason = format.row->tag_refused(name, value);
                !reason.empty()) {
                say("--tag=%s=%s: %.*s\n", shown(name).c_str(), shown(value).c_str(),
                    static_cast<int>(reason.size()), reason.data());
                return false;
            }
    return true;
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

// The run itself; run_extraction adds what holds for every path.
int extract(std::span<const char* const> arguments, catalogue_view catalogue) {
    // Where messages go is settled before the first of them, a refusal too.
    const command_line_outline outline = outline_of(arguments);
    if (outline.to_stdout)
        host::messages_to_error();
    if (refuse_streams_onto(outline.data_path.empty() ? data_file_name : outline.data_path.c_str(),
                            outline.to_stdout))
        return status_failure;

    run_settings settings;
    run_options options;
    switch (parse_command_line(arguments, settings, options)) {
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
    if (!check_settings(settings) || !check_play(options) || !check_split(settings, options) ||
        !check_playlist(options) || !check_stdout(settings, options))
        return status_usage;
    // A standard output closed at the start would take the whole track into
    // the null device; run_extraction names the failure.
    if (options.to_stdout && host::output_failure())
        return status_failure;
    track_plan plan = plan_of(settings);
    plan.split = options.split;
    // Resolved once: the parser took only the names of rows.
    const std::vector<chosen_format> formats = resolve_formats(options.formats);
    if (!check_tags(options, formats))
        return status_usage;
    cover_picture cover;
    if (!load_picture(options, formats, cover))
        return status_usage;
    const std::vector<planned_file> files = plan_files(catalogue, plan, options, formats);
    if (options.list != listing::none) {
#ifdef BGM_HAVE_JSON
        // A build without it refuses --list=json as it reads the line.
        if (options.list == listing::json) {
            print_track_json(files, formats);
            return status_success;
        }
#endif
        print_track_list(files, formats, options.loop_points);
        return status_success;
    }
    host::watch_interrupts();

    say("track=%d-%d , repeat=%d , fade=%d , fade pattern=%d\n", plan.first_row + 1,
        settings.last_track, settings.repeat_count, settings.fade_seconds, settings.fade_pattern);
    if (options.loop_points && fades_in_a_marked_loop(files, plan))
        say("note: the marked loop ends in the fade; use F or a repeat count of 2 or more\n");

    // Played, nothing is written: no folder is needed.
    const std::string output_folder = host::resolve_folder(options.output_dir);
    if (const host::error reason =
            options.play ? host::error{} : host::check_folder(output_folder)) {
        say("Cannot write to %s: %s\n", shown(options.output_dir).c_str(),
            host::describe(reason).c_str());
        return status_failure;
    }
    const std::string data_name = options.data_path.empty() ? data_file_name : options.data_path;
    host::data_file data;
    if (const host::error reason = host::open_data(data_name.c_str(), data)) {
        // The default's message is kept whatever the reason, as callers rely on
        // it; a path of the user's own is worth the reason.
        if (options.data_path.empty() || reason == std::errc::no_such_file_or_directory)
            say("%s not found.", shown(data_name).c_str());
        else
            say("Cannot read %s: %s\n", shown(data_name).c_str(), host::describe(reason).c_str());
        return status_failure;
    }
    if (options.play) {
        // As the game plays it, unless the command line says how often.
        const bool forever = !settings.repeat_given && !settings.fade_given;
        const int status = play_tracks(data, data_name, files, plan, forever);
        host::close_data(data);
        if (host::interrupted())
            host::end_by_interrupt();
        return status;
    }
    // The name may have been given another file since it was looked at.
    if (refuse_streams_onto(data, options.to_stdout)) {
        host::close_data(data);
        return status_failure;
    }
    // The audio is the same in every format: it is measured once, and named
    // as the first format that carries the gain names its files.
    const auto gained =
        std::find_if(formats.begin(), formats.end(),
                     [](const chosen_format& format) { return format.row->carries_gain; });
    schedule_request request;
    request.jobs = static_cast<unsigned>(options.jobs);
    request.tracks = static_cast<unsigned>(files.size());
    request.cores = host::usable_cpus();
    request.headroom = host::memory_headroom();
    request.thread_bytes = host::thread_stack_bytes();
    request.to_stdout = options.to_stdout;
    request.measures = options.replaygain && gained != formats.end();
    request.waits_for_loudness =
        std::any_of(formats.begin(), formats.end(),
                    [](const chosen_format& format) { return format.row->waits_for_loudness; });
    const schedule threads = plan_schedule(formats, request);
    bool all_measured = true;
    piece_pool pool(threads.piece_workers);
    run_plan run{data,
                 data_name,
                 output_folder,
                 plan,
                 options.to_stdout,
                 formats,
                 threads.cut ? &pool : nullptr,
                 threads.format_threads,
                 options.picture_path.empty() ? nullptr : &cover,
                 {}};
#ifdef BGM_HAVE_LOUDNESS
    const auto named_as = static_cast<std::size_t>(gained - formats.begin());
    std::optional<measurement_beside> beside;
    if (threads.loudness == measuring::beside) {
        // The sinks whose tags come first keep what they encode until the
        // album is known.
        beside.emplace(data, data_name, named_as, formats, plan, files, threads.loudness_threads);
        run.loudness_later = &*beside;
    } else if (threads.loudness == measuring::first) {
        // A stream cannot keep the whole track, and writes no album.
        measured_files measured = measure_files(data, data_name, named_as, formats, plan, files,
                                                threads.loudness_threads, !options.to_stdout);
        say("%s", measured.failures.c_str());
        all_measured = measured.failures.empty();
        run.loudness = std::move(measured.tags);
    }
#endif
    std::vector<std::vector<bool>> placed;
    bool all_written = write_side_by_side(run, files, threads, pool, &placed);
#ifdef BGM_HAVE_LOUDNESS
    if (beside) {
        const measured_files measured = beside->finish();
        say("%s", measured.failures.c_str());
        all_measured = measured.failures.empty();
    }
#endif
    all_written = all_written && all_measured;
    for (std::size_t k = 0; k < formats.size() && options.playlist && !host::interrupted(); ++k) {
        if (const std::string failure =
                write_playlist(output_folder, playlist_name(*formats[k].row, formats.size() > 1),
                               data, files, k, placed[k]);
            !failure.empty()) {
            say("%s", failure.c_str());
            all_written = false;
        }
    }
    if (host::interrupted()) {
        host::close_data(data);
        host::end_by_interrupt();
    }
    host::close_data(data);
    return all_written ? status_success : status_failure;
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
    return status;
}

} // namespace bgm
