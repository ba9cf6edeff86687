// What libFLAC fills in at the end of a stream it can go back in, filled in
// the same way for a track whose frames were encoded in pieces.
#pragma once

#include <FLAC/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bgm {

// What STREAMINFO learns only once every frame is written.
struct flac_stream_facts {
    // As the encoder starts them, so that a track of no frames writes the same.
    std::uint32_t min_frame_bytes = (1u << 24) - 1;
    std::uint32_t max_frame_bytes = 0;
    std::uint64_t total_samples = 0;
    std::array<std::uint8_t, 16> md5{};
};

// Marks the seek table's points as the encoder does, frame by frame: each
// point of the template that falls in a frame moves to the frame's first
// sample, with the frame's offset from the first frame.
class flac_seek_marks {
  public:
    // The table holds the template's points, sorted.
    explicit flac_seek_marks(FLAC__StreamMetadata_SeekTable& table) : table_(table) {}
    void frame(std::uint64_t first_sample, std::uint32_t samples, std::uint64_t offset);

  private:
    FLAC__StreamMetadata_SeekTable& table_;
    std::uint32_t next_ = 0;
};

// Fills in the metadata as an encoder first wrote it (from "fLaC" on):
// STREAMINFO's frame sizes, length and MD5, and the points of a seek table of
// the same size as `table`, which is sorted as libFLAC sorts it.
void fill_flac_header(std::vector<std::byte>& header, const flac_stream_facts& facts,
                      FLAC__StreamMetadata_SeekTable& table);

// The metadata an encoder at `level` writes for these blocks, from "fLaC" on,
// as libFLAC lays it out; empty where it could not.
std::vector<std::byte> lay_out_flac_metadata(FLAC__StreamMetadata** blocks, unsigned count,
                                             unsigned level);

} // namespace bgm
