#pragma once

namespace bgm {

// Exit statuses.
inline constexpr int status_success = 0;
inline constexpr int status_failure = 1; // data file unusable, or a track not written
inline constexpr int status_usage = 2;   // a setting refused

} // namespace bgm
