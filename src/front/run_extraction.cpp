/*
 * Carries out a whole run, from the arguments to the exit status. Requests that write no track,
 * such as help, the version or the list, return before the output folder or the data file is
 * touched. Otherwise the folder is checked, the data file opened, and the chosen tracks written
 * one after another through extract_track. A track that fails is reported and turns the status to
 * failure, but the next ones are still tried.
 */
#include "front/run_extraction.hpp"

#include "bgm/run_options.hpp"
#include "bgm/run_settings.hpp"
#include "bgm/version.hpp"
#include "front/command_line.hpp"
#include "front/output_names.hpp"
#include "front/say.hpp"
#include "front/track_list.hpp"
#include "host/host.hpp"
#include "render/catalogue.hpp"
#include "render/track_metadata.hpp"
#include "render/track_writer.hpp"
#include "render/wav_sink.hpp"

#include <string>

namespace bgm {

namespace {

// What every track of a run shares.
struct run_plan {
    // Refers to locals of run_extraction, which must outlive every use of the plan.
    const host::data_file& data;
    std::string data_name;
    const run_settings& settings;
    const run_options& options;
};

void report(const std::string& name, const std::string& reason) {
    say("Cannot write %s: %s\n", name.c_str(), reason.c_str());
}

// One track, start to finish; false when it could not be written. The file of
// that name is either the whole new track or left exactly as it was.
bool extract_track(const run_plan& run, const track_entry& entry) {
    const std::string name = file_name_for(entry, run.options);
    say("Create %s ...\n", name.c_str());

    // Checked before any output is begun, so a data file that is too short for this track leaves
    // the folder alone.
    if (run.data.size < entry.end_offset) {
        say("Cannot write %s: %s has %lld bytes, needs %lld\n", name.c_str(), run.data_name.c_str(),
            static_cast<long long>(run.data.size), static_cast<long long>(entry.end_offset));
        return false;
    }

    host::output_file out;
    // From here the output has to end in exactly one of two ways: abandon_output when rendering
    // fails, finish_output when it succeeds.
    if (const host::error reason = host::begin_output(run.options.output_dir, name, out)) {
        report(name, host::describe(reason));
        return false;
    }
    const track_metadata metadata = metadata_for(entry, run.options);
    wav_sink sink(out, metadata);
    if (const render_result result = render_track(sink, run.data, entry, run.settings);
        result.reason != host::no_error) {
        host::abandon_output(out);
        const std::string reason = host::describe(result.reason);
        // The data file is named only where reading it failed; otherwise the reason concerns the
        // output already named in the message.
        report(name, result.while_reading ? run.data_name + ": " + reason : reason);
        return false;
    }
    // Finishing can fail as well, so the track counts as written only after this.
    if (const host::error reason = host::finish_output(out)) {
        report(name, host::describe(reason));
        return false;
    }
    return true;
}

} // namespace

int run_extraction(std::span<const char* const> arguments) {
    run_settings settings;
    run_options options;
    switch (parse_command_line(arguments, settings, options)) {
    case command_line_request::show_help:
        print_usage();
        return status_success;
    case command_line_request::show_version:
        say("%s\n", program_version);
        return status_success;
    case command_line_request::refused:
        return status_usage;
    case command_line_request::extract:
        break;
    }
    if (!check_settings(settings))
        return status_usage;
    // Only the first number moves, because last_track serves as an exclusive end: track 3 alone
    // becomes rows 2 up to 3. A first track of 0, meaning none was chosen, already is the first
    // row.
    if (settings.first_track != 0)
        --settings.first_track; // from a 1-based track number to a row index
    if (options.list) {
        print_track_list(settings, options);
        return status_success;
    }
    host::watch_interrupts();

    // The 1 is added back, so the line shows track numbers and not row indices.
    say("track=%d-%d , repeat=%d , fade=%d , fade pattern=%d\n", settings.first_track + 1,
        settings.last_track, settings.repeat_count, settings.fade_seconds, settings.fade_pattern);

    if (const host::error reason = host::check_folder(options.output_dir)) {
        say("Cannot write to %s: %s\n", options.output_dir.c_str(), host::describe(reason).c_str());
        return status_failure;
    }
    const std::string data_name = options.data_path.empty() ? data_file_name : options.data_path;
    host::data_file data;
    if (host::open_data(data_name.c_str(), data) != host::no_error) {
        say("%s not found.", data_name.c_str());
        return status_failure;
    }
    const run_plan run{data, data_name, settings, options};
    int status = status_success;
    for (std::int32_t row = settings.first_track; row < settings.last_track; ++row) {
        if (!extract_track(run, track_catalogue[static_cast<std::size_t>(row)]))
            status = status_failure;
        // Asked after each track, whether or not it was written; the data file is closed before
        // the run is ended.
        if (host::interrupted()) {
            host::close_data(data);
            host::end_by_interrupt();
        }
    }
    host::close_data(data);
    return status;
}

} // namespace bgm
