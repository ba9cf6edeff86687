// Where the build put what the tests run, and the source files they read.
// Only paths.cpp is compiled with these folders in its command, so that a
// clone in another folder finds every other test file in the compiler's cache.
#pragma once

namespace test {

extern const char* const bgm_extract_path;
extern const char* const bgm_extract_short_path;
extern const char* const manual_path;
extern const char* const pictures_folder;
// SDL_mixer's loop player, where the build has one (BGM_TEST_LOOP_CAPTURE).
extern const char* const loop_capture_path;

} // namespace test
