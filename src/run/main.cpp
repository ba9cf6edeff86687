/*
 * Hands the arguments and catalogue to run_extraction, whose status becomes the exit code.
 */
#include "catalogue/catalogue.hpp"
#include "host/host.hpp"
#include "run/run_extraction.hpp"

int main(int argc, char** argv) {
    const bgm::host::argument_list arguments(argc, argv);
    const int status = bgm::run_extraction(arguments.view(), bgm::game_catalogue());
    // Follows refusals too, as run_extraction returns a status for them.
    bgm::host::hold_window();
    return status;
}
