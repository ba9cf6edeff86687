// The program over the short tracks, for the tests that run it as a process
// of its own (under a memory limit, say) and need no track at full length.
#include "short_tracks.hpp"

#include "host/host.hpp"
#include "run/run_extraction.hpp"

int main(int argc, char** argv) {
    const bgm::host::argument_list arguments(argc, argv);
    return bgm::run_extraction(arguments.view(), test::short_catalogue());
}
