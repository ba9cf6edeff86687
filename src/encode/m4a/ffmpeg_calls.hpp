// The calls made into FFmpeg. Where FFmpeg is a shared library it is loaded
// only when a run writes M4A: Debian's libavcodec links some 120 libraries
// (every codec and the fonts of its filters), which, linked, every run would
// map as it starts, under a memory limit no run could spare, and at some tens
// of milliseconds for each.
#pragma once

#include "render/track_sink.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/version.h>
}

namespace bgm {

struct ffmpeg_calls {
    decltype(&av_log_set_level) log_set_level;
    decltype(&av_strerror) strerror;
    decltype(&av_channel_layout_default) channel_layout_default;
    decltype(&av_channel_layout_copy) channel_layout_copy;
    decltype(&av_frame_alloc) frame_alloc;
    decltype(&av_frame_free) frame_free;
    decltype(&av_frame_get_buffer) frame_get_buffer;
    decltype(&av_frame_make_writable) frame_make_writable;
    decltype(&av_frame_unref) frame_unref;
    decltype(&av_malloc) malloc;
    decltype(&av_mallocz) mallocz;
    decltype(&av_free) free;
    decltype(&av_freep) freep;
    decltype(&av_dict_set) dict_set;
    decltype(&av_dict_free) dict_free;
    decltype(&avcodec_find_encoder_by_name) find_encoder_by_name;
    decltype(&avcodec_find_decoder_by_name) find_decoder_by_name;
    decltype(&avcodec_alloc_context3) alloc_context3;
    decltype(&avcodec_free_context) free_context;
    decltype(&avcodec_open2) open2;
    decltype(&avcodec_send_frame) send_frame;
    decltype(&avcodec_receive_packet) receive_packet;
    decltype(&avcodec_send_packet) send_packet;
    decltype(&avcodec_receive_frame) receive_frame;
    decltype(&avcodec_parameters_from_context) parameters_from_context;
    decltype(&av_packet_alloc) packet_alloc;
    decltype(&av_packet_free) packet_free;
    decltype(&av_packet_unref) packet_unref;
    decltype(&av_new_packet) new_packet;
    decltype(&av_packet_rescale_ts) packet_rescale_ts;
    decltype(&avio_alloc_context) io_alloc_context;
    decltype(&avio_context_free) io_context_free;
    decltype(&avio_flush) io_flush;
    decltype(&avformat_alloc_output_context2) alloc_output_context2;
    decltype(&avformat_free_context) free_format_context;
    decltype(&avformat_new_stream) new_stream;
    decltype(&avformat_write_header) write_header;
    decltype(&av_write_frame) write_frame;
    decltype(&av_write_trailer) write_trailer;
};

// FFmpeg's calls, bound once for the process, its log silenced: its failures
// come back as the tool's one line. Null where it cannot be had, with why:
// out of memory where the loader could not map it (a memory limit, which
// the encoders beside it may have taken), so that the track is tried again
// once they are done, and the loading with it; else the loader's reason.
const ffmpeg_calls* bind_ffmpeg(render_result& failed);

} // namespace bgm
