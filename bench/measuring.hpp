// What the whole-run benchmark measures with: a job run in a child process of
// its own, its wall and CPU time and its peak memory, the median of a few.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

constexpr int repetitions = 7;

struct measurement {
    double wall_ms;
    double cpu_ms;
    long peak_kib;
};

// One run of `body` in a child process in `folder`, once the files of the
// run before are gone.
measurement measure_once(const fs::path& folder, const std::function<void()>& body);
// The jobs take turns, so that a change in the machine's load between them
// does not land on one job only.
std::vector<measurement> medians_of(const fs::path& folder,
                                    const std::vector<std::function<void()>>& jobs);

// The tool with `arguments`, its output thrown away.
std::function<void()> run_tool(const std::string& tool, std::vector<std::string> arguments);
// The job's body on the first `cores` processors only, as on a smaller machine.
std::function<void()> pinned(int cores, std::function<void()> body);

// A line of the table: the job, its times, its rate over `megabytes`, its
// peak, and its CPU time against `ceiling_cpu`.
void report(const char* job, const measurement& m, double megabytes, double ceiling_cpu);

// The FLAC jobs, against the reference encoder where it is installed; the
// default job writes `megabytes`.
void flac_jobs(const std::string& tool, const fs::path& folder, double megabytes);

} // namespace bench
