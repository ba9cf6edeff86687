// What a hostile or unlucky user meets: the data file as a target, memory
// that runs out, a standard output that fails, odd paths and the data path
// that is no file. Run through the real executable where the
// case depends on the process it runs in.
#include "paths.hpp"
#include "support.hpp"

#include "catalogue/catalogue.hpp"
#include "encode/containers.hpp"
#include "host/host.hpp"
#include "text/shown.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#ifndef _WIN32
#include <acl/libacl.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

const std::string name_2 = "02 harbor lights.wav";
const std::string summary_t2 = "track=2-2 , repeat=2 , fade=0 , fade pattern=0\n";

TEST(shown, escapes_every_control_and_every_byte_that_is_no_utf8) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"music/Ü 雨", "music/Ü 雨"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1b]0;title\a", "\\e]0;title\\x07"},
        {std::string("\0x", 2), "\\x00x"},
        {"\x7f", "\\x7f"},
        // C1 as UTF-8 (U+009B) and as a raw byte, which an 8-bit terminal takes as CSI.
        {"\xc2\x9b"
         "2J",
         "\\x9b2J"},
        {"\x9b", "\\x9b"},
        // Overlong, a surrogate, a cut-off sequence: bytes, each escaped.
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xe9\x9b", "\\xe9\\x9b"},
        // A backslash stays, for Windows paths.
        {"C:\\music", "C:\\music"},
        // The bidirectional controls, which would show "txt.exe" as "exe.txt":
        // U+202E, and each end of both ranges; U+206A and U+200D are plain.
        {"a\xe2\x80\xaetxt.exe", "a\\u202etxt.exe"},
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u2066\\u2069"},
        {"\xe2\x81\xaa\xe2\x80\x8d", "\xe2\x81\xaa\xe2\x80\x8d"},
        // The marks, also Bidi_Control (U+200E, U+200F, and U+061C in two
        // bytes), and the line and paragraph separators U+2028 and U+2029.
        {"A\xe2\x80\x8f"
         "B\xe2\x80\x8e",
         "A\\u200fB\\u200e"},
        {"\xd8\x9c\xd8\x9b", "\\u061c\xd8\x9b"},
        {"\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bgm::shown(c.text), c.shown) << c.shown;
}

