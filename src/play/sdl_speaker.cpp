// The speaker through SDL2's audio device. SDL's thread asks for audio in
// periods of 1024 frames; it is handed them from a queue of a second, which the
// track writer keeps at least three quarters full, far faster than it drains,
// so that half a second is always there to fade out.
#include "play/speaker.hpp"

#include "bgm/audio.hpp"
#include "host/host.hpp"
#include "render/fade.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace bgm {

namespace {

constexpr std::size_t queue_bytes = bytes_per_second;
constexpr std::int32_t longest_fade = sample_rate / 2;

// The calls made into SDL. Where SDL is a shared library it is loaded only
// when a run plays: linked, every run would map it and all it pulls in
// (X11, Wayland, PulseAudio and more, some 15 MB of address space), which a
// run that writes files under a memory limit cannot spare.
struct sdl_calls {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_WasInit) WasInit;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

// SDL's calls, bound once for the process; null, with the reason, where
// the library cannot be had.
const sdl_calls* bind_sdl(std::string& reason) {
#ifdef BGM_SDL_LIBRARY
    static std::string failed;
    static const sdl_calls* const bound = []() -> const sdl_calls* {
        void* library = host::load_library(BGM_SDL_LIBRARY, failed);
        if (library == nullptr)
            return nullptr;
        static sdl_calls calls{};
        bool whole = true;
        const auto find = [&](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(
                host::library_symbol(library, name));
            whole = whole && call != nullptr;
        };
        find(calls.SetHint, "SDL_SetHint");
        find(calls.InitSubSystem, "SDL_InitSubSystem");
        find(calls.QuitSubSystem, "SDL_QuitSubSystem");
        find(calls.WasInit, "SDL_WasInit");
        find(calls.Quit, "SDL_Quit");
        find(calls.GetError, "SDL_GetError");
        find(calls.OpenAudioDevice, "SDL_OpenAudioDevice");
        find(calls.PauseAudioDevice, "SDL_PauseAudioDevice");
        find(calls.CloseAudioDevice, "SDL_CloseAudioDevice");
        if (!whole)
            failed = std::string(BGM_SDL_LIBRARY) + " lacks a call of SDL2's";
        return whole ? &calls : nullptr;
    }();
    if (bound == nullptr)
        reason = "SDL2 could not be loaded: " + failed;
    return bound;
#else
    (void)reason;
    static const sdl_calls linked{
        SDL_SetHint,  SDL_InitSubSystem,   SDL_QuitSubSystem,    SDL_WasInit,         SDL_Quit,
        SDL_GetError, SDL_OpenAudioDevice, SDL_PauseAudioDevice, SDL_CloseAudioDevice};
    return &linked;
#endif
}

class sdl_speaker final : public speaker {
  public:
    explicit sdl_speaker(const sdl_calls& sdl) : sdl_(sdl), queue_(queue_bytes) {}
    ~sdl_speaker() override {
        // SDL's thread may be waiting for frames that will not come.
        clear();
        if (device_ != 0)
            sdl_.CloseAudioDevice(device_);
        if (initialised_)
            sdl_.QuitSubSystem(SDL_INIT_AUDIO);
        // The last of SDL goes too, hints and all, where nothing else uses it.
        if (sdl_.WasInit(0) == 0)
            sdl_.Quit();
    }
    sdl_speaker(const sdl_speaker&) = delete;
    sdl_speaker& operator=(const sdl_speaker&) = delete;

    bool open(std::string& reason);

    std::size_t offer(std::span<const std::byte> audio) override;
    void wait(int milliseconds) override;
    void pause(bool paused) override { sdl_.PauseAudioDevice(device_, paused ? 1 : 0); }
    void clear() override;
    bool drain(int milliseconds) override;
    void fade_out(int milliseconds) override;
    std::int64_t frames_played() const override {
        const std::lock_guard<std::mutex> held(lock_);
        return played_;
    }

  private:
    static void SDLCALL fill(void* self, Uint8* stream, int length) {
        static_cast<sdl_speaker*>(self)->fill(
            {reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(length)});
    }
    void fill(std::span<std::byte> out);
    // Takes up to out's length from the queue's head; the bytes taken.
    std::size_t take(std::span<std::byte> out);

