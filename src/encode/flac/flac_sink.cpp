#include "encode/flac/flac_sink.hpp"

#include "bgm/audio.hpp"
#include "bgm/track_entry.hpp"
#include "encode/flac/flac_piece.hpp"
#include "encode/flac/piece_pool.hpp"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace bgm {

namespace {

constexpr unsigned seek_point_seconds = 10; // as the reference encoder spaces them
constexpr unsigned padding_bytes = 8192;    // room for taggers, as the reference encoder leaves

class flac_sink final : public encoding_sink {
  public:
    flac_sink(destination& out, const track_metadata& metadata, int level, piece_pool* pool)
        : out_(out), metadata_(metadata), level_(level), pool_(pool) {}
    ~flac_sink() override;
    flac_sink(const flac_sink&) = delete;
    flac_sink& operator=(const flac_sink&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result write(std::span<const std::byte> audio) override;
    render_result end() override;

  private:
    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*,
                                                   const FLAC__byte bytes[], size_t n, uint32_t,
                                                   uint32_t, void* sink);
    static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                 void* sink);
    static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                 void* sink);
    bool add_comment(const char* name, const std::string& value);
    // The reason for a failed encoder call: a write's own, else the encoder's.
    render_result failure() const {
        if (write_error_ != host::no_error)
            return {write_error_};
        return encoder_failure(encoder_);
    }

    // Where the track is cut into pieces: the encoder, set up as for the
    // whole track, writes only the metadata; the pieces give the frames.
    render_result write_pieces(std::span<const std::byte> audio);
    render_result submit_piece();
    // Writes the finished pieces that are next in order; all of them, waiting
    // for each, where `all`.
    void join_pieces(bool all);
    render_result join(const flac_piece& piece);
    void mark_seek_points(std::uint64_t first_sample, std::uint64_t offset);
    render_result fill_metadata();
    // Writes at the position reached and moves it on: in place where the
    // destination can go back, else in order.
    host::error write_next(std::span<const std::byte> bytes);

    destination& out_;
    const track_metadata& metadata_;
    int level_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    FLAC__StreamMetadata* blocks_[3] = {};
    std::vector<FLAC__int32> samples_;
    std::int64_t position_ = 0;
    host::error write_error_ = host::no_error;
    bool abandoned_ = false;

    // Where the track's frames are cut into pieces; none, one encoder.
    piece_pool* pool_;
    bool in_pieces_ = false;
    bool dropping_ = false;
    // The metadata as the encoder wrote it, to be filled in at the end.
    std::vector<std::byte> header_;
    std::int64_t audio_offset_ = 0;
    std::uint32_t blocksize_ = 0;
    std::size_t piece_bytes_ = 0;
    std::shared_ptr<flac_piece> filling_;
    std::deque<std::shared_ptr<flac_piece>> pieces_;
    render_result joined_result_;
    // The frames of the pieces given to the pool so far.
    std::uint64_t frames_given_ = 0;
    std::uint64_t samples_written_ = 0;
    std::uint32_t first_seek_point_ = 0;
    // As the encoder starts them, so that a track of no frames writes the same.
    std::uint32_t min_frame_bytes_ = (1u << 24) - 1;
    std::uint32_t max_frame_bytes_ = 0;
    md5_ctx md5_{};
};

flac_sink::~flac_sink() {
    // No piece may outlive the sink's count of what it holds; a track that
    // did not end writes none of them.
    dropping_ = true;
    join_pieces(true);
    // Deleting an unfinished encoder finishes it; a track that failed writes
    // nothing more.
    abandoned_ = true;
    if (encoder_ != nullptr)
        FLAC__stream_encoder_delete(encoder_);
    for (FLAC__StreamMetadata* block : blocks_)
        if (block != nullptr)
            FLAC__metadata_object_delete(block);
}

