// Splits the input at NUL bytes into an argument vector and checks that nothing
// the command line accepts is ever out of range.
#include "cli/command_line.hpp"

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
    bgm::run_options options;
    // The grammar without options must agree with the full one wherever no
    // argument is a long option.
    bool any_long_option = false;
    for (const auto& word : words)
        any_long_option |=
            word.size() > 2 && word[0] == '-' && word[1] == '-' &&
            ((word[2] >= 'a' && word[2] <= 'z') || (word[2] >= 'A' && word[2] <= 'Z'));
    bgm::run_settings plain_settings;
    const auto plain = bgm::parse_command_line(arguments, plain_settings);
    const auto request = bgm::parse_command_line(arguments, settings, options);
    if (!any_long_option &&
        (plain != request || plain_settings.repeat_count != settings.repeat_count ||
         plain_settings.fade_seconds != settings.fade_seconds ||
         plain_settings.fade_pattern != settings.fade_pattern ||
         plain_settings.first_track != settings.first_track ||
         plain_settings.last_track != settings.last_track))
        std::abort();
    if (request != bgm::command_line_request::extract)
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
