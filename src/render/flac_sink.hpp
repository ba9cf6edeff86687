#pragma once

#include "render/track_metadata.hpp"
#include "render/track_sink.hpp"

#include <memory>

namespace bgm {

// Whether this build was made with libFLAC.
#ifdef BGM_HAVE_FLAC
inline constexpr bool flac_supported = true;
#else
inline constexpr bool flac_supported = false;
#endif

// A FLAC file at libFLAC's compression level 0 to 8, with the metadata as
// Vorbis comments, written through the host's checked writes. Only in a build
// with libFLAC.
std::unique_ptr<track_sink> make_flac_sink(host::output_file& out, const track_metadata& metadata,
                                           int level);

} // namespace bgm
