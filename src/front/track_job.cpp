#include "front/track_job.hpp"

#include "front/output_names.hpp"
#include "front/shown.hpp"
#include "render/flac_sink.hpp"
#include "render/track_metadata.hpp"
#include "render/track_writer.hpp"
#include "render/wav_sink.hpp"

#include <cerrno>
#include <memory>
#include <new>

namespace bgm {

namespace {

// Names the temporary too where it could not be removed, so that the user can.
std::string failure(const std::string& name, const std::string& reason,
                    const host::output_file& out = {}) {
    std::string line = "Cannot write " + name + ": " + reason;
    if (!out.left_behind.empty())
        line += "; its temporary " + shown(out.left_behind) + " could not be removed";
    return line + "\n";
}

// The container the options ask for.
std::unique_ptr<track_sink> make_sink(host::output_file& out, const track_metadata& metadata,
                                      const run_options& options) {
#ifdef BGM_HAVE_FLAC
    if (options.flac)
        return make_flac_sink(out, metadata, options.flac_level);
#endif
    return std::make_unique<wav_sink>(out, metadata);
}

} // namespace

namespace {

void fail(rendered_track& track, host::error reason, const std::string& words) {
    track.failure = failure(track.name, words, track.out);
    track.reason = reason;
}

void render_into(const run_plan& run, const track_entry& entry, rendered_track& track) {
    if (run.data.size < entry.end_offset)
        return fail(track, host::no_error,
                    shown(run.data_name) + " has " + std::to_string(run.data.size) +
                        " bytes, needs " + std::to_string(entry.end_offset));
    if (const host::error reason =
            host::begin_output(run.output_folder, track.name, run.data, track.out))
        return fail(track, reason, host::describe(reason));
    const track_metadata metadata = metadata_for(entry, run.options);
    const render_result result =
        render_track(*make_sink(track.out, metadata, run.options), run.data, entry, run.settings);
    if (!result.ok()) {
        (void)host::abandon_output(track.out);
        const std::string reason =
            result.library_reason.empty() ? host::describe(result.reason) : result.library_reason;
        return fail(track, result.reason,
                    result.while_reading ? shown(run.data_name) + ": " + reason : reason);
    }
    if (const host::error reason = host::seal_output(track.out))
        return fail(track, reason, host::describe(reason));
}

} // namespace

rendered_track render_to_temporary(const run_plan& run, const track_entry& entry) {
    rendered_track track;
    track.name = file_name_for(entry, run.options);
    // Memory that runs out fails this track like a full disk, its temporary
    // removed; the others go on.
    try {
        render_into(run, entry, track);
    } catch (const std::bad_alloc&) {
        (void)host::abandon_output(track.out);
        fail(track, ENOMEM, host::describe(ENOMEM));
    }
    return track;
}

std::string place_track(rendered_track& track) {
    if (!track.failure.empty())
        return track.failure;
    if (const host::error reason = host::place_output(track.out)) {
        track.reason = reason;
        track.failure = failure(track.name, host::describe(reason), track.out);
    }
    return track.failure;
}

void drop_track(rendered_track& track) {
    if (track.failure.empty())
        (void)host::abandon_output(track.out);
}

std::string write_track(const run_plan& run, const track_entry& entry) {
    rendered_track track = render_to_temporary(run, entry);
    return place_track(track);
}

} // namespace bgm
