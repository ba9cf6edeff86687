// Every pair of long options, each run through the program: a pair that
// has no meaning together is refused with the one line that names both,
// exit 2 and nothing written; every other pair gets past the checks.
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace test;

struct option_case {
    std::string name;
    std::string argument;
};

const std::vector<option_case> options = {
    {"--play", "--play"},
    {"--list", "--list"},
    {"--stdout", "--stdout"},
    {"--split", "--split"},
    {"--playlist", "--playlist"},
    {"--picture", "--picture=cover.png"},
    {"--replaygain", "--replaygain"},
    {"--output-dir", "--output-dir=out"},
    {"--flac", "--flac"},
    {"--loop-points", "--loop-points"},
    {"--tags", "--tags"},
    {"--tag", "--tag=ALBUM=Harbor"},
    {"--data", "--data=rkbgm.dat"},
    {"--jobs", "--jobs=2"},
    {"--tracks", "--tracks=2"},
    {"--name", "--name={title} {nn}"},
};

// The kinds of run that are options themselves, the first on this list
// winning, each with what --help says it does and the options that have no
// meaning beside it. --data and --jobs do no harm anywhere.
const struct {
    std::string option;
    std::string does;
    std::vector<std::string> refused;
} kinds[] = {
    {"--play",
     "it writes nothing",
     {"--list", "--stdout", "--split", "--playlist", "--picture", "--replaygain", "--output-dir",
      "--flac", "--loop-points", "--tags", "--tag", "--name"}},
    {"--list",
     "it writes nothing",
     {"--stdout", "--playlist", "--picture", "--replaygain", "--output-dir", "--tags", "--tag"}},
    {"--stdout",
     "it writes one file, to standard output",
     {"--split", "--playlist", "--output-dir", "--tracks", "--name"}},
};

bool has(const std::vector<std::string>& given, const std::string& name) {
    return std::find(given.begin(), given.end(), name) != given.end();
}

// The line that refuses the options, or empty where they go together.
std::string refusal_of(const std::vector<std::string>& given) {
    for (const auto& kind : kinds) {
        if (!has(given, kind.option))
            continue;
        for (const std::string& other : given)
            if (has(kind.refused, other))
                return kind.option + " has no meaning with " + other + ": " + kind.does + "\n";
        if (kind.option == "--list")
            break;
        if (kind.option == "--play")
            return {};
        break;
    }
    // Named alike, the two parts of a track are refused before anything else.
    if (has(given, "--name") && has(given, "--split"))
        return "--name={title} {nn} names track 2 (intro) and track 2 (loop) alike, \"harbor "
               "lights 02.wav\"\n";
    if (has(given, "--list"))
        return {};
    // Without --flac, WAV: no cover, no loudness, and the user's tags only
    // with --tags.
    if (has(given, "--flac"))
        return {};
    if (has(given, "--picture"))
        return "--picture has no place in a WAV file\n";
    if (has(given, "--replaygain"))
        return "--replaygain has no place in a WAV file\n";
    if (has(given, "--tag") && !has(given, "--tags"))
        return "--tag needs --tags in a WAV file\n";
    return {};
}

// Why the build cannot run the case, or empty.
std::string not_built(const std::vector<std::string>& given) {
    if (has(given, "--flac") && !bgm::container_named("flac").built())
        return "no FLAC";
#ifndef BGM_HAVE_PLAY
    if (has(given, "--play"))
        return "no --play";
#endif
#ifndef BGM_HAVE_LOUDNESS
    if (has(given, "--replaygain"))
        return "no --replaygain";
#endif
    return {};
}

// SDL's driver, for the test alone.
void set_audio_driver(const char* value) {
#ifdef _WIN32
    _putenv_s("SDL_AUDIODRIVER", value == nullptr ? "" : value);
#else
    if (value == nullptr)
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", value, 1);
#endif
}

TEST(option_pairs, each_pair_is_refused_by_its_line_or_gets_past_the_checks) {
    scratch_folder folder;
    // Too short for track 2: a run that gets past the checks fails on it.
    write_file("rkbgm.dat", "");
    fs::create_directory("out");
    // A 1x1 PNG, for the cover.
    const char png[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
                       "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
                       "\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f"
                       "\x0f\x00\x02\x87\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45"
                       "\x4e\x44\xae\x42\x60\x82";
    write_file("cover.png", std::string(png, sizeof png - 1));
    // --play fails to find an audio output, as on a machine without one.
    set_audio_driver("no-such-driver");
    case_skips skipped;
    for (std::size_t a = 0; a < options.size(); ++a)
        for (std::size_t b = a; b < options.size(); ++b) {
            std::vector<std::string> given = {options[a].name};
            std::vector<std::string> arguments = {options[a].argument};
            if (b != a) {
                given.push_back(options[b].name);
                arguments.push_back(options[b].argument);
            }
            // --tracks chooses the track where it is given.
            if (!has(given, "--tracks"))
                arguments.insert(arguments.begin(), "t2");
            const std::string what =
                options[a].argument + (b != a ? " " + options[b].argument : "");
            SCOPED_TRACE(what);
            if (const std::string why = not_built(given); !why.empty()) {
                skipped.skip(what + ": " + why);
                continue;
            }
            // With --stdout the messages go to standard error.
            testing::internal::CaptureStderr();
            run_result run = run_tool(arguments);
            run.out += testing::internal::GetCapturedStderr();
            const std::vector<std::string> before = {"cover.png", "out", "rkbgm.dat"};
            if (const std::string refusal = refusal_of(given); !refusal.empty()) {
                EXPECT_EQ(run.out, refusal);
                EXPECT_EQ(run.status, 2);
            } else {
                EXPECT_EQ(run.out.find("meaning"), std::string::npos) << run.out;
                EXPECT_EQ(run.out.find("has no place"), std::string::npos) << run.out;
                // A listing succeeds; the rest fail on the empty data file.
                EXPECT_EQ(run.status, has(given, "--list") ? 0 : 1) << run.out;
            }
            EXPECT_EQ(listing(), before);
            EXPECT_TRUE(fs::is_empty("out"));
        }
    set_audio_driver(nullptr);
    SKIP_THE_CASES_NOT_RUN(skipped);
}

} // namespace
