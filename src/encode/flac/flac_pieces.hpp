// One FLAC track whose frames are encoded in pieces on the pool and joined in
// order into the bytes one encoder writes: the cut, the MD5 of the audio, the
// frames' sizes and the seek points, and at the end the header filled in.
#pragma once

#include "encode/flac/flac_header.hpp"
#include "encode/flac/flac_piece.hpp"
#include "executor/executor.hpp"
#include "output/destination.hpp"
#include "render/track_sink.hpp"

#include <nettle/md5.h>

#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace bgm {

class flac_pieces {
  public:
    // The header is the metadata the track's encoder wrote, all that out
    // holds so far; its seek table's template is in `table`.
    flac_pieces(destination& out, executor& pool, unsigned level, std::uint32_t blocksize,
                std::vector<std::byte> header, FLAC__StreamMetadata_SeekTable& table);
    // A track that did not end writes none of its pieces, and gives each back.
    ~flac_pieces();
    flac_pieces(const flac_pieces&) = delete;
    flac_pieces& operator=(const flac_pieces&) = delete;

    render_result write(std::span<const std::int16_t> samples);
    render_result end();

  private:
    render_result submit_piece();
    // Writes the finished pieces that are next in order; all of them, waiting
    // for each, where `all`.
    void join_pieces(bool all);
    render_result join(const flac_piece& piece);

    destination& out_;
    executor& pool_;
    unsigned level_;
    std::uint32_t blocksize_;
    // At least a second of audio, so that setting up an encoder is little
    // beside what it encodes.
    std::size_t piece_samples_;
    std::vector<std::byte> header_;
    // Where the first frame begins.
    std::int64_t audio_offset_;
    FLAC__StreamMetadata_SeekTable& table_;
    flac_seek_marks marks_;

    std::shared_ptr<flac_piece> filling_;
    std::deque<std::shared_ptr<flac_piece>> pieces_;
    render_result joined_result_;
    bool dropping_ = false;
    // The frames of the pieces given to the pool so far.
    std::uint64_t frames_given_ = 0;
    flac_stream_facts facts_;
    md5_ctx md5_{};
};

} // namespace bgm
