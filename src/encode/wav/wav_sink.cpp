/*
 * Writes a WAV file as a prelude built in begin(), then the PCM bytes unchanged, appended from
 * memory or copied from the data file. The sizes in the prelude come from the length given to
 * begin(), so end() has nothing to patch.
 */
#include "encode/wav/wav_sink.hpp"

#include "encode/wav/wav_header.hpp"

namespace bgm {

namespace {

class wav_sink final : public track_sink {
  public:
    wav_sink(destination& out, const track_metadata& metadata) : out_(out), metadata_(metadata) {}

    render_result begin(std::int32_t data_length) override {
        const std::vector<std::byte> prelude = wav_prelude(data_length, metadata_);
        return {out_.append(prelude)};
    }
    render_result copy(const host::data_file& data, std::int32_t offset,
                       std::span<std::byte> buffer) override {
        return out_.copy(data, offset, buffer);
    }
    render_result write(std::span<const std::byte> audio) override { return {out_.append(audio)}; }
    render_result end() override { return {}; }

  private:
    // Both are references and must outlive the sink.
    destination& out_;
    const track_metadata& metadata_;
};

} // namespace

std::unique_ptr<track_sink> make_wav_sink(const sink_context& context) {
    return std::make_unique<wav_sink>(context.out, context.metadata);
}

} // namespace bgm
