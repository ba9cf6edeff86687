// Whole-run benchmark: times bgm_extract's default job and a long fade job
// against the kernel copying the same bytes (copy_file_range), and checks that
// peak memory does not grow with the settings. Runs in a folder on tmpfs where
// there is one, so the disk does not hide what the program itself costs.
#include "measuring.hpp"

#include "bgm/audio.hpp"
#include "catalogue/catalogue.hpp"
#include "cli/run_settings.hpp"
#include "render/fade.hpp"
#include "render/track_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

// The spans a job copies: the intro once, then the loop section repeat_count
// times; the fade's extra seconds are copied from the loop's start.
std::vector<std::pair<std::int32_t, std::int32_t>> spans_of(const bgm::track_entry& entry,
                                                            int repeat, int extra_seconds) {
    // The first span runs through the intro and straight on through the first pass of the loop
    // section, which is why the loop below counts from 1: a repeat of 2 adds one more span.
    std::vector<std::pair<std::int32_t, std::int32_t>> spans = {
        {entry.start_offset, entry.end_offset}};
    for (int pass = 1; pass < repeat; ++pass)
        spans.emplace_back(entry.loop_offset, entry.end_offset);
    // Track 1's loop section is shorter than 30 seconds: the extra goes round again.
    for (std::int32_t extra = extra_seconds * bgm::bytes_per_second; extra > 0;) {
        // Takes at most one loop section a round: for a section of 20 seconds, 30 extra seconds
        // become spans of 20 and 10. It ends only if end_offset lies beyond loop_offset.
        const std::int32_t length = std::min(extra, entry.end_offset - entry.loop_offset);
        spans.emplace_back(entry.loop_offset, entry.loop_offset + length);
        extra -= length;
    }
    return spans;
}

// The ceiling: the kernel copies the same bytes into seven files.
std::function<void()> kernel_copy(int repeat, int extra_seconds) {
    return [repeat, extra_seconds] {
        const int in = open(bgm::data_file_name, O_RDONLY);
        for (const auto& entry : bgm::track_catalogue) {
            // The .wav ending matters: remove_outputs clears these files by it before the next
            // run.
            const std::string name = "ceiling " + std::string(bgm::stored_name(entry)) + ".wav";
            const int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Zeros of a header's size, so that each file is as long as a real one; nothing here
            // reads them.
            char header[bgm::wav_header_bytes] = {};
            if (in < 0 || out < 0 || write(out, header, sizeof header) != sizeof header)
                _exit(1);
            for (const auto& [from, to] : spans_of(entry, repeat, extra_seconds)) {
                // copy_file_range moves `at` on by what it copied, which may be less than was
                // asked, hence the loop. The output's null offset means its own file position, so
                // spans land one after another behind the header.
                loff_t at = from;
                while (at < to) {
                    const ssize_t copied = copy_file_range(in, &at, out, nullptr,
                                                           static_cast<std::size_t>(to - at), 0);
                    // 0 means the input ended before the span did; without this exit the loop
                    // would never finish.
                    if (copied <= 0)
                        _exit(1);
                }
            }
            if (close(out) != 0)
                _exit(1);
        }
        _exit(0);
    };
}

// The job's output size in units of 10^6 bytes, headers included. fade_seconds keeps the sign of
// run_settings: -30 is a fade after the last repetition and adds 30 seconds a track, whereas
// kernel_copy takes those same seconds as plain 30.
double job_megabytes(int repeat, int fade_seconds) {
    double bytes = 0;
    bgm::run_settings settings;
    settings.repeat_count = repeat;
    settings.fade_seconds = fade_seconds;
    for (const auto& entry : bgm::track_catalogue)
        bytes += bgm::track_data_length(entry, bgm::plan_of(settings)) + 44.0;
    return bytes / 1e6;
}