FLAC__StreamEncoderWriteStatus flac_sink::on_write(const FLAC__StreamEncoder*,
                                                   const FLAC__byte bytes[], size_t n, uint32_t,
                                                   uint32_t, void* sink) {
    auto& self = *static_cast<flac_sink*>(sink);
    if (self.abandoned_)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    const std::span chunk(reinterpret_cast<const std::byte*>(bytes), n);
    if (self.in_pieces_) {
        try {
            self.header_.insert(self.header_.end(), chunk.begin(), chunk.end());
        } catch (const std::bad_alloc&) {
            self.write_error_ = ENOMEM;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }
    // A stream that cannot go back is written in order, and libFLAC is told
    // so: it leaves STREAMINFO's MD5 and frame sizes as first written.
    self.write_error_ = self.write_next(chunk);
    return self.write_error_ == host::no_error ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// The encoder goes back to fill in STREAMINFO's MD5 and the seek table at the end.
FLAC__StreamEncoderSeekStatus flac_sink::on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                 void* sink) {
    static_cast<flac_sink*>(sink)->position_ = static_cast<std::int64_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus flac_sink::on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                 void* sink) {
    *offset = static_cast<FLAC__uint64>(static_cast<flac_sink*>(sink)->position_);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool flac_sink::add_comment(const char* name, const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                          value.c_str()) &&
           FLAC__metadata_object_vorbiscomment_append_comment(blocks_[1], entry, false);
}

render_result flac_sink::begin(std::int32_t data_length) {
    const auto frames = static_cast<FLAC__uint64>(data_length / bytes_per_frame);
    encoder_ = FLAC__stream_encoder_new();
    blocks_[0] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    blocks_[1] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    blocks_[2] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    if (encoder_ == nullptr || blocks_[0] == nullptr || blocks_[1] == nullptr ||
        blocks_[2] == nullptr)
        return {ENOMEM};
    blocks_[2]->length = padding_bytes;

    // Loop tags only where asked for: a player that reads them never reaches
    // the fade.
    bool made = FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                    blocks_[0], seek_point_seconds * sample_rate, frames) &&
                FLAC__metadata_object_seektable_template_sort(blocks_[0], true) &&
                add_comment("TITLE", metadata_.title) &&
                add_comment("TRACKNUMBER", std::to_string(metadata_.track_number)) &&
                add_comment("TRACKTOTAL", std::to_string(track_count));
    if (made && metadata_.loop_points) {
        const loop_tags loop = loop_tags_at(metadata_, sample_rate);
        made = add_comment("LOOPSTART", std::to_string(loop.start)) &&
               add_comment("LOOPLENGTH", std::to_string(loop.length)) &&
               add_comment("LOOP_START", std::to_string(loop.start)) &&
               add_comment("LOOP_END", std::to_string(loop.end));
    }
    // Before the encoder is initialised, building the blocks and setting it up
    // fail only where an allocation does; its state would still say only that
    // it is not initialised.
    if (!made || !set_stream(encoder_, static_cast<unsigned>(level_)) ||
        !FLAC__stream_encoder_set_total_samples_estimate(encoder_, frames) ||
        !FLAC__stream_encoder_set_metadata(encoder_, blocks_, 3))
        return {ENOMEM};
    // A frame is encoded from its own samples alone, so pieces cut at whole
    // blocks give the frames the whole track would; but loose mid-side stereo
    // chooses from the frames before, so those levels keep one encoder.
    in_pieces_ = pool_ != nullptr && !FLAC__stream_encoder_get_loose_mid_side_stereo(encoder_);

    const bool seekable = out_.seekable();
    const FLAC__StreamEncoderInitStatus initialised =
        FLAC__stream_encoder_init_stream(encoder_, on_write, seekable ? on_seek : nullptr,
                                         seekable ? on_tell : nullptr, nullptr, this);
    // Only an encoder error leaves its reason in the encoder's state.
    if (initialised == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
        return failure();
    if (initialised != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return render_result::library_failed(std::string("the FLAC encoder failed: ") +
                                             FLAC__StreamEncoderInitStatusString[initialised]);
    audio_offset_ = position_;
    if (in_pieces_) {
        // The level's, known once the encoder has set itself up.
        blocksize_ = FLAC__stream_encoder_get_blocksize(encoder_);
        // At least a second of audio, so that setting up an encoder is little
        // beside what it encodes.
        piece_bytes_ = std::size_t{bytes_per_frame} * blocksize_ *
                       ((static_cast<std::size_t>(sample_rate) + blocksize_ - 1) / blocksize_);
        md5_init(&md5_);
        // Its part is done: the metadata it wrote is filled in at the end.
        abandoned_ = true;
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
    }
    return {};
}

render_result flac_sink::write(std::span<const std::byte> audio) {
    if (in_pieces_)
        return write_pieces(audio);
    samples_.resize(audio.size() / 2);
    for (std::size_t i = 0; i < samples_.size(); ++i)
        samples_[i] = static_cast<std::int16_t>(std::to_integer<unsigned>(audio[2 * i]) |
                                                std::to_integer<unsigned>(audio[2 * i + 1]) << 8);
    if (!FLAC__stream_encoder_process_interleaved(
            encoder_, samples_.data(), static_cast<uint32_t>(samples_.size() / channel_count)))
        return failure();
    return {};
}

render_result flac_sink::end() {
    if (!in_pieces_) {
        if (!FLAC__stream_encoder_finish(encoder_))
            return failure();
        return {};
    }
    if (filling_ != nullptr)
        if (const render_result result = submit_piece(); !result.ok())
            return result;
    join_pieces(true);
    if (!joined_result_.ok())
        return joined_result_;
    return fill_metadata();
}

host::error flac_sink::write_next(std::span<const std::byte> bytes) {
    const host::error reason =
        out_.seekable() ? out_.write_at(position_, bytes) : out_.write(bytes);
    if (reason == host::no_error)
        position_ += static_cast<std::int64_t>(bytes.size());
    return reason;
}

render_result flac_sink::write_pieces(std::span<const std::byte> audio) {
    md5_update(&md5_, audio.size(), reinterpret_cast<const std::uint8_t*>(audio.data()));
    while (!audio.empty()) {
        if (filling_ == nullptr) {
            filling_ = std::make_shared<flac_piece>();
            filling_->pcm.reserve(piece_bytes_);
            filling_->first_frame = frames_given_;
        }
        const std::size_t n = std::min(audio.size(), piece_bytes_ - filling_->pcm.size());
        filling_->pcm.insert(filling_->pcm.end(), audio.begin(),
                             audio.begin() + static_cast<std::ptrdiff_t>(n));
        audio = audio.subspan(n);
        if (filling_->pcm.size() == piece_bytes_)
            if (const render_result result = submit_piece(); !result.ok())
                return result;
    }
    return joined_result_;
}

render_result flac_sink::submit_piece() {
    std::shared_ptr<flac_piece> piece = std::move(filling_);
    frames_given_ += (piece->pcm.size() / bytes_per_frame + blocksize_ - 1) / blocksize_;
    piece->run = [raw = piece.get(), level = static_cast<unsigned>(level_)] {
        encode_piece(*raw, level);
    };
    pieces_.push_back(piece);
    try {
        pool_->submit(piece, [this] { join_pieces(false); });
    } catch (...) {
        // Never queued: no worker will say it is done.
        pieces_.pop_back();
        throw;
    }
    join_pieces(false);
    return joined_result_;
}

void flac_sink::join_pieces(bool all) {
    while (!pieces_.empty()) {
        const flac_piece& piece = *pieces_.front();
        if (all)
            pool_->wait(piece);
        else if (!pool_->is_done(piece))
            return;
        // After a failure the rest are only given back.
        if (joined_result_.ok() && !dropping_)
            joined_result_ = join(piece);
        pieces_.pop_front();
        pool_->release();
    }
}

render_result flac_sink::join(const flac_piece& piece) {
    if (!piece.result.ok())
        return piece.result;
    std::uint64_t offset = static_cast<std::uint64_t>(position_ - audio_offset_);
    for (std::size_t i = 0; i < piece.frame_bytes.size(); ++i) {
        mark_seek_points(samples_written_, offset);
        min_frame_bytes_ = std::min(min_frame_bytes_, piece.frame_bytes[i]);
        max_frame_bytes_ = std::max(max_frame_bytes_, piece.frame_bytes[i]);
        samples_written_ += piece.frame_samples[i];
        offset += piece.frame_bytes[i];
    }
    return {write_next(piece.frames)};
}

// As the encoder marks them: each point of the template that falls in a frame
// moves to its first sample, with the frame's offset from the first frame.
void flac_sink::mark_seek_points(std::uint64_t first_sample, std::uint64_t offset) {
    FLAC__StreamMetadata_SeekTable& table = blocks_[0]->data.seek_table;
    const std::uint64_t last_sample = first_sample + blocksize_ - 1;
    for (; first_seek_point_ < table.num_points; ++first_seek_point_) {
        FLAC__StreamMetadata_SeekPoint& point = table.points[first_seek_point_];
        if (point.sample_number > last_sample)
            break;
        if (point.sample_number >= first_sample) {
            point.sample_number = first_sample;
            point.stream_offset = offset;
            point.frame_samples = blocksize_;
        }
    }
}

namespace {

void put_big_endian(std::vector<std::byte>& bytes, std::size_t at, std::uint64_t value,
                    std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        bytes[at + i] = static_cast<std::byte>(value >> (8 * (length - 1 - i)) & 0xFF);
}

} // namespace

// What the encoder fills in at the end where it can go back: in STREAMINFO
// the frame sizes, the length and the MD5; the seek table's points.
render_result flac_sink::fill_metadata() {
    if (!out_.seekable())
        return {};
    // "fLaC", then STREAMINFO's 4-byte header; its 34 bytes are 16 bits each
    // of the least and most block size, 24 each of the least and most frame
    // size, then 20 of the rate, 3 of channels - 1, 5 of bits - 1 and 36 of
    // the length in samples, then the MD5.
    constexpr std::size_t info = 8;
    put_big_endian(header_, info + 4, min_frame_bytes_, 3);
    put_big_endian(header_, info + 7, max_frame_bytes_, 3);
    const std::uint64_t packed = std::uint64_t{sample_rate} << 44 |
                                 std::uint64_t{channel_count - 1} << 41 |
                                 std::uint64_t{bits_per_sample - 1} << 36 | samples_written_;
    put_big_endian(header_, info + 10, packed, 8);
    md5_digest(&md5_, MD5_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(&header_[info + 18]));

    // The blocks after it, each with its 4-byte header: last-block flag and
    // type, then 24 bits of length; a seek point is 8 bytes of sample, 8 of
    // offset and 2 of frame samples.
    FLAC__StreamMetadata_SeekTable& table = blocks_[0]->data.seek_table;
    FLAC__format_seektable_sort(&table);
    for (std::size_t at = 4; at + 4 <= header_.size();) {
        const unsigned type = std::to_integer<unsigned>(header_[at]) & 0x7F;
        const std::size_t length = std::to_integer<std::size_t>(header_[at + 1]) << 16 |
                                   std::to_integer<std::size_t>(header_[at + 2]) << 8 |
                                   std::to_integer<std::size_t>(header_[at + 3]);
        if (type == FLAC__METADATA_TYPE_SEEKTABLE && length == 18u * table.num_points) {
            for (std::size_t i = 0; i < table.num_points; ++i) {
                const std::size_t point = at + 4 + 18 * i;
                put_big_endian(header_, point, table.points[i].sample_number, 8);
                put_big_endian(header_, point + 8, table.points[i].stream_offset, 8);
                put_big_endian(header_, point + 16, table.points[i].frame_samples, 2);
            }
        }
        if ((std::to_integer<unsigned>(header_[at]) & 0x80) != 0)
            break;
        at += 4 + length;
    }
    return {out_.write_at(0, header_)};
}

} // namespace

std::unique_ptr<track_sink> make_flac_sink(const sink_context& context) {
    return std::make_unique<flac_sink>(context.out, context.metadata,
                                       static_cast<int>(context.level), context.pool);
}

} // namespace bgm
