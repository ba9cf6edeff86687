// Sinks in front of sinks: the tee that hands one rendering to every format,
// and the room a container's library needs, must each pass on everything
// their sinks would be given alone.
#include "encode/containers.hpp"
#include "flac_support.hpp"
#include "render/tee_sink.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

namespace {

using bgm::render_result;

// Writes down every call it is given, and fails the one numbered fail_at
// (from 0) with that reason; copies unseen where `unseen`, as a plain
// container does.
class recording_sink final : public bgm::track_sink {
  public:
    explicit recording_sink(int fail_at = -1,
                            bgm::host::error reason = bgm::host::from_errno(ENOSPC),
                            bool unseen = false)
        : fail_at_(fail_at), reason_(reason), unseen_(unseen) {}

    render_result begin(std::int32_t data_length) override {
        return step("begin " + std::to_string(data_length));
    }
    render_result copy(const bgm::host::data_file& data, std::int32_t offset,
                       std::span<std::byte> buffer) override {
        if (!unseen_)
            return track_sink::copy(data, offset, buffer);
        return step("copy " + std::to_string(offset) + " " + std::to_string(buffer.size()));
    }
    render_result write(std::span<const std::byte> audio) override {
        return step("write " +
                    std::string(reinterpret_cast<const char*>(audio.data()), audio.size()));
    }
    render_result end() override { return step("end"); }
    render_result surround(std::span<const std::byte> before,
                           std::span<const std::byte> after) override {
        return step("surround " + std::to_string(before.size()) + " " +
                    std::to_string(after.size()));
    }

    std::vector<std::string> calls;

  private:
    render_result step(std::string call) {
        calls.push_back(std::move(call));
        if (static_cast<int>(calls.size()) - 1 == fail_at_)
            return {reason_};
        return {};
    }

