#include "encode/m4a/mp4_muxer.hpp"

#include "bgm/audio.hpp"

#include "encode/m4a/ffmpeg_calls.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace bgm {

namespace {

constexpr int io_buffer_bytes = 1 << 16;

int read_from(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint8_t* buffer,
              int size) {
    const std::size_t left = bytes.size() - std::min(at, bytes.size());
    const std::size_t taken = std::min(left, static_cast<std::size_t>(size));
    if (taken == 0)
        return AVERROR_EOF;
    std::memcpy(buffer, bytes.data() + at, taken);
    at += taken;
    return static_cast<int>(taken);
}

std::int64_t seek_in(std::size_t size, std::size_t& at, std::int64_t offset, int whence) {
    std::int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return static_cast<std::int64_t>(size);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        to += static_cast<std::int64_t>(at);
        break;
    case SEEK_END:
        to += static_cast<std::int64_t>(size);
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    at = static_cast<std::size_t>(to);
    return to;
}

int read_memory(void* opaque, std::uint8_t* buffer, int size) {
    auto& memory = *static_cast<mp4_muxer::memory*>(opaque);
    return read_from(memory.bytes, memory.at, buffer, size);
}

int write_memory(void* opaque, std::uint8_t* buffer, int size) {
    auto& memory = *static_cast<mp4_muxer::memory*>(opaque);
    const std::size_t bytes = static_cast<std::size_t>(size);
    try {
        if (memory.at + bytes > memory.bytes.size())
            memory.bytes.resize(memory.at + bytes);
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    }
    std::memcpy(memory.bytes.data() + memory.at, buffer, bytes);
    memory.at += bytes;
    return size;
}

std::int64_t seek_memory(void* opaque, std::int64_t offset, int whence) {
    auto& memory = *static_cast<mp4_muxer::memory*>(opaque);
    return seek_in(memory.bytes.size(), memory.at, offset, whence);
}

// The second pass that moves the moov before the audio reads the file again
// through a context of its own: over the same memory, from a cursor of its own.
struct second_reader {
    mp4_muxer::memory* memory;
    std::size_t at = 0;
};

int read_again(void* opaque, std::uint8_t* buffer, int size) {
    auto& reader = *static_cast<second_reader*>(opaque);
    return read_from(reader.memory->bytes, reader.at, buffer, size);
}

std::int64_t seek_again(void* opaque, std::int64_t offset, int whence) {
    auto& reader = *static_cast<second_reader*>(opaque);
    return seek_in(reader.memory->bytes.size(), reader.at, offset, whence);
}

int open_again(AVFormatContext* format, AVIOContext** io, const char*, int flags, AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) != 0)
        return AVERROR(EINVAL);
    auto* memory = static_cast<mp4_muxer::memory*>(format->opaque);
    const ffmpeg_calls* av = memory->av;
    auto* reader = new (std::nothrow) second_reader{memory};
    auto* buffer = static_cast<unsigned char*>(av->malloc(io_buffer_bytes));
    *io = reader != nullptr && buffer != nullptr
              ? av->io_alloc_context(buffer, io_buffer_bytes, 0, reader, read_again, nullptr,
                                     seek_again)
              : nullptr;
    if (*io != nullptr)
        return 0;
    av->free(buffer);
    delete reader;
    return AVERROR(ENOMEM);
}

int close_again(AVFormatContext*, AVIOContext* io) {
    if (io == nullptr)
        return 0;
    auto* reader = static_cast<second_reader*>(io->opaque);
    const ffmpeg_calls* av = reader->memory->av;
    delete reader;
    av->freep(&io->buffer);
    av->io_context_free(&io);
    return 0;
}

