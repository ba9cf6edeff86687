#include "encode/flac/flac_sink.hpp"

#include "bgm/audio.hpp"
#include "bgm/track_entry.hpp"
#include "encode/flac/flac_header.hpp"
#include "encode/flac/flac_piece.hpp"
#include "encode/flac/flac_pieces.hpp"
#include "encode/late_header.hpp"
#include "encode/owned.hpp"
#include "executor/executor.hpp"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bgm {

namespace {

constexpr unsigned seek_point_seconds = 10; // as the reference encoder spaces them
constexpr unsigned padding_bytes = 8192;    // room for taggers, as the reference encoder leaves

class flac_sink final : public encoding_sink, late_header<>::writer {
  public:
    explicit flac_sink(const sink_context& context)
        : out_(context.out), metadata_(context.metadata), level_(static_cast<int>(context.level)),
          pool_(context.pool), late_header_(context, *this) {}
    ~flac_sink() override;
    flac_sink(const flac_sink&) = delete;
    flac_sink& operator=(const flac_sink&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result end() override;

  protected:
    render_result encode(std::span<const std::int16_t> samples) override;

  private:
    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*,
                                                   const FLAC__byte bytes[], size_t n, uint32_t,
                                                   uint32_t, void* sink);
    static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                 void* sink);
    static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                 void* sink);
    // Fails as a lack of memory only where the comment is one FLAC allows.
    render_result add_comment(const char* name, const std::string& value);
    // The metadata blocks, and the encoder started, which writes them.
    render_result write_header(const track_metadata& tags) override;
    // Where the loudness comes after the header: fills in the comments, the
    // padding taking up what they differ by from the widest.
    render_result fill_in(const track_metadata& measured) override;
    // The reason for a failed encoder call: a write's own, else the encoder's.
    render_result failure() const {
        if (write_error_)
            return {write_error_};
        return encoder_failure(encoder_.get());
    }
    // Appends, or where the encoder has gone back, rewrites in place.
    host::error write_next(std::span<const std::byte> bytes);

    destination& out_;
    const track_metadata& metadata_;
    int level_;
    owned<FLAC__StreamEncoder, FLAC__stream_encoder_delete> encoder_;
    // The seek table, the comments, the cover (where there is one) and the padding.
    FLAC__StreamMetadata* blocks_[4] = {};
    unsigned block_count_ = 0;
    std::vector<FLAC__int32> samples_;
    // Where the encoder has gone back to, to fill in what it learnt at the
    // end; none while it appends.
    std::optional<std::int64_t> going_back_;
    host::error write_error_;
    bool abandoned_ = false;

    // Where the track's frames are cut into pieces; none, one encoder.
    executor* pool_;
    // The metadata as the encoder wrote it, kept where the track is cut.
    std::vector<std::byte> header_;
    bool keeping_header_ = false;
    std::unique_ptr<flac_pieces> pieces_;
    // The loudness comments the header was written with.
    std::size_t gain_comments_ = 0;
    FLAC__uint64 frames_ = 0;
    late_header<> late_header_;
};

