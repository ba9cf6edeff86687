// How loud a file's audio is, as EBU R128 measures it (libebur128): the
// integrated loudness over gated blocks, and the largest sample.
#pragma once

#include "render/track_sink.hpp"

#include <memory>
#include <optional>
#include <span>

namespace bgm {

class loudness_meter final : public encoding_sink {
  public:
    loudness_meter();
    ~loudness_meter() override;
    loudness_meter(const loudness_meter&) = delete;
    loudness_meter& operator=(const loudness_meter&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result end() override { return {}; }

    // Once the audio has ended: none for silence, which has no loudness.
    std::optional<double> lufs() const;
    // 1.0 for a sample at full scale.
    double peak() const;

  protected:
    render_result encode(std::span<const std::int16_t> samples) override;

  private:
    friend std::optional<double> album_lufs(std::span<const loudness_meter* const> meters);
    struct state;
    std::unique_ptr<state> state_;
};

// The loudness of the files together, over the blocks of them all, as an
// album's is measured; none where they are all silent.
std::optional<double> album_lufs(std::span<const loudness_meter* const> meters);

} // namespace bgm
