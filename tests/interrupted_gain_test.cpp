// A --replaygain run interrupted while its files are measured: the files
// whose loudness was cut short are not placed, so that a name keeps its
// earlier file rather than gain a file without the tags asked for. Through
// the real executable, as a user's Ctrl-C reaches it.
#include "decoders.hpp"
#include "paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace test;

namespace {

#ifndef _WIN32

// The whole of what the program says, once it has ended.
std::string read_all(int in) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(in, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

TEST(replaygain, an_interrupted_measurement_places_no_file_without_its_gains) {
#ifndef BGM_HAVE_LOUDNESS
    GTEST_SKIP() << "this build has no --replaygain";
#endif
    case_skips skipped;
    const std::vector<std::string> names = {"02 harbor lights", "05 over the Ridge"};
    for (const auto& [format, extension] :
         {std::pair{"vorbis", ".ogg"}, std::pair{"mp3", ".mp3"}, std::pair{"m4a", ".m4a"}}) {
        // No decoder of the tests reads M4A's tags: ffprobe does.
        const bool probed = std::string(format) == "m4a";
        if (probed ? !writes(format, skipped) : !writes_and_reads(format, skipped))
            continue;
        if (probed && access("/usr/bin/ffprobe", X_OK) != 0) {
            skipped.skip("no ffprobe to read M4A's tags");
            continue;
        }
        SCOPED_TRACE(format);
        scratch_folder folder;
        make_counting_data();
        const std::vector<std::string> arguments = {"1", "--tracks=2,5", std::string("--") + format,
                                                    "--replaygain"};
        // How long the whole run takes here, so that the signals below come
        // while its measurement is under way, whatever the machine's speed:
        // the two files are encoded side by side, and measured in turn.
        const auto started = std::chrono::steady_clock::now();
        const process_result whole = run_executable(bgm_extract_path, arguments);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(exited_with(whole.wait_status, 0)) << whole.out << whole.err;

        for (const double fraction : {0.5, 0.7, 0.85}) {
            SCOPED_TRACE(fraction);
            for (const std::string& name : names)
                write_file(name + extension, "earlier");
            const started_program run = start_executable(bgm_extract_path, arguments);
            ASSERT_GT(run.pid, 0);
            std::this_thread::sleep_for(took * fraction);
            kill(run.pid, SIGINT);
            const std::string said = read_all(run.out);
            close(run.out);
            int status = 0;
            waitpid(run.pid, &status, 0);
            for (const std::string& name : names) {
                const std::string file = name + extension;
                if (read_file(file) == "earlier") {
                    continue;
                }
                const std::map<std::string, std::string> tags =
                    probed ? probed_tags(file) : decode_as(format, file).tags;
                EXPECT_TRUE(tags.count("REPLAYGAIN_TRACK_GAIN") +
                                tags.count("TXXX:REPLAYGAIN_TRACK_GAIN") ==
                            1)
                    << file << " replaced the earlier file without its gain\n"
                    << said;
            }
            EXPECT_FALSE(has_temporary());
        }
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}

#endif

} // namespace
