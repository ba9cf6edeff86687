// What the --replaygain tests share: the stand-in's tone tracks, their
// files' names, and the tags as FLAC's and the lossy decoders' readers give
// them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#ifdef BGM_HAVE_FLAC
#include <FLAC/metadata.h>
#endif

namespace test {

// Where tracks 2 and 5 lie in the stand-in data file, in bytes.
inline constexpr std::int32_t track_2[] = {16, 7752152};
inline constexpr std::int32_t track_5[] = {7752152, 16425260};
inline const char* const name_2 = "02 harbor lights";
inline const char* const name_5 = "05 over the Ridge";

inline std::map<std::string, std::string> flac_tags(const std::string& file) {
    std::map<std::string, std::string> tags;
#ifdef BGM_HAVE_FLAC
    FLAC__StreamMetadata* block = nullptr;
    if (!FLAC__metadata_get_tags(file.c_str(), &block))
        return tags;
    for (std::uint32_t i = 0; i < block->data.vorbis_comment.num_comments; ++i) {
        const auto& entry = block->data.vorbis_comment.comments[i];
        const std::string text(reinterpret_cast<const char*>(entry.entry), entry.length);
        tags[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
    }
    FLAC__metadata_object_delete(block);
#else
    (void)file;
#endif
    return tags;
}

// MP3's TXXX frames, as the decoder names them, by their descriptions.
inline std::map<std::string, std::string>
without_txxx(const std::map<std::string, std::string>& tags) {
    std::map<std::string, std::string> plain;
    for (const auto& [name, value] : tags)
        plain[name.rfind("TXXX:", 0) == 0 ? name.substr(5) : name] = value;
    return plain;
}

} // namespace test

#ifndef BGM_HAVE_LOUDNESS
#define LOUDNESS_OR_SKIP() GTEST_SKIP() << "this build has no --replaygain"
#else
#define LOUDNESS_OR_SKIP() (void)0
#endif
