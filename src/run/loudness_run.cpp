#include "run/loudness_run.hpp"

#include "measure/decoded_peak.hpp"
#include "measure/loudness_meter.hpp"
#include "render/tee_sink.hpp"
#include "render/track_writer.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <chrono>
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
};

// The loudness of the samples, and the peak of what each lossy format makes
// of them, from one rendering of the file.
render_result measure(measurement_work& work, std::size_t i) {
    // Kept in the shared work, not locally, because the album's loudness needs the meters after
    // all files are done.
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
    // One failed branch fails the whole file, so a file is never tagged with some of its peaks
    // missing.
    for (std::size_t b = 0; b < branches.size(); ++b)
        if (const render_result result = tee.result_of(b, rendered); !result.ok())
            return result;
    for (const auto& meter : peak_meters)
        work.decoded[i].push_back(meter->peak());
    return {};
}

void measure_file(measurement_work& work, std::size_t i) {
    // Memory that runs out fails this file's measurement alone.
    try {
        // One the data file is too short for is left to fail as it is
        // written, with its line.
        if (!too_short_for(work.files[i], work.data, {}).empty())
            return;
        work.results[i] = measure(work, i);
    } catch (const std::bad_alloc&) {
        work.results[i] = render_result{host::out_of_memory()};
    }
    if (!work.results[i].ok())
        work.meters[i].reset();
}

// What the measurement found of each file, and of the album where `album`.
measured_files tally(const measurement_work& work, const std::string& data_name,
                     std::size_t named_as, bool album) {
    const std::span<const planned_file> files = work.files;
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
                "Cannot measure " + shown(files[i].names[named_as]) + ": " +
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

} // namespace

measured_files measure_files(const host::data_file& data, const std::string& data_name,
                             std::size_t named_as, std::span<const chosen_format> formats,
                             const track_plan& plan, std::span<const planned_file> files,
                             executor& pool, const schedule& timing, bool album) {
    measurement_work work{data, plan, files, {}, {}, {}, {}};
    for (const chosen_format& chosen : formats)
        if (measures_decoded_peak(timing, *chosen.row))
            work.peaked.push_back(&chosen);
    work.meters.resize(files.size());
    work.decoded.resize(files.size());
    work.results.resize(files.size());
    // The helpers take the files longest first, as the longest, started last,
    // would end last; this thread measures too, from the shortest, each file
    // that no helper has taken yet as it comes to wait for it, until they meet.
    std::vector<executor::handle> tasks;
    for (const std::size_t i : timing.measuring_order)
        tasks.push_back(std::make_shared<executor::task>([&work, i] { measure_file(work, i); }));
    const std::size_t helpers = std::max<std::size_t>(timing.loudness_threads, 1) - 1;
    pool.post_in_turn(tasks, helpers);
    for (auto task = tasks.rbegin(); task != tasks.rend(); ++task)
        pool.wait(*task);
    return tally(work, data_name, named_as, album);
}

// A file in one format: its loudness, and where the format's sink hands in
// the peak of its decoded frames, the file's and, with the others', the album's.
class measurement_beside::file_loudness final : public later_loudness, public peak_report {
  public:
    file_loudness(measurement_beside& run, std::size_t file, std::size_t format)
        : run_(run), file_(file), format_(format) {}
    bool known() const override {
        return run_.measured_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               run_.peaks_in(format_);
    }
    std::optional<loudness_tags> wait() const override {
        const measured_files& measured = run_.measured_.get();
        std::optional<loudness_tags> tags =
            file_ < measured.tags.size() ? measured.tags[file_] : std::nullopt;
        if (tags && run_.handed_in(format_))
            tags->decoded = {run_.decoded_peaks(file_, format_)};
        return tags;
    }
    void decoded_peak(double peak) override { run_.hand_in(file_, format_, peak); }

  private:
    measurement_beside& run_;
    std::size_t file_;
    std::size_t format_;
};

