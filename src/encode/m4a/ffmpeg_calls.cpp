/*
 * Fills one table of pointers to FFmpeg's functions, from libraries loaded at run time where
 * BGM_FFMPEG_LOADED is defined, else from the functions linked into the program. bind_ffmpeg is
 * the way in: under a lock it calls load, keeps the table it gets and hands the same pointer to
 * later callers. A failed load keeps nothing, so the next call tries again from the start, and the
 * text load gives decides which kind of failure the caller sees.
 */
#include "encode/m4a/ffmpeg_calls.hpp"

#include "host/libraries.hpp"

#include <mutex>
#include <string>
#include <type_traits>

namespace bgm {

namespace {

#ifdef BGM_FFMPEG_LOADED
// The library of the major version the headers are of, as its package names it.
std::string shared_name(const char* library, int major) {
    // "avutil" with a major version of 7 would give "libavutil.so.7". The major must be the
    // headers' own, since callers read and write fields of FFmpeg's structs directly, by the
    // layout compiled in.
    return std::string("lib").append(library).append(".so.").append(std::to_string(major));
}

// Each call from the library that defines it.
const ffmpeg_calls* load(std::string& failed) {
    // Once a library fails to load, the ones after it are not tried, so `failed` keeps the reason
    // of the first failure and one null check on the last handle covers all three.
    void* util = host::load_library(shared_name("avutil", LIBAVUTIL_VERSION_MAJOR).c_str(), failed);
    void* codec =
        util == nullptr
            ? nullptr
            : host::load_library(shared_name("avcodec", LIBAVCODEC_VERSION_MAJOR).c_str(), failed);
    void* format = codec == nullptr
                       ? nullptr
                       : host::load_library(
                             shared_name("avformat", LIBAVFORMAT_VERSION_MAJOR).c_str(), failed);
    if (format == nullptr)
        return nullptr;
    // Static, since the pointer returned is kept and used long after this call. After a failed
    // attempt the next one fills the same table again.
    static ffmpeg_calls calls{};
    const char* missing = nullptr;
    // The field's own type, taken from FFmpeg's header, gives the cast its target, so no signature
    // is written out here.
    const auto find = [&](auto& call, void* library, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(
            host::library_symbol(library, name));
        // Only the first missing name is kept for the message; the remaining lookups still run.
        if (call == nullptr && missing == nullptr)
            missing = name;
    };
    // The compiler cannot check a field against the name beside it: a wrong name that exists in
    // the library would bind a function of another signature. A call added to the struct needs a
    // line here and an entry in the linked table below.
    find(calls.log_set_level, util, "av_log_set_level");
    find(calls.strerror, util, "av_strerror");
    find(calls.channel_layout_default, util, "av_channel_layout_default");
    find(calls.channel_layout_copy, util, "av_channel_layout_copy");
    find(calls.frame_alloc, util, "av_frame_alloc");
    find(calls.frame_free, util, "av_frame_free");
    find(calls.frame_get_buffer, util, "av_frame_get_buffer");
    find(calls.frame_make_writable, util, "av_frame_make_writable");
    find(calls.frame_unref, util, "av_frame_unref");
    find(calls.malloc, util, "av_malloc");
    find(calls.mallocz, util, "av_mallocz");
    find(calls.free, util, "av_free");
    find(calls.freep, util, "av_freep");
    find(calls.dict_set, util, "av_dict_set");
    find(calls.dict_free, util, "av_dict_free");
    find(calls.find_encoder_by_name, codec, "avcodec_find_encoder_by_name");
    find(calls.find_decoder_by_name, codec, "avcodec_find_decoder_by_name");
    find(calls.alloc_context3, codec, "avcodec_alloc_context3");
    find(calls.free_context, codec, "avcodec_free_context");
    find(calls.open2, codec, "avcodec_open2");
    find(calls.send_frame, codec, "avcodec_send_frame");
    find(calls.receive_packet, codec, "avcodec_receive_packet");
    find(calls.send_packet, codec, "avcodec_send_packet");
    find(calls.receive_frame, codec, "avcodec_receive_frame");
    find(calls.parameters_from_context, codec, "avcodec_parameters_from_context");
    find(calls.packet_alloc, codec, "av_packet_alloc");
    find(calls.packet_free, codec, "av_packet_free");
    find(calls.packet_unref, codec, "av_packet_unref");
    find(calls.new_packet, codec, "av_new_packet");
    find(calls.packet_rescale_ts, codec, "av_packet_rescale_ts");
    find(calls.io_alloc_context, format, "avio_alloc_context");
    find(calls.io_context_free, format, "avio_context_free");
    find(calls.io_flush, format, "avio_flush");
    find(calls.alloc_output_context2, format, "avformat_alloc_output_context2");
    find(calls.free_format_context, format, "avformat_free_context");
    find(calls.new_stream, format, "avformat_new_stream");
    find(calls.write_header, format, "avformat_write_header");
    find(calls.write_frame, format, "av_write_frame");
    find(calls.write_trailer, format, "av_write_trailer");
    // A table with a gap is never handed out, so callers need not test each pointer before calling
    // through it.
    if (missing != nullptr) {
        failed = std::string("FFmpeg's libraries lack ") + missing;
        return nullptr;
    }
    return &calls;
}
#else
const ffmpeg_calls* load(std::string&) {
    // Filled by position, so the order must be that of the struct's fields. Two neighbours of the
    // same type, such as av_malloc and av_mallocz, could be swapped without a compile error.
    static const ffmpeg_calls linked{
        av_log_set_level,
        av_strerror,
        av_channel_layout_default,
        av_channel_layout_copy,
        av_frame_alloc,
        av_frame_free,
        av_frame_get_buffer,
        av_frame_make_writable,
        av_frame_unref,
        av_malloc,
        av_mallocz,
        av_free,
        av_freep,
        av_dict_set,
        av_dict_free,
        avcodec_find_encoder_by_name,
        avcodec_find_decoder_by_name,
        avcodec_alloc_context3,
        avcodec_free_context,
        avcodec_open2,
        avcodec_send_frame,
        avcodec_receive_packet,
        avcodec_send_packet,
        avcodec_receive_frame,
        avcodec_parameters_from_context,
        av_packet_alloc,
        av_packet_free,
        av_packet_unref,
        av_new_packet,
        av_packet_rescale_ts,
        avio_alloc_context,
        avio_context_free,
        avio_flush,
        avformat_alloc_output_context2,
        avformat_free_context,
        avformat_new_stream,
        avformat_write_header,
        av_write_frame,
        av_write_trailer,
    };
    return &linked;
}
#endif

} // namespace

// `failed` is written only where null is returned.
const ffmpeg_calls* bind_ffmpeg(render_result& failed) {
    static std::mutex binding;
    static const ffmpeg_calls* bound = nullptr;
    // Held through the load itself: a second thread waits and then finds the table bound, where
    // without the lock both would be filling the same static one.
    const std::lock_guard one_at_a_time(binding);
    if (bound != nullptr)
        return bound;
    std::string reason;
    // Null after a failure, which is what lets a later call load again.
    bound = load(reason);
    if (bound != nullptr) {
        // The log level is libavutil's global, so setting it once, on the call that binds, covers
        // the whole process.
        bound->log_set_level(AV_LOG_QUIET);
        return bound;
    }
    // glibc's loader says so where mmap found no room for a library.
    if (reason.find("failed to map segment") != reason.npos ||
        reason.find("Cannot allocate memory") != reason.npos)
        failed = {host::out_of_memory()};
    else
        failed = render_result::library_failed("FFmpeg could not be loaded: " + reason);
    return nullptr;
}

} // namespace bgm
