#include "front/run_extraction.hpp"
#include "host/host.hpp"

#include <cstddef>

int main(int argc, char** argv) {
    const int status = bgm::run_extraction({argv, static_cast<std::size_t>(argc)});
    bgm::host::hold_window();
    return status;
}
