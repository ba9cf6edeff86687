// Who may read and write a file the tool replaces: its access list, its
// owner and group, and a sticky folder's owner. POSIX hosts, through the real
// executable where the case needs another user.
#include "paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <acl/libacl.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

#ifndef _WIN32

const std::string name_2 = "02 harbor lights.wav";
const std::string summary_t2 = "track=2-2 , repeat=2 , fade=0 , fade pattern=0\n";

std::string access_list_text(const std::string& name) {
    acl_t list = acl_get_file(name.c_str(), ACL_TYPE_ACCESS);
    if (list == nullptr)
        return "";
    char* text = acl_to_any_text(list, nullptr, ',', TEXT_NUMERIC_IDS);
    const std::string words = text != nullptr ? text : "";
    acl_free(text);
    acl_free(list);
    return words;
}

TEST(access, a_replaced_file_keeps_its_access_list) {
    scratch_folder folder;
    make_counting_data(7752152);
    write_file(name_2, "earlier");
    // The owning group may only read; nobody, named, may read and write.
    const std::string given = "user::rw-,user:65534:rw-,group::r--,mask::rw-,other::r--";
    acl_t list = acl_from_text(given.c_str());
    ASSERT_NE(list, nullptr);
    const int set = acl_set_file(name_2.c_str(), ACL_TYPE_ACCESS, list);
    acl_free(list);
    if (set != 0)
        GTEST_SKIP() << "no access lists on this file system: " << std::strerror(errno);
    const std::string before = access_list_text(name_2);

    const run_result result = run_tool({"t2", "1"});

    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(name_2).size(), 44u + (7752152 - 16)) << "replaced";
    EXPECT_EQ(access_list_text(name_2), before);
    struct stat status {};
    ASSERT_EQ(stat(name_2.c_str(), &status), 0);
    // The group bits show the mask, as for any file with such a list.
    EXPECT_EQ(status.st_mode & 0777, 0664u);
}

constexpr uid_t nobody = 65534;

// A sticky folder of root's, a file of root's in it, and nobody, who may write
// the file but not replace it there. Nobody's run must refuse before it writes:
// under a file size limit below the track's size, a run that wrote first
// would fail with "File too large" instead.
TEST(access, a_file_a_sticky_folder_keeps_is_refused_before_it_is_written) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as two users";
    scratch_folder folder;
    fs::create_directory("sticky");
    ASSERT_EQ(chmod("sticky", 01777), 0);
    make_counting_data(7752152);
    ASSERT_EQ(chmod("rkbgm.dat", 0644), 0);
    write_file("sticky/" + name_2, "earlier");
    ASSERT_EQ(chmod(("sticky/" + name_2).c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    fs::create_directory("bin");
    fs::copy_file(bgm_extract_path, "bin/bgm_extract");

    const process_result result =
        run_executable("bin/bgm_extract", {"t2", "--output-dir=sticky"}, [] {
            const rlimit limit{1000000, 1000000};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(126);
        });

    EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
    EXPECT_EQ(result.out, summary_t2 + "Create " + name_2 + " ...\nCannot write " + name_2 +
                              ": Operation not permitted\n");
    EXPECT_EQ(read_file("sticky/" + name_2), "earlier");
}

// A file of root's that nobody may write (through its access list, or the
// others' write bit), replaced by nobody, who cannot keep its owner or group:
// the new file's group is nobody's own, and its group entry lets in no more
// than the others' did, as a plain overwrite would have kept root's group.
TEST(access, a_replaced_file_whose_group_cannot_be_kept_is_no_more_open_to_the_new_group) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as two users";
    const struct {
        const char* what;
        mode_t mode;
        std::string list, expected_list;
        mode_t expected_mode;
    } cases[] = {
        {"through its list", 0660, "user::rw-,user:65534:rw-,group::rw-,mask::rw-,other::---",
         "user::rw-,user:65534:rw-,group::---,mask::rw-,other::---", 0660},
        {"through the others' bits", 0662, "", "", 0622},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder folder;
        make_counting_data(7752152);
        ASSERT_EQ(chmod("rkbgm.dat", 0644), 0);
        ASSERT_EQ(chown(".", nobody, nobody), 0);
        write_file(name_2, "earlier");
        ASSERT_EQ(chown(name_2.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(name_2.c_str(), c.mode), 0);
        if (!c.list.empty()) {
            acl_t list = acl_from_text(c.list.c_str());
            ASSERT_NE(list, nullptr);
            const int set = acl_set_file(name_2.c_str(), ACL_TYPE_ACCESS, list);
            acl_free(list);
            if (set != 0)
                GTEST_SKIP() << "no access lists on this file system: " << std::strerror(errno);
        }
        fs::create_directory("bin");
        fs::copy_file(bgm_extract_path, "bin/bgm_extract");

        const process_result result = run_executable("bin/bgm_extract", {"t2", "1"}, [] {
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(126);
        });

        EXPECT_TRUE(exited_with(result.wait_status, 0)) << result.out;
        struct stat status {};
        ASSERT_EQ(stat(name_2.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 44 + (7752152 - 16)) << "replaced";
        EXPECT_EQ(status.st_gid, nobody);
        EXPECT_EQ(status.st_mode & 0777, c.expected_mode);
        if (!c.list.empty()) {
            EXPECT_EQ(access_list_text(name_2), c.expected_list);
        }
    }
}
#endif

} // namespace
