// Whole-run benchmark: times bgm_extract's default job and a long fade job
// against the kernel copying the same bytes (copy_file_range), and checks that
// peak memory does not grow with the settings. Runs in a folder on tmpfs where
// there is one, so the disk does not hide what the program itself costs.
#include "bgm/audio.hpp"
#include "catalogue/catalogue.hpp"
#include "render/fade.hpp"
#include "render/track_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int repetitions = 7;

struct measurement {
    double wall_ms;
    double cpu_ms;
    long peak_kib;
};

double ms_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

void remove_outputs(const fs::path& folder) {
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == ".wav" || item.path().extension() == ".flac")
            fs::remove(item.path());
}

// One run in a child process, so that its CPU time and peak memory are its own.
measurement measure_once(const fs::path& folder, const std::function<void()>& body) {
    remove_outputs(folder);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        body();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("a benchmark run failed (status %d)\n", status);
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(stop - start).count(),
            ms_of(usage.ru_utime) + ms_of(usage.ru_stime), usage.ru_maxrss};
}

measurement median_of(const std::vector<measurement>& runs) {
    auto middle = [&](auto field) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(static_cast<double>(run.*field));
        std::nth_element(values.begin(), values.begin() + repetitions / 2, values.end());
        return values[repetitions / 2];
    };
    return {middle(&measurement::wall_ms), middle(&measurement::cpu_ms),
            static_cast<long>(middle(&measurement::peak_kib))};
}

// The jobs take turns, so that a change in the machine's load between them
// does not land on one job only.
std::vector<measurement> medians_of(const fs::path& folder,
                                    const std::vector<std::function<void()>>& jobs) {
    std::vector<std::vector<measurement>> runs(jobs.size());
    for (int i = 0; i < repetitions; ++i)
        for (std::size_t job = 0; job < jobs.size(); ++job)
            runs[job].push_back(measure_once(folder, jobs[job]));
    std::vector<measurement> medians;
    for (const auto& job_runs : runs)
        medians.push_back(median_of(job_runs));
    return medians;
}

std::function<void()> run_tool(const std::string& tool, std::vector<std::string> arguments) {
    return [tool, arguments] {
        std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(125);
        execv(tool.c_str(), argv.data());
        _exit(127);
    };
}

// The spans a job copies: the intro once, then the loop section repeat_count
// times; the fade's extra seconds are copied from the loop's start.
std::vector<std::pair<std::int32_t, std::int32_t>> spans_of(const bgm::track_entry& entry,
                                                            int repeat, int extra_seconds) {
    std::vector<std::pair<std::int32_t, std::int32_t>> spans = {
        {entry.start_offset, entry.end_offset}};
    for (int pass = 1; pass < repeat; ++pass)
        spans.emplace_back(entry.loop_offset, entry.end_offset);
    // Track 1's loop section is shorter than 30 seconds: the extra goes round again.
    for (std::int32_t extra = extra_seconds * bgm::bytes_per_second; extra > 0;) {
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
            const std::string name = "ceiling " + std::string(bgm::stored_name(entry)) + ".wav";
            const int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            char header[bgm::wav_header_bytes] = {};
            if (in < 0 || out < 0 || write(out, header, sizeof header) != sizeof header)
                _exit(1);
            for (const auto& [from, to] : spans_of(entry, repeat, extra_seconds)) {
                loff_t at = from;
                while (at < to) {
                    const ssize_t copied = copy_file_range(in, &at, out, nullptr,
                                                           static_cast<std::size_t>(to - at), 0);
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

// The job's body on the first `cores` processors only, as on a smaller machine.
std::function<void()> pinned(int cores, std::function<void()> body) {
    return [cores, body] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < cores; ++cpu)
            CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            _exit(124);
        body();
    };
}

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

// The FLAC default job against the reference encoder, flac -5, encoding the
// same job's seven WAV files one after another.
void flac_jobs(const std::string& tool, const fs::path& folder) {
    const fs::path wavs = folder / "wav";
    fs::create_directories(wavs);
    measure_once(folder, run_tool(tool, {"--output-dir=wav"}));
    const bool have_reference = std::system("flac --version >/dev/null 2>&1") == 0;
    const double mb = job_megabytes(2, 0);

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
                    mb / (run.wall_ms / 1e3), run.peak_kib,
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

void report(const char* job, const measurement& m, double megabytes, double ceiling_cpu) {
    std::printf("%-34s %9.1f %9.1f %9.0f %12ld %9.2f\n", job, m.wall_ms, m.cpu_ms,
                megabytes / (m.wall_ms / 1e3), m.peak_kib, m.cpu_ms / ceiling_cpu);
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
        flac_jobs(tool, folder);

    fs::remove_all(folder);
    return 0;
}
