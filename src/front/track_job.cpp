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

std::string write_into(const run_plan& run, const track_entry& entry, const std::string& name,
                       host::output_file& out) {
    if (run.data.size < entry.end_offset)
        return failure(name, shown(run.data_name) + " has " + std::to_string(run.data.size) +
                                 " bytes, needs " + std::to_string(entry.end_offset));
    if (const host::error reason = host::begin_output(run.options.output_dir, name, run.data, out))
        return failure(name, host::describe(reason), out);
    const track_metadata metadata = metadata_for(entry, run.options);
    const render_result result =
        render_track(*make_sink(out, metadata, run.options), run.data, entry, run.settings);
    if (!result.ok()) {
        (void)host::abandon_output(out);
        const std::string reason =
            result.library_reason.empty() ? host::describe(result.reason) : result.library_reason;
        return failure(name, result.while_reading ? shown(run.data_name) + ": " + reason : reason,
                       out);
    }
    if (const host::error reason = host::finish_output(out))
        return failure(name, host::describe(reason), out);
    return {};
}

} // namespace

std::string write_track(const run_plan& run, const track_entry& entry) {
    const std::string name = file_name_for(entry, run.options);
    host::output_file out;
    // Memory that runs out fails this track like a full disk, its temporary
    // removed; the others go on.
    try {
        return write_into(run, entry, name, out);
    } catch (const std::bad_alloc&) {
        (void)host::abandon_output(out);
        return failure(name, host::describe(ENOMEM), out);
    }
}

} // namespace bgm
