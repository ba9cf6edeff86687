#pragma once

#include "encode/containers.hpp"
#include "host/host.hpp"
#include "plan/file_plan.hpp"

#include <cstddef>
#include <span>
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
// `format` is the format's place in the run, `placed` whether each file was
// given its name.
std::string write_playlist(const std::string& folder, const std::string& name,
                           const host::data_file& data, std::span<const planned_file> files,
                           std::size_t format, const std::vector<bool>& placed);

} // namespace bgm
