/*
 * Runs the whole extraction over the track catalogue and returns its status as the exit code.
 */
#include "host/host.hpp"
#include "render/catalogue.hpp"
#include "run/run_extraction.hpp"

int main(int argc, char** argv) {
    const bgm::host::argument_list arguments(argc, argv);
    const int status = bgm::run_extraction(arguments.view(), bgm::track_catalogue);
    bgm::host::hold_window();
    return status;
}
