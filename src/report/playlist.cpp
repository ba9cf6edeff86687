#include "report/playlist.hpp"

#include "bgm/audio.hpp"
#include "bgm/catalogue_view.hpp"
#include "output/destination.hpp"
#include "render/track_writer.hpp"
#include "tags/track_metadata.hpp"
#include "text/say.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace bgm {

namespace {

// Whether what stands at the name may be replaced: nothing, or a playlist
// (an extended M3U file). Anything else is the user's, and stays; what is
// there and cannot be read is taken as the user's too.
bool replaceable(const std::string& path) {
    host::data_file earlier;
    const host::error reason = host::open_data(path.c_str(), earlier);
    if (reason == std::errc::no_such_file_or_directory)
        return true;
    // For a folder, the destination then names the folder in the way.
    if (reason)
        return reason == std::errc::is_a_directory;
    constexpr std::string_view playlist_head = "#EXTM3U";
    std::array<std::byte, playlist_head.size()> head{};
    const bool playlist =
        earlier.size == 0 || (!host::read_at(earlier, 0, head.data(), head.size()) &&
                              std::memcmp(head.data(), playlist_head.data(), head.size()) == 0);
    host::close_data(earlier);
    return playlist;
}

// Whether a file of the name is there, this run's or kept from an earlier one
// whose track failed now: a playlist lists what a player will find.
bool file_stands(const std::string& path) {
    host::data_file file;
    const host::error reason = host::open_data(path.c_str(), file);
    return !reason || reason == std::errc::permission_denied;
}

} // namespace

std::string playlist_name(const container& format, bool several) {
    return several ? "playlist" + std::string(format.extension) + ".m3u8" : "playlist.m3u8";
}

std::string write_playlist(const std::string& folder, const std::string& name,
                           const host::data_file& data, std::span<const planned_file> files,
                           std::size_t format, const std::vector<bool>& placed) {
    // A run that wrote nothing leaves an earlier playlist as it was.
    if (std::find(placed.begin(), placed.end(), true) == placed.end())
        return {};
    std::string text = "#EXTM3U\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file_name = files[i].names[format];
        if (!placed[i] && !file_stands(host::path_in(folder, file_name)))
            continue;
        const std::int64_t frames = files[i].data_bytes / bytes_per_frame;
        // Whole seconds, to the nearest, as players read them.
        const std::int64_t seconds = (frames + sample_rate / 2) / sample_rate;
        // A line that begins with '#' is a directive, or a comment, to every
        // reader: such a file is named through the folder it is in.
        const std::string_view through = file_name.starts_with('#') ? "./" : "";
        text += "#EXTINF:" + std::to_string(seconds) + "," + files[i].metadata.title + "\n" +
                std::string(through) + file_name + "\n";
    }
    if (!replaceable(host::path_in(folder, name)))
        return cannot_write(name, "a file that is no playlist has the name");
    file_destination out;
    host::error reason = out.open(folder, name, data);
    if (!reason)
        reason = out.append({reinterpret_cast<const std::byte*>(text.data()), text.size()});
    if (!reason)
        reason = out.finish();
    if (!reason)
        reason = out.commit();
    if (reason) {
        (void)out.abandon();
        return cannot_write(name, host::describe(reason));
    }
    return {};
}

} // namespace bgm
