// Image fixtures made at test time: ImageMagick's convert for real files of each format, and a
// small GIF writer for frame-count cases (ImageMagick needs minutes for a thousand frames). Frame
// counts of written GIFs are checked independently with `identify -format %n`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/command_output.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {

inline std::vector<uint8_t> bytes_of(const std::string& path) {
    const std::string s = zenth::test::read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    zenth::test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Runs `convert <args> <dir>/<name>` and returns the file's bytes (empty when convert failed).
inline std::vector<uint8_t> magick(const zenth::test::TempDir& dir, const std::string& args, const std::string& name) {
    const std::string out = dir.file(name);
    const std::string cmd = "convert " + args + " '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return bytes_of(out);
}

// Output of a shell command, trailing newline removed.
inline std::string run_text(const std::string& cmd) { return zenth::test::command_output(cmd); }

// Number of frames ImageMagick finds in a file.
inline int identify_frames(const std::string& path) {
    const std::string out = run_text("identify -format '%n\\n' '" + path + "' 2>/dev/null | head -n 1");
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// A GIF89a with a width x height logical screen, a two-colour global table and `frames` 1x1 images
// (each a valid LZW stream: clear, index 0, end).
inline std::vector<uint8_t> write_gif(int width, int height, int frames) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    g.push_back(static_cast<uint8_t>(width & 0xFF));
    g.push_back(static_cast<uint8_t>(width >> 8));
    g.push_back(static_cast<uint8_t>(height & 0xFF));
    g.push_back(static_cast<uint8_t>(height >> 8));
    g.insert(g.end(), {0x80, 0x00, 0x00});                    // global table of 2 colours
    g.insert(g.end(), {0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00});  // magenta, black
    for (int i = 0; i < frames; ++i) {
        g.insert(g.end(), {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00});  // 100 ms
        g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00});               // 1x1 at 0,0
        g.insert(g.end(), {0x02, 0x02, 0x44, 0x01, 0x00});
    }
    g.push_back(0x3B);
    return g;
}

}  // namespace zenth::client::test
