// Whether a track is flushed to disk before its rename. This program defines
// fdatasync itself, so the tool's calls land here, are noted, and then reach the
// kernel (or fail, when a case asks for it); and unlink, so that a temporary
// can be made to stay, as a folder with chattr +a keeps it.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using test::fs::path;

std::vector<std::string> flushed;
int flush_error = 0;
int unlink_error = 0;

std::string name_of(int fd) {
    char target[4096];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return length > 0
               ? path(std::string(target, static_cast<std::size_t>(length))).filename().string()
               : "?";
}

} // namespace

extern "C" int fdatasync(int fd) {
    flushed.push_back(name_of(fd));
    if (flush_error != 0) {
        errno = flush_error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

extern "C" int unlink(const char* name) {
    const std::string_view path(name);
    if (unlink_error != 0 && path.size() > 5 && path.substr(path.size() - 5) == ".part") {
        errno = unlink_error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, name, 0));
}

namespace {

using namespace test;

const std::string name_2 = "02 harbor lights.wav";
const std::string name_5 = "05 over the Ridge.wav";

class flush : public testing::Test {
  protected:
    void SetUp() override {
        flushed.clear();
        flush_error = 0;
        unlink_error = 0;
        // Tracks 2 and 5 lie at the start of the data file.
        make_counting_data(16425260);
    }
    scratch_folder folder;
};

TEST_F(flush, a_new_name_is_not_flushed) {
    EXPECT_EQ(run_tool({"1", "t2"}).status, 0);
    EXPECT_TRUE(flushed.empty());
}

TEST_F(flush, a_replaced_file_is_flushed_before_its_rename) {
    write_file(name_5, "earlier");
    run_tool({"1"});
    // Only the temporary that replaces track 5; track 2 has a new name.
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].rfind("." + name_5 + ".", 0), 0u) << flushed[0];
    EXPECT_EQ(flushed[0].substr(flushed[0].size() - 5), ".part") << flushed[0];
    // The whole of track 5, from 7752152 to 16425260, after the header.
    EXPECT_EQ(read_file(name_5).size(), 44u + (16425260 - 7752152));
}

TEST_F(flush, a_failed_flush_fails_the_track_and_keeps_the_earlier_file) {
    write_file(name_2, "earlier");
    flush_error = EIO;
    const run_result result = run_tool({"t2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "track=2-2 , repeat=2 , fade=0 , fade pattern=0\nCreate " + name_2 +
                              " ...\nCannot write " + name_2 + ": Input/output error\n");
    EXPECT_EQ(read_file(name_2), "earlier");
    EXPECT_EQ(listing(), (std::vector<std::string>{name_2, "rkbgm.dat"}));
}

TEST_F(flush, a_temporary_that_cannot_be_removed_is_named) {
    write_file(name_2, "earlier");
    flush_error = EIO;
    unlink_error = EPERM;
    const run_result result = run_tool({"t2"});
    unlink_error = 0;
    EXPECT_EQ(result.status, 1);
    const std::string temporary = "." + name_2 + "." + std::to_string(getpid()) + ".part";
    EXPECT_EQ(result.out, "track=2-2 , repeat=2 , fade=0 , fade pattern=0\nCreate " + name_2 +
                              " ...\nCannot write " + name_2 +
                              ": Input/output error; its temporary " + temporary +
                              " could not be removed\n");
    EXPECT_EQ(read_file(name_2), "earlier");
    EXPECT_TRUE(fs::exists(path_of(temporary)));
}

} // namespace
