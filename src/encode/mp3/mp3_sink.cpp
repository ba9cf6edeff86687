#include "encode/mp3/mp3_sink.hpp"

#include "encode/decoding_beside.hpp"
#include "encode/late_header.hpp"
#include "encode/mp3/id3_frames.hpp"
#include "encode/mp3/mp3_peak.hpp"
#include "encode/mp3/mp3_settings.hpp"
#include "encode/owned.hpp"

#include "bgm/audio.hpp"
#include "bgm/byte_order.hpp"

#include <lame/lame.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bgm {

namespace {

// LAME marks its APIC frame's picture as "other": it is the front cover. An
// ID3v2.3 tag is a 10-byte header, then frames of a 4-byte ID, a 4-byte size
// and 2 bytes of flags; APIC's data is an encoding byte, the MIME type ending
// in 0, then the picture type.
void mark_front_cover(std::span<unsigned char> tag) {
    const auto number = [&](std::size_t at) {
        return static_cast<std::size_t>(read_big_endian(tag.data() + at, 4));
    };
    for (std::size_t at = 10; at + 10 <= tag.size() && tag[at] != 0;) {
        const std::size_t size = number(at + 4);
        if (size > tag.size() - at - 10)
            return;
        const std::span frame = tag.subspan(at + 10, size);
        if (number(at) == 0x41504943 /* APIC */) {
            const auto end_of_type = std::find(frame.begin() + 1, frame.end(), 0);
            if (end_of_type + 1 < frame.end())
                *(end_of_type + 1) = front_cover;
            return;
        }
        at += 10 + size;
    }
}

using encoded_bytes = std::vector<unsigned char>;

class mp3_sink final : public encoding_sink, late_header<encoded_bytes>::writer {
  public:
    explicit mp3_sink(const sink_context& context)
        : out_(context.out), quality_(context.level),
          // A unit is what a second of the track encodes to.
          decoding_(context, 4, [this](encoded_bytes& frames) { return peak_.take(frames); }),
          late_header_(context, *this) {}
    mp3_sink(const mp3_sink&) = delete;
    mp3_sink& operator=(const mp3_sink&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result end() override;
    bool held() const override { return late_header_.held(); }
    render_result complete() override {
        if (const render_result result = late_header_.complete(); !result.ok())
            return result;
        return write_info_frame();
    }

  protected:
    render_result encode(std::span<const std::int16_t> samples) override;

  private:
    render_result put(int bytes) {
        if (const render_result result = encoded_result(bytes); !result.ok())
            return result;
        const std::span frames(encoded_.data(), static_cast<std::size_t>(bytes));
        if (decoding_.wanted() && bytes > 0)
            if (const render_result result = decoding_.put({frames.begin(), frames.end()});
                !result.ok())
                return result;
        return late_header_.put({frames.begin(), frames.end()});
    }
    render_result write_info_frame();
    // The ID3v2 tag. The frames do not depend on it: where the loudness is
    // still being measured, the encoding goes on and its bytes wait.
    render_result write_header(const track_metadata& tags) override;
    render_result hand_on(encoded_bytes& bytes) override {
        return {out_.append({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()})};
    }

    destination& out_;
    double quality_;
    mp3_peak peak_;
    decoding_beside<encoded_bytes> decoding_;
    owned<lame_global_flags, lame_close> lame_;
    std::vector<short> samples_;
    std::vector<unsigned char> encoded_;
    // Where the Info frame begins: just after the ID3v2 tag.
    std::int64_t info_frame_at_ = 0;
    late_header<encoded_bytes> late_header_;
};

render_result mp3_sink::begin(std::int32_t) {
    lame_.reset(lame_init());
    if (lame_ == nullptr)
        return {host::out_of_memory()};
    if (const render_result result = set_up_lame(lame_.get(), quality_); !result.ok())
        return result;
    if (decoding_.wanted())
        if (const render_result result = peak_.begin(); !result.ok())
            return result;
    return late_header_.begin();
}

render_result mp3_sink::write_header(const track_metadata& tags) {
    if (const std::string refused = set_id3_frames(lame_.get(), tags); !refused.empty())
        return render_result::library_failed(refused);
    if (const cover_picture* picture = tags.picture;
        picture != nullptr &&
        id3tag_set_albumart(lame_.get(), reinterpret_cast<const char*>(picture->bytes.data()),
                            picture->bytes.size()) != 0)
        return render_result::library_failed("the MP3 encoder refused the cover");
    // A buffer of its own: the encoder's may hold frames on their way.
    std::vector<unsigned char> tag(lame_get_id3v2_tag(lame_.get(), nullptr, 0));
    const std::size_t written = lame_get_id3v2_tag(lame_.get(), tag.data(), tag.size());
    if (tags.picture != nullptr)
        mark_front_cover(std::span(tag).first(written));
    info_frame_at_ = static_cast<std::int64_t>(written);
    return {out_.append({reinterpret_cast<const std::byte*>(tag.data()), written})};
}

render_result mp3_sink::encode(std::span<const std::int16_t> samples) {
    samples_.assign(samples.begin(), samples.end());
    const int frames = static_cast<int>(samples_.size() / channel_count);
    encoded_.resize(encoded_bound(static_cast<std::size_t>(frames)));
    return put(lame_encode_buffer_interleaved(lame_.get(), samples_.data(), frames, encoded_.data(),
                                              static_cast<int>(encoded_.size())));
}

render_result mp3_sink::end() {
    encoded_.resize(encoded_bound(0));
    if (const render_result result =
            put(lame_encode_flush(lame_.get(), encoded_.data(), static_cast<int>(encoded_.size())));
        !result.ok())
        return result;
    if (const render_result result = decoding_.finish(peak_); !result.ok())
        return result;
    if (const render_result result = late_header_.end(); !result.ok())
        return result;
    return late_header_.held() ? render_result{} : write_info_frame();
}

render_result mp3_sink::write_info_frame() {
    // Standard output cannot go back: its Info frame stays as first written.
    if (!out_.can_patch())
        return {};
    encoded_.resize(lame_get_lametag_frame(lame_.get(), nullptr, 0));
    const std::size_t size = lame_get_lametag_frame(lame_.get(), encoded_.data(), encoded_.size());
    return {
        out_.patch(info_frame_at_, {reinterpret_cast<const std::byte*>(encoded_.data()), size})};
}

} // namespace

std::unique_ptr<track_sink> make_mp3_sink(const sink_context& context) {
    return std::make_unique<mp3_sink>(context);
}

} // namespace bgm
