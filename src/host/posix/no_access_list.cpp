#include "host/common.hpp"

namespace bgm::host {

// The browser's file system (Emscripten's, in memory) keeps no access lists.
error keep_access_list(const char*, int, bool) {
    return {};
}

} // namespace bgm::host
