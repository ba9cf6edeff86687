#include "cli/tag_option.hpp"

#include "bgm/utf8.hpp"

#include "tags/track_metadata.hpp"
#include "text/say.hpp"

#include <cstddef>
#include <string_view>

namespace bgm {

namespace {

constexpr std::size_t most_tag_bytes = 64 * 1024;

// A Vorbis comment's name is ASCII from 0x20 to 0x7d, "=" aside: "~" is no
// part of it, and readers drop or reject a comment that has one.
bool comment_name(std::string_view name) {
    for (const char c : name)
        if (c < 0x20 || c > 0x7d)
            return false;
    return !name.empty();
}

bool starts_with_name(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix);
}

// The option that writes a tag of that name, for a name the tool writes
// itself; empty for any other. A value of the user's would stand beside the
// tool's, or in MP3 in place of it, and disagree with what --list says.
std::string_view option_writing(std::string_view name) {
    for (const std::string_view loop : {"LOOPSTART", "LOOPLENGTH", "LOOP_START", "LOOP_END"})
        if (same_name(name, loop))
            return "--loop-points";
    if (starts_with_name(name, "REPLAYGAIN_") || starts_with_name(name, "R128_"))
        return "--replaygain";
    if (same_name(name, "METADATA_BLOCK_PICTURE"))
        return "--picture";
    return {};
}

// Well-formed UTF-8 (no overlong form, surrogate or point past U+10FFFF),
// none of it a control character, C0, DEL or C1: a tag is one line of text.
bool plain_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const utf8_point point = utf8_at(text, at);
        if (point.length == 0 || point.code < 0x20 || (point.code >= 0x7f && point.code < 0xa0))
            return false;
        at += point.length;
    }
    return true;
}

} // namespace

bool read_tag(run_options& options, const char* value) {
    const std::string_view tag = value;
    const std::size_t equals = tag.find('=');
    if (equals == tag.npos) {
        say("tag must be NAME=VALUE\n");
        return false;
    }
    const std::string_view name = tag.substr(0, equals);
    if (!comment_name(name)) {
        say("tag name must be printable ASCII other than ~, and not empty\n");
        return false;
    }
    if (const std::string_view option = option_writing(name); !option.empty()) {
        say("tag %.*s is the tool's own: %.*s writes it\n", static_cast<int>(name.size()),
            name.data(), static_cast<int>(option.size()), option.data());
        return false;
    }
    if (!plain_utf8(tag.substr(equals + 1))) {
        say("tag value must be UTF-8 without control characters\n");
        return false;
    }
    std::size_t total = tag.size();
    for (const auto& [earlier_name, earlier_value] : options.added_tags)
        total += earlier_name.size() + 1 + earlier_value.size();
    if (total > most_tag_bytes) {
        say("tags must be at most 64 KiB in all\n");
        return false;
    }
    options.added_tags.emplace_back(name, tag.substr(equals + 1));
    return true;
}

} // namespace bgm
