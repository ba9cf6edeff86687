// Files named from the user's template (--name='{nn} - {title}'): fields in
// braces, the rest as written.
#pragma once

#include <string>
#include <string_view>

namespace bgm {

// What a file's name may be made of.
struct name_fields {
    int number = 0;
    std::string title;
    // "intro" or "loop" with --split; empty for a whole track.
    std::string_view part;
};

// Why the template cannot name the files: bytes that are no UTF-8, an
// unknown field, {part} without --split, a brace with no partner. Empty
// where it can.
std::string template_refused(std::string_view text, bool split);

// The name the template gives a file, for a template that was not refused.
std::string expand_template(std::string_view text, const name_fields& fields);

} // namespace bgm
