/*
 * Forks a child for each run, times it from outside with a steady clock, and takes its CPU time
 * and peak memory from wait4. Jobs are closures called inside the child, so they may replace the
 * process, redirect its output or narrow its processors without touching the benchmark itself.
 * Repeated runs are reduced to medians.
 */
#include "measuring.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

double ms_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Not recursive: outputs kept in a subfolder survive, as does any file with another extension,
// such as the jobs' input.
void remove_outputs(const fs::path& folder) {
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == ".wav" || item.path().extension() == ".flac")
            fs::remove(item.path());
}

// Each field gets its own median, so the result may mix runs. Needs `repetitions` entries: of 7,
// index 3 is the fourth smallest.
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

} // namespace

measurement measure_once(const fs::path& folder, const std::function<void()>& body) {
    remove_outputs(folder);
    // Text still buffered here would be copied into the child and could be printed twice.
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
    // Covers this child and the descendants it waited for, not earlier runs.
    wait4(child, &status, 0, &usage);
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The raw wait status: exit code 127 shows as 32512 (127 * 256).
        std::printf("a benchmark run failed (status %d)\n", status);
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(stop - start).count(),
            ms_of(usage.ru_utime) + ms_of(usage.ru_stime), usage.ru_maxrss};
}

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

std::function<void()> pinned(int cores, std::function<void()> body) {
    return [cores, body] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < cores; ++cpu)
            CPU_SET(cpu, &set);
        // Must come before the body, which may never return; the mask is inherited across fork and
        // exec.
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            _exit(124);
        body();
    };
}

void report(const char* job, const measurement& m, double megabytes, double ceiling_cpu) {
    // Milliseconds become seconds for the rate: 100 MB in 50 ms prints 2000.
    std::printf("%-34s %9.1f %9.1f %9.0f %12ld %9.2f\n", job, m.wall_ms, m.cpu_ms,
                megabytes / (m.wall_ms / 1e3), m.peak_kib, m.cpu_ms / ceiling_cpu);
}

} // namespace bench
