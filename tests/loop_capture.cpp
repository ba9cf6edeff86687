// Plays a music file through SDL_mixer looped forever, as a game engine plays
// it, and writes what the mixer hands the audio device: the first FRAMES frames
// after the music started, as 16-bit little-endian stereo at RATE. SDL's disk
// driver, told to wait for nothing and to write to the null device, stands in
// for a sound card, so the run takes as long as the decoding and nothing is
// heard.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct capture {
    std::vector<Uint8> bytes;
    std::size_t wanted = 0;
    SDL_atomic_t full{};
};

// Runs in the audio callback, with the mixer's lock held, right after the music
// was mixed into the buffer: a buffer mixed while the music plays holds it from
// its first byte, since Mix_PlayMusic takes the same lock.
void SDLCALL keep(void* data, Uint8* stream, int length) {
    auto& into = *static_cast<capture*>(data);
    if (SDL_AtomicGet(&into.full) != 0 || Mix_PlayingMusic() == 0)
        return;
    const std::size_t room = into.wanted - into.bytes.size();
    const std::size_t taken = std::min(room, static_cast<std::size_t>(length));
    into.bytes.insert(into.bytes.end(), stream, stream + taken);
    if (into.bytes.size() == into.wanted)
        SDL_AtomicSet(&into.full, 1);
}

int fail(const char* what) {
    std::fprintf(stderr, "loop_capture: %s: %s\n", what, Mix_GetError());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage: loop_capture FILE RATE FRAMES OUT\n");
        return 2;
    }
    const int rate = std::atoi(argv[2]);
    capture captured;
    captured.wanted = std::strtoull(argv[3], nullptr, 10) * 4;
    captured.bytes.reserve(captured.wanted);

    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0)
        return fail("SDL_Init");
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_OGG | MIX_INIT_OPUS | MIX_INIT_MP3);
    if (Mix_OpenAudio(rate, AUDIO_S16LSB, 2, 4096) != 0)
        return fail("Mix_OpenAudio");
    Mix_SetPostMix(keep, &captured);
    Mix_Music* music = Mix_LoadMUS(argv[1]);
    if (music == nullptr)
        return fail(argv[1]);
    if (Mix_PlayMusic(music, -1) != 0)
        return fail("Mix_PlayMusic");
    // A file that stops, rather than loops, leaves the capture short.
    while (SDL_AtomicGet(&captured.full) == 0 && Mix_PlayingMusic() != 0)
        SDL_Delay(5);
    Mix_HaltMusic();
    Mix_SetPostMix(nullptr, nullptr);
    Mix_FreeMusic(music);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();

    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr ||
        std::fwrite(captured.bytes.data(), 1, captured.bytes.size(), out) !=
            captured.bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "loop_capture: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
