/*
 * Formats messages in a stack buffer, or on the heap when too long, and prints them through the
 * host; cannot_write only returns its line.
 */
#include "text/say.hpp"

#include "host/host.hpp"
#include "text/shown.hpp"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace bgm {

void say(const char* format, ...) {
    // Most lines fit here, so a message still goes out when memory has run out.
    char line[1024];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The first vsnprintf uses up arguments, so a second pass needs this copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The length leaves out the terminating null: 1023 characters fit, 1024 do not.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        host::print({line, static_cast<std::size_t>(length)});
    } else if (length > 0) {
        try {
            std::string text(static_cast<std::size_t>(length), '\0');
            std::vsnprintf(text.data(), text.size() + 1, format, again);
            host::print(text);
        } catch (const std::bad_alloc&) {
            // Without memory, the first 1023 characters still go out.
            host::print({line, sizeof line - 1});
        }
    }
    va_end(again);
}

std::string cannot_write(const std::string& name, const std::string& words) {
    return "Cannot write " + shown(name) + ": " + words + "\n";
}

} // namespace bgm
