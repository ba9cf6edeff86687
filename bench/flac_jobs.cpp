// The FLAC jobs of the whole-run benchmark: each level, one job and a core
// each, against the reference encoder on the same job's WAV files.
#include "measuring.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

// The reference encoder on the seven WAV files in `wavs`, one after another.
std::function<void()> reference_flac(const fs::path& wavs) {
    return [wavs] {
        std::vector<std::string> words = {"flac", "-5", "-s", "-f"};
        for (const auto& item : fs::directory_iterator(wavs))
            if (item.path().extension() == ".wav")
                words.push_back(item.path().string());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(125);
        execvp("flac", argv.data());
        _exit(127);
    };
}

// Seven reference encoders side by side, one on each WAV file: the best a
// one-threaded encoder gets out of the cores.
std::function<void()> reference_flac_side_by_side(const fs::path& wavs) {
    return [wavs] {
        std::vector<pid_t> children;
        for (const auto& item : fs::directory_iterator(wavs)) {
            if (item.path().extension() != ".wav")
                continue;
            const pid_t child = fork();
            if (child == 0) {
                std::string file = item.path().string();
                char flac[] = "flac", level[] = "-5", quiet[] = "-s", force[] = "-f";
                char* argv[] = {flac, level, quiet, force, file.data(), nullptr};
                execvp("flac", argv);
                _exit(127);
            }
            children.push_back(child);
        }
        int failed = 0;
        for (const pid_t child : children) {
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
                failed = 1;
        }
        _exit(failed);
    };
}

double total_bytes(const fs::path& folder, const char* extension) {
    double bytes = 0;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == extension)
            bytes += static_cast<double>(fs::file_size(item.path()));
    return bytes;
}

} // namespace

// The FLAC default job against the reference encoder, flac -5, encoding the
// same job's seven WAV files one after another.
void flac_jobs(const std::string& tool, const fs::path& folder, double megabytes) {
    const fs::path wavs = folder / "wav";
    fs::create_directories(wavs);
    measure_once(folder, run_tool(tool, {"--output-dir=wav"}));
    const bool have_reference = std::system("flac --version >/dev/null 2>&1") == 0;

    std::printf("\n%-34s %9s %9s %9s %12s %9s\n", "FLAC job", "wall ms", "CPU ms", "MB/s",
                "peak KiB", "wall/ref");
    std::vector<std::function<void()>> jobs = {
        run_tool(tool, {"--flac"}), run_tool(tool, {"--flac", "--jobs=1"}),
        pinned(2, run_tool(tool, {"--flac"})), run_tool(tool, {"--flac=0"}),
        run_tool(tool, {"--flac=8"})};
    if (have_reference) {
        jobs.push_back(reference_flac(wavs));
        jobs.push_back(reference_flac_side_by_side(wavs));
        jobs.push_back(pinned(2, reference_flac_side_by_side(wavs)));
    }
    const auto m = medians_of(folder, jobs);
    const double reference = have_reference ? m[6].wall_ms : 0;
    const double reference_2 = have_reference ? m[7].wall_ms : 0;
    const auto line = [&](const char* job, const measurement& run, double against) {
        std::printf("%-34s %9.1f %9.1f %9.0f %12ld %9.2f\n", job, run.wall_ms, run.cpu_ms,
                    megabytes / (run.wall_ms / 1e3), run.peak_kib,
                    against > 0 ? run.wall_ms / against : 0);
    };
    line("--flac (level 5, one job a core)", m[0], reference);
    line("--flac --jobs=1", m[1], reference);
    line("--flac on 2 cores", m[2], reference_2);
    line("--flac=0", m[3], reference);
    line("--flac=8", m[4], reference);
    if (have_reference) {
        line("flac -5, one file after another", m[5], reference);
        line("flac -5, seven side by side", m[6], reference);
        line("flac -5, seven side by side, 2 cores", m[7], reference_2);
    }

    // The sizes of each level's files, against the reference's.
    std::printf("\n%-34s %12s %9s\n", "FLAC size", "bytes", "/ref");
    const double reference_size = have_reference ? total_bytes(wavs, ".flac") : 0;
    for (const char* level : {"--flac=0", "--flac", "--flac=8"}) {
        measure_once(folder, run_tool(tool, {level}));
        const double size = total_bytes(folder, ".flac");
        std::printf("%-34s %12.0f %9.4f\n", level, size,
                    reference_size > 0 ? size / reference_size : 0);
    }
    if (have_reference)
        std::printf("%-34s %12.0f\n", "flac -5", reference_size);

    std::printf("\ntargets\n");
    if (have_reference) {
        // Against seven reference encoders side by side: at most 0.6 of their
        // time with 8 cores or more, and no more than theirs on 2.
        const double target = std::thread::hardware_concurrency() >= 8 ? 0.6 : 1.0;
        std::printf("  --flac wall / seven flac -5        %5.2f  (at most %.2f)  %s\n",
                    m[0].wall_ms / reference, target,
                    m[0].wall_ms <= target * reference ? "met" : "MISSED");
        std::printf("  the same, 2 cores                  %5.2f  (at most 1.00)  %s\n",
                    m[2].wall_ms / reference_2, m[2].wall_ms <= reference_2 ? "met" : "MISSED");
    }
    const long peak = std::max(m[0].peak_kib, m[4].peak_kib);
    std::printf("  peak memory, FLAC                  %5ld KiB (under 65536)  %s\n", peak,
                peak < 65536 ? "met" : "MISSED");
}

} // namespace bench
