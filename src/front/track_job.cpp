/*
 * Takes one track from rendering to its final name or its removal. render_to_temporary fills a
 * rendered_track, and afterwards place_track commits its destination or drop_track abandons it.
 * The stages talk through that object: a non-empty failure holds the finished message line and
 * makes both later calls leave the destination alone. left_something can be asked of a failed
 * track too, as it looks only at the destination.
 */
#include "front/track_job.hpp"

#include "encode/containers.hpp"
#include "encode/track_metadata.hpp"
#include "front/output_names.hpp"
#include "front/shown.hpp"
#include "play/catalogue.hpp"
#include "play/track_writer.hpp"

#include <cerrno>
#include <memory>
#include <new>

namespace bgm {

namespace {

// Names the temporary too where it could not be removed, so that the user can.
void fail(rendered_track& track, host::error reason, const std::string& words) {
    // left_behind is read at this moment, so an abandon has to come before the call for its
    // leftover to be named.
    const std::string left = track.out != nullptr ? track.out->left_behind() : "";
    track.failure = cannot_write(
        track.name,
        left.empty() ? words : words + "; its temporary " + shown(left) + " could not be removed");
    track.reason = reason;
}

// The destination is returned even when its open failed, so that fail can still ask it for a
// leftover. For standard output reason is not touched, so the caller sets it to no_error
// beforehand.
std::unique_ptr<output> open_destination(const run_plan& run, const std::string& name,
                                         host::error& reason) {
    if (run.options.to_stdout)
        return std::make_unique<stdout_destination>();
    auto file = std::make_unique<file_destination>();
    reason = file->open(run.output_folder, name, run.data);
    return file;
}

void render_into(const run_plan& run, const track_file& file, rendered_track& track) {
    const track_entry& entry = track_catalogue[static_cast<std::size_t>(file.row)];
    // Checked before anything is opened, so data that is too short creates no temporary. A size
    // equal to end_offset is enough.
    if (run.data.size < entry.end_offset)
        return fail(track, host::no_error,
                    shown(run.data_name) + " has " + std::to_string(run.data.size) +
                        " bytes, needs " + std::to_string(entry.end_offset));
    host::error opened = host::no_error;
    track.out = open_destination(run, track.name, opened);
    if (opened != host::no_error)
        return fail(track, opened, host::describe(opened));
    track_metadata metadata = metadata_for(entry, run.options, file.part);
    metadata.picture = run.cover;
    // Without an entry for this row and part the metadata keeps the loudness it had; with several,
    // the last one wins.
    for (const auto& [measured, loudness] : run.loudness)
        if (measured.row == file.row && measured.part == file.part)
            metadata.loudness = loudness;
    const render_result result =
        render_file(*run.format.sink({*track.out, metadata, run.level, run.pool}), run.data, entry,
                    run.plan, file.part);
    if (!result.ok()) {
        (void)track.out->abandon();
        // The library's own words win over the general description of the code.
        const std::string reason =
            result.library_reason.empty() ? host::describe(result.reason) : result.library_reason;
        return fail(track, result.reason,
                    result.while_reading ? shown(run.data_name) + ": " + reason : reason);
    }
    if (const host::error reason = track.out->finish())
        return fail(track, reason, host::describe(reason));
}

} // namespace

rendered_track render_to_temporary(const run_plan& run, const track_file& file) {
    rendered_track track;
    track.name = announced_name(track_catalogue[static_cast<std::size_t>(file.row)], run.format,
                                run.options.to_stdout, file.part);
    // Memory that runs out fails this track like a full disk, its temporary
    // removed; the others go on.
    try {
        render_into(run, file, track);
    } catch (const std::bad_alloc&) {
        // track belongs to the caller, so a destination stored before the throw is still here; it
        // is null if memory ran out earlier.
        if (track.out != nullptr)
            (void)track.out->abandon();
        fail(track, ENOMEM, host::describe(ENOMEM));
    }
    return track;
}

// An empty failure implies that out is set, as render_into stores it before it can succeed. A
// failed commit is recorded in the track, so a later drop_track does nothing.
std::string place_track(rendered_track& track) {
    if (!track.failure.empty())
        return track.failure;
    if (const host::error reason = track.out->commit())
        fail(track, reason, host::describe(reason));
    return track.failure;
}

std::string cannot_write(const std::string& name, const std::string& words) {
    return "Cannot write " + name + ": " + words + "\n";
}

// Empty also for a failed track, whose own message has already been made.
std::string drop_track(rendered_track& track) {
    if (!track.failure.empty() || track.out == nullptr)
        return {};
    if (const host::error reason = track.out->abandon())
        return "Cannot remove the temporary " + shown(track.out->left_behind()) + ": " +
               host::describe(reason) + "\n";
    return {};
}

bool left_something(const rendered_track& track) {
    return track.out != nullptr && !track.out->left_behind().empty();
}

} // namespace bgm
