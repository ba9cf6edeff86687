#include "front/output_names.hpp"

#include "play/catalogue.hpp"
#include "encode/containers.hpp"

namespace bgm {

std::string file_name_for(const track_entry& entry, const run_options& options) {
    return output_name(entry, container_named(options.container).extension);
}

std::string announced_name(const track_entry& entry, const run_options& options) {
    const std::string name = file_name_for(entry, options);
    return options.to_stdout ? name + " (standard output)" : name;
}

} // namespace bgm
