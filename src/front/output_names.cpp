#include "front/output_names.hpp"

#include "render/catalogue.hpp"

namespace bgm {

std::string file_name_for(const track_entry& entry, const run_options& options) {
    return output_name(entry, options.flac ? ".flac" : ".wav");
}

} // namespace bgm
