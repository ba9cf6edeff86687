#include "encode/opus_sink.hpp"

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
    ~opus_sink() override {
        if (encoder_ != nullptr)
            ope_encoder_destroy(encoder_);
        if (comments_ != nullptr)
            ope_comments_destroy(comments_);
    }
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
        return self.write_error_ != host::no_error ? 1 : 0;
    }
    static int on_close(void*) { return 0; }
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
    double kbps_;
    OggOpusComments* comments_ = nullptr;
    OggOpusEnc* encoder_ = nullptr;
    host::error write_error_ = host::no_error;
};

render_result opus_sink::begin(std::int32_t) {
    comments_ = ope_comments_create();
    if (comments_ == nullptr)
        return {ENOMEM};
    // Loop points in the frames of the decoded stream, which is 48 kHz.
    for (const auto& [name, value] : comments_for(metadata_, opus_rate))
        if (const int failed = ope_comments_add(comments_, name.c_str(), value.c_str()))
            return failure(failed);
    const OpusEncCallbacks callbacks{on_write, on_close};
    int error = OPE_OK;
    encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, sample_rate, channel_count,
                                            0, &error);
    if (encoder_ == nullptr)
        return failure(error);
    // The same stream number for the same track, so that a run writes the same
    // bytes every time.
    for (const int failed :
         {ope_encoder_ctl(encoder_, OPE_SET_SERIALNO(metadata_.track_number)),
          ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(static_cast<opus_int32>(kbps_) * 1000)),
          ope_encoder_ctl(encoder_, OPUS_SET_VBR(1)),
          ope_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(10))})
        if (failed != OPE_OK)
            return failure(failed);
    return {};
}

render_result opus_sink::encode(std::span<const std::int16_t> samples) {
    if (const int failed = ope_encoder_write(encoder_, samples.data(),
                                             static_cast<int>(samples.size() / channel_count)))
        return failure(failed);
    return {};
}

render_result opus_sink::end() {
    if (const int failed = ope_encoder_drain(encoder_))
        return failure(failed);
    return {};
}

} // namespace

std::unique_ptr<track_sink> make_opus_sink(const sink_context& context) {
    return std::make_unique<opus_sink>(context.out, context.metadata, context.level);
}

} // namespace bgm
