#include "front/shown.hpp"

#include <cstdio>

namespace bgm {

namespace {

void escape(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case 0x1b:
        out += "\\e";
        return;
    default:
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
    }
}

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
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
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return length;
}

// The bidirectional embeddings, overrides and isolates, U+202A to U+202E and
// U+2066 to U+2069, which reorder what follows them on the screen, so that a
// name could show as another.
bool is_bidirectional_control(std::string_view sequence) {
    if (sequence.size() != 3 || static_cast<unsigned char>(sequence[0]) != 0xe2)
        return false;
    const auto second = static_cast<unsigned char>(sequence[1]);
    const auto third = static_cast<unsigned char>(sequence[2]);
    return (second == 0x80 && third >= 0xaa && third <= 0xae) ||
           (second == 0x81 && third >= 0xa6 && third <= 0xa9);
}

// The code point of a three-byte sequence, as \uXXXX.
void escape_code_point(std::string& out, std::string_view sequence) {
    const unsigned code = (static_cast<unsigned char>(sequence[0]) & 0x0fu) << 12 |
                          (static_cast<unsigned char>(sequence[1]) & 0x3fu) << 6 |
                          (static_cast<unsigned char>(sequence[2]) & 0x3fu);
    char hex[7];
    std::snprintf(hex, sizeof hex, "\\u%04x", code);
    out += hex;
}

} // namespace

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = byte < 0x80 ? 0 : sequence_length(text, at);
        // U+0080 to U+009F, the C1 controls, are 0xc2 0x80 to 0xc2 0x9f.
        if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
            escape(out, static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else if (length > 0 && is_bidirectional_control(text.substr(at, length))) {
            escape_code_point(out, text.substr(at, length));
            at += length;
        } else if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            escape(out, byte);
            ++at;
        }
    }
    return out;
}

} // namespace bgm
