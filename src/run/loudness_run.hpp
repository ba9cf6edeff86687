#pragma once

#include "bgm/track_plan.hpp"
#include "encode/containers.hpp"
#include "executor/executor.hpp"
#include "host/host.hpp"
#include "plan/file_plan.hpp"
#include "run/schedule.hpp"
#include "tags/track_metadata.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bgm {

// What measuring the run's files found: each file's loudness and the album's,
// for the files that have one (not silent, and measured).
struct measured_files {
    // By the file's index: none where it is silent or was not measured.
    std::vector<std::optional<loudness_tags>> tags;
    // A line for each file that could not be measured.
    std::string failures;
    // By the file's index: why a file that was to carry its loudness cannot,
    // as the line that refuses it goes on after "Cannot write NAME: "; empty
    // where it was measured or is silent. A file whose measurement was cut
    // short carries none, nor does any file of an album one of whose files
    // went unmeasured: tags that leave them out would be wrong.
    std::vector<std::string> unmeasured;
};

// Measures each file as it will be written, in the schedule's order, on as
// many threads of the executor as it says, the calling thread among them, and
// the files together as the album where `album`; named as the format
// `named_as` of `formats` names them, with the decoded peaks of those that
// measure theirs. A file that the data file is too short for is left to fail
// as it is written.
measured_files measure_files(const host::data_file& data, const std::string& data_name,
                             std::size_t named_as, std::span<const chosen_format> formats,
                             const track_plan& plan, std::span<const planned_file> files,
                             executor& pool, const schedule& timing, bool album);

// The measurement as a task of the executor, beside the writing: each
// file's sink learns its loudness through `of`, and hands in the peak of its
// decoded frames through `peak_of` where the measurement does not decode the
// files itself; `finish` hands back what measure_files would have, without
// those peaks. Where the executor has no thread, it is measured here, first.
class measurement_beside {
  public:
    measurement_beside(const host::data_file& data, const std::string& data_name,
                       std::size_t named_as, std::span<const chosen_format> formats,
                       const track_plan& plan, std::span<const planned_file> files, executor& pool,
                       const schedule& timing);
    ~measurement_beside();
    measurement_beside(const measurement_beside&) = delete;
    measurement_beside& operator=(const measurement_beside&) = delete;

    // The file of that index, in the run's format of that index.
    const later_loudness* of(std::size_t file, std::size_t format) const;
    // Where its sink hands in its decoded peak; none where nothing is asked.
    peak_report* peak_of(std::size_t file, std::size_t format);
    // Why the file of that index cannot carry its loudness, once measured.
    std::string unmeasured(std::size_t file) const;
    measured_files finish();

  private:
    class file_loudness;

    // Whether the format's sinks hand in their peaks, and whether all have.
    bool handed_in(std::size_t format) const;
    bool peaks_in(std::size_t format) const;
    void hand_in(std::size_t file, std::size_t format, double peak);
    // The file's peak in the format, and the album's, once every sink that
    // was to hand one in has ended: on the thread that places the files.
    loudness_tags::decoded_peaks decoded_peaks(std::size_t file, std::size_t format);

    // Set once, whatever happened, so that every sink waiting for it learns
    // that it is over.
    std::promise<measured_files> promise_;
    std::shared_future<measured_files> measured_;
    const host::data_file& data_;
    const track_plan& plan_;
    std::span<const chosen_format> formats_;
    std::span<const planned_file> files_;
    bool decodes_;
    // By file, then format.
    std::vector<std::unique_ptr<file_loudness>> loudness_;
    file_loudness* loudness_of(std::size_t file, std::size_t format) const;
    // By format, then file: the peaks handed in; empty for a format whose
    // peak is the samples'.
    mutable std::mutex peaks_lock_;
    std::vector<std::vector<std::optional<double>>> peaks_;
    executor& pool_;
    executor::handle task_;
};

} // namespace bgm