measurement_beside::measurement_beside(const host::data_file& data, const std::string& data_name,
                                       std::size_t named_as, std::span<const chosen_format> formats,
                                       const track_plan& plan, std::span<const planned_file> files,
                                       executor& pool, const schedule& timing)
    : measured_(promise_.get_future().share()), data_(data), plan_(plan), formats_(formats),
      files_(files), decodes_(timing.measurement_decodes), pool_(pool) {
    for (const chosen_format& format : formats)
        peaks_.emplace_back(
            format.row->make_peak_meter != nullptr && format.row->peak_beside ? files.size() : 0);
    for (const planned_file& file : files)
        for (std::size_t k = 0; k < formats.size(); ++k)
            loudness_.push_back(std::make_unique<file_loudness>(*this, file.index, k));
    const auto measure = [=, this, &data, &plan, &pool, &timing] {
        try {
            promise_.set_value(
                measure_files(data, data_name, named_as, formats, plan, files, pool, timing, true));
        } catch (const std::exception&) {
            measured_files none;
            try {
                none.failures =
                    "Cannot measure the files: " + host::describe(host::out_of_memory()) + "\n";
            } catch (const std::bad_alloc&) {
            }
            promise_.set_value(std::move(none));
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
    // The task uses this object's members, so they must not go before it ends.
    pool_.wait(task_);
}

measurement_beside::file_loudness* measurement_beside::loudness_of(std::size_t file,
                                                                   std::size_t format) const {
    const std::size_t at = file * formats_.size() + format;
    return at < loudness_.size() ? loudness_[at].get() : nullptr;
}

const later_loudness* measurement_beside::of(std::size_t file, std::size_t format) const {
    return loudness_of(file, format);
}

peak_report* measurement_beside::peak_of(std::size_t file, std::size_t format) {
    file_loudness* found = loudness_of(file, format);
    return found != nullptr && handed_in(format) ? found : nullptr;
}

bool measurement_beside::handed_in(std::size_t format) const {
    return !decodes_ && !peaks_[format].empty();
}

void measurement_beside::hand_in(std::size_t file, std::size_t format, double peak) {
    const std::lock_guard held(peaks_lock_);
    std::optional<double>& kept = peaks_[format][file];
    kept = std::max(kept.value_or(0.0), peak);
}

bool measurement_beside::peaks_in(std::size_t format) const {
    if (!handed_in(format))
        return true;
    const std::lock_guard held(peaks_lock_);
    return std::all_of(peaks_[format].begin(), peaks_[format].end(),
                       [](const std::optional<double>& peak) { return peak.has_value(); });
}

loudness_tags::decoded_peaks measurement_beside::decoded_peaks(std::size_t file,
                                                               std::size_t format) {
    const measured_files& measured = measured_.get();
    const std::lock_guard held(peaks_lock_);
    std::vector<std::optional<double>>& peaks = peaks_[format];
    // A measured file whose sink handed in none, as its writing failed or
    // has not begun (the rest of a run that goes on one file at a time): its
    // format's encoding again, here, so that the album's peak is every file's.
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        if (peaks[i] || i >= measured.tags.size() || !measured.tags[i] || host::interrupted())
            continue;
        const chosen_format& chosen = formats_[format];
        const auto meter = chosen.row->make_peak_meter(chosen.level);
        if (render_file(*meter, data_, *files_[i].entry, plan_, files_[i].part).ok())
            peaks[i] = meter->peak();
    }
    loudness_tags::decoded_peaks decoded{formats_[format].row->name, peaks[file].value_or(0.0), 0};
    for (const std::optional<double>& peak : peaks)
        decoded.album = std::max(decoded.album, peak.value_or(0.0));
    return decoded;
}

std::string measurement_beside::unmeasured(std::size_t file) const {
    const measured_files& measured = measured_.get();
    // A measurement that failed as a whole left no list: no file was measured.
    return file < measured.unmeasured.size() ? measured.unmeasured[file]
                                             : "its loudness could not be measured";
}

measured_files measurement_beside::finish() {
    pool_.wait(task_);
    return measured_.get();
}

} // namespace bgm
