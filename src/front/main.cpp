#include "front/run_extraction.hpp"

#include <cstddef>

int main(int argc, char** argv) {
    return bgm::run_extraction({argv, static_cast<std::size_t>(argc)});
}
