// Decimal numbers written and read whatever the locale. Where the standard
// library has no floating-point <charconv> (the browser's, libc++ 14), the C
// functions stand in: the only locale there is "C".
#pragma once

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace bgm {

// With that many decimals, as "%.*f" in the C locale.
inline std::string fixed_decimal(double value, int decimals) {
    std::array<char, 64> text{};
#if defined(__cpp_lib_to_chars)
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value,
                                       std::chars_format::fixed, decimals);
    return std::string(text.data(), written.ptr);
#else
    const int length = std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return std::string(text.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
#endif
}

// The whole of text as a fixed-point decimal; false where it is not one.
inline bool read_fixed_decimal(std::string_view text, double& value) {
#if defined(__cpp_lib_to_chars)
    const auto [end, failed] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return failed == std::errc{} && end == text.data() + text.size();
#else
    // strtod takes more (exponents, hexadecimal, infinities): only digits, a
    // sign and a point go through.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'))
            return false;
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size();
#endif
}

} // namespace bgm
