#include "encode/opus/opus_sink.hpp"

#include "bgm/byte_order.hpp"

#include "encode/late_header.hpp"
#include "encode/opus/opus_resampler.hpp"
#include "encode/owned.hpp"

#include "bgm/audio.hpp"

#include <ogg/ogg.h>
#include <opus/opusenc.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace bgm {

namespace {

// libopusenc's packets: 20 ms.
constexpr std::int64_t packet_frames = 960;

// Frames to lead the stream with, hidden by a pre-skip that much longer, so
// that the marked loop ends where a packet ends. An engine that reads a packet
// at a time (SDL_mixer) then reaches the loop's end exactly, and jumps back
// without cutting into a packet; none where no loop is marked.
std::int64_t leading_frames(const track_metadata& metadata, std::int64_t encoder_delay) {
    if (!metadata.loop_points)
        return 0;
    const std::int64_t end = loop_tags_at(metadata, opus_rate).end + encoder_delay;
    return (packet_frames - end % packet_frames) % packet_frames;
}

// The first page holds OpusHead alone. Its pre-skip, a 16-bit little-endian
// number 10 bytes into the packet, grows by `extra`; the input rate after it,
// 32 bits, says 44100 again, as libopusenc was handed audio already made
// 48 kHz and the track was not (decoders that go back to it, as opusdec does,
// go back to the track's own rate); and the page's checksum is made again.
bool rewrite_head(std::vector<unsigned char>& page, std::int64_t extra) {
    constexpr std::size_t fixed_header = 27;
    if (page.size() < fixed_header || std::memcmp(page.data(), "OggS", 4) != 0)
        return false;
    const std::size_t header_length = fixed_header + page[26];
    const std::size_t pre_skip_at = header_length + 10;
    const std::size_t rate_at = pre_skip_at + 2;
    if (page.size() < rate_at + 4 || std::memcmp(page.data() + header_length, "OpusHead", 8) != 0)
        return false;
    const auto pre_skip =
        static_cast<std::int64_t>(read_little_endian(page.data() + pre_skip_at, 2));
    const std::int64_t longer = pre_skip + extra;
    if (longer > 0xffff)
        return false;
    write_little_endian(page.data() + pre_skip_at, static_cast<std::uint64_t>(longer), 2);
    write_little_endian(page.data() + rate_at, sample_rate, 4);
    ogg_page view{page.data(), static_cast<long>(header_length), page.data() + header_length,
                  static_cast<long>(page.size() - header_length)};
    ogg_page_checksum_set(&view);
    return true;
}

class opus_sink final : public encoding_sink, late_header<>::writer {
  public:
    explicit opus_sink(const sink_context& context)
        : out_(context.out), metadata_(context.metadata), kbps_(context.level),
          late_header_(context, *this) {}
    opus_sink(const opus_sink&) = delete;
    opus_sink& operator=(const opus_sink&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result end() override;

  protected:
    render_result encode(std::span<const std::int16_t> samples) override;
    render_result around(std::span<const std::int16_t> before,
                         std::span<const std::int16_t> after) override;

  private:
    // The comments the encoder is made with: libopusenc writes its header as
    // it starts, so that the loudness is waited for.
    render_result write_header(const track_metadata& tags) override;
    static int on_write(void* sink, const unsigned char* bytes, opus_int32 n) {
        auto& self = *static_cast<opus_sink*>(sink);
        if (!self.header_written_) {
            std::vector<unsigned char> page(bytes, bytes + n);
            if (!rewrite_head(page, self.lead_)) {
                self.header_refused_ = true;
                return 1;
            }
            self.header_written_ = true;
            return self.put(page.data(), page.size());
        }
        return self.put(bytes, static_cast<std::size_t>(n));
    }
    int put(const unsigned char* bytes, std::size_t n) {
        write_error_ = out_.append({reinterpret_cast<const std::byte*>(bytes), n});
        return write_error_ ? 1 : 0;
    }
    render_result write_48k(std::span<const float> samples) {
        if (samples.empty())
            return {};
        if (const int failed = ope_encoder_write_float(
                encoder_.get(), samples.data(), static_cast<int>(samples.size() / channel_count)))
            return failure(failed);
        return {};
    }
    static int on_close(void*) { return 0; }
    render_result failure(int code) const {
        if (write_error_)
            return {write_error_};
        if (header_refused_)
            return render_result::library_failed(
                "the Opus encoder's header page is not the one expected");
        // As for any other program, so that the run can try it again alone.
        if (code == OPE_ALLOC_FAIL)
            return {host::out_of_memory()};
        return render_result::library_failed(std::string("the Opus encoder failed: ") +
                                             ope_strerror(code));
    }

    destination& out_;
    const track_metadata& metadata_;
    double kbps_;
    // The comments go last, as the encoder was made with them.
    owned<OggOpusComments, ope_comments_destroy> comments_;
    owned<OggOpusEnc, ope_encoder_destroy> encoder_;
    opus_resampler resampler_;
    std::int64_t lead_ = 0;
    bool header_written_ = false;
    bool header_refused_ = false;
    host::error write_error_;
    late_header<> late_header_;
};

render_result opus_sink::write_header(const track_metadata& tags) {
    // Loop points in the frames of the decoded stream, which is 48 kHz.
    for (const auto& [name, value] : comments_for(tags, opus_rate, gain_style::r128))
        if (const int failed = ope_comments_add(comments_.get(), name.c_str(), value.c_str()))
            return failure(failed);
    // libopusenc reads the picture's type and size itself.
    if (const cover_picture* picture = tags.picture)
        if (const int failed = ope_comments_add_picture_from_memory(
                comments_.get(), reinterpret_cast<const char*>(picture->bytes.data()),
                picture->bytes.size(), static_cast<int>(front_cover), nullptr))
            return failure(failed);
    return {};
}

render_result opus_sink::begin(std::int32_t data_length) {
    comments_.reset(ope_comments_create());
    if (comments_ == nullptr)
        return {host::out_of_memory()};
    if (const render_result written = late_header_.begin(); !written.ok())
        return written;
    const OpusEncCallbacks callbacks{on_write, on_close};
    int error = OPE_OK;
    encoder_.reset(ope_encoder_create_callbacks(&callbacks, this, comments_.get(),
                                                static_cast<opus_int32>(opus_rate), channel_count,
                                                0, &error));
    if (encoder_ == nullptr)
        return failure(error);
    // The same stream number for the same track, so that a run writes the same
    // bytes every time.
    for (const int failed :
         {ope_encoder_ctl(encoder_.get(), OPE_SET_SERIALNO(metadata_.track_number)),
          ope_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(static_cast<opus_int32>(kbps_) * 1000)),
          ope_encoder_ctl(encoder_.get(), OPUS_SET_VBR(1)),
          ope_encoder_ctl(encoder_.get(), OPUS_SET_COMPLEXITY(10))})
        if (failed != OPE_OK)
            return failure(failed);
    opus_int32 encoder_delay = 0;
    if (const int failed = ope_encoder_ctl(encoder_.get(), OPUS_GET_LOOKAHEAD(&encoder_delay)))
        return failure(failed);
    const std::int64_t frames = data_length / bytes_per_frame;
    if (!resampler_.start(frames, stream_frames(metadata_, opus_rate, frames),
                          metadata_.part == track_part::whole))
        return {host::out_of_memory()};
    lead_ = leading_frames(metadata_, encoder_delay);
    return write_48k(std::vector<float>(static_cast<std::size_t>(channel_count * lead_), 0.0F));
}

render_result opus_sink::around(std::span<const std::int16_t> before,
                                std::span<const std::int16_t> after) {
    resampler_.surround(before, after);
    return {};
}

render_result opus_sink::encode(std::span<const std::int16_t> samples) {
    // A few packets at a time, so that the resampled floats of a whole chunk
    // are never held at once.
    constexpr std::size_t slice = 4096 * channel_count;
    for (std::size_t at = 0; at < samples.size(); at += slice)
        if (const render_result written = write_48k(
                resampler_.convert(samples.subspan(at, std::min(slice, samples.size() - at))));
            !written.ok())
            return written;
    return {};
}

render_result opus_sink::end() {
    if (const render_result written = write_48k(resampler_.finish()); !written.ok())
        return written;
    if (const int failed = ope_encoder_drain(encoder_.get()))
        return failure(failed);
    return late_header_.end();
}

} // namespace

std::unique_ptr<track_sink> make_opus_sink(const sink_context& context) {
    return std::make_unique<opus_sink>(context);
}

} // namespace bgm
