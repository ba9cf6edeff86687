/*
 * Formats twice, first to learn the length and then into a string of that size. Each pass uses up
 * its argument list, hence the copy. Empty text or a formatting error prints nothing.
 */
#include "front/say.hpp"

#include "host/host.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace bgm {

void say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, again);
        host::print(text);
    }
    va_end(again);
}

} // namespace bgm
