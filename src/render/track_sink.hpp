// Where a track's audio goes: the one place where the containers differ.
#pragma once

#include "bgm/pcm16.hpp"
#include "host/host.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bgm {

// How a step of a track went: no reason, a reason of the host's (of the data
// file when while_reading), or a container library's own words for its failure.
struct render_result {
    host::error reason;
    bool while_reading = false;
    std::string library_reason;

    render_result() = default;
    render_result(host::error why, bool reading = false) : reason(why), while_reading(reading) {}
    render_result(const host::copy_result& copied)
        : reason(copied.reason), while_reading(copied.while_reading) {}
    static render_result library_failed(std::string words) {
        render_result failed(host::failure::library);
        failed.library_reason = std::move(words);
        return failed;
    }
    bool ok() const { return !reason; }
};

// The track writer gives a sink the audio's length, then the audio in order,
// then says it has ended. Plain chunks come as their place in the data file, so
// that a container that keeps the samples as they are can copy them unseen.
class track_sink {
  public:
    virtual ~track_sink() = default;
    virtual render_result begin(std::int32_t data_length) = 0;
    // The buffer's length of bytes from offset in the data file; the buffer is
    // the sink's to use. A sink that does not keep the bytes unseen has them
    // read and written.
    virtual render_result copy(const host::data_file& data, std::int32_t offset,
                               std::span<std::byte> buffer) {
        if (const host::error reason = host::read_at(data, offset, buffer.data(), buffer.size()))
            return {reason, true};
        return write(buffer);
    }
    virtual render_result write(std::span<const std::byte> audio) = 0;
    virtual render_result end() = 0;
    // After an end() that left the file's header held, as its maker allowed,
    // so that no worker waits for the album: the header and what was kept,
    // written once the loudness is known.
    virtual bool held() const { return false; }
    virtual render_result complete() { return {}; }

    // After begin, for a file that holds a part of a track: the frames heard
    // just before its first frame and just after its last, where they are
    // played (a loop section follows itself). Only a sink that filters across
    // the file's ends (a resampler) needs them.
    virtual render_result surround(std::span<const std::byte> before,
                                   std::span<const std::byte> after) {
        (void)before;
        (void)after;
        return {};
    }
};

// A sink that encodes the samples: plain chunks too are read, as nothing
// passes through unseen, and every chunk is decoded here, once for every
// format, into the 16-bit samples it holds.
class encoding_sink : public track_sink {
  public:
    render_result write(std::span<const std::byte> audio) final {
        decode(audio, samples_);
        return encode(samples_);
    }
    render_result surround(std::span<const std::byte> before,
                           std::span<const std::byte> after) final {
        std::vector<std::int16_t> heard_before;
        std::vector<std::int16_t> heard_after;
        decode(before, heard_before);
        decode(after, heard_after);
        return around(heard_before, heard_after);
    }

  protected:
    // The chunk's samples, left and right in turn.
    virtual render_result encode(std::span<const std::int16_t> samples) = 0;
    // What surrounds the file, as samples.
    virtual render_result around(std::span<const std::int16_t> before,
                                 std::span<const std::int16_t> after) {
        (void)before;
        (void)after;
        return {};
    }

  private:
    static void decode(std::span<const std::byte> audio, std::vector<std::int16_t>& samples) {
        samples.resize(audio.size() / 2);
        load_samples(audio.data(), samples);
    }

    std::vector<std::int16_t> samples_;
};

} // namespace bgm
