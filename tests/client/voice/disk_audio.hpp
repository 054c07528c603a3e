// SDL's "disk" audio driver for deterministic device tests: capture reads raw s16 from a file,
// playback writes raw s16 to a file, both paced like real devices.
#pragma once

#include <SDL.h>
#include <stdlib.h>

#include <string>

namespace zenth::test::voice {

// Selects the disk driver and its files, and (re)starts SDL's audio part; quits it again on
// destruction. The files are read when a device opens, so they may be changed between opens.
class DiskAudio {
public:
    DiskAudio(const std::string& input_file, const std::string& output_file) {
        if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        set_files(input_file, output_file);
        ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    ~DiskAudio() {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    static void set_files(const std::string& input_file, const std::string& output_file) {
        setenv("SDL_DISKAUDIOFILEIN", input_file.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", output_file.c_str(), 1);
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

}  // namespace zenth::test::voice
