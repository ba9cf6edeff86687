#include "text/shown.hpp"

#include "bgm/utf8.hpp"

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
        const utf8_point point = byte < 0x80 ? utf8_point{} : utf8_at(text, at);
        const std::size_t length = point.length;
        const auto code = static_cast<unsigned>(point.code);
        // U+0080 to U+009F, the C1 controls, are 0xc2 0x80 to 0xc2 0x9f.
        if (length == 2 && code <= 0x9f) {
            escape(out, static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else if (length > 0 && moves_the_text(code)) {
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
