#include "run/file_writer.hpp"

#include "encode/containers.hpp"
#include "render/tee_sink.hpp"
#include "render/track_writer.hpp"
#include "run/loudness_run.hpp"
#include "tags/track_metadata.hpp"
#include "text/say.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <memory>
#include <new>

namespace bgm {

namespace {

// Names the temporary too where it could not be removed, so that the user can.
void fail(rendered_track& track, host::error reason, const std::string& words) {
    const std::string left = track.out != nullptr ? track.out->left_behind() : "";
    track.failure = cannot_write(
        track.name,
        left.empty() ? words : words + "; its temporary " + shown(left) + " could not be removed");
    track.reason = reason;
}

std::unique_ptr<output> open_destination(const run_plan& run, const std::string& name,
                                         host::error& reason) {
    if (run.to_stdout)
        return std::make_unique<stdout_destination>();
    auto file = std::make_unique<file_destination>();
    reason = file->open(run.output_folder, name, run.data);
    return file;
}

// Why the file cannot carry the loudness it was to carry, or empty. Beside
// the writing, its sinks have waited for the measurement already.
std::string unmeasured(const run_plan& run, const planned_file& file) {
    if (run.loudness_later != nullptr)
        return run.loudness_later->unmeasured(file.index);
    return file.index < run.unmeasured.size() ? run.unmeasured[file.index] : std::string{};
}

// Each format's own record of the file, which its sink holds on to, and
// keeps where it ends with its header held: with the run's cover and
// loudness, and the peaks its files decode to.
std::vector<std::unique_ptr<held_sink>> metadata_by_format(const run_plan& run,
                                                           const planned_file& file) {
    track_metadata metadata = file.metadata;
    metadata.picture = run.cover;
    if (file.index < run.loudness.size())
        metadata.loudness = run.loudness[file.index];
    std::vector<std::unique_ptr<held_sink>> metadata_of;
    for (std::size_t k = 0; k < run.formats.size(); ++k) {
        metadata_of.push_back(std::make_unique<held_sink>(held_sink{metadata, nullptr}));
        track_metadata& mine = metadata_of.back()->metadata;
        mine.format = run.formats[k].row->name;
        if (metadata.loudness)
            mine.loudness = in_format(*metadata.loudness, mine.format);
        if (run.loudness_later != nullptr)
            mine.loudness_later = run.loudness_later->of(file.index, k);
    }
    return metadata_of;
}

// What a sink's failure says after "Cannot write NAME: ".
std::string failure_words(const run_plan& run, const render_result& result) {
    const std::string reason =
        result.library_reason.empty() ? host::describe(result.reason) : result.library_reason;
    return result.while_reading ? shown(run.data_name) + ": " + reason : reason;
}

// Why a file that carries the gain cannot, or empty.
std::string refused_gain(const run_plan& run, const planned_file& file, std::size_t format) {
    return run.formats[format].row->carries_gain() ? unmeasured(run, file) : std::string{};
}

// The files not yet written, each in its format, from one rendering of the
// track into all of them; one that fails leaves the others to go on.
void render_into(const run_plan& run, const planned_file& file, std::vector<rendered_track>& files,
                 const std::vector<std::size_t>& wanted) {
    const track_entry& entry = *file.entry;
    if (const std::string short_by = too_short_for(file, run.data, run.data_name);
        !short_by.empty()) {
        for (const std::size_t k : wanted)
            fail(files[k], host::error{}, short_by);
        return;
    }
    std::vector<std::unique_ptr<held_sink>> sinks = metadata_by_format(run, file);
    std::vector<track_sink*> branches;
    std::vector<std::size_t> opened;
    for (const std::size_t k : wanted) {
        host::error reason;
        files[k].out = open_destination(run, files[k].name, reason);
        if (reason) {
            fail(files[k], reason, host::describe(reason));
            continue;
        }
        const chosen_format& format = run.formats[k];
        // Beside the measurement, a sink may end before the album is known.
        peak_report* peak =
            run.loudness_later != nullptr ? run.loudness_later->peak_of(file.index, k) : nullptr;
        sinks[k]->sink = format.row->sink(
            {*files[k].out, sinks[k]->metadata, format.level, run.pool, late_loudness::awaited,
             peak, run.loudness_later != nullptr && format.row->peak_beside, run.threads});
        branches.push_back(sinks[k]->sink.get());
        opened.push_back(k);
    }
    if (branches.empty())
        return;
    tee_sink tee(branches);
    const render_result rendered = render_file(tee, run.data, entry, run.plan, file.part);
    for (std::size_t b = 0; b < opened.size(); ++b) {
        rendered_track& track = files[opened[b]];
        std::unique_ptr<held_sink> sink = std::move(sinks[opened[b]]);
        const render_result result = tee.result_of(b, rendered);
        if (result.ok() && sink->sink->held()) {
            track.held = std::move(sink);
            continue;
        }
        // A sink is done with its destination before the destination is finished.
        sink.reset();
        if (!result.ok()) {
            (void)track.out->abandon();
            fail(track, result.reason, failure_words(run, result));
        } else if (const std::string why = refused_gain(run, file, opened[b]); !why.empty()) {
            // Written as if silent, it would replace the earlier file with
            // one that lacks the tags asked for.
            (void)track.out->abandon();
            fail(track, host::error{}, why);
        } else if (const host::error reason = track.out->finish()) {
            fail(track, reason, host::describe(reason));
        }
    }
}

} // namespace

namespace {

void render_wanted(const run_plan& run, const planned_file& file,
                   std::vector<rendered_track>& files, const std::vector<std::size_t>& wanted) {
    for (const std::size_t k : wanted)
        files[k].name = announced(file.names[k], run.to_stdout);
    // Memory that runs out fails this track like a full disk, its temporaries
    // removed; the others go on.
    try {
        render_into(run, file, files, wanted);
    } catch (const std::bad_alloc&) {
        for (const std::size_t k : wanted) {
            if (!files[k].failure.empty())
                continue;
            if (files[k].out != nullptr)
                (void)files[k].out->abandon();
            fail(files[k], host::out_of_memory(), host::describe(host::out_of_memory()));
        }
    }
}

} // namespace

void render_to_temporaries(const run_plan& run, const planned_file& file,
                           std::vector<rendered_track>& files) {
    files.resize(run.formats.size());
    std::vector<std::size_t> wanted;
    for (std::size_t k = 0; k < files.size(); ++k)
        if (files[k].out == nullptr && files[k].failure.empty())
            wanted.push_back(k);
    render_wanted(run, file, files, wanted);
}

void render_format_to_temporary(const run_plan& run, const planned_file& file,
                                std::vector<rendered_track>& files, std::size_t format) {
    render_wanted(run, file, files, {format});
}

namespace {

void complete_one(const run_plan& run, const planned_file& file, rendered_track& track) {
    std::unique_ptr<held_sink> held = std::move(track.held);
    if (held == nullptr || !track.failure.empty())
        return;
    try {
        // Only a format that carries the gain holds its header for it.
        if (const std::string why = unmeasured(run, file); !why.empty()) {
            held.reset();
            (void)track.out->abandon();
            fail(track, host::error{}, why);
            return;
        }
        const render_result result = held->sink->complete();
        held.reset();
        if (!result.ok()) {
            (void)track.out->abandon();
            fail(track, result.reason, failure_words(run, result));
        } else if (const host::error reason = track.out->finish()) {
            fail(track, reason, host::describe(reason));
        }
    } catch (const std::bad_alloc&) {
        held.reset();
        (void)track.out->abandon();
        fail(track, host::out_of_memory(), host::describe(host::out_of_memory()));
    }
}

} // namespace

bool any_held(const std::vector<rendered_track>& files) {
    return std::any_of(files.begin(), files.end(),
                       [](const rendered_track& track) { return track.held != nullptr; });
}

void complete_held(const run_plan& run, const planned_file& file,
                   std::vector<rendered_track>& files) {
    for (rendered_track& track : files)
        complete_one(run, file, track);
}

std::string place_track(rendered_track& track) {
    if (!track.failure.empty())
        return track.failure;
    if (const host::error reason = track.out->commit())
        fail(track, reason, host::describe(reason));
    return track.failure;
}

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
