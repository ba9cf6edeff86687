// Fixtures shared by the tests: scratch folders, a data file whose frames tell
// where they came from, and the expected WAV files built from byte spans.
#pragma once

#include "catalogue/catalogue.hpp"
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// A new empty folder, the current folder while the object lives.
class scratch_folder {
  public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    fs::path previous_;
};

// "rkbgm.dat" in the current folder, `size` bytes long, in which every 4-byte
// frame holds its own byte offset as a little-endian 32-bit number.
void make_counting_data(std::int64_t size = 92476188);

// A span [from, to) of data-file byte offsets.
using span = std::pair<std::int32_t, std::int32_t>;

// Where tracks 1 and 2 begin, where their loops begin and where they end in the
// data file, as the catalogue has them; and a second of audio in bytes.
constexpr std::int32_t s1 = 86987548, l1 = 87376840, e1 = 92476188;
constexpr std::int32_t s2 = 16, l2 = 487300, e2 = 7752152;
constexpr std::int32_t second = 176400;

// The bytes the counting data file holds over the spans, one after another.
std::string counting_bytes(const std::vector<span>& spans);

// The frames of data with the last fade_seconds of them scaled by the curve,
// each sample truncated toward zero.
std::string faded(std::string data, std::int32_t fade_seconds, std::int32_t pattern);

// A 44-byte header for PCM 16-bit stereo at 44100 Hz, built field by field by hand.
std::string expected_header(std::uint32_t data_length);

// Names are UTF-8, as the tool writes them, on every host.
fs::path path_of(const std::string& utf8);
std::string read_file(const std::string& utf8_name);
void write_file(const std::string& utf8_name, const std::string& bytes);
// One of the pictures in tests/pictures, made once with ffmpeg's test source,
// their sizes and pixel formats chosen.
std::string test_picture(const std::string& name);

// Names in the current folder, sorted.
std::vector<std::string> listing();

struct run_result {
    int status;
    std::string out;
};

// run_extraction in this process, over the catalogue given (the game's by
// default), with the bytes it writes to standard output.
run_result run_tool(const std::vector<std::string>& arguments = {},
                    bgm::catalogue_view catalogue = bgm::game_catalogue());

// parse_command_line with the long options, as the run calls it, and what it printed.
struct parsed_arguments {
    bgm::command_line_request request;
    std::string printed;
    bgm::run_settings settings;
    bgm::run_options options;
};
parsed_arguments parse_arguments(const std::vector<const char*>& arguments);

// Code page 932 text in UTF-8, through the host's own table (iconv, or
// Windows' own); nothing where the host has none or the text is no code page
// 932.
std::optional<std::string> utf8_from_cp932(std::string_view cp932);

// Whether the current folder holds a hidden temporary.
bool has_temporary();

// The text's lines, without their ends.
std::vector<std::string> lines_of(const std::string& text);

#ifndef _WIN32
struct process_result {
    int wait_status; // as waitpid gives it
    std::string out;
    std::string err;
};

// The program as a process of its own, its standard output and error read
// back; `prepare` runs in the child just before the program starts, and may
// point standard output elsewhere.
process_result run_executable(
    const char* program, const std::vector<std::string>& arguments,
    const std::function<void()>& prepare = [] {});

bool exited_with(int wait_status, int status);

// The program started, its standard output the writing end of a pipe whose
// reading end is `out`; the caller reads it, closes it and waits for `pid`.
struct started_program {
    int pid;
    int out;
};
started_program start_executable(const char* program, const std::vector<std::string>& arguments);

// Starts the program with the arguments, stops it while a temporary exists,
// and sends it the signal; false when the run ended before a temporary was
// seen. With ignored, the program starts with the signal ignored, as nohup or a
// background job starts it. status is as waitpid gives it.
bool interrupt_a_run(const char* program, const std::vector<std::string>& arguments,
                     int signal_number, int& status, bool ignored = false);
#endif

} // namespace test

namespace test {

// The cases of a table that this build or machine cannot run, each named: the
// test then ends as skipped, saying which, never as a silent pass. The cases
// that ran still fail it where they fail.
class case_skips {
  public:
    void skip(const std::string& why) { reasons_ += (reasons_.empty() ? "" : "; ") + why; }
    bool any() const { return !reasons_.empty(); }
    const std::string& reasons() const { return reasons_; }

  private:
    std::string reasons_;
};

// At a test's end: skipped, with the reasons, where any case was.
#define SKIP_THE_CASES_NOT_RUN(skips)                                                              \
    do {                                                                                           \
        if ((skips).any())                                                                         \
            GTEST_SKIP() << (skips).reasons();                                                     \
    } while (0)

// Equal bytes, or where they first differ; never prints megabytes.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

} // namespace test
