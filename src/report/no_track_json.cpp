// A build without nlohmann/json: --list=json is refused as the command line
// is read, so this is never called; it is here for the run to link.
#include "report/track_list.hpp"

namespace bgm {

void print_track_json(std::span<const planned_file>, std::span<const chosen_format>) {}

} // namespace bgm
