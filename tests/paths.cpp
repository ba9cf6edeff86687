/*
 * Stores the path macros in constants for other files to link to; the header's extern declarations
 * give these const objects external linkage.
 */
#include "paths.hpp"

namespace test {

const char* const bgm_extract_path = BGM_EXTRACT_PATH;
const char* const bgm_extract_short_path = BGM_EXTRACT_SHORT_PATH;
const char* const manual_path = BGM_MANUAL_PATH;
const char* const pictures_folder = BGM_TEST_PICTURES;
const char* const loop_capture_path = BGM_LOOP_CAPTURE_PATH;

} // namespace test
