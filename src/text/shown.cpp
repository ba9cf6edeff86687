#include "text/shown.hpp"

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

// The code point of a well-formed sequence.
unsigned code_point(std::string_view sequence) {
    static constexpr unsigned lead_bits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    unsigned code = static_cast<unsigned char>(sequence[0]) & lead_bits[sequence.size()];
    for (std::size_t i = 1; i < sequence.size(); ++i)
        code = code << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3fu);
    return code;
}

// What reorders or breaks what follows it on the screen, so that a name could
// show as another: the Bidi_Control characters (the marks U+061C, U+200E and
// U+200F, the embeddings and overrides U+202A to U+202E, the isolates U+2066
// to U+2069) and the line and paragraph separators U+2028 and U+2029.
bool moves_the_text(unsigned code) {
    return code == 0x061c || code == 0x200e || code == 0x200f || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// Every code point escaped is below U+10000, but the compiler cannot tell.
void escape_code_point(std::string& out, unsigned code) {
    char hex[12];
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
        } else if (const unsigned code = length > 0 ? code_point(text.substr(at, length)) : 0;
                   moves_the_text(code)) {
            escape_code_point(out, code);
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
