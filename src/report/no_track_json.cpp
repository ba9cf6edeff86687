// A build without nlohmann/json: --list=json and --list=settings are refused
// as the command line is read, so these are never called; they are here for
// the run to link.
#include "report/settings_list.hpp"
#include "report/track_list.hpp"

namespace bgm {

void print_track_json(std::span<const planned_file>, std::span<const chosen_format>) {}

void print_settings_json() {}

} // namespace bgm
