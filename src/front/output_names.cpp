/*
 * Names a track's output from its catalogue entry and the container's extension, marking it where
 * it goes to standard output.
 */
#include "front/output_names.hpp"

#include "play/catalogue.hpp"

namespace bgm {

std::string file_name_for(const track_entry& entry, const container& format) {
    return output_name(entry, format.extension);
}

std::string announced_name(const track_entry& entry, const container& format, bool to_stdout) {
    const std::string name = file_name_for(entry, format);
    return to_stdout ? name + " (standard output)" : name;
}

} // namespace bgm
