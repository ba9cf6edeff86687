/*
 * Gives tests an input whose right output can be worked out, and runs the tool on it inside the
 * test process. A test creates a scratch_folder first, because the data file, the outputs and
 * listing() use relative names and so follow the current folder. run_tool then extracts, and the
 * files are compared with bytes from counting_bytes, faded and expected_header. The current folder
 * and descriptor 1 belong to the whole process, so two threads cannot use these helpers at once.
 */
#include "support.hpp"

#include "paths.hpp"

#include "render/fade.hpp"
#include "run/run_extraction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <iconv.h>
#include <unistd.h>
#endif

namespace test {

namespace {

void put_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

// The counting frames for the offsets [from, to), appended to out.
// Through a plain pointer: the tests build gigabytes of these, and in an
// unoptimised build a call per byte was half the time of the tests.
void append_counting(std::string& out, std::uint32_t from, std::uint32_t to) {
    // to - from must be a multiple of 4: the loop writes whole frames into exactly the room added
    // here, after what out already held.
    const std::size_t at = out.size();
    out.resize(at + (to - from));
    char* frame = out.data() + at;
    for (std::uint32_t offset = from; offset < to; offset += 4, frame += 4) {
        frame[0] = static_cast<char>(offset & 0xff);
        frame[1] = static_cast<char>(offset >> 8 & 0xff);
        frame[2] = static_cast<char>(offset >> 16 & 0xff);
        frame[3] = static_cast<char>(offset >> 24);
    }
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a failed open or a full disk to light; the destructor would close the
    // file without reporting it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// Removed by its own destructor at exit, while the path it names still exists.
struct temporary_file {
    fs::path path;
    ~temporary_file() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// Made once per process and linked into each scratch folder: it is 92 MB.
const fs::path& counting_master() {
    static const temporary_file master{
        fs::temp_directory_path() /
        ("bgm_counting_" + std::to_string(std::random_device{}()) + ".dat")};
    // The static's initialiser writes the file on the first call; should write_bytes throw,
    // written stays uninitialised and the next call tries again.
    static const bool written = [] {
        std::string bytes;
        append_counting(bytes, 0, 92476188);
        write_bytes(master.path, bytes);
        return true;
    }();
    (void)written;
    return master.path;
}

} // namespace

scratch_folder::scratch_folder() : previous_(fs::current_path()) {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("bgm_test_" + std::to_string(random()));
    fs::create_directories(path_);
    fs::current_path(path_);
}

scratch_folder::~scratch_folder() {
    // Leave the folder before deleting it: Windows refuses to remove a process's current folder.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void make_counting_data(std::int64_t size) {
    if (size == 92476188) {
        std::error_code failed;
        // The link shares its bytes with the master, so changing rkbgm.dat in place would change
        // it for later tests too. Where linking fails, as across file systems, the file is written
        // in full.
        fs::create_hard_link(counting_master(), "rkbgm.dat", failed);
        if (!failed)
            return;
    }
    std::string bytes;
    // Rounded up to whole frames, then cut: a size of 10 builds 12 bytes and keeps 10, so the last
    // frame is partial.
    append_counting(bytes, 0, static_cast<std::uint32_t>(size + 3) / 4 * 4);
    bytes.resize(static_cast<std::size_t>(size));
    write_file("rkbgm.dat", bytes);
}

std::string counting_bytes(const std::vector<span>& spans) {
    std::string out;
    // Spans may overlap or repeat, which is how a looped track is expressed: {s2, e2} then {l2,
    // e2} gives 7752136 + 7264852 = 15016988 bytes.
    for (const auto& [from, to] : spans)
        append_counting(out, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
    return out;
}

std::string faded(std::string data, std::int32_t fade_seconds, std::int32_t pattern) {
    const std::int32_t frames = fade_seconds * 44100;
    // data must hold at least the fade, or this unsigned subtraction wraps. Ten seconds are 441000
    // frames, so 1764000 bytes from the end.
    const std::size_t first = data.size() - static_cast<std::size_t>(frames) * 4;
    for (std::int32_t x = 0; x < frames; ++x) {
        // The gain comes from the tool's own fade_gain, so a comparison tests how the curve is
        // applied, not its shape.
        const double gain = bgm::fade_gain(pattern, x, frames);
        for (std::size_t at = first + static_cast<std::size_t>(x) * 4, end = at + 4; at < end;
             at += 2) {
            // Through unsigned char, or a low byte of 0x80 and above would sign-extend over the
            // high one. Bytes fd ff make -3; at gain 0.5 that is -1.5, truncated to -1 and stored
            // as ff ff.
            const auto sample =
                static_cast<std::int16_t>(static_cast<unsigned char>(data[at]) |
                                          static_cast<unsigned char>(data[at + 1]) << 8);
            const auto bits = static_cast<std::uint16_t>(static_cast<std::int32_t>(sample * gain));
            data[at] = static_cast<char>(bits & 0xff);
            data[at + 1] = static_cast<char>(bits >> 8);
        }
    }
    return data;
}

std::string expected_header(std::uint32_t data_length) {
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36. The explicit length 28 below
    // keeps the literal's NULs, at which a C string would end.
    put_le32(out, data_length + 36);
    // "WAVE", "fmt ", chunk size 16, PCM 1, 2 channels, 44100 Hz, 176400 bytes per
    // second, 4 bytes per frame, 16 bits.
    out += std::string("WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0", 28);
    out += "data";
    put_le32(out, data_length);
    return out;
}

fs::path path_of(const std::string& utf8) {
    // char8_t tells the path constructor the text is UTF-8; from plain char, Windows would take it
    // as the ANSI code page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string read_file(const std::string& utf8_name) {
    const fs::path path = path_of(utf8_name);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::is_regular_file(path) ? fs::file_size(path) : 0, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string test_picture(const std::string& name) {
    return read_file(std::string(pictures_folder) + "/" + name);
}

void write_file(const std::string& utf8_name, const std::string& bytes) {
    write_bytes(path_of(utf8_name), bytes);
}

std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator("."))
        names.push_back(reinterpret_cast<const char*>(item.path().filename().u8string().c_str()));
    std::sort(names.begin(), names.end());
    return names;
}

run_result run_tool(const std::vector<std::string>& arguments, bgm::catalogue_view catalogue) {
    std::vector<const char*> argv = {"bgm_extract"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());

    // Standard output goes to a file opened as a shell's redirection opens it (in
    // text mode, on Windows), so the bytes read back are the bytes a user gets.
    const fs::path capture =
        fs::temp_directory_path() / ("bgm_out_" + std::to_string(std::random_device{}()));
    // Empties the buffer first, or text printed earlier would land in the capture file.
    std::fflush(stdout);
    const int file = ::open(capture.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved = ::dup(1);
    ::dup2(file, 1);
    ::close(file);
    const int status = bgm::run_extraction(argv, catalogue);
    // Flushed before descriptor 1 is restored, or the tool's last output would reach the real
    // standard output and be missing from the capture.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);

    std::ifstream in(capture, std::ios::binary);
    std::string out(fs::file_size(capture), '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    // Windows will not remove a file that is still open.
    in.close();
    fs::remove(capture);
    return {status, out};
}

parsed_arguments parse_arguments(const std::vector<const char*>& arguments) {
    std::vector<const char*> argv = {"bgm_extract"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    parsed_arguments parsed{};
    testing::internal::CaptureStdout();
    parsed.request = bgm::parse_command_line(argv, parsed.settings, parsed.options);
    parsed.printed = testing::internal::GetCapturedStdout();
    return parsed;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_temporary() {
    const auto names = listing();
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.front() == '.'; });
}

} // namespace test

namespace test {

testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    // With both ends given, the search stops at the shorter string: abc against abcd reports byte
    // 3.
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size()
           << " were expected, first different at byte " << (mismatch.first - actual.begin());
}

} // namespace test

namespace test {

#ifdef _WIN32
std::optional<std::string> utf8_from_cp932(std::string_view cp932) {
    if (cp932.empty())
        return std::string();
    const int size = static_cast<int>(cp932.size());
    // The first call measures, the second converts. The flag makes invalid bytes fail instead of
    // being replaced.
    const int wide_length =
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), size, nullptr, 0);
    if (wide_length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), size, wide.data(), wide_length);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}
#else
std::optional<std::string> utf8_from_cp932(std::string_view cp932) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // A code page 932 character of one or two bytes never takes more than three
    // bytes of UTF-8.
    std::string utf8(cp932.size() * 3, '\0');
    auto* in = const_cast<char*>(cp932.data());
    std::size_t in_left = cp932.size();
    char* out = utf8.data();
    std::size_t out_left = utf8.size();
    const bool converted =
        iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted)
        return std::nullopt;
    // Two bytes that make one three-byte character get 6 bytes of room; out_left ends at 3 and the
    // string is cut to 3.
    utf8.resize(utf8.size() - out_left);
    return utf8;
}
#endif

} // namespace test
