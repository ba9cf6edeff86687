// On a file system that folds case, a name in other letters is the same file,
// yet FAT through FUSE gives each spelling an inode of its own: the data file
// must still never be written through one. On a FAT image that fusefat
// mounts, where it and mkfs.vfat are installed and FUSE may be used.
#include "paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

#ifndef _WIN32

bool quietly(const std::string& command) {
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// A FAT image mounted in the current folder, as "fat", while the object lives.
class fat_mount {
  public:
    fat_mount() {
        if (!quietly("command -v fusefat && command -v mkfs.vfat && command -v fusermount")) {
            why_not_ = "fusefat, mkfs.vfat or fusermount is not installed";
            return;
        }
        fs::create_directory("fat");
        folder_ = fs::absolute("fat");
        if (!quietly("truncate -s 48M fat.img && mkfs.vfat fat.img") ||
            !quietly("fusefat -o rw+ fat.img fat")) {
            why_not_ = "a FAT image could not be mounted with FUSE here";
            return;
        }
        mounted_ = true;
    }
    ~fat_mount() {
        // Not from inside it, which would keep it busy.
        if (mounted_ && fs::current_path().string().starts_with(folder_.string()))
            fs::current_path(folder_.parent_path());
        if (mounted_)
            quietly("fusermount -u '" + folder_.string() + "'");
    }
    fat_mount(const fat_mount&) = delete;
    fat_mount& operator=(const fat_mount&) = delete;

    const std::string& why_not() const { return why_not_; }
    const fs::path& folder() const { return folder_; }

  private:
    std::string why_not_;
    fs::path folder_;
    bool mounted_ = false;
};

// The descriptor opened on the file, as "1<>NAME" or "2>>NAME" would.
std::function<void()> onto(const std::string& name, int flags, int descriptor) {
    return [=] {
        const int file = open(name.c_str(), flags, 0666);
        if (file < 0)
            _exit(125);
        dup2(file, descriptor);
        close(file);
    };
}

TEST(case_folding, the_data_file_in_other_letters_is_still_the_data_file) {
    scratch_folder folder;
    const fat_mount fat;
    if (!fat.why_not().empty())
        GTEST_SKIP() << fat.why_not();
    fs::current_path(fat.folder());
    make_counting_data(7752152); // up to the end of track 2
    write_file("Song.WAV", read_file("rkbgm.dat"));
    const std::string data = read_file("rkbgm.dat");
    ASSERT_TRUE(fs::exists("RKBGM.DAT")) << "this FAT image keeps case apart";

    const std::function<void()> nothing = [] {};
    const struct {
        std::vector<std::string> arguments;
        std::function<void()> prepare;
        int status;
        std::string said; // where the refusal is read, the line it holds
    } cases[] = {
        {{"t2", "--stdout"},
         onto("RKBGM.DAT", O_RDWR, 1),
         1,
         "Cannot write standard output: it is the data file being read\n"},
        {{"t2", "--stdout"},
         onto("rkbgm.DAT", O_WRONLY | O_APPEND, 1),
         1,
         "Cannot write standard output: it is the data file being read\n"},
        {{"--list"}, onto("RKBGM.DAT", O_WRONLY | O_APPEND, 2), 1, ""},
        {{"t2", "--data=Song.WAV", "--name=song"}, nothing, 1, ""},
        // Another file is no data file, whatever its letters.
        {{"t2", "--stdout"}, onto("OTHER.BIN", O_WRONLY | O_CREAT, 1), 0, ""},
        {{"t2", "--data=Song.WAV", "--name=Other"}, nothing, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const process_result result = run_executable(bgm_extract_path, c.arguments, c.prepare);
        EXPECT_TRUE(exited_with(result.wait_status, c.status)) << result.wait_status << "\n"
                                                               << result.out << result.err;
        if (!c.said.empty()) {
            EXPECT_EQ(result.err, c.said);
        }
        EXPECT_TRUE(same_bytes(read_file("rkbgm.dat"), data));
        EXPECT_TRUE(same_bytes(read_file("Song.WAV"), data));
    }
    EXPECT_NE(run_executable(bgm_extract_path, {"t2", "--data=Song.WAV", "--name=song"})
                  .out.find("Cannot write song.wav: it is the data file being read"),
              std::string::npos);
    fs::current_path(folder.path());
}

#endif

} // namespace
