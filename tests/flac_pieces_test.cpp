// A FLAC track cut into pieces on a pool: the bytes one encoder writes, alone
// or with other tracks cutting theirs on the same workers, and a pool whole
// after a track that failed or stopped.
#include "support.hpp"

#include "flac_support.hpp"

#include <gtest/gtest.h>

#ifdef BGM_HAVE_FLAC
#include "encode/flac/flac_sink.hpp"
#include "encode/track_metadata.hpp"

#include <thread>
#endif

namespace {

using namespace test;

#ifdef BGM_HAVE_FLAC

TEST(flac_pieces, give_the_bytes_of_one_encoder_at_every_level_and_length) {
    // Block sizes: 1152 at levels 0 to 2, 4096 above; a piece is the whole
    // blocks of a second or more. Frame numbers of 128 and of 2048 on take
    // two and three bytes.
    const struct {
        int level;
        std::size_t frames;
        const char* what;
    } cases[] = {
        {0, 10000, "shorter than one piece"},
        {5, 10000, "shorter than one piece"},
        {8, 4096, "one whole block"},
        {5, 4096 * 11 * 3, "whole pieces"},
        {0, 1152 * 39 * 5, "whole pieces"},
        {5, 600001, "not whole blocks, past frame 128"},
        {8, 600001, "not whole blocks, past frame 128"},
        {0, 2048 * 1152 + 777, "past frame 2048"},
        {2, 200000, "the other levels"},
        {3, 200000, "the other levels"},
        {6, 200000, "the other levels"},
        {7, 200000, "the other levels"},
        // Loose mid-side stereo: one encoder whatever the pool.
        {1, 200000, "one encoder"},
        {4, 200000, "one encoder"},
    };
    bgm::piece_pool four(4);
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.frames) +
                     " frames: " + c.what);
        const std::string pcm = test_pcm(c.frames);
        for (const bool seekable : {true, false}) {
            SCOPED_TRACE(seekable ? "a file" : "a stream");
            memory_destination whole(seekable);
            memory_destination pieces(seekable);
            ASSERT_TRUE(encode(pcm, c.level, nullptr, whole).ok());
            ASSERT_TRUE(encode(pcm, c.level, &four, pieces).ok());
            EXPECT_TRUE(same_bytes(pieces.bytes(), whole.bytes()));
            const decoded file = decode(pieces.bytes());
            EXPECT_TRUE(file.ok);
            EXPECT_EQ(file.has_md5, seekable);
            EXPECT_EQ(file.total_samples, c.frames);
            EXPECT_TRUE(same_bytes(file.pcm, pcm));
        }
    }
}

TEST(flac_pieces, a_full_destination_fails_the_track_and_nothing_hangs) {
    const std::string pcm = test_pcm(600001);
    bgm::piece_pool pool(4);
    // In the metadata, in the frames, and at the very end.
    for (const std::size_t room : {std::size_t{100}, std::size_t{300000}, std::size_t{1840000}}) {
        SCOPED_TRACE(room);
        memory_destination whole(true);
        ASSERT_TRUE(encode(pcm, 5, &pool, whole).ok());
        ASSERT_GT(whole.bytes().size(), room) << "the file must not fit";
        memory_destination full(true, room);
        EXPECT_EQ(encode(pcm, 5, &pool, full).reason, ENOSPC);
    }
    // A track that stops on the way, as an interrupted one does, gives its
    // pieces back: the pool has room for the next.
    for (int i = 0; i < 20; ++i) {
        memory_destination out(true);
        bgm::track_metadata metadata;
        const auto sink = bgm::make_flac_sink({out, metadata, 5, &pool});
        ASSERT_TRUE(sink->begin(static_cast<std::int32_t>(pcm.size())).ok());
        ASSERT_TRUE(sink->write({reinterpret_cast<const std::byte*>(pcm.data()), 176400 * 2}).ok());
    }
    memory_destination last(true);
    EXPECT_TRUE(encode(pcm, 5, &pool, last).ok());
}

// Tracks side by side cut their frames on one pool: each with its own PCM and
// level, one of them on a disk that fills, all started at once and again.
// Each gives the bytes one encoder gives, the full one fails alone, and the
// pool takes a track afterwards.
TEST(flac_pieces, several_tracks_on_one_pool_each_give_one_encoders_bytes) {
    const struct {
        std::size_t frames;
        int level;
        std::size_t room;
    } tracks[] = {
        {600001, 5, SIZE_MAX},
        {1152 * 39 * 5 + 7, 0, SIZE_MAX},
        {400000, 8, SIZE_MAX},
        {300000, 6, 200000},
    };
    std::vector<std::string> pcm;
    std::vector<std::string> expected;
    for (const auto& track : tracks) {
        pcm.push_back(test_pcm(track.frames));
        memory_destination whole(true);
        ASSERT_TRUE(encode(pcm.back(), track.level, nullptr, whole).ok());
        expected.push_back(whole.bytes());
    }
    ASSERT_GT(expected.back().size(), tracks[3].room) << "the last file must not fit";

    bgm::piece_pool shared(8);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<memory_destination> out;
        for (const auto& track : tracks)
            out.emplace_back(true, track.room);
        std::vector<bgm::render_result> results(std::size(tracks));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < std::size(tracks); ++i)
            threads.emplace_back(
                [&, i] { results[i] = encode(pcm[i], tracks[i].level, &shared, out[i]); });
        for (std::thread& thread : threads)
            thread.join();
        for (std::size_t i = 0; i + 1 < std::size(tracks); ++i) {
            SCOPED_TRACE("track " + std::to_string(i));
            EXPECT_TRUE(results[i].ok());
            EXPECT_TRUE(same_bytes(out[i].bytes(), expected[i]));
        }
        EXPECT_EQ(results.back().reason, ENOSPC);
    }
    memory_destination after(true);
    EXPECT_TRUE(encode(pcm[0], 5, &shared, after).ok());
    EXPECT_TRUE(same_bytes(after.bytes(), expected[0]));
}

#endif

} // namespace
