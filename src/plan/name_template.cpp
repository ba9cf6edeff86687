/*
 * Checks and expands file name templates with one shared scanner. walk cuts the text into literals
 * and fields and hands them to callbacks in order: template_refused passes one that only judges
 * the field names, expand_template passes two that build the name. Expansion ignores walk's
 * verdict, so a template must pass template_refused first.
 */
#include "plan/name_template.hpp"

#include "bgm/utf8.hpp"

#include <array>

namespace bgm {

namespace {

// A name added here needs its own branch in field_value, where anything unmatched is taken for the
// part.
constexpr std::array<std::string_view, 4> field_names = {"nn", "number", "title", "part"};

std::string field_value(std::string_view field, const name_fields& fields) {
    if (field == "nn") {
        std::string digits = std::to_string(fields.number);
        // Pads to two digits: 7 becomes "07", while 12 stays as it is.
        if (digits.size() < 2)
            digits.insert(digits.begin(), '0');
        return digits;
    }
    if (field == "number")
        return std::to_string(fields.number);
    if (field == "title")
        return fields.title;
    return std::string(fields.part);
}

// Calls each(literal) and each field's field(name) in the template's order;
// false, with `why` set, at the first brace that has no partner.
template <typename literal_of, typename field_of>
bool walk(std::string_view text, literal_of&& literal, field_of&& field, std::string& why) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find_first_of("{}", at);
        literal(text.substr(at, open == text.npos ? text.npos : open - at));
        if (open == text.npos)
            return true;
        const std::size_t close = text.find_first_of("{}", open + 1);
        // Three faults meet here: a closing brace that comes first, as in "a}b", an opening one
        // never closed, as in "{nn", and one opened inside another, as in "{n{n}". A brace can
        // therefore never be literal text in a name.
        if (text[open] == '}' || close == text.npos || text[close] == '{') {
            why = "a brace with no partner";
            return false;
        }
        field(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return true;
}

} // namespace

std::string template_refused(std::string_view text, bool split) {
    // As a tag's value is: the listings, the JSON and the playlists are UTF-8,
    // and Windows names are UTF-16.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_at(text, at).length;
        // Returning on a length of 0 also keeps the loop from standing still.
        if (length == 0)
            return "it is not UTF-8";
        at += length;
    }
    std::string why;
    const auto check = [&](std::string_view name) {
        // The first bad field keeps its message while the walk goes on, though a brace with no
        // partner further on replaces it, as walk writes to the same string.
        if (!why.empty())
            return;
        bool known = false;
        for (const std::string_view field : field_names)
            known = known || field == name;
        if (!known)
            why = std::string("{").append(name).append(
                "} is no field; the fields are {nn}, {number}, {title} and {part}");
        else if (name == "part" && !split)
            why = "{part} needs --split";
    };
    (void)walk(
        text, [](std::string_view) {}, check, why);
    return why;
}

std::string expand_template(std::string_view text, const name_fields& fields) {
    std::string name;
    std::string why;
    (void)walk(
        text, [&](std::string_view literal) { name += literal; },
        [&](std::string_view field) { name += field_value(field, fields); }, why);
    return name;
}

} // namespace bgm
