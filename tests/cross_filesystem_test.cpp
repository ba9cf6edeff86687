#include "support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace test;

// With the data file on another file system the kernel may refuse to copy
// between the two; the chunks then go through the buffer, with the same bytes.
// Kept out of the other run tests' process, which would then never copy in the
// kernel again.
TEST(cross_filesystem, a_data_file_elsewhere_gives_the_same_tracks) {
#ifdef _WIN32
    GTEST_SKIP() << "one copy path only on this host";
#else
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    scratch_folder folder;
    const fs::path elsewhere =
        fs::path("/dev/shm") / ("bgm_data_" + folder.path().filename().string());
    {
        scratch_folder maker;
        make_counting_data(7752152); // up to the end of track 2
        fs::copy_file("rkbgm.dat", elsewhere);
    }
    fs::current_path(folder.path());
    fs::create_symlink(elsewhere, "rkbgm.dat");

    const run_result result = run_tool({"t2", "3"});
    fs::remove(elsewhere);

    EXPECT_EQ(result.status, 0) << result.out;
    // 16, 487300 and 7752152 are track 2's start, loop and end.
    const std::string data = counting_bytes({{16, 7752152}, {487300, 7752152}, {487300, 7752152}});
    EXPECT_TRUE(same_bytes(read_file("02 harbor lights.wav"), expected_header(22281840) + data));
#endif
}

} // namespace