    int fail_at_;
    bgm::host::error reason_;
    bool unseen_;
};

std::span<const std::byte> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// The calls a render gives: a length, what surrounds the file, two chunks, the end.
render_result feed(bgm::track_sink& sink) {
    for (render_result result :
         {sink.begin(8), sink.surround(bytes_of("ab"), bytes_of("cdef")),
          sink.write(bytes_of("abcd")), sink.write(bytes_of("efgh")), sink.end()})
        if (!result.ok())
            return result;
    return {};
}

TEST(tee_sink, every_branch_hears_what_it_would_hear_alone) {
    recording_sink alone;
    ASSERT_TRUE(feed(alone).ok());
    recording_sink first, second, third;
    bgm::tee_sink tee({&first, &second, &third});
    const render_result rendered = feed(tee);
    ASSERT_TRUE(rendered.ok());
    for (const recording_sink* branch : {&first, &second, &third})
        EXPECT_EQ(branch->calls, alone.calls);
    EXPECT_TRUE(tee.result_of(1, rendered).ok());
}

TEST(tee_sink, a_branch_that_fails_is_left_and_the_others_go_on) {
    // The second fails at its first chunk, on a full disk.
    recording_sink first, failing(2, bgm::host::from_errno(ENOSPC)), third;
    bgm::tee_sink tee({&first, &failing, &third});
    const render_result rendered = feed(tee);
    EXPECT_TRUE(rendered.ok());
    EXPECT_EQ(failing.calls.size(), 3u) << "it is given nothing after its failure";
    EXPECT_EQ(first.calls.size(), 5u);
    EXPECT_EQ(third.calls, first.calls);
    EXPECT_TRUE(tee.result_of(0, rendered).ok());
    EXPECT_EQ(tee.result_of(1, rendered).reason, bgm::host::from_errno(ENOSPC));
    EXPECT_TRUE(tee.result_of(2, rendered).ok());
}

TEST(tee_sink, once_every_branch_has_failed_the_tee_fails_with_the_first_reason) {
    recording_sink late(4, bgm::host::from_errno(EIO)), early(2, bgm::host::from_errno(ENOSPC));
    bgm::tee_sink tee({&late, &early});
    const render_result rendered = feed(tee);
    EXPECT_EQ(rendered.reason, bgm::host::from_errno(EIO));
    EXPECT_EQ(tee.result_of(0, rendered).reason, bgm::host::from_errno(EIO));
    EXPECT_EQ(tee.result_of(1, rendered).reason, bgm::host::from_errno(ENOSPC));
}

// Memory that runs out in a branch fails the track as it would alone.
TEST(tee_sink, what_a_branch_throws_reaches_the_caller) {
    class throwing_sink final : public bgm::track_sink {
      public:
        render_result begin(std::int32_t) override { return {}; }
        render_result write(std::span<const std::byte>) override { throw std::bad_alloc(); }
        render_result end() override { return {}; }
    };
    recording_sink first;
    throwing_sink second;
    bgm::tee_sink tee({&first, &second});
    ASSERT_TRUE(tee.begin(4).ok());
    EXPECT_THROW((void)tee.write(bytes_of("abcd")), std::bad_alloc);
}

TEST(tee_sink, plain_chunks_are_read_once_or_copied_unseen_by_a_branch_alone) {
    test::scratch_folder folder;
    test::write_file("data", "0123456789");
    bgm::host::data_file data;
    ASSERT_EQ(bgm::host::open_data("data", data), bgm::host::error{});
    std::string buffer(4, '\0');
    const std::span<std::byte> room{reinterpret_cast<std::byte*>(buffer.data()), buffer.size()};

    // Alone, a plain container copies as it would without the tee.
    recording_sink plain(-1, bgm::host::from_errno(ENOSPC), true);
    bgm::tee_sink one({&plain});
    ASSERT_TRUE(one.copy(data, 2, room).ok());
    EXPECT_EQ(plain.calls, std::vector<std::string>{"copy 2 4"});

    // Beside another, both are given the bytes read once.
    recording_sink beside_plain(-1, bgm::host::from_errno(ENOSPC), true), encoder;
    bgm::tee_sink two({&beside_plain, &encoder});
    ASSERT_TRUE(two.copy(data, 2, room).ok());
    EXPECT_EQ(beside_plain.calls, std::vector<std::string>{"write 2345"});
    EXPECT_EQ(encoder.calls, beside_plain.calls);

    // The data file that cannot be read ends every branch, as the reader's
    // failure: past its end there is nothing to read.
    const render_result unread = two.copy(data, 8, room);
    EXPECT_FALSE(unread.ok());
    EXPECT_TRUE(unread.while_reading);
    EXPECT_TRUE(two.result_of(0, unread).while_reading);
    EXPECT_TRUE(two.result_of(1, unread).while_reading);
}

// A loop file's sink is told what surrounds it; a resampler filters across
// the ends with it, and the room some libraries need in front of their sink
// must not swallow it.
TEST(container_sink, behind_its_room_writes_what_its_sink_writes_alone) {
    const std::string pcm = test::test_pcm(48000);
    const std::string heard_before = test::test_pcm(4410);
    const std::string heard_after = test::test_pcm(4410).substr(0, 4410 * 2);
    bgm::track_metadata metadata;
    metadata.title = "loop";
    bool any = false;
    for (const bgm::container& row : bgm::containers()) {
        SCOPED_TRACE(std::string(row.name));
        if (!row.built())
            continue;
        test::memory_destination wrapped(true), alone(true);
        const auto write = [&](std::unique_ptr<bgm::track_sink> sink) {
            EXPECT_TRUE(sink->begin(static_cast<std::int32_t>(pcm.size())).ok());
            EXPECT_TRUE(sink->surround(bytes_of(heard_before), bytes_of(heard_after)).ok());
            EXPECT_TRUE(sink->write(bytes_of(pcm)).ok());
            EXPECT_TRUE(sink->end().ok());
        };
        write(row.sink({wrapped, metadata, row.default_level, nullptr}));
        write(row.make_sink({alone, metadata, row.default_level, nullptr}));
        EXPECT_TRUE(test::same_bytes(wrapped.bytes(), alone.bytes()));
        any = any || row.unchecked_bytes > 0;
    }
    if (!any)
        GTEST_SKIP() << "no format of this build sets up behind a room";
}

} // namespace
