#include "front/track_job.hpp"

#include "front/output_names.hpp"
#include "render/flac_sink.hpp"
#include "render/track_metadata.hpp"
#include "render/track_writer.hpp"
#include "render/wav_sink.hpp"

#include <memory>

namespace bgm {

namespace {

std::string failure(const std::string& name, const std::string& reason) {
    return "Cannot write " + name + ": " + reason + "\n";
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

std::string write_track(const run_plan& run, const track_entry& entry) {
    const std::string name = file_name_for(entry, run.options);
    if (run.data.size < entry.end_offset)
        return failure(name, run.data_name + " has " + std::to_string(run.data.size) +
                                 " bytes, needs " + std::to_string(entry.end_offset));

    host::output_file out;
    if (const host::error reason = host::begin_output(run.options.output_dir, name, out))
        return failure(name, host::describe(reason));
    const track_metadata metadata = metadata_for(entry, run.options);
    const render_result result =
        render_track(*make_sink(out, metadata, run.options), run.data, entry, run.settings);
    if (!result.ok()) {
        host::abandon_output(out);
        const std::string reason =
            result.library_reason.empty() ? host::describe(result.reason) : result.library_reason;
        return failure(name, result.while_reading ? run.data_name + ": " + reason : reason);
    }
    if (const host::error reason = host::finish_output(out))
        return failure(name, host::describe(reason));
    return {};
}

} // namespace bgm