flac_sink::~flac_sink() {
    // The pieces first, as they mark the seek table's points.
    pieces_.reset();
    // Deleting an unfinished encoder finishes it; a track that failed writes
    // nothing more.
    abandoned_ = true;
    encoder_.reset();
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
    if (self.keeping_header_) {
        try {
            self.header_.insert(self.header_.end(), chunk.begin(), chunk.end());
        } catch (const std::bad_alloc&) {
            self.write_error_ = host::out_of_memory();
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }
    // A stream that cannot go back is written in order, and libFLAC is told
    // so: it leaves STREAMINFO's MD5 and frame sizes as first written.
    self.write_error_ = self.write_next(chunk);
    return !self.write_error_ ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                              : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// The encoder goes back to fill in STREAMINFO's MD5 and the seek table at the end.
FLAC__StreamEncoderSeekStatus flac_sink::on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                 void* sink) {
    auto& self = *static_cast<flac_sink*>(sink);
    const auto at = static_cast<std::int64_t>(offset);
    self.going_back_ = at < self.out_.size() ? std::optional(at) : std::nullopt;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus flac_sink::on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                 void* sink) {
    const auto& self = *static_cast<flac_sink*>(sink);
    *offset = static_cast<FLAC__uint64>(self.going_back_.value_or(self.out_.size()));
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

render_result flac_sink::add_comment(const char* name, const std::string& value) {
    if (!FLAC__format_vorbiscomment_entry_name_is_legal(name) ||
        !FLAC__format_vorbiscomment_entry_value_is_legal(
            reinterpret_cast<const FLAC__byte*>(value.data()), static_cast<unsigned>(value.size())))
        return render_result::library_failed(std::string("the FLAC encoder refused the tag ") +
                                             name);
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                        value.c_str()) ||
        !FLAC__metadata_object_vorbiscomment_append_comment(blocks_[1], entry, false))
        return {host::out_of_memory()};
    return {};
}

render_result flac_sink::begin(std::int32_t data_length) {
    frames_ = static_cast<FLAC__uint64>(data_length / bytes_per_frame);
    encoder_.reset(FLAC__stream_encoder_new());
    blocks_[0] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    blocks_[1] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (metadata_.picture != nullptr)
        blocks_[2] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    block_count_ = metadata_.picture != nullptr ? 4 : 3;
    FLAC__StreamMetadata*& padding = blocks_[block_count_ - 1];
    padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    if (encoder_ == nullptr ||
        std::find(blocks_, blocks_ + block_count_, nullptr) != blocks_ + block_count_)
        return {host::out_of_memory()};
    padding->length = padding_bytes;
    // Where the loudness is still being measured, the header that the frames
    // follow may hold the widest comments, and the padding make up the
    // difference once they are known.
    return late_header_.begin();
}

