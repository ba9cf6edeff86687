#pragma once

namespace bgm {

// printf to standard output, through the host's console.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);

} // namespace bgm