// The ipod muxer's compatible brands are "M4A ", "isom" and "iso2", with no
// option to choose them; Safari's sniffing has failed on a file with an edit
// list whose brands lack "mp42", and Apple's own .m4a files list "M4A ",
// "mp42" and "isom". The ftyp is the file's first box: its size, "ftyp", the
// major brand and version, then the compatible brands.
void list_mp42(std::vector<std::uint8_t>& file) {
    constexpr std::size_t brands_at = 16;
    if (file.size() < brands_at || std::memcmp(file.data() + 4, "ftyp", 4) != 0)
        return;
    const std::size_t box = static_cast<std::size_t>(file[0]) << 24 | std::size_t{file[1]} << 16 |
                            std::size_t{file[2]} << 8 | file[3];
    for (std::size_t at = brands_at; at + 4 <= std::min(box, file.size()); at += 4)
        if (std::memcmp(file.data() + at, "iso2", 4) == 0)
            std::memcpy(file.data() + at, "mp42", 4);
}

} // namespace

mp4_muxer::~mp4_muxer() {
    if (av_ == nullptr)
        return;
    av_->packet_free(&packet_);
    av_->free_format_context(format_);
    if (io_ != nullptr)
        av_->freep(&io_->buffer);
    av_->io_context_free(&io_);
}

render_result mp4_muxer::open(const aac_encoder& encoder) {
    render_result unbound;
    av_ = memory_.av = bind_ffmpeg(unbound);
    if (av_ == nullptr)
        return unbound;
    auto* buffer = static_cast<unsigned char*>(av_->malloc(io_buffer_bytes));
    if (buffer == nullptr)
        return {host::out_of_memory()};
    io_ = av_->io_alloc_context(buffer, io_buffer_bytes, 1, &memory_, read_memory, write_memory,
                                seek_memory);
    if (io_ == nullptr) {
        av_->free(buffer);
        return {host::out_of_memory()};
    }
    packet_ = av_->packet_alloc();
    if (packet_ == nullptr)
        return {host::out_of_memory()};
    if (const render_result result = av_result(
            av_->alloc_output_context2(&format_, nullptr, "ipod", nullptr), "the MP4 muxer failed");
        !result.ok())
        return result;
    format_->pb = io_;
    format_->opaque = &memory_;
    format_->io_open = open_again;
    format_->io_close2 = close_again;
    // No version of the library and no time of day: the same file each run.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* stream = av_->new_stream(format_, nullptr);
    if (stream == nullptr)
        return {host::out_of_memory()};
    if (const render_result result =
            av_result(av_->parameters_from_context(stream->codecpar, encoder.context()),
                      "the MP4 muxer failed");
        !result.ok())
        return result;
    stream->time_base = {1, sample_rate};
    // A movie in milliseconds, the muxer's default, rounds the edit's length
    // (Chromium then decodes 99 975 frames of 100 000), and engines read
    // their loop points in the movie's unit. The moov first, for players that
    // stream the file.
    AVDictionary* options = nullptr;
    av_->dict_set(&options, "movie_timescale", "44100", 0);
    av_->dict_set(&options, "movflags", "+faststart", 0);
    const int written = av_->write_header(format_, &options);
    av_->dict_free(&options);
    return av_result(written, "the MP4 muxer failed");
}

render_result mp4_muxer::put(const aac_packet& packet) {
    if (const render_result result =
            av_result(av_->new_packet(packet_, static_cast<int>(packet.bytes.size())),
                      "the MP4 muxer failed");
        !result.ok())
        return result;
    std::copy(packet.bytes.begin(), packet.bytes.end(), packet_->data);
    packet_->pts = packet_->dts = packet.pts;
    packet_->duration = packet.duration;
    packet_->stream_index = 0;
    av_->packet_rescale_ts(packet_, {1, sample_rate}, format_->streams[0]->time_base);
    // av_write_frame leaves the packet the caller's to unreference.
    const int written = av_->write_frame(format_, packet_);
    av_->packet_unref(packet_);
    return av_result(written, "the MP4 muxer failed");
}

render_result mp4_muxer::finish(std::vector<std::uint8_t>& file) {
    if (const render_result result = av_result(av_->write_trailer(format_), "the MP4 muxer failed");
        !result.ok())
        return result;
    av_->io_flush(io_);
    if (io_->error < 0)
        return av_result(io_->error, "the MP4 muxer failed");
    file = std::move(memory_.bytes);
    list_mp42(file);
    return {};
}

} // namespace bgm
