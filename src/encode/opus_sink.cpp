/*
 * Encodes 16-bit audio as Ogg Opus with libopusenc, appending the finished pages to a destination.
 * begin() fills the comments, creates the encoder with them and sets its options; encode() feeds
 * it frames, and end() drains it. The bytes come back through on_write(), which leaves any error
 * of the destination in write_error_, where failure() finds it.
 */
#include "encode/opus_sink.hpp"

#include "encode/owned.hpp"

#include "bgm/audio.hpp"

#include <opus/opusenc.h>

#include <cerrno>
#include <string>
#include <vector>

namespace bgm {

namespace {

constexpr std::int64_t opus_rate = 48000;

class opus_sink final : public encoding_sink {
  public:
    opus_sink(destination& out, const track_metadata& metadata, double kbps)
        : out_(out), metadata_(metadata), kbps_(kbps) {}
    // libopusenc holds a pointer to this object for its callbacks, so a copy's encoder would still
    // write through the first one.
    opus_sink(const opus_sink&) = delete;
    opus_sink& operator=(const opus_sink&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result end() override;

  protected:
    render_result encode(std::span<const std::int16_t> samples) override;

  private:
    static int on_write(void* sink, const unsigned char* bytes, opus_int32 n) {
        auto& self = *static_cast<opus_sink*>(sink);
        self.write_error_ = self.out_.append(
            {reinterpret_cast<const std::byte*>(bytes), static_cast<std::size_t>(n)});
        // Anything but zero makes libopusenc give up with an error code of its own, which the
        // calling method passes to failure().
        return self.write_error_ != host::no_error ? 1 : 0;
    }
    // Nothing to close: out_ is only referred to here and outlives the encoder.
    static int on_close(void*) { return 0; }
    // The destination's error goes first, as the library's code would say only that a write
    // failed, not why.
    render_result failure(int code) const {
        if (write_error_ != host::no_error)
            return {write_error_};
        // As for any other program, so that the run can try it again alone.
        if (code == OPE_ALLOC_FAIL)
            return {ENOMEM};
        return render_result::library_failed(std::string("the Opus encoder failed: ") +
                                             ope_strerror(code));
    }

    destination& out_;
    const track_metadata& metadata_;
    // In kbit/s; begin() drops a fraction before scaling to bit/s, so 96.5 is set as 96000.
    double kbps_;
    // The comments go last, as the encoder was made with them.
    owned<OggOpusComments, ope_comments_destroy> comments_;
    owned<OggOpusEnc, ope_encoder_destroy> encoder_;
    host::error write_error_ = host::no_error;
};

// The length is not needed, as the stream is ended by draining and not by a count. The comments
// must be complete before the encoder is created from them.
render_result opus_sink::begin(std::int32_t) {
    comments_.reset(ope_comments_create());
    if (comments_ == nullptr)
        return {ENOMEM};
    // Loop points in the frames of the decoded stream, which is 48 kHz.
    for (const auto& [name, value] : comments_for(metadata_, opus_rate))
        if (const int failed = ope_comments_add(comments_.get(), name.c_str(), value.c_str()))
            return failure(failed);
    const OpusEncCallbacks callbacks{on_write, on_close};
    int error = OPE_OK;
    // The encoder is told the input's own rate, so libopusenc does the resampling to 48 kHz.
    encoder_.reset(ope_encoder_create_callbacks(&callbacks, this, comments_.get(), sample_rate,
                                                channel_count, 0, &error));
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
    return {};
}

render_result opus_sink::encode(std::span<const std::int16_t> samples) {
    // libopusenc counts frames per channel, so 8192 interleaved stereo samples are passed as 4096.
    if (const int failed = ope_encoder_write(encoder_.get(), samples.data(),
                                             static_cast<int>(samples.size() / channel_count)))
        return failure(failed);
    return {};
}

render_result opus_sink::end() {
    // Draining encodes what is still buffered and writes the last pages, so a write can still fail
    // here.
    if (const int failed = ope_encoder_drain(encoder_.get()))
        return failure(failed);
    return {};
}

} // namespace

std::unique_ptr<track_sink> make_opus_sink(const sink_context& context) {
    return std::make_unique<opus_sink>(context.out, context.metadata, context.level);
}

} // namespace bgm
