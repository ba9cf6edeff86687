/*
 * Plays the planned files one after another through the speaker, with keys and a status line. For
 * each file, play_tracks gives the sink a callback, keep_going, which looks for interruptions and
 * keys and redraws the line; the same callback serves the wait for the speaker to run empty. The
 * render's result and `then` together decide whether queued sound is faded, dropped or left to
 * play, and whether another file follows.
 */
#include "play/play_run.hpp"

#include "bgm/audio.hpp"
#include "bgm/catalogue_view.hpp"
#include "bgm/exit_status.hpp"
#include "play/speaker.hpp"
#include "play/speaker_sink.hpp"
#include "render/track_writer.hpp"
#include "text/say.hpp"
#include "text/shown.hpp"

#include <chrono>
#include <cstdio>

namespace bgm {

namespace {

using clock = std::chrono::steady_clock;

// One line, written over in place on a terminal, four times a second at most.
class status_line {
  public:
    explicit status_line(bool shown) : shown_(shown) {}

    void show(const planned_file& file, std::int64_t frame, bool paused) {
        const track_entry& entry = *file.entry;
        if (!shown_ || clock::now() < next_)
            return;
        next_ = clock::now() + std::chrono::milliseconds(250);
        const std::int64_t intro = loop_start_frame(entry);
        const std::int64_t loop = loop_frame_count(entry);
        const std::int64_t seconds = frame / sample_rate;
        char where[64];
        // With an intro of 100 frames and a loop of 400, frame 99 is still the intro, frame 100
        // begins loop 1 and frame 500 loop 2. The time runs on from the track's start and does not
        // go back with each loop.
        if (paused || frame < intro)
            std::snprintf(where, sizeof where, "  %lld:%02lld  %s",
                          static_cast<long long>(seconds / 60),
                          static_cast<long long>(seconds % 60), paused ? "paused" : "intro");
        else
            std::snprintf(where, sizeof where, "  %lld:%02lld  loop %lld",
                          static_cast<long long>(seconds / 60),
                          static_cast<long long>(seconds % 60),
                          static_cast<long long>(1 + (frame - intro) / loop));
        std::string text = "\r";
        text += std::to_string(track_number(entry));
        text += "  ";
        text += file.title;
        text += where;
        // Blanks over what a longer line before left.
        const std::size_t width = text.size();
        // Both widths are in bytes and count the carriage return: after a line of 30, one of 26
        // gets four blanks. The title is the same throughout a track, so its multibyte characters
        // do not upset the difference.
        say("%s%s", text.c_str(), std::string(width < last_ ? last_ - width : 0, ' ').c_str());
        last_ = width;
    }
    // The track's line stays, and the next begins below it.
    void end() {
        if (shown_ && last_ > 0)
            say("\n");
        last_ = 0;
        // Lets the next track's line show at once instead of waiting out the quarter second.
        next_ = {};
    }

  private:
    bool shown_;
    std::size_t last_ = 0;
    clock::time_point next_{};
};

// Both quit and interrupted end the run's loop; they are kept apart because an interruption may
// fade the sound out first.
enum class after_track { next, quit, interrupted };

} // namespace

int play_tracks(const host::data_file& data, const std::string& data_name,
                std::span<const planned_file> files, const track_plan& plan, bool forever) {
    std::string reason;
    const std::unique_ptr<speaker> out = open_speaker(reason);
    if (out == nullptr) {
        say("Cannot play: %s\n", reason.c_str());
        return status_failure;
    }
    host::key_reader keys;
    status_line line(host::output_is_terminal());
    int status = status_success;
    for (const planned_file& file : files) {
        const track_entry& entry = *file.entry;
        const std::string name = shown(file.stem);
        // Checked for each file, so a data file that is cut short costs only the tracks that reach
        // past its end; the others still play, and the exit status keeps the failure.
        if (const std::string short_by = too_short_for(file, data, data_name); !short_by.empty()) {
            say("Cannot play %s: %s\n", name.c_str(), short_by.c_str());
            status = status_failure;
            continue;
        }
        after_track then = after_track::next;
        // A track left while paused does not leave the next one paused.
        bool paused = false;
        out->pause(false);
        // The speaker's count runs on from track to track, so the track's own position is the
        // difference from here.
        const std::int64_t first_frame = out->frames_played();
        // False ends the track, and `then` says what comes after it: n leaves it at next, so the
        // run goes on.
        const auto keep_going = [&] {
            if (host::interrupted()) {
                then = after_track::interrupted;
                return false;
            }
            for (int key; (key = keys.next_key(0)) != -1;) {
                if (key == ' ')
                    out->pause(paused = !paused);
                else if (key == 'n' || key == 'N')
                    return false;
                else if (key == 'q' || key == 'Q') {
                    then = after_track::quit;
                    return false;
                }
            }
            line.show(file, out->frames_played() - first_frame, paused);
            return true;
        };
        speaker_sink sink(*out, keep_going);
        const render_result result =
            forever ? render_forever(sink, data, entry) : render_track(sink, data, entry, plan);
        // Draining in steps of 100 ms lets keep_going answer keys and interruptions and move the
        // status line while the last sound plays.
        if (result.ok()) {
            // Played to its end: what waits in the speaker is heard first.
            while (!out->drain(100) && keep_going()) {
            }
        }
        // A message goes below the track's line.
        line.end();
        // An interruption may surface in the render's result instead of in keep_going, so both are
        // brought to the same `then`.
        if (result.reason == host::failure::interrupted_by_user) {
            then = after_track::interrupted;
        } else if (!result.ok() && result.reason != host::failure::stopped) {
            // A track that was stopped is no failure and prints nothing. The data file is named
            // only where reading it failed; the joined text is a temporary that lives until say
            // returns.
            say("Cannot play %s: %s%s\n", name.c_str(),
                result.while_reading ? (shown(data_name) + ": ").c_str() : "",
                host::describe(result.reason).c_str());
            status = status_failure;
        }
        // Only an interruption from the keyboard fades. Other interruptions, q and failed or
        // stopped renders drop the queue at once, so that no old sound runs into the next track. A
        // track rendered to its end, with `then` still at next, keeps its queue.
        if (then == after_track::interrupted && host::interrupted_by_keyboard())
            out->fade_out(1500);
        else if (then != after_track::next || !result.ok())
            out->clear();
        if (then != after_track::next)
            break;
    }
    // Quitting by key changes nothing here: the status is a failure only if some track before
    // could not be played.
    return status;
}

} // namespace bgm
