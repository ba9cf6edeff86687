#pragma once

#include "bgm/track_plan.hpp"
#include "host/host.hpp"
#include "plan/file_plan.hpp"

#include <span>
#include <string>

namespace bgm {

// Plays the files' tracks in turn on the default audio output: each as its
// WAV file holds it, or, `forever`, its intro and then its loop section until
// the listener moves on. On a terminal, a status line and keys: space
// pauses, n goes to the next track, q ends. Returns the exit status; after an
// interruption (Ctrl-C fades out first) the caller ends the run by it.
int play_tracks(const host::data_file& data, const std::string& data_name,
                std::span<const planned_file> files, const track_plan& plan, bool forever);

} // namespace bgm
