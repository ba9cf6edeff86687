// UTF-8 read one code point at a time, in the one way every part of the
// program reads it: the tags' check, the names shown on a terminal and the
// UTF-16 of MP3's tags.
#pragma once

#include <cstddef>
#include <string_view>

namespace bgm {

struct utf8_point {
    char32_t code = 0;
    // 0 where the bytes there are no well-formed sequence (RFC 3629: no
    // overlong form, no surrogate, nothing past U+10FFFF, none cut short).
    std::size_t length = 0;
};

inline utf8_point utf8_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return {};
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return {};
    char32_t code = lead & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return {};
        code = code << 6 | (byte(i) & 0x3fu);
    }
    return {code, length};
}

} // namespace bgm
