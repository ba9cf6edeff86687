#pragma once

#include <string>

namespace bgm {

// printf to standard output, through the host's console.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);

// "Cannot write NAME: WORDS", the one line every failure of a file gives,
// the name shown as shown() shows it.
std::string cannot_write(const std::string& name, const std::string& words);

} // namespace bgm
