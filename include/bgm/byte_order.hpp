// Numbers as files hold them, read and written in one place: most significant
// byte first, as PNG, JPEG, ID3v2 and FLAC do; least first, as WAV and Ogg do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bgm {

// The `n` bytes from `at`, which the caller has checked are there; bytes of
// any type (std::byte, unsigned char).
template <typename byte_type> std::uint64_t read_big_endian(const byte_type* at, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value << 8 | static_cast<std::uint64_t>(static_cast<unsigned char>(at[i]));
    return value;
}

template <typename byte_type> std::uint64_t read_little_endian(const byte_type* at, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = n; i-- > 0;)
        value = value << 8 | static_cast<std::uint64_t>(static_cast<unsigned char>(at[i]));
    return value;
}

// The low `n` bytes of the value into `at`.
template <typename byte_type>
void write_big_endian(byte_type* at, std::uint64_t value, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        at[i] = static_cast<byte_type>(value >> (8 * (n - 1 - i)) & 0xff);
}

template <typename byte_type>
void write_little_endian(byte_type* at, std::uint64_t value, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        at[i] = static_cast<byte_type>(value >> (8 * i) & 0xff);
}

// The low `n` bytes of the value after what `out` holds.
template <typename byte_type>
void append_big_endian(std::vector<byte_type>& out, std::uint64_t value, std::size_t n) {
    out.resize(out.size() + n);
    write_big_endian(out.data() + out.size() - n, value, n);
}

template <typename byte_type>
void append_little_endian(std::vector<byte_type>& out, std::uint64_t value, std::size_t n) {
    out.resize(out.size() + n);
    write_little_endian(out.data() + out.size() - n, value, n);
}

} // namespace bgm