render_result flac_sink::write_header(const track_metadata& tags) {
    bool made = FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                    blocks_[0], seek_point_seconds * sample_rate, frames_) &&
                FLAC__metadata_object_seektable_template_sort(blocks_[0], true);
    for (const auto& [name, value] :
         comments_for(tags, sample_rate, gain_style::replaygain, loop_place::after_numbers))
        if (const render_result added = add_comment(name.c_str(), value); !added.ok())
            return added;
    gain_comments_ = gain_comments(tags, gain_style::replaygain).size();
    if (const cover_picture* picture = tags.picture; made && picture != nullptr) {
        FLAC__StreamMetadata_Picture& block = blocks_[2]->data.picture;
        block.type = static_cast<FLAC__StreamMetadata_Picture_Type>(front_cover);
        block.width = picture->width;
        block.height = picture->height;
        block.depth = picture->depth;
        block.colors = picture->colours;
        // libFLAC copies what it is given; its MIME type is not const.
        std::string mime_type = picture->mime_type;
        made =
            FLAC__metadata_object_picture_set_mime_type(blocks_[2], mime_type.data(), true) &&
            FLAC__metadata_object_picture_set_data(
                blocks_[2],
                const_cast<FLAC__byte*>(reinterpret_cast<const FLAC__byte*>(picture->bytes.data())),
                static_cast<FLAC__uint32>(picture->bytes.size()), true);
    }
    // Before the encoder is initialised, building the blocks and setting it up
    // fail only where an allocation does; its state would still say only that
    // it is not initialised.
    if (!made || !set_stream(encoder_.get(), static_cast<unsigned>(level_)) ||
        !FLAC__stream_encoder_set_total_samples_estimate(encoder_.get(), frames_) ||
        !FLAC__stream_encoder_set_metadata(encoder_.get(), blocks_, block_count_))
        return {host::out_of_memory()};
    // A frame is encoded from its own samples alone, so pieces cut at whole
    // blocks give the frames the whole track would; but loose mid-side stereo
    // chooses from the frames before, so those levels keep one encoder.
    keeping_header_ =
        pool_ != nullptr && !FLAC__stream_encoder_get_loose_mid_side_stereo(encoder_.get());

    const bool seekable = out_.can_patch();
    const FLAC__StreamEncoderInitStatus initialised =
        FLAC__stream_encoder_init_stream(encoder_.get(), on_write, seekable ? on_seek : nullptr,
                                         seekable ? on_tell : nullptr, nullptr, this);
    // Only an encoder error leaves its reason in the encoder's state.
    if (initialised == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
        return failure();
    if (initialised != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return render_result::library_failed(std::string("the FLAC encoder failed: ") +
                                             FLAC__StreamEncoderInitStatusString[initialised]);
    if (keeping_header_) {
        // Its part is done: the metadata it wrote is filled in at the end.
        pieces_ = std::make_unique<flac_pieces>(out_, *pool_, static_cast<unsigned>(level_),
                                                FLAC__stream_encoder_get_blocksize(encoder_.get()),
                                                std::move(header_), blocks_[0]->data.seek_table);
        keeping_header_ = false;
        abandoned_ = true;
        encoder_.reset();
    }
    return {};
}

render_result flac_sink::encode(std::span<const std::int16_t> samples) {
    if (pieces_ != nullptr)
        return pieces_->write(samples);
    // libFLAC takes samples of 32 bits.
    samples_.assign(samples.begin(), samples.end());
    if (!FLAC__stream_encoder_process_interleaved(
            encoder_.get(), samples_.data(),
            static_cast<uint32_t>(samples_.size() / channel_count)))
        return failure();
    return {};
}

render_result flac_sink::end() {
    if (pieces_ != nullptr) {
        if (const render_result result = pieces_->end(); !result.ok())
            return result;
    } else if (!FLAC__stream_encoder_finish(encoder_.get())) {
        return failure();
    }
    return late_header_.end();
}

render_result flac_sink::fill_in(const track_metadata& measured) {
    FLAC__StreamMetadata* comments = blocks_[1];
    const auto length_of = [](const FLAC__StreamMetadata* block) { return block->length; };
    const unsigned widest = length_of(comments);
    for (std::size_t i = 0; i < gain_comments_; ++i)
        if (!FLAC__metadata_object_vorbiscomment_delete_comment(
                comments, comments->data.vorbis_comment.num_comments - 1))
            return {host::out_of_memory()};
    for (const auto& [name, value] : gain_comments(measured, gain_style::replaygain))
        if (const render_result added = add_comment(name.c_str(), value); !added.ok())
            return added;
    if (length_of(comments) > widest)
        return render_result::library_failed("the loudness comments outgrew their room");
    blocks_[block_count_ - 1]->length += widest - length_of(comments);

    const std::vector<std::byte> header =
        lay_out_flac_metadata(blocks_, block_count_, static_cast<unsigned>(level_));
    // The comments and what follows them; STREAMINFO and the seek table are
    // the encoder's, filled in already. "fLaC", then each block's 4-byte
    // header: STREAMINFO's 34 bytes, 18 a seek point.
    const std::size_t comments_at =
        4 + 4 + 34 + 4 + 18 * std::size_t{blocks_[0]->data.seek_table.num_points};
    if (header.empty())
        return {host::out_of_memory()};
    if (header.size() <= comments_at)
        return render_result::library_failed("the FLAC encoder wrote no comments");
    return {
        out_.patch(static_cast<std::int64_t>(comments_at), std::span(header).subspan(comments_at))};
}

host::error flac_sink::write_next(std::span<const std::byte> bytes) {
    if (!going_back_)
        return out_.append(bytes);
    const host::error reason = out_.patch(*going_back_, bytes);
    *going_back_ += static_cast<std::int64_t>(bytes.size());
    return reason;
}

} // namespace

std::unique_ptr<track_sink> make_flac_sink(const sink_context& context) {
    return std::make_unique<flac_sink>(context);
}

} // namespace bgm
