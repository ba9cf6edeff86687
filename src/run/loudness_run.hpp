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
// file's sink learns its loudness through `of`, and `finish` hands back what
// measure_files would have. Where the executor has no thread, it is measured
// here, first.
class measurement_beside {
  public:
    measurement_beside(const host::data_file& data, const std::string& data_name,
                       std::size_t named_as, std::span<const chosen_format> formats,
                       const track_plan& plan, std::span<const planned_file> files, executor& pool,
                       const schedule& timing);
    ~measurement_beside();
    measurement_beside(const measurement_beside&) = delete;
    measurement_beside& operator=(const measurement_beside&) = delete;

    // The file of that index.
    const later_loudness* of(std::size_t file) const;
    // Why the file of that index cannot carry its loudness, once measured.
    std::string unmeasured(std::size_t file) const;
    measured_files finish();

  private:
    class file_loudness;

    // Set once, whatever happened, so that every sink waiting for it learns
    // that it is over.
    std::promise<measured_files> promise_;
    std::shared_future<measured_files> measured_;
    std::vector<std::unique_ptr<file_loudness>> files_;
    executor& pool_;
    executor::handle task_;
};

} // namespace bgm