// Each track's stand-in frames say where they came from, so a replaced data
// file shows at once.
TEST(corners, the_data_file_is_never_a_target) {
    {
        SCOPED_TRACE("--data names the track's own file");
        scratch_folder folder;
        make_counting_data(7752152);
        fs::create_directory("s");
        fs::rename("rkbgm.dat", path_of("s/" + name_2));
        const std::string data = read_file("s/" + name_2);
        const run_result result = run_tool({"--data=s/" + name_2, "--output-dir=s", "t2"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, summary_t2 + "Create " + name_2 + " ...\nCannot write " + name_2 +
                                  ": it is the data file being read\n");
        EXPECT_TRUE(same_bytes(read_file("s/" + name_2), data));
    }
    {
        SCOPED_TRACE("a track's name is a hard link of the data file");
        scratch_folder folder;
        make_counting_data();
        std::error_code failed;
        fs::create_hard_link("rkbgm.dat", path_of(name_2), failed);
        if (failed)
            GTEST_SKIP() << "no hard links here: " << failed.message();
        const run_result result = run_tool({"1"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find("Create " + name_2 + " ...\nCannot write " + name_2 +
                                  ": it is the data file being read\nCreate 03 Copper "
                                  "Kettle.wav ...\n"),
                  std::string::npos)
            << result.out;
        EXPECT_TRUE(fs::equivalent(path_of(name_2), "rkbgm.dat"));
        EXPECT_EQ(listing().size(), 8u) << "the other six tracks go on";
    }
}

TEST(corners, a_data_path_that_cannot_be_read_says_why) {
    scratch_folder folder;
    fs::create_directory("folder");
    const struct {
        std::vector<std::string> arguments;
        std::string last_line;
    } cases[] = {
        {{"--data=folder", "t2"}, "Cannot read folder: Is a directory\n"},
        {{"--data=missing.dat", "t2"}, "missing.dat not found."},
        // The default's message is relied on, whatever the reason.
        {{"--output-dir=.", "t2"}, "rkbgm.dat not found."},
        {{"--data=a\nCreate b", "t2"}, "a\\nCreate b not found."},
    };
    fs::create_directory("rkbgm.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, summary_t2 + c.last_line);
    }
}

TEST(corners, an_output_dir_with_control_characters_is_echoed_on_one_line) {
    scratch_folder folder;
    const run_result result = run_tool({"--output-dir=x\nCreate y\x1b[2J", "t2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, summary_t2 + "Cannot write to x\\nCreate y\\e[2J: No such file or "
                                       "directory\n");
}

#ifdef _WIN32

TEST(corners, a_drive_alone_means_the_current_folder_of_that_drive) {
    scratch_folder folder;
    make_counting_data(7752152);
    const std::wstring here = fs::current_path().wstring();
    if (here.size() < 2 || here[1] != L':')
        GTEST_SKIP() << "the current folder has no drive letter";
    const std::string drive = {static_cast<char>(here[0]), ':'};
    const run_result result = run_tool({"--output-dir=" + drive, "t2", "1"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(name_2).size(), 44u + (7752152 - 16));
}

TEST(corners, a_folder_near_260_characters_takes_the_longest_name) {
    scratch_folder folder;
    make_counting_data();
    const std::string deep = std::string(120, 'a') + "/" + std::string(120, 'b');
    std::error_code failed;
    fs::create_directories(path_of(deep), failed);
    if (failed)
        GTEST_SKIP() << "cannot make the folder: " << failed.message();
    const std::string name_7 = bgm::output_name(bgm::track_names_utf8[6]);
    const run_result result = run_tool({"--output-dir=" + deep, "t7", "1"});
    EXPECT_EQ(result.status, 0) << result.out;
    const auto& entry = bgm::track_catalogue[6];
    EXPECT_EQ(fs::file_size(fs::absolute(path_of(deep + "/" + name_7))),
              44u + static_cast<std::uintmax_t>(entry.end_offset - entry.start_offset));
}

// Windows opens a device for these whatever the folder and the extension,
// so no file could be written; the superscript digits count as digits there
// (Wine opens a file for them, so the refusal is the tool's alone).
TEST(corners, names_of_windows_devices_are_refused_and_their_near_misses_written) {
    const struct {
        std::string name;
        bool device;
    } cases[] = {
        {"CON", true},
        {"com1", true},
        {"LPT9.tar", true},
        {"COM\xc2\xb9", true},      // COM¹
        {"com\xc2\xb2", true},      // com²
        {"LPT\xc2\xb3", true},      // LPT³
        {"lpt\xc2\xb9 .x", true},   // lpt¹, its blank dropped as Windows drops it
        {"COM\xe2\x81\xb4", false}, // COM⁴: no port of that number
        {"LPT\xc2\xb9x", false},
        {"COM12", false},
        {"\xc2\xb9"
         "COM",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder folder;
        make_counting_data(7752152);
        const run_result result = run_tool({"t2", "1", "--name=" + c.name});
        if (c.device) {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "--name=" + c.name + " names track 2 \"" + c.name +
                                      ".wav\": it is a device's name on Windows\n");
            EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
        } else {
            EXPECT_EQ(result.status, 0) << result.out;
            std::vector<std::string> written = {c.name + ".wav", "rkbgm.dat"};
            std::sort(written.begin(), written.end());
            EXPECT_EQ(listing(), written);
        }
    }
}

#else

TEST(corners, a_backslash_is_part_of_a_name_not_a_separator) {
    scratch_folder folder;
    make_counting_data(7752152);
    fs::create_directory("x\\");
    const run_result result = run_tool({"--output-dir=x\\", "t2", "1"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file("x\\/" + name_2).size(), 44u + (7752152 - 16));
    EXPECT_EQ(listing(), (std::vector<std::string>{"rkbgm.dat", "x\\"}));
}

TEST(corners, a_standard_output_that_fails_fails_the_run_but_not_the_files) {
    scratch_folder folder;
    make_counting_data(7752152);
    const auto to_full = [] {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0)
            _exit(125);
        dup2(full, 1);
        close(full);
    };
    const std::string no_space = "bgm_extract: standard output: No space left on device\n";
    for (const char* argument : {"--list", "--help", "--version"}) {
        SCOPED_TRACE(argument);
        const process_result result = run_executable(bgm_extract_path, {argument}, to_full);
        if (exited_with(result.wait_status, 125))
            GTEST_SKIP() << "no /dev/full";
        EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
        EXPECT_EQ(result.err, no_space);
    }
    {
        SCOPED_TRACE("a track written with its messages lost");
        const process_result result = run_executable(bgm_extract_path, {"t2", "1"}, to_full);
        EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
        EXPECT_EQ(result.err, no_space);
        EXPECT_EQ(read_file(name_2).size(), 44u + (7752152 - 16));
    }
    {
        SCOPED_TRACE("standard output closed");
        fs::remove(path_of(name_2));
        const process_result result =
            run_executable(bgm_extract_path, {"t2", "1"}, [] { close(1); });
        EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
        EXPECT_EQ(result.err, "bgm_extract: standard output: Bad file descriptor\n");
        // Whole, with no message written into it.
        EXPECT_TRUE(same_bytes(read_file(name_2),
                               expected_header(7752136) + counting_bytes({{16, 7752152}})));
    }
}

#endif

} // namespace
