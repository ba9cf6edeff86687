/*
 * Gathers a track's samples into pieces, has the pool encode them, and writes their frames out in
 * track order. Samples fill `filling_`; a full piece goes to the pool and to the back of
 * `pieces_`, and finished ones are joined from the front. Joining also collects the frame sizes,
 * length and seek points that `end` puts in the header.
 */
#include "encode/flac/flac_pieces.hpp"

#include "bgm/audio.hpp"
#include "bgm/pcm16.hpp"

#include <algorithm>

namespace bgm {

// `out` must already hold the header, as its size here is where the first frame begins. A piece is
// a second rounded up to whole blocks: at 44100 Hz and 4096 a block, 48195 / 4096 gives 11 blocks,
// 45056 samples a channel.
flac_pieces::flac_pieces(destination& out, executor& pool, unsigned level, std::uint32_t blocksize,
                         std::vector<std::byte> header, FLAC__StreamMetadata_SeekTable& table)
    : out_(out), pool_(pool), level_(level), blocksize_(blocksize),
      piece_samples_(std::size_t{channel_count} * blocksize *
                     ((static_cast<std::size_t>(sample_rate) + blocksize - 1) / blocksize)),
      header_(std::move(header)), audio_offset_(out.size()), table_(table), marks_(table) {
    md5_init(&md5_);
}

flac_pieces::~flac_pieces() {
    // No piece may outlive the count the pool keeps of what this track holds.
    dropping_ = true;
    join_pieces(true);
}

namespace {

// The MD5 of the audio is that of its samples as 16-bit little-endian bytes,
// as the data file holds them.
void add_to_md5(md5_ctx& md5, std::span<const std::int16_t> samples) {
    std::byte bytes[8192];
    constexpr std::size_t at_once = sizeof bytes / 2;
    for (std::size_t from = 0; from < samples.size(); from += at_once) {
        const std::span<const std::int16_t> part =
            samples.subspan(from, std::min(at_once, samples.size() - from));
        store_samples(part, bytes);
        md5_update(&md5, part.size_bytes(), reinterpret_cast<const std::uint8_t*>(bytes));
    }
}

} // namespace

render_result flac_pieces::write(std::span<const std::int16_t> samples) {
    // Hashed here and not by the workers, as the digest depends on the samples' order.
    add_to_md5(md5_, samples);
    while (!samples.empty()) {
        if (filling_ == nullptr) {
            filling_ = std::make_shared<flac_piece>();
            filling_->pcm.reserve(piece_samples_);
            filling_->first_frame = frames_given_;
        }
        const std::size_t n = std::min(samples.size(), piece_samples_ - filling_->pcm.size());
        filling_->pcm.insert(filling_->pcm.end(), samples.begin(),
                             samples.begin() + static_cast<std::ptrdiff_t>(n));
        samples = samples.subspan(n);
        if (filling_->pcm.size() == piece_samples_)
            if (const render_result result = submit_piece(); !result.ok())
                return result;
    }
    // A piece's failure shows only once it is joined, so it may be returned by a later write than
    // the one that filled it.
    return joined_result_;
}

render_result flac_pieces::end() {
    // The last piece may be short; a track of no samples has none.
    if (filling_ != nullptr)
        if (const render_result result = submit_piece(); !result.ok())
            return result;
    join_pieces(true);
    if (!joined_result_.ok())
        return joined_result_;
    // What the encoder fills in at the end where it can go back.
    if (!out_.can_patch())
        return {};
    md5_digest(&md5_, MD5_DIGEST_SIZE, facts_.md5.data());
    fill_flac_header(header_, facts_, table_);
    return {out_.patch(0, header_)};
}

render_result flac_pieces::submit_piece() {
    std::shared_ptr<flac_piece> piece = std::move(filling_);
    // Rounded up for a short last block: 5000 samples a channel at 4096 a block are 2 frames.
    frames_given_ += (piece->pcm.size() / channel_count + blocksize_ - 1) / blocksize_;
    // A raw pointer, since a shared one kept in the piece's own task would keep it alive for good.
    piece->run = [raw = piece.get(), level = level_] { encode_piece(*raw, level); };
    pieces_.push_back(piece);
    try {
        pool_.post_held(piece, [this] { join_pieces(false); });
    } catch (...) {
        // Never queued: no worker will say it is done.
        pieces_.pop_back();
        throw;
    }
    join_pieces(false);
    return joined_result_;
}

void flac_pieces::join_pieces(bool all) {
    while (!pieces_.empty()) {
        // Stops at the first unfinished piece, even if later ones are done, to keep the frames in
        // order.
        const std::shared_ptr<flac_piece>& held = pieces_.front();
        const flac_piece& piece = *held;
        if (all)
            pool_.wait(held);
        else if (!pool_.is_done(held))
            return;
        // After a failure the rest are only given back.
        if (joined_result_.ok() && !dropping_)
            joined_result_ = join(piece);
        pieces_.pop_front();
        pool_.release();
    }
}

render_result flac_pieces::join(const flac_piece& piece) {
    if (!piece.result.ok())
        return piece.result;
    auto offset = static_cast<std::uint64_t>(out_.size() - audio_offset_);
    for (std::size_t i = 0; i < piece.frame_bytes.size(); ++i) {
        // The total does not yet count this frame, so it is the frame's first sample.
        marks_.frame(facts_.total_samples, blocksize_, offset);
        facts_.min_frame_bytes = std::min(facts_.min_frame_bytes, piece.frame_bytes[i]);
        facts_.max_frame_bytes = std::max(facts_.max_frame_bytes, piece.frame_bytes[i]);
        facts_.total_samples += piece.frame_samples[i];
        offset += piece.frame_bytes[i];
    }
    return {out_.append(piece.frames)};
}

} // namespace bgm
