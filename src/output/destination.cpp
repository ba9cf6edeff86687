/*
 * Passes a sink's bytes on to the host layer, into a temporary file or to standard output. Both
 * kinds count what they append or copy through appended, so size() grows only on success. A file
 * is opened, filled, finished and then committed, or abandoned on the way; pending_ tells the
 * destructor whether that is still open.
 */
#include "output/destination.hpp"

#include <cerrno>

namespace bgm {

file_destination::~file_destination() {
    // A destructor has no way to return the reason, so it is dropped.
    if (pending_)
        (void)abandon();
}

host::error file_destination::open(std::string_view folder, std::string_view name,
                                   const host::data_file& data) {
    const host::error reason = host::begin_output(folder, name, data, out_);
    pending_ = !reason;
    return reason;
}

host::error file_destination::append(std::span<const std::byte> bytes) {
    return appended(host::write_all(out_.stream(), bytes.data(), bytes.size()), bytes.size());
}

host::error file_destination::patch(std::int64_t offset, std::span<const std::byte> bytes) {
    // This bypasses appended, since rewriting earlier bytes leaves size() as it was.
    return host::write_at(out_, offset, bytes.data(), bytes.size());
}

host::copy_result file_destination::copy(const host::data_file& data, std::int64_t offset,
                                         std::span<std::byte> buffer) {
    host::copy_result result = host::copy_at(out_.stream(), data, offset, buffer);
    result.reason = appended(result.reason, buffer.size());
    return result;
}

host::error file_destination::finish() {
    const host::error reason = host::seal_output(out_);
    // After a failure there is nothing left for the destructor to abandon; after success the file
    // stays pending until commit or abandon.
    if (reason)
        pending_ = false;
    return reason;
}

host::error file_destination::commit() {
    // Cleared before the call, so the destructor does not abandon the file even when placing it
    // fails.
    pending_ = false;
    return host::place_output(out_);
}

host::error file_destination::abandon() {
    pending_ = false;
    return host::abandon_output(out_);
}

stdout_destination::stdout_destination() : out_(host::standard_output()) {}

host::error stdout_destination::append(std::span<const std::byte> bytes) {
    return appended(host::write_all(out_, bytes.data(), bytes.size()), bytes.size());
}

host::error stdout_destination::patch(std::int64_t, std::span<const std::byte>) {
    return host::from_errno(ESPIPE);
}

host::copy_result stdout_destination::copy(const host::data_file& data, std::int64_t offset,
                                           std::span<std::byte> buffer) {
    host::copy_result result = host::copy_at(out_, data, offset, buffer);
    result.reason = appended(result.reason, buffer.size());
    return result;
}

} // namespace bgm
