/*
 * Opens the file, checks its size, reads it whole and hands the bytes to read_cover_picture.
 * Failures of the host and failures of the picture itself are kept apart, each with its own
 * message.
 */
#include "cli/picture_option.hpp"

#include "host/host.hpp"
#include "text/say.hpp"
#include "text/shown.hpp"

#include <vector>

namespace bgm {

bool load_picture(const run_options& options, cover_picture& picture) {
    if (options.picture_path.empty())
        return true;
    const std::string name = shown(options.picture_path);
    host::data_file file;
    host::error reason = host::open_data(options.picture_path.c_str(), file);
    // Its size is checked before anything is read, so that a huge file is
    // never taken into memory.
    std::vector<std::byte> bytes;
    // A file of exactly the limit is still read. After a failed open the size is not looked at.
    if (!reason && file.size <= std::int64_t{largest_picture_bytes}) {
        bytes.resize(static_cast<std::size_t>(file.size));
        reason = host::read_at(file, 0, bytes.data(), bytes.size());
    }
    if (reason) {
        say("Cannot read %s: %s\n", name.c_str(), host::describe(reason).c_str());
        return false;
    }
    // An oversized file was never read and bytes is empty, so the size must be tested again before
    // the bytes are parsed.
    const std::string failure = file.size > std::int64_t{largest_picture_bytes}
                                    ? picture_too_large(file.size)
                                    : read_cover_picture(bytes, picture);
    if (!failure.empty()) {
        say("Cannot use %s as the cover: %s\n", name.c_str(), failure.c_str());
        return false;
    }
    return true;
}

} // namespace bgm
