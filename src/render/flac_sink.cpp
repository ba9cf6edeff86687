/*
 * Encodes one track to FLAC through libFLAC's stream encoder, which hands its bytes back through
 * static callbacks that write them to the destination. begin builds the metadata blocks and opens
 * the stream, write feeds it samples, and end flushes what the encoder still holds. The callbacks
 * reach the sink through the pointer given when the stream is opened, and they share its position
 * and its last write error. Calls must come in the order begin, write, end, as the encoder exists
 * only from begin on.
 */
#include "render/flac_sink.hpp"

#include "bgm/audio.hpp"
#include "bgm/track_entry.hpp"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cerrno>
#include <string>
#include <vector>

namespace bgm {

namespace {

constexpr unsigned seek_point_seconds = 10; // as the reference encoder spaces them
constexpr unsigned padding_bytes = 8192;    // room for taggers, as the reference encoder leaves

// Owns the encoder and the three metadata blocks as raw pointers, which is why it cannot be
// copied: a second object would delete them again. The encoder also holds this object's address,
// so the sink must stay where it is once begin has run.
class flac_sink final : public encoding_sink {
  public:
    flac_sink(destination& out, const track_metadata& metadata, int level)
        : out_(out), metadata_(metadata), level_(level) {}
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
        // A failed write also makes the encoder report an error, but only in general terms, so the
        // host's reason is looked at first.
        if (write_error_ != host::no_error)
            return {write_error_};
        // Memory is the one reason of the encoder's that the user can act on
        // as on any other program's.
        if (encoder_ != nullptr && FLAC__stream_encoder_get_state(encoder_) ==
                                       FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR)
            return {ENOMEM};
        return render_result::library_failed(
            std::string("the FLAC encoder failed: ") +
            (encoder_ != nullptr ? FLAC__stream_encoder_get_resolved_state_string(encoder_)
                                 : "no encoder"));
    }

    // Both references are kept, not copied: the destination must outlive the last write, and the
    // metadata must last until begin has returned.
    destination& out_;
    const track_metadata& metadata_;
    int level_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    // In order: seek table, comments, padding. add_comment relies on the comments being at index
    // 1.
    FLAC__StreamMetadata* blocks_[3] = {};
    std::vector<FLAC__int32> samples_;
    // The byte offset where the next write goes. on_write moves it forward by what was written,
    // and on_seek sets it outright.
    std::int64_t position_ = 0;
    host::error write_error_ = host::no_error;
    bool abandoned_ = false;
};

flac_sink::~flac_sink() {
    // Deleting an unfinished encoder finishes it; a track that failed writes
    // nothing more.
    abandoned_ = true;
    // Null if begin never ran or could not make the encoder. The encoder goes before the blocks
    // because it keeps pointers to them.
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
    // A stream that cannot go back is written in order, and libFLAC is told
    // so: it leaves STREAMINFO's MD5 and frame sizes as first written.
    self.write_error_ =
        self.out_.seekable() ? self.out_.write_at(self.position_, chunk) : self.out_.write(chunk);
    // The reason stays in write_error_ for failure() to return, since the status given to libFLAC
    // cannot carry it.
    if (self.write_error_ != host::no_error)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    self.position_ += static_cast<std::int64_t>(n);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The encoder goes back to fill in STREAMINFO's MD5 and the seek table at the end.
FLAC__StreamEncoderSeekStatus flac_sink::on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                 void* sink) {
    // Nothing is moved in the destination itself: the next on_write passes this offset to
    // write_at.
    static_cast<flac_sink*>(sink)->position_ = static_cast<std::int64_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus flac_sink::on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                 void* sink) {
    *offset = static_cast<FLAC__uint64>(static_cast<flac_sink*>(sink)->position_);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// False when libFLAC refuses the name or value or runs out of memory. The entry is allocated by
// the first call, and the final false tells the second not to copy it, so the block takes over its
// memory and it must not be freed here.
bool flac_sink::add_comment(const char* name, const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                          value.c_str()) &&
           FLAC__metadata_object_vorbiscomment_append_comment(blocks_[1], entry, false);
}

render_result flac_sink::begin(std::int32_t data_length) {
    // The length comes in bytes, while libFLAC counts a sample once for all channels, which is a
    // frame here. The seek table and the total both need that count.
    const auto frames = static_cast<FLAC__uint64>(data_length / bytes_per_frame);
    encoder_ = FLAC__stream_encoder_new();
    blocks_[0] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    blocks_[1] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    blocks_[2] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    // Whatever was made before a failure is left in the members for the destructor to delete.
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
    // The encoder accepts settings only before the stream is opened, so all of these come before
    // init_stream. It keeps pointers to the blocks, which therefore have to live until it has
    // finished.
    made = made && FLAC__stream_encoder_set_channels(encoder_, channel_count) &&
           FLAC__stream_encoder_set_bits_per_sample(encoder_, bits_per_sample) &&
           FLAC__stream_encoder_set_sample_rate(encoder_, sample_rate) &&
           FLAC__stream_encoder_set_compression_level(encoder_, static_cast<unsigned>(level_)) &&
           FLAC__stream_encoder_set_total_samples_estimate(encoder_, frames) &&
           FLAC__stream_encoder_set_metadata(encoder_, blocks_, 3);
    if (!made)
        return failure();
    // The two callbacks go together, as libFLAC refuses a seek callback without a tell callback.
    // With neither, it does not try to go back.
    const bool seekable = out_.seekable();
    if (FLAC__stream_encoder_init_stream(encoder_, on_write, seekable ? on_seek : nullptr,
                                         seekable ? on_tell : nullptr, nullptr,
                                         this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return failure();
    return {};
}

render_result flac_sink::write(std::span<const std::byte> audio) {
    samples_.resize(audio.size() / 2);
    // Each sample is two bytes, low byte first. The cast to 16 bits restores the sign before
    // widening: FF FF is 65535 as unsigned and becomes -1, where without the cast it would stay
    // 65535.
    for (std::size_t i = 0; i < samples_.size(); ++i)
        samples_[i] = static_cast<std::int16_t>(std::to_integer<unsigned>(audio[2 * i]) |
                                                std::to_integer<unsigned>(audio[2 * i + 1]) << 8);
    // The count is of frames, not single samples: with two channels, 4096 bytes are 2048 samples
    // and 1024 frames.
    if (!FLAC__stream_encoder_process_interleaved(
            encoder_, samples_.data(), static_cast<uint32_t>(samples_.size() / channel_count)))
        return failure();
    return {};
}

render_result flac_sink::end() {
    // The last, partly filled block is encoded here, and on a seekable destination the header is
    // rewritten, so a write can still fail at this point.
    if (!FLAC__stream_encoder_finish(encoder_))
        return failure();
    return {};
}

} // namespace

std::unique_ptr<track_sink> make_flac_sink(destination& out, const track_metadata& metadata,
                                           double level) {
    return std::make_unique<flac_sink>(out, metadata, static_cast<int>(level));
}

} // namespace bgm
