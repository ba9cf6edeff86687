/*
 * Writes to the open output file in the order called: first the prelude, then the samples, either
 * copied from the data file or handed over in memory.
 */
#include "render/wav_sink.hpp"

#include "render/wav_header.hpp"

namespace bgm {

render_result wav_sink::begin(std::int32_t data_length) {
    // The length must be final here, as end() writes nothing.
    const std::vector<std::byte> prelude = wav_prelude(data_length, metadata_);
    return {host::write_all(out_, prelude.data(), prelude.size())};
}

render_result wav_sink::copy(const host::data_file& data, std::int32_t offset,
                             std::span<std::byte> buffer) {
    return host::copy_at(out_, data, offset, buffer);
}

render_result wav_sink::write(std::span<const std::byte> audio) {
    return {host::write_all(out_, audio.data(), audio.size())};
}

} // namespace bgm
