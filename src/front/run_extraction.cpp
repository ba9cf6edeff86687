#include "front/run_extraction.hpp"

#include "bgm/run_settings.hpp"
#include "front/command_line.hpp"
#include "front/say.hpp"
#include "host/host.hpp"
#include "render/catalogue.hpp"
#include "render/track_writer.hpp"

#include <string>

namespace bgm {

namespace {

void report(const std::string& name, const std::string& reason) {
    say("Cannot write %s: %s\n", name.c_str(), reason.c_str());
}

// One track, start to finish; false when it could not be written. The file of
// that name is either the whole new track or left exactly as it was.
bool extract_track(const host::data_file& data, const track_entry& entry,
                   const run_settings& settings) {
    const std::string name = host::utf8_from_cp932(stored_name(entry));
    say("Create %s ...\n", name.c_str());

    if (data.size < entry.end_offset) {
        say("Cannot write %s: %s has %lld bytes, needs %lld\n", name.c_str(), data_file_name,
            static_cast<long long>(data.size), static_cast<long long>(entry.end_offset));
        return false;
    }

    host::output_file out;
    if (const host::error reason = host::begin_output(name, out)) {
        report(name, host::describe(reason));
        return false;
    }
    if (const render_result result = render_track(out, data, entry, settings);
        result.reason != host::no_error) {
        host::abandon_output(out);
        const std::string reason = host::describe(result.reason);
        report(name, result.while_reading ? std::string(data_file_name) + ": " + reason : reason);
        return false;
    }
    if (const host::error reason = host::finish_output(out)) {
        report(name, host::describe(reason));
        return false;
    }
    return true;
}

} // namespace

int run_extraction(std::span<const char* const> arguments) {
    run_settings settings;
    if (parse_command_line(arguments, settings) == command_line_request::show_help) {
        print_usage();
        return status_success;
    }
    if (!check_settings(settings))
        return status_usage;
    host::watch_interrupts();

    if (settings.first_track != 0)
        --settings.first_track; // from a 1-based track number to a row index
    say("track=%d-%d , repeat=%d , fade=%d , fade pattern=%d\n", settings.first_track + 1,
        settings.last_track, settings.repeat_count, settings.fade_seconds, settings.fade_pattern);

    host::data_file data;
    if (host::open_data(data_file_name, data) != host::no_error) {
        say("%s not found.", data_file_name);
        return status_failure;
    }
    int status = status_success;
    for (std::int32_t row = settings.first_track; row < settings.last_track; ++row) {
        if (!extract_track(data, track_catalogue[static_cast<std::size_t>(row)], settings))
            status = status_failure;
        if (host::interrupted()) {
            host::close_data(data);
            host::end_by_interrupt();
        }
    }
    host::close_data(data);
    return status;
}

} // namespace bgm