    const sdl_calls& sdl_;
    // What SDL's drivers print, as they look for a device and, from a thread
    // of their own, look again while the audio is open, goes nowhere until
    // SDL is gone; the program's own lines still show.
    std::optional<host::standard_error_muted> quiet_;
    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    // A ring: `held_` bytes from `head_`.
    std::vector<std::byte> queue_;
    std::size_t head_ = 0;
    std::size_t held_ = 0;
    // More is on its way: SDL's thread waits for it rather than play a gap.
    // So it is from the start, as the first frames come right after.
    bool expecting_ = true;
    // Periods played since the queue ran dry with nothing on its way.
    int periods_after_end_ = 0;
    bool fading_ = false;
    // Half a second, or what was left to play when the fade began.
    std::int32_t fade_frames_ = 0;
    std::int32_t faded_frames_ = 0;
    std::int64_t played_ = 0;
    bool first_period_ = true;
};

bool sdl_speaker::open(std::string& reason) {
    // The program answers the interruptions itself, and the terminal's.
    sdl_.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // What SDL's drivers print as they look for a device would come before
    // the one line that says why none plays.
    quiet_.emplace();
    if (sdl_.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = sdl_.GetError();
        return false;
    }
    initialised_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = sample_rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = channel_count;
    wanted.samples = 1024;
    wanted.callback = fill;
    wanted.userdata = this;
    SDL_AudioSpec got{};
    // No changes allowed: SDL converts where the device wants another format.
    device_ = sdl_.OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device_ == 0) {
        reason = sdl_.GetError();
        return false;
    }
    sdl_.PauseAudioDevice(device_, 0);
    return true;
}

std::size_t sdl_speaker::offer(std::span<const std::byte> audio) {
    const std::lock_guard<std::mutex> held(lock_);
    expecting_ = true;
    periods_after_end_ = 0;
    const std::size_t room = (queue_.size() - held_) / bytes_per_frame * bytes_per_frame;
    const std::size_t taken = std::min(room, audio.size() / bytes_per_frame * bytes_per_frame);
    // Up to the ring's end, then from its start.
    const std::size_t tail = (head_ + held_) % queue_.size();
    const std::size_t first = std::min(taken, queue_.size() - tail);
    std::memcpy(queue_.data() + tail, audio.data(), first);
    std::memcpy(queue_.data(), audio.data() + first, taken - first);
    held_ += taken;
    changed_.notify_all();
    return taken;
}

void sdl_speaker::wait(int milliseconds) {
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait_for(held, std::chrono::milliseconds(milliseconds),
                      [&] { return held_ < queue_.size() * 3 / 4; });
}

void sdl_speaker::clear() {
    const std::lock_guard<std::mutex> held(lock_);
    held_ = 0;
    expecting_ = false;
    changed_.notify_all();
}

bool sdl_speaker::drain(int milliseconds) {
    std::unique_lock<std::mutex> held(lock_);
    expecting_ = false;
    changed_.notify_all();
    // Two periods after the last frame was taken: the one that held it has
    // then been handed to the device.
    return changed_.wait_for(held, std::chrono::milliseconds(milliseconds),
                             [&] { return periods_after_end_ >= 2; });
}

void sdl_speaker::fade_out(int milliseconds) {
    std::unique_lock<std::mutex> held(lock_);
    fading_ = true;
    fade_frames_ = std::min(longest_fade, static_cast<std::int32_t>(held_ / bytes_per_frame));
    expecting_ = false;
    changed_.notify_all();
    (void)changed_.wait_for(held, std::chrono::milliseconds(milliseconds),
                            [&] { return faded_frames_ >= fade_frames_; });
}

std::size_t sdl_speaker::take(std::span<std::byte> out) {
    const std::size_t taken = std::min(out.size(), held_);
    const std::size_t first = std::min(taken, queue_.size() - head_);
    std::memcpy(out.data(), queue_.data() + head_, first);
    std::memcpy(out.data() + first, queue_.data(), taken - first);
    head_ = (head_ + taken) % queue_.size();
    held_ -= taken;
    return taken;
}

void sdl_speaker::fill(std::span<std::byte> out) {
    std::unique_lock<std::mutex> held(lock_);
    if (first_period_) {
        first_period_ = false;
        host::leave_interrupts_to_main_thread();
    }
    // A gap only where nothing more is coming, or after two seconds: the
    // device's own thread must not be held for good. A device that waits
    // that long has run dry already; a file (SDL's disk driver) must not.
    (void)changed_.wait_for(held, std::chrono::seconds(2),
                            [&] { return held_ >= out.size() || !expecting_ || fading_; });
    std::size_t taken = take(out);
    if (fading_ && taken > 0) {
        const auto frames = static_cast<std::int32_t>(taken / bytes_per_frame);
        const std::int32_t fading = std::clamp(fade_frames_ - faded_frames_, 0, frames);
        scale_chunk(out.first(static_cast<std::size_t>(fading) * bytes_per_frame), linear,
                    faded_frames_, fade_frames_);
        taken = static_cast<std::size_t>(fading) * bytes_per_frame;
        faded_frames_ += fading;
    }
    if (fading_ && held_ == 0)
        faded_frames_ = fade_frames_;
    std::memset(out.data() + taken, 0, out.size() - taken);
    played_ += static_cast<std::int64_t>(taken / bytes_per_frame);
    if (held_ == 0 && !expecting_)
        ++periods_after_end_;
    changed_.notify_all();
}

} // namespace

std::unique_ptr<speaker> open_speaker(std::string& reason) {
    const sdl_calls* sdl = bind_sdl(reason);
    if (sdl == nullptr)
        return nullptr;
    auto opened = std::make_unique<sdl_speaker>(*sdl);
    if (!opened->open(reason))
        return nullptr;
    return opened;
}

} // namespace bgm
