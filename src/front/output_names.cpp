#include "front/output_names.hpp"

#include "render/catalogue.hpp"
#include "render/containers.hpp"

namespace bgm {

std::string file_name_for(const track_entry& entry, const run_options& options) {
    return output_name(entry, container_named(options.container).extension);
}

} // namespace bgm
