// A FLAC track cut into pieces on a pool: the bytes one encoder writes, alone
// or with other tracks cutting theirs on the same workers, and a pool whole
// after a track that failed or stopped.
#include "support.hpp"

#include "flac_support.hpp"

#include <gtest/gtest.h>

#ifdef BGM_HAVE_FLAC
#include "encode/flac/flac_header.hpp"
#include "encode/flac/flac_sink.hpp"

#include "tags/track_metadata.hpp"
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstring>
#include <iterator>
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
    bgm::executor four(4);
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
    bgm::executor pool(4);
    // In the metadata, in the frames, and at the very end.
    for (const std::size_t room : {std::size_t{100}, std::size_t{300000}, std::size_t{1840000}}) {
        SCOPED_TRACE(room);
        memory_destination whole(true);
        ASSERT_TRUE(encode(pcm, 5, &pool, whole).ok());
        ASSERT_GT(whole.bytes().size(), room) << "the file must not fit";
        memory_destination full(true, room);
        EXPECT_EQ(encode(pcm, 5, &pool, full).reason, std::errc::no_space_on_device);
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

    bgm::executor shared(8);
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
        EXPECT_EQ(results.back().reason, std::errc::no_space_on_device);
    }
    memory_destination after(true);
    EXPECT_TRUE(encode(pcm[0], 5, &shared, after).ok());
    EXPECT_TRUE(same_bytes(after.bytes(), expected[0]));
}

// A stream as libFLAC writes it into memory it can go back in: the metadata
// as first written, and the whole file once it has gone back to fill it in.
struct libflac_stream {
    std::string first_header;
    std::string file;
};

libflac_stream encode_with_libflac(const std::string& pcm, unsigned level) {
    struct memory {
        std::string bytes;
        std::size_t at = 0;
    } out;
    const auto on_write = [](const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t n,
                             uint32_t, uint32_t, void* client) {
        auto& m = *static_cast<memory*>(client);
        if (m.bytes.size() < m.at + n)
            m.bytes.resize(m.at + n);
        m.bytes.replace(m.at, n, reinterpret_cast<const char*>(bytes), n);
        m.at += n;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    const auto on_seek = [](const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
        static_cast<memory*>(client)->at = offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    };
    const auto on_tell = [](const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
        *offset = static_cast<memory*>(client)->at;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    };
    const std::size_t frames = pcm.size() / 4;
    FLAC__StreamMetadata* blocks[2] = {FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE),
                                       FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)};
    // A point every second, so that a short stream has several.
    FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(blocks[0], 44100,
                                                                             frames);
    FLAC__metadata_object_seektable_template_sort(blocks[0], true);
    blocks[1]->length = 100;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_compression_level(encoder, level);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
    FLAC__stream_encoder_set_metadata(encoder, blocks, 2);
    EXPECT_EQ(FLAC__stream_encoder_init_stream(encoder, on_write, on_seek, on_tell, nullptr, &out),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    libflac_stream stream;
    stream.first_header = out.bytes;
    std::vector<FLAC__int32> wide(frames * 2);
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                            static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
    EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, wide.data(),
                                                         static_cast<uint32_t>(frames)));
    EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
    for (FLAC__StreamMetadata* block : blocks)
        FLAC__metadata_object_delete(block);
    stream.file = out.bytes;
    return stream;
}

// The header as libFLAC first wrote it, filled in from what its decoder
// reads in the finished file, is the finished file's header.
TEST(flac_header, is_filled_in_as_libflac_fills_it) {
    for (const unsigned level : {0u, 5u, 8u}) {
        for (const std::size_t frames : {std::size_t{10000}, std::size_t{300001}}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(frames));
            const libflac_stream stream = encode_with_libflac(test_pcm(frames), level);
            ASSERT_FALSE(stream.first_header.empty());
            ASSERT_NE(stream.first_header, stream.file.substr(0, stream.first_header.size()))
                << "libFLAC went back to fill in nothing";
            const decoded file = decode(stream.file);
            ASSERT_NE(file.total_samples, 0u);
            ASSERT_TRUE(file.has_seek_table);
            bgm::flac_stream_facts facts;
            facts.min_frame_bytes = file.min_frame_bytes;
            facts.max_frame_bytes = file.max_frame_bytes;
            facts.total_samples = file.total_samples;
            facts.md5 = file.md5;
            std::vector<FLAC__StreamMetadata_SeekPoint> points;
            for (const seek_point& point : file.seek_points)
                points.push_back({point.sample, point.offset, point.samples});
            FLAC__StreamMetadata_SeekTable table{static_cast<std::uint32_t>(points.size()),
                                                 points.data()};
            std::vector<std::byte> header(stream.first_header.size());
            std::memcpy(header.data(), stream.first_header.data(), header.size());
            bgm::fill_flac_header(header, facts, table);
            EXPECT_TRUE(
                same_bytes(std::string(reinterpret_cast<const char*>(header.data()), header.size()),
                           stream.file.substr(0, header.size())));
        }
    }
}

#endif

} // namespace
