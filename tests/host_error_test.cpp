// The reasons a run gives: the host's keep the C library's words, and only a
// lack that another track may have caused makes the run try a track again.
#include "host/host.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using bgm::host::error;
using bgm::host::failure;
using bgm::host::from_errno;

TEST(host_error, a_host_reason_reads_as_the_c_library_words_it) {
    // The whole text is compared, so describe may add nothing before or after the C library's
    // words for these codes.
    for (const int code : {ENOENT, EACCES, ENOSPC, EISDIR, ENOTDIR, ENOMEM, EPIPE, EFBIG, EROFS}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(bgm::host::describe(from_errno(code)), std::strerror(code));
    }
    EXPECT_EQ(bgm::host::describe(bgm::host::out_of_memory()), std::strerror(ENOMEM));
}

TEST(host_error, only_a_lack_of_room_descriptors_or_memory_is_a_scarcity) {
    // The field is an error, so the failure enumerators in the table convert to it implicitly,
    // just as they do when passed to describe.
    struct reason_case {
        error reason;
        bool scarce;
    };
    // Scarce and other reasons stand together, so an is_scarcity that gave one answer for
    // everything would fail. EDQUOT is guarded because not every platform defines it.
    const reason_case cases[] = {
        {from_errno(ENOSPC), true},
        {from_errno(EMFILE), true},
        {from_errno(ENFILE), true},
        {bgm::host::out_of_memory(), true},
#ifdef EDQUOT
        {from_errno(EDQUOT), true},
#endif
        {error{}, false},
        {from_errno(EACCES), false},
        {from_errno(EIO), false},
        {from_errno(EFBIG), false},
        {failure::end_of_data, false},
        {failure::interrupted_by_user, false},
        {failure::library, false},
        // The same number in another category is another reason.
        {error{ENOSPC, bgm::host::program_category()}, false},
    };
    for (const auto& [reason, scarce] : cases) {
        SCOPED_TRACE(reason.message());
        EXPECT_EQ(bgm::host::is_scarcity(reason), scarce);
    }
}

TEST(host_error, the_programs_reasons_are_none_of_the_hosts) {
    for (const failure reason :
         {failure::end_of_data, failure::interrupted_by_user, failure::not_a_regular_file,
          failure::is_the_data_file, failure::library, failure::stopped}) {
        const error code = reason;
        // An error converts to true only when its value is not zero, so an enumerator numbered 0
        // would read as success and fail here.
        EXPECT_TRUE(code);
        EXPECT_NE(code.category(), std::generic_category());
        // Equality takes in both number and category: a reason numbered 2, say, must still differ
        // from from_errno(2), whichever category from_errno uses.
        EXPECT_NE(code, from_errno(code.value()));
    }
    EXPECT_EQ(bgm::host::describe(failure::end_of_data), "unexpected end of file");
    EXPECT_EQ(bgm::host::describe(failure::is_the_data_file), "it is the data file being read");
}

} // namespace
