// What the FLAC tests share: libFLAC's own decoder, a destination in memory,
// PCM that gives every predictor work, and a sink fed as the track writer
// feeds it.
#pragma once

#include "executor/executor.hpp"
#include "output/destination.hpp"
#include "render/track_sink.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test {

// The seven tracks' FLAC files, in catalogue order.
inline const std::vector<std::string> flac_file_names = {
    "01 harbor lights (slow take).flac",
    "02 harbor lights.flac",
    "03 Copper Kettle.flac",
    "04 Night Market Parade.flac",
    "05 over the Ridge.flac",
    "06 雨あがりの港町.flac",
    "07 ひとりで歩く帰り道は、いつもより少しだけ長い.flac"};

struct seek_point {
    std::uint64_t sample = 0;
    std::uint64_t offset = 0;
    std::uint32_t samples = 0;
};

struct decoded {
    bool ok = true;
    std::string pcm; // 16-bit little-endian, interleaved
    // What STREAMINFO says.
    std::uint32_t min_frame_bytes = 0;
    std::uint32_t max_frame_bytes = 0;
    std::uint64_t total_samples = 0;
    std::array<std::uint8_t, 16> md5{};
    bool has_md5 = false;
    std::vector<std::string> comments;
    bool has_seek_table = false;
    std::vector<seek_point> seek_points;
};

// Decodes a whole file from memory, checking its MD5.
decoded decode(const std::string& file);

// A destination in memory, which can go back or not, and which fails every
// write from a given length on, as a full disk does.
class memory_destination final : public bgm::destination {
  public:
    explicit memory_destination(bool seekable, std::size_t room = SIZE_MAX)
        : seekable_(seekable), room_(room) {}
    bgm::host::error append(std::span<const std::byte> bytes) override {
        if (bytes_.size() + bytes.size() > room_)
            return bgm::host::from_errno(ENOSPC);
        bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return appended({}, bytes.size());
    }
    bgm::host::copy_result copy(const bgm::host::data_file&, std::int64_t,
                                std::span<std::byte>) override {
        return {bgm::host::from_errno(EINVAL)};
    }
    bool can_patch() const override { return seekable_; }
    // Only what is there already: a patch past the end is a sink's fault.
    bgm::host::error patch(std::int64_t offset, std::span<const std::byte> bytes) override {
        const auto at = static_cast<std::size_t>(offset);
        if (!seekable_ || at + bytes.size() > bytes_.size())
            return bgm::host::from_errno(EINVAL);
        std::memcpy(bytes_.data() + at, bytes.data(), bytes.size());
        return {};
    }
    const std::string& bytes() const { return bytes_; }

  private:
    bool seekable_;
    std::size_t room_;
    std::string bytes_;
};

// Noise over a tone, so that every predictor and partition order has work,
// and a louder stretch in the middle; the same for the same frame count.
std::string test_pcm(std::size_t frames);

// Encodes pcm as the track writer hands it over, a second at a time, then a
// last short chunk, cut on the pool, or whole by one encoder where there is
// none; the sink's result.
bgm::render_result encode(const std::string& pcm, int level, bgm::executor* pool,
                          memory_destination& out);

} // namespace test
