#include "run/loudness_run.hpp"

#include "encode/decoded_peak.hpp"
#include "encode/loudness_meter.hpp"
#include "render/tee_sink.hpp"
#include "render/track_writer.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace bgm {

namespace {

struct measurement_work {
    const host::data_file& data;
    const track_plan& plan;
    std::span<const planned_file> files;
    std::vector<std::unique_ptr<loudness_meter>> meters;
    // For each file, the peak of what each format with a meter of its own
    // decodes to, in the order of peaked.
    std::vector<const chosen_format*> peaked;
    std::vector<std::vector<double>> decoded;
    std::vector<render_result> results;
    // The files, longest first: the longest, started last, would end last.
    std::vector<std::size_t> order;
    std::atomic<std::size_t> next{0};
};

// The loudness of the samples, and the peak of what each lossy format makes
// of them, from one rendering of the file.
render_result measure(measurement_work& work, std::size_t i) {
    work.meters[i] = std::make_unique<loudness_meter>();
    std::vector<std::unique_ptr<decoded_peak_meter>> peak_meters;
    std::vector<track_sink*> branches = {work.meters[i].get()};
    for (const chosen_format* format : work.peaked) {
        peak_meters.push_back(format->row->make_peak_meter(format->level));
        branches.push_back(peak_meters.back().get());
    }
    tee_sink tee(branches);
    const render_result rendered =
        render_file(tee, work.data, *work.files[i].entry, work.plan, work.files[i].part);
    for (std::size_t b = 0; b < branches.size(); ++b)
        if (const render_result result = tee.result_of(b, rendered); !result.ok())
            return result;
    for (const auto& meter : peak_meters)
        work.decoded[i].push_back(meter->peak());
    return {};
}

// Takes the next file not yet measured until there is none; every thread of
// the measurement runs this, the calling one too.
void measure_next(measurement_work& work) {
    for (std::size_t taken; (taken = work.next++) < work.files.size();) {
        const std::size_t i = work.order[taken];
        if (work.data.size < work.files[i].entry->end_offset)
            continue;
        // Memory that runs out fails this file's measurement alone.
        try {
            work.results[i] = measure(work, i);
        } catch (const std::bad_alloc&) {
            work.results[i] = render_result{host::out_of_memory()};
        }
        if (!work.results[i].ok())
            work.meters[i].reset();
    }
}

} // namespace

measured_files measure_files(const host::data_file& data, const std::string& data_name,
                             std::size_t named_as, std::span<const chosen_format> formats,
                             const track_plan& plan, std::span<const planned_file> files,
                             executor& pool, const schedule& threads, bool album) {
    measurement_work work{data, plan, files, {}, {}, {}, {}, threads.measuring_order, {0}};
    for (const chosen_format& chosen : formats)
        if (chosen.row->make_peak_meter != nullptr)
            work.peaked.push_back(&chosen);
    work.meters.resize(files.size());
    work.decoded.resize(files.size());
    work.results.resize(files.size());
    std::vector<executor::handle> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads.loudness_threads, files.size());
    // This thread measures too; a helper no worker took finds nothing left.
    for (std::size_t i = 1; i < wanted; ++i) {
        helpers.push_back(std::make_shared<executor::task>([&work] { measure_next(work); }));
        pool.post(helpers.back());
    }
    measure_next(work);
    for (const executor::handle& helper : helpers)
        pool.wait(helper);

    measured_files measured;
    measured.tags.resize(files.size());
    measured.unmeasured.resize(files.size());
    // Each measured file's loudness (none where it is silent) and peak.
    struct level {
        std::size_t file;
        std::optional<double> lufs;
        double peak;
    };
    std::vector<level> levels;
    std::vector<const loudness_meter*> measured_meters;
    double album_peak = 0;
    std::vector<double> album_decoded(work.peaked.size(), 0.0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const render_result& result = work.results[i]; !result.ok()) {
            const std::string reason = result.library_reason.empty() ? host::describe(result.reason)
                                                                     : result.library_reason;
            measured.unmeasured[i] = "its loudness could not be measured: " + reason;
            // The run's end says it was interrupted; the files say what it cost.
            if (result.reason == host::failure::interrupted_by_user)
                continue;
            measured.failures +=
                "Cannot measure " + files[i].names[named_as] + ": " +
                (result.while_reading ? shown(data_name) + ": " + reason : reason) + "\n";
            continue;
        }
        if (work.meters[i] == nullptr)
            continue;
        measured_meters.push_back(work.meters[i].get());
        levels.push_back({i, work.meters[i]->lufs(), work.meters[i]->peak()});
        album_peak = std::max(album_peak, levels.back().peak);
        for (std::size_t p = 0; p < work.peaked.size(); ++p)
            album_decoded[p] = std::max(album_decoded[p], work.decoded[i][p]);
    }
    const bool whole_album = std::all_of(measured.unmeasured.begin(), measured.unmeasured.end(),
                                         [](const std::string& why) { return why.empty(); });
    if (album && !whole_album)
        for (std::string& why : measured.unmeasured)
            if (why.empty())
                why = "the album's loudness could not be measured";
    const std::optional<double> album_loudness = album ? album_lufs(measured_meters) : std::nullopt;
    for (const level& file : levels) {
        if (!file.lufs)
            continue;
        loudness_tags tags{*file.lufs, file.peak, album_loudness, album_peak, {}};
        for (std::size_t p = 0; p < work.peaked.size(); ++p)
            tags.decoded.push_back(
                {work.peaked[p]->row->name, work.decoded[file.file][p], album_decoded[p]});
        measured.tags[file.file] = std::move(tags);
    }
    return measured;
}

