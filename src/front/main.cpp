/*
 * Hands the arguments to run_extraction and returns its status, after calling hold_window.
 */
#include "front/run_extraction.hpp"
#include "host/host.hpp"

int main(int argc, char** argv) {
    const bgm::host::argument_list arguments(argc, argv);
    const int status = bgm::run_extraction(arguments.view());
    bgm::host::hold_window();
    return status;
}
