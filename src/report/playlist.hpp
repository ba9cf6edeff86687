#pragma once

#include "bgm/track_plan.hpp"
#include "encode/containers.hpp"
#include "host/host.hpp"

#include "cli/run_options.hpp"

#include <string>
#include <vector>

namespace bgm {

// "playlist.m3u8", or with several formats one for each, named after its
// files: "playlist.flac.m3u8".
std::string playlist_name(const container& format, bool several);

// The playlist beside the files of one format: the chosen files that are
// there after the run, written now or kept from before, in catalogue order,
// each with its length and title, for a player to open. It is written as a
// track is, through a temporary, and replaces only a playlist; a run that
// placed no file leaves it as it was. Empty, or the line that says why it
// was not written.
std::string write_playlist(const std::string& folder, const std::string& name,
                           const host::data_file& data, const track_plan& plan,
                           const run_options& options, const container& format,
                           const std::vector<track_file>& files, const std::vector<bool>& placed);

} // namespace bgm
