/*
 * Plays audio by offering it to the output piece by piece, either read from the data file first or
 * handed over directly, until all is taken or playing is stopped.
 */
#include "speaker/speaker_sink.hpp"

namespace bgm {

render_result speaker_sink::copy(const host::data_file& data, std::int32_t offset,
                                 std::span<std::byte> buffer) {
    if (const host::error reason = host::read_at(data, offset, buffer.data(), buffer.size()))
        return {reason, true};
    return write(buffer);
}

render_result speaker_sink::write(std::span<const std::byte> audio) {
    for (;;) {
        audio = audio.subspan(out_.offer(audio));
        // Asked even when everything was taken, so a stop wins over success.
        if (!keep_going_())
            return {stopped};
        if (audio.empty())
            return {};
        out_.wait(100);
    }
}

} // namespace bgm
