// One chunk, one second of audio: scaled by each fade curve, beside a plain copy.
#include "bgm/audio.hpp"
#include "render/fade.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t frames_per_chunk = bgm::bytes_per_second / bgm::bytes_per_frame;

// Samples of every size, as music has; scaled again and again they would fade
// to silence, so each pass scales a fresh copy (the copy_one_chunk's cost).
std::vector<std::byte> music_like() {
    std::vector<std::byte> bytes(bgm::bytes_per_second);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>(i * 2654435761u >> 24);
    return bytes;
}

void scale_one_chunk(benchmark::State& state) {
    const auto pattern = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::byte> source = music_like();
    std::vector<std::byte> chunk(source.size());
    std::int32_t second = 0;
    for (auto _ : state) {
        std::memcpy(chunk.data(), source.data(), chunk.size());
        bgm::scale_chunk(chunk, pattern, second * bgm::sample_rate, 30 * bgm::sample_rate);
        benchmark::DoNotOptimize(chunk.data());
        second = (second + 1) % 30;
    }
    state.SetItemsProcessed(state.iterations() * frames_per_chunk);
    state.SetLabel(pattern == 0   ? "exponential"
                   : pattern == 1 ? "linear"
                   : pattern == 2 ? "blend"
                                  : "cosine");
}
BENCHMARK(scale_one_chunk)->DenseRange(0, 3);

void copy_one_chunk(benchmark::State& state) {
    std::vector<std::byte> from(bgm::bytes_per_second, std::byte{0x5a});
    std::vector<std::byte> to(bgm::bytes_per_second);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(state.iterations() * frames_per_chunk);
}
BENCHMARK(copy_one_chunk);

} // namespace
