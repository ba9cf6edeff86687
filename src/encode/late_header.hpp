// A file's header that carries the loudness measured beside its encoding,
// written as the container's row says (late_loudness): at once, where the
// loudness was never waited for; with room left for it and filled in at the
// end; after the audio was encoded on and kept until it is known, by the
// sink's caller where the sink ends before it is; or after waiting for it.
// A sink gives only how its header is written with the tags it is handed,
// and hands its encoded units on through here.
#pragma once

#include "encode/sink_context.hpp"

#include <type_traits>
#include <utility>
#include <vector>

namespace bgm {

// When a sink's header goes out: its row's way where its destination and the
// sink allow it, else after waiting for the loudness, which is always right.
enum class header_timing { now, awaited, held, patched };
header_timing header_timing_for(const sink_context& context, bool hands_units_on);

// The tags of a header written before the loudness is known: the loudness as
// wide as any can be, so that the measured one fits the room it takes.
track_metadata widest_tags(const track_metadata& metadata);

// For a sink whose audio goes straight out, and so keeps nothing.
struct no_units {};

template <typename unit = no_units> class late_header {
  public:
    class writer {
      public:
        virtual render_result write_header(const track_metadata& tags) = 0;
        // Where the row patches: the measured loudness, written into the room
        // the header left for it, once the audio is out. A sink that cannot
        // must not leave the widest tags standing.
        virtual render_result fill_in(const track_metadata& measured) {
            (void)measured;
            return render_result::library_failed("the header has no room for the loudness");
        }
        // A unit encoded, to go out behind the header.
        virtual render_result hand_on(unit& encoded) {
            (void)encoded;
            return {};
        }

      protected:
        ~writer() = default;
    };

    late_header(const sink_context& context, writer& sink)
        : metadata_(context.metadata), sink_(sink), may_hold_(context.may_hold),
          timing_(header_timing_for(context, !std::is_same_v<unit, no_units>)) {}

    // Where the sink can first write its header.
    render_result begin() {
        switch (timing_) {
        case header_timing::now:
            return written(sink_.write_header(metadata_));
        case header_timing::awaited:
            return written(sink_.write_header(with_loudness(metadata_)));
        case header_timing::patched:
            return written(sink_.write_header(widest_tags(metadata_)));
        case header_timing::held:
            break;
        }
        return known() ? release() : render_result{};
    }

    // Handed on behind the header, written first where the loudness has come
    // since; or kept, in order, while it has not.
    render_result put(unit encoded) {
        if (!out_ && known())
            if (const render_result result = release(); !result.ok())
                return result;
        if (!out_) {
            kept_.push_back(std::move(encoded));
            return {};
        }
        return sink_.hand_on(encoded);
    }

    // Once the audio is encoded: a header still held waits for the loudness,
    // and what is handed on after it goes straight out, or, where the sink's
    // maker allows, stays held for complete(); one that left room for it has
    // it filled in.
    render_result end() {
        if (!out_ && may_hold_ && !known()) {
            held_ = true;
            return {};
        }
        if (!out_)
            return release();
        if (timing_ == header_timing::patched)
            return sink_.fill_in(with_loudness(metadata_));
        return {};
    }

    // Whether end() left the header held; complete() then writes it and what
    // was kept, once the loudness is known.
    bool held() const { return held_; }
    render_result complete() {
        held_ = false;
        return out_ ? render_result{} : release();
    }

  private:
    bool known() const {
        return metadata_.loudness_later == nullptr || metadata_.loudness_later->known();
    }
    render_result written(render_result result) {
        out_ = result.ok();
        return result;
    }
    render_result release() {
        if (const render_result result = written(sink_.write_header(with_loudness(metadata_)));
            !result.ok())
            return result;
        std::vector<unit> kept = std::exchange(kept_, {});
        for (unit& encoded : kept)
            if (const render_result result = sink_.hand_on(encoded); !result.ok())
                return result;
        return {};
    }

    const track_metadata& metadata_;
    writer& sink_;
    bool may_hold_;
    header_timing timing_;
    bool out_ = false;
    bool held_ = false;
    std::vector<unit> kept_;
};

} // namespace bgm
