/*
 * Builds the name of a track's output file and the form of it shown to the user, which adds a mark
 * for standard output.
 */
#include "plan/output_names.hpp"

#include "render/catalogue.hpp"

namespace bgm {

std::string file_name_for(const track_entry& entry, const container& format, track_part part) {
    const std::string_view marked = part == track_part::intro  ? " (intro)"
                                    : part == track_part::loop ? " (loop)"
                                                               : "";
    // output_name swaps ".wav" for what it is given, so the mark travels in front of the
    // extension: "02 harbor lights (intro).wav".
    return output_name(entry, std::string(marked) + std::string(format.extension));
}

std::string announced_name(const track_entry& entry, const container& format, bool to_stdout,
                           track_part part) {
    const std::string name = file_name_for(entry, format, part);
    return to_stdout ? name + " (standard output)" : name;
}

} // namespace bgm
