// The loudness measured beside the encoding: a sink that learns it only after
// it has begun writes what it would have written knowing it from the start
// (FLAC the same audio and tags, its padding taking up the difference; on a
// stream, which cannot go back to fill it in, the same bytes, as it waits).
#include "encode/containers.hpp"
#include "executor/executor.hpp"
#include "flac_support.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Known once released; until then a sink that must have it asks for it, and
// would be held up: a real wait blocks its worker until every file is
// measured, which only a sink whose row awaits the loudness may do.
class late_loudness final : public bgm::later_loudness {
  public:
    explicit late_loudness(const bgm::loudness_tags& tags) : tags_(tags) {}
    bool known() const override { return released; }
    std::optional<bgm::loudness_tags> wait() const override {
        ++waited;
        if (!released)
            ++waited_early;
        return tags_;
    }
    bool released = false;
    mutable int waited = 0;
    mutable int waited_early = 0;

  private:
    bgm::loudness_tags tags_;
};

std::span<const std::byte> bytes_of(const std::string& text, std::size_t from, std::size_t n) {
    return {reinterpret_cast<const std::byte*>(text.data()) + from, n};
}

// Three chunks of a second, the loudness released after `released_after` of them.
std::string write(const bgm::container& row, bgm::track_metadata metadata, bgm::executor* pool,
                  bool seekable, late_loudness* late, int released_after) {
    test::memory_destination out(seekable);
    const std::string pcm = test::test_pcm(3 * 44100);
    metadata.loudness_later = late;
    auto sink = row.sink({out, metadata, row.default_level, pool});
    EXPECT_TRUE(sink->begin(static_cast<std::int32_t>(pcm.size())).ok());
    const std::size_t chunk = pcm.size() / 3;
    for (int i = 0; i < 3; ++i) {
        if (late != nullptr && i == released_after)
            late->released = true;
        EXPECT_TRUE(sink->write(bytes_of(pcm, static_cast<std::size_t>(i) * chunk, chunk)).ok());
    }
    if (late != nullptr)
        late->released = true;
    EXPECT_TRUE(sink->end().ok());
    sink.reset();
    return out.bytes();
}

TEST(late_loudness, a_sink_writes_what_it_would_have_known_from_the_start) {
    const bgm::loudness_tags tags{-20.5, 0.5, -19.25, 0.75, {}};
    bgm::track_metadata metadata;
    metadata.title = "harbor lights";
    metadata.number_text = "2";
    metadata.total_text = "7";
    bgm::executor four(4);
    bool any = false;
    for (const bgm::container& row : bgm::containers()) {
        if (!row.built() || !row.carries_gain())
            continue;
        any = true;
        for (const auto& [pool, seekable] :
             {std::pair<bgm::executor*, bool>{nullptr, true}, {&four, true}, {nullptr, false}}) {
            if (pool != nullptr && !row.cuts)
                continue;
            bgm::track_metadata known = metadata;
            known.loudness = tags;
            const std::string first = write(row, known, pool, seekable, nullptr, 0);
            for (const int released_after : {1, 3}) {
                SCOPED_TRACE(std::string(row.name) + (pool != nullptr ? " in pieces" : "") +
                             (seekable ? "" : " on a stream") + ", known after " +
                             std::to_string(released_after) + " chunks");
                late_loudness late(tags);
                const std::string later =
                    write(row, metadata, pool, seekable, &late, released_after);
                EXPECT_GT(late.waited, 0);
                // Only what goes back can leave room for the loudness.
                const bool may_wait = row.loudness == bgm::late_loudness::awaited ||
                                      (row.loudness == bgm::late_loudness::patched && !seekable);
                if (!may_wait) {
                    EXPECT_EQ(late.waited_early, 0) << "it held up its worker";
                }
                if (row.name != "flac" || !seekable) {
                    EXPECT_TRUE(test::same_bytes(later, first));
                    continue;
                }
#ifdef BGM_HAVE_FLAC
                const test::decoded a = test::decode(first);
                const test::decoded b = test::decode(later);
                ASSERT_TRUE(a.ok && b.ok);
                EXPECT_EQ(b.comments, a.comments);
                EXPECT_TRUE(b.pcm == a.pcm);
                // Gains of "+2.50 dB" and "+3.25 dB" where "+50.00 dB" was
                // written: the padding has two bytes more.
                EXPECT_EQ(later.size(), first.size() + 2);
                // From the first frame on, the same bytes.
                const std::size_t frames = later.size() - 8192 - 1000;
                EXPECT_EQ(later.substr(later.size() - frames), first.substr(first.size() - frames));
#endif
            }
        }
    }
    if (!any)
        GTEST_SKIP() << "no format of this build carries loudness";
}

// Where its maker allows, a sink whose header waits for the album ends
// without waiting, having handed in the peak of its own frames, and once the
// loudness is known writes what it would have known from the start: its
// worker goes on to the next file while the others are measured.
class kept_peak final : public bgm::peak_report {
  public:
    void decoded_peak(double decoded) override {
        ++handed_in;
        peak = decoded;
    }
    int handed_in = 0;
    double peak = 0;
};

TEST(late_loudness, a_held_sink_ends_at_once_and_writes_its_header_when_told) {
    const bgm::loudness_tags tags{-20.5, 0.5, -19.25, 0.75, {}};
    bgm::executor two(2);
    bool any = false;
    for (const bgm::container& row : bgm::containers()) {
        if (!row.built() || !row.peak_beside)
            continue;
        any = true;
        for (const auto& [seekable, pool] :
             {std::pair<bool, bgm::executor*>{true, nullptr}, {false, nullptr}, {true, &two}}) {
            SCOPED_TRACE(std::string(row.name) + (seekable ? "" : " on a stream") +
                         (pool != nullptr ? ", decoded beside" : ""));
            bgm::track_metadata known;
            known.title = "harbor lights";
            known.loudness = tags;
            const std::string first = write(row, known, nullptr, seekable, nullptr, 0);

            bgm::track_metadata metadata;
            metadata.title = "harbor lights";
            late_loudness late(tags);
            metadata.loudness_later = &late;
            kept_peak peak;
            test::memory_destination out(seekable);
            const std::string pcm = test::test_pcm(3 * 44100);
            auto sink = row.sink({out, metadata, row.default_level, nullptr,
                                  bgm::late_loudness::awaited, &peak, true, pool});
            ASSERT_TRUE(sink->begin(static_cast<std::int32_t>(pcm.size())).ok());
            ASSERT_TRUE(sink->write(bytes_of(pcm, 0, pcm.size())).ok());
            ASSERT_TRUE(sink->end().ok());
            EXPECT_TRUE(sink->held());
            EXPECT_EQ(late.waited, 0) << "it held up its worker";
            EXPECT_EQ(out.bytes(), "") << "its header went out before its loudness";
            EXPECT_EQ(peak.handed_in, 1);
            // What it is, ffmpeg's decoding checks (loudness_test.cpp).
            EXPECT_GT(peak.peak, 0.2);
            late.released = true;
            ASSERT_TRUE(sink->complete().ok());
            EXPECT_FALSE(sink->held());
            sink.reset();
            EXPECT_TRUE(test::same_bytes(out.bytes(), first));
        }
    }
    if (!any)
        GTEST_SKIP() << "no format of this build holds its header";
}

} // namespace
