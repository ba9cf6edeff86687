// Splits the input at NUL bytes into an argument vector and checks that nothing
// the command line accepts is ever out of range.
#include "front/command_line.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The refusal messages would drown the fuzzer's own output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1, "bgm_extract");
    words.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<const char*> arguments;
    for (const auto& word : words)
        arguments.push_back(word.c_str());

    bgm::run_settings settings;
    if (bgm::parse_command_line(arguments, settings) == bgm::command_line_request::show_help)
        return 0;
    if (!bgm::check_settings(settings))
        return 0;
    const bool in_range =
        settings.repeat_count >= 1 && settings.repeat_count <= 10 && settings.fade_seconds >= -30 &&
        settings.fade_seconds <= 30 && settings.fade_pattern >= 0 && settings.fade_pattern <= 3 &&
        settings.last_track >= 1 && settings.last_track <= 7 &&
        (settings.first_track == 0 || settings.first_track == settings.last_track);
    if (!in_range)
        std::abort();
    return 0;
}
