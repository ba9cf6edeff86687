// Whether a track is flushed to disk before its rename. This program defines
// fdatasync itself, so the tool's calls land here, are noted, and then reach the
// kernel (or fail, when a case asks for it); unlink, so that a temporary can be
// made to stay, as a folder with chattr +a keeps it; pwrite, so that one
// track's disk can seem full; and fchown, to see the mode a temporary has
// before it takes the earlier file's.
#include "support.hpp"

#include "bgm/utf8.hpp"
#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using test::fs::path;

std::vector<std::string> flushed;
int flush_error = 0;
int unlink_error = 0;
// The temporaries whose name begins so fail their first write as a full disk,
// once; tracks side by side call pwrite from several threads.
std::string full_for;
std::atomic<bool> full_once{false};
// The permission bits of each temporary as it was created.
std::vector<unsigned> created_modes;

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

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t n, off_t offset) {
    if (full_once && name_of(fd).rfind(full_for, 0) == 0 && full_once.exchange(false)) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, bytes, n, offset));
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) {
    struct stat status {};
    if (fstat(fd, &status) == 0)
        created_modes.push_back(status.st_mode & 0777);
    return static_cast<int>(syscall(SYS_fchown, fd, owner, group));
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
        full_once = false;
        created_modes.clear();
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

// A temporary left behind, as a crash leaves one, for names near the longest
// a folder's entry may hold (255 bytes): it fits too, stays hidden and UTF-8,
// carries the process, and tells apart two names that differ only at the end.
TEST_F(flush, the_temporary_of_a_long_name_fits_and_tells_the_name) {
    std::string kana;
    for (int i = 0; i < 82; ++i)
        kana += "あ";
    const std::string templates[] = {std::string(251, 'a'), std::string(250, 'a') + "b", kana + "x",
                                     std::string(230, 'c')};
    const std::string ending = "." + std::to_string(getpid()) + ".part";
    std::vector<std::string> stems;
    for (const std::string& name : templates) {
        const std::string file = name + ".wav";
        SCOPED_TRACE(file.size());
        write_file(file, "earlier");
        flush_error = EIO;
        unlink_error = EPERM;
        const std::vector<std::string> before = listing();
        const run_result result = run_tool({"t2", "--name=" + name});
        unlink_error = 0;
        EXPECT_EQ(result.status, 1);
        std::vector<std::string> left;
        for (const std::string& entry : listing())
            if (std::find(before.begin(), before.end(), entry) == before.end())
                left.push_back(entry);
        ASSERT_EQ(left.size(), 1u) << result.out;
        const std::string& temporary = left.front();
        EXPECT_NE(result.out.find("its temporary " + temporary + " could not be removed"),
                  std::string::npos)
            << result.out;
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_TRUE(temporary.starts_with("." + file.substr(0, 200))) << temporary;
        ASSERT_TRUE(temporary.ends_with(ending)) << temporary;
        for (std::size_t at = 0; at < temporary.size();) {
            const std::size_t length = bgm::utf8_at(temporary, at).length;
            ASSERT_NE(length, 0u) << "no UTF-8 at " << at;
            at += length;
        }
        stems.push_back(temporary.substr(0, temporary.size() - ending.size()));
        EXPECT_EQ(read_file(file), "earlier");
    }
    // Where the whole name fits, the stem is the name itself.
    EXPECT_EQ(stems.back(), "." + std::string(230, 'c') + ".wav");
    std::sort(stems.begin(), stems.end());
    EXPECT_EQ(std::adjacent_find(stems.begin(), stems.end()), stems.end()) << "two names, one stem";
}

TEST_F(flush, a_successor_is_private_until_it_takes_the_earlier_mode) {
    write_file(name_2, "earlier");
    fs::permissions(path_of(name_2), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run_tool({"t2"}).status, 0);
    ASSERT_EQ(created_modes.size(), 1u) << "the owner is set once, on the successor";
    EXPECT_EQ(created_modes[0] & 077, 0u) << std::oct << created_modes[0];
    EXPECT_EQ(fs::status(path_of(name_2)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Tracks 2, 5 and 6 go side by side; track 2's disk is full, and no temporary
// can be removed, as after a file system turns read-only. Every temporary left
// is named, and none of the tracks is tried again over them.
TEST_F(flush, temporaries_a_scarcity_leaves_are_named_and_not_tried_over) {
    make_counting_data(37028652);
    full_for = ".02 harbor lights.flac.";
    full_once = true;
    unlink_error = EIO;
    if (!bgm::container_named("flac").built())
        GTEST_SKIP() << "a build without FLAC";
    const run_result result = run_tool({"--flac", "--jobs=3", "1"});
    unlink_error = 0;
    EXPECT_EQ(result.status, 1);
    // The longest go first, so tracks 5 and 6 are done by the time track 2 fails.
    const std::string pid = std::to_string(getpid());
    const std::string part_2 = ".02 harbor lights.flac." + pid + ".part";
    const std::string part_5 = ".05 over the Ridge.flac." + pid + ".part";
    const std::string part_6 = ".06 雨あがりの港町.flac." + pid + ".part";
    const std::string tail = "Create 02 harbor lights.flac ...\n"
                             "Cannot write 02 harbor lights.flac: No space left on device; "
                             "its temporary " +
                             part_2 +
                             " could not be removed\n"
                             "Cannot remove the temporary " +
                             part_5 +
                             ": Input/output error\n"
                             "Cannot remove the temporary " +
                             part_6 + ": Input/output error\n";
    EXPECT_TRUE(result.out.ends_with(tail)) << result.out;
    EXPECT_EQ(listing(), (std::vector<std::string>{part_2, part_5, part_6, "rkbgm.dat"}));
}

} // namespace