// The arithmetic a fade adds: one gain per frame, two products per frame.
double gain_arithmetic_ms(std::int32_t pattern, std::int32_t seconds) {
    std::vector<std::byte> chunk(bgm::bytes_per_second);
    // The length of the whole fade, 30 * 44100 = 1323000 frames for 30 seconds. Each call below
    // scales one second of it, from frame s * 44100 on, so a run makes 7 * 30 = 210 calls.
    const std::int32_t frames = seconds * bgm::sample_rate;
    std::vector<double> runs;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (int track = 0; track < bgm::track_count; ++track)
            for (std::int32_t s = 0; s < seconds; ++s)
                bgm::scale_chunk(chunk, pattern, s * bgm::sample_rate, frames);
        runs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::nth_element(runs.begin(), runs.begin() + repetitions / 2, runs.end());
    return runs[repetitions / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: whole_run path/to/bgm_extract [folder]\n");
        return 2;
    }
    const std::string tool = fs::absolute(argv[1]).string();
    const fs::path base = argc > 2                       ? fs::path(argv[2])
                          : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                         : fs::temp_directory_path();
    const fs::path folder = base / ("bgm_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);

    // Any bytes will do: the tool never looks at them.
    {
        std::vector<char> data(92476188);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 2654435761u >> 24);
        std::FILE* out = std::fopen((folder / bgm::data_file_name).c_str(), "wb");
        if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size() ||
            std::fclose(out) != 0) {
            std::printf("cannot write the data file in %s\n", folder.c_str());
            return 1;
        }
    }

    std::printf("in %s, median of %d runs each\n\n", folder.c_str(), repetitions);
    std::printf("%-34s %9s %9s %9s %12s %9s\n", "job", "wall ms", "CPU ms", "MB/s", "peak KiB",
                "CPU/ceil");

    const double default_mb = job_megabytes(2, 0);
    const double fade_mb = job_megabytes(10, -30);
    const double gains = gain_arithmetic_ms(bgm::exponential, 30);
    const auto m =
        medians_of(folder, {kernel_copy(2, 0), run_tool(tool, {}), kernel_copy(10, 30),
                            run_tool(tool, {"10", "F30", "p0"}), run_tool(tool, {"--help"}),
                            run_tool(tool, {"t6", "1"}), run_tool(tool, {"t6", "1", "f1"}),
                            run_tool(tool, {"t6", "10", "F30"})});
    const measurement &ceiling = m[0], &default_job = m[1], &fade_ceiling = m[2], &fade_job = m[3],
                      &start = m[4], &short_track = m[5], &short_fade = m[6], &long_track = m[7];
    report("ceiling: copy_file_range, default", ceiling, default_mb, ceiling.cpu_ms);
    report("default job", default_job, default_mb, ceiling.cpu_ms);
    report("ceiling: copy_file_range, 10 F30", fade_ceiling, fade_mb, fade_ceiling.cpu_ms);
    report("10 passes, F30 exponential", fade_job, fade_mb, fade_ceiling.cpu_ms);
    report("start only (--help)", start, 0, ceiling.cpu_ms);
    report("track 6, 1 pass", short_track, 0, ceiling.cpu_ms);
    report("track 6, 1 pass, f1", short_fade, 0, ceiling.cpu_ms);
    report("track 6, 10 passes, F30", long_track, 0, ceiling.cpu_ms);

    const double default_ratio = default_job.cpu_ms / ceiling.cpu_ms;
    const double fade_ratio = fade_job.cpu_ms / fade_ceiling.cpu_ms;
    const long growth = long_track.peak_kib - short_track.peak_kib;
    std::printf("\ntargets\n");
    std::printf("  default job CPU / ceiling          %5.2f  (at most 1.30)  %s\n", default_ratio,
                default_ratio <= 1.3 ? "met" : "MISSED");
    std::printf("  fade job CPU / its ceiling         %5.2f  (at most 1.10)  %s\n", fade_ratio,
                fade_ratio <= 1.1 ? "met" : "MISSED");
    std::printf("    of which the gains, scaled alone  %5.1f ms\n", gains);
    std::printf("  peak memory growth, track 6         %5ld KiB (at most 256)  %s\n", growth,
                growth <= 256 ? "met" : "MISSED");
    // A plain copy never touches the chunk buffer or the maths library; the first
    // faded chunk does, once. What the fade's length and the passes add is this:
    const long fade_growth = long_track.peak_kib - short_fade.peak_kib;
    std::printf("    of which f1 -> 10 passes, F30     %5ld KiB (at most 256)  %s\n", fade_growth,
                fade_growth <= 256 ? "met" : "MISSED");
    std::printf("  peak memory                         %5ld KiB (under 8192)  %s\n",
                std::max(long_track.peak_kib, default_job.peak_kib),
                std::max(long_track.peak_kib, default_job.peak_kib) < 8192 ? "met" : "MISSED");

    // Only where this build writes FLAC.
    if (std::system((tool + " --flac --list >/dev/null 2>&1").c_str()) == 0)
        flac_jobs(tool, folder, default_mb);

    fs::remove_all(folder);
    return 0;
}
