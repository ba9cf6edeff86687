#pragma once

#include "render/track_metadata.hpp"
#include "render/track_sink.hpp"

namespace bgm {

// A WAV file: the header and any metadata chunks, then the samples as they are.
class wav_sink final : public track_sink {
  public:
    wav_sink(host::output_file& out, const track_metadata& metadata)
        : out_(out), metadata_(metadata) {}

    render_result begin(std::int32_t data_length) override;
    render_result copy(const host::data_file& data, std::int32_t offset,
                       std::span<std::byte> buffer) override;
    render_result write(std::span<const std::byte> audio) override;
    render_result end() override { return {}; }

  private:
    host::output_file& out_;
    const track_metadata& metadata_;
};

} // namespace bgm