class measurement_beside::file_loudness final : public later_loudness {
  public:
    file_loudness(const measurement_beside& run, std::size_t file) : run_(run), file_(file) {}
    bool known() const override {
        const std::lock_guard<std::mutex> held(run_.lock_);
        return run_.finished_;
    }
    std::optional<loudness_tags> wait() const override {
        std::unique_lock<std::mutex> held(run_.lock_);
        run_.done_.wait(held, [&] { return run_.finished_; });
        return file_ < run_.measured_.tags.size() ? run_.measured_.tags[file_] : std::nullopt;
    }

  private:
    const measurement_beside& run_;
    std::size_t file_;
};

measurement_beside::measurement_beside(const host::data_file& data, const std::string& data_name,
                                       std::size_t named_as, std::span<const chosen_format> formats,
                                       const track_plan& plan, std::span<const planned_file> files,
                                       executor& pool, const schedule& threads)
    : pool_(pool) {
    for (const planned_file& file : files)
        files_.push_back(std::make_unique<file_loudness>(*this, file.index));
    const auto measure = [=, this, &data, &plan, &pool, &threads] {
        // Every sink waiting for it must learn that it is over, whatever happened.
        try {
            publish(measure_files(data, data_name, named_as, formats, plan, files, pool, threads,
                                  true));
        } catch (const std::exception&) {
            measured_files none;
            try {
                none.failures =
                    "Cannot measure the files: " + host::describe(host::out_of_memory()) + "\n";
            } catch (const std::bad_alloc&) {
            }
            publish(std::move(none));
        }
    };
    task_ = std::make_shared<executor::task>(measure);
    // No thread to spare: measured first, as a stream is.
    if (pool.workers() == 0) {
        pool.wait(task_);
        return;
    }
    pool.post(task_);
}

measurement_beside::~measurement_beside() {
    pool_.wait(task_);
}

void measurement_beside::publish(measured_files measured) {
    {
        const std::lock_guard<std::mutex> held(lock_);
        unmeasured_ = measured.unmeasured;
        measured_ = std::move(measured);
        finished_ = true;
    }
    done_.notify_all();
}

const later_loudness* measurement_beside::of(std::size_t file) const {
    return file < files_.size() ? files_[file].get() : nullptr;
}

std::string measurement_beside::unmeasured(std::size_t file) const {
    std::unique_lock<std::mutex> held(lock_);
    done_.wait(held, [&] { return finished_; });
    // A measurement that failed as a whole left no list: no file was measured.
    return file < unmeasured_.size() ? unmeasured_[file] : "its loudness could not be measured";
}

measured_files measurement_beside::finish() {
    pool_.wait(task_);
    const std::lock_guard<std::mutex> held(lock_);
    return std::move(measured_);
}

} // namespace bgm
