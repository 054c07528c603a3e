// Build-time generator of the client's images: the window icons, the screensaver logo and the
// sheet of built-in reaction emoji.
//
//   vyn_make_assets <out_dir> <emoji_png_dir>
//
// The icons and the logo are drawn here from geometry (a rounded square with a "V" chevron), so the
// project ships no third-party artwork for them. The emoji sheet is composed from the Noto Emoji PNGs
// of Debian's ruby-tanuki-emoji package: 8 columns by 4 rows of 64 x 64 cells, in the order of the
// built-in emoji table of the emoji atlas. Every file is written to a temporary name in the output
// folder and renamed into place, so an interrupted build never leaves a half-written image.
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int SHEET_COLUMNS = 8;
constexpr int SHEET_ROWS = 4;
constexpr int CELL = 64;

// Codes of the built-in emoji in sheet order (cell i is at column i % 8, row i / 8) and the Noto
// file that draws each. The package has no brain (U+1F9E0); the light bulb stands in for it.
struct SheetEntry {
    const char* code;
    const char* file;
};
constexpr SheetEntry SHEET[SHEET_COLUMNS * SHEET_ROWS] = {
    {"thumbs_up", "emoji_u1f44d.png"}, {"thumbs_down", "emoji_u1f44e.png"}, {"heart", "emoji_u2764.png"},
    {"laugh", "emoji_u1f606.png"},     {"joy", "emoji_u1f602.png"},         {"smile", "emoji_u1f604.png"},
    {"wink", "emoji_u1f609.png"},      {"thinking", "emoji_u1f914.png"},    {"sad", "emoji_u1f61e.png"},
    {"cry", "emoji_u1f622.png"},       {"angry", "emoji_u1f620.png"},       {"scream", "emoji_u1f631.png"},
    {"surprised", "emoji_u1f62e.png"}, {"eyes", "emoji_u1f440.png"},        {"fire", "emoji_u1f525.png"},
    {"hundred", "emoji_u1f4af.png"},   {"clap", "emoji_u1f44f.png"},        {"pray", "emoji_u1f64f.png"},
    {"wave", "emoji_u1f44b.png"},      {"ok_hand", "emoji_u1f44c.png"},     {"muscle", "emoji_u1f4aa.png"},
    {"star", "emoji_u2b50.png"},       {"sparkles", "emoji_u2728.png"},     {"party", "emoji_u1f389.png"},
    {"check", "emoji_u2705.png"},      {"x_mark", "emoji_u274c.png"},       {"skull", "emoji_u1f480.png"},
    {"rocket", "emoji_u1f680.png"},    {"brain", "emoji_u1f4a1.png"},       {"crown", "emoji_u1f451.png"},
    {"poop", "emoji_u1f4a9.png"},      {"sunglasses", "emoji_u1f60e.png"},
};

using Image = std::vector<uint8_t>;  // RGBA rows, tightly packed

bool write_png_atomic(const std::string& path, int w, int h, const Image& rgba) {
    const std::string tmp = path + ".tmp";
    if (!stbi_write_png(tmp.c_str(), w, h, 4, rgba.data(), w * 4)) {
        std::fprintf(stderr, "[make_assets] cannot write %s\n", tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "[make_assets] cannot rename %s\n", tmp.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    const float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

// Signed distance to a rounded square covering the unit square [0,1]^2 with corner radius r.
float rounded_square_distance(float x, float y, float r) {
    const float qx = std::fabs(x - 0.5f) - (0.5f - r);
    const float qy = std::fabs(y - 0.5f) - (0.5f - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Coverage of the "V" chevron at a point of the unit square.
bool in_chevron(float x, float y, float half_width) {
    const float d = std::min(segment_distance(x, y, 0.28f, 0.28f, 0.5f, 0.74f),
                             segment_distance(x, y, 0.72f, 0.28f, 0.5f, 0.74f));
    return d < half_width;
}

// Draws with 4 x 4 supersampling. `icon` draws the coloured square behind a white chevron; otherwise
// the picture is a white chevron inside a white ring on a transparent background (the screensaver
// logo, which is tinted when drawn).
Image draw_mark(int size, bool icon) {
    Image out(static_cast<size_t>(size) * size * 4, 0);
    constexpr int SS = 4;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SS; ++sy) {
                for (int sx = 0; sx < SS; ++sx) {
                    const float x = (px + (sx + 0.5f) / SS) / size;
                    const float y = (py + (sy + 0.5f) / SS) / size;
                    float sr = 0, sg = 0, sb = 0, sa = 0;
                    if (icon) {
                        if (rounded_square_distance(x, y, 0.22f) < 0) {
                            // Diagonal gradient from indigo to violet.
                            const float t = (x + y) * 0.5f;
                            sr = (72 + t * 80) / 255.0f;
                            sg = (92 - t * 30) / 255.0f;
                            sb = (230 + t * 20) / 255.0f;
                            sa = 1;
                            if (in_chevron(x, y, 0.075f)) sr = sg = sb = 1;
                        }
                    } else {
                        const float dx = x - 0.5f, dy = y - 0.5f;
                        const float dist = std::sqrt(dx * dx + dy * dy);
                        if ((dist > 0.40f && dist < 0.47f) || in_chevron(x, y, 0.06f)) sr = sg = sb = sa = 1;
                    }
                    r += sr * sa;
                    g += sg * sa;
                    b += sb * sa;
                    a += sa;
                }
            }
            uint8_t* p = &out[(static_cast<size_t>(py) * size + px) * 4];
            if (a > 0) {
                p[0] = static_cast<uint8_t>(std::lround(r / a * 255));
                p[1] = static_cast<uint8_t>(std::lround(g / a * 255));
                p[2] = static_cast<uint8_t>(std::lround(b / a * 255));
            }
            p[3] = static_cast<uint8_t>(std::lround(a / (SS * SS) * 255));
        }
    }
    return out;
}

bool compose_emoji_sheet(const std::string& emoji_dir, const std::string& out_path) {
    const int w = SHEET_COLUMNS * CELL, h = SHEET_ROWS * CELL;
    Image sheet(static_cast<size_t>(w) * h * 4, 0);
    Image cell(static_cast<size_t>(CELL) * CELL * 4);
    for (int i = 0; i < SHEET_COLUMNS * SHEET_ROWS; ++i) {
        const std::string path = emoji_dir + "/" + SHEET[i].file;
        int iw = 0, ih = 0, channels = 0;
        uint8_t* pixels = stbi_load(path.c_str(), &iw, &ih, &channels, 4);
        if (!pixels) {
            std::fprintf(stderr, "[make_assets] cannot read %s for \"%s\"\n", path.c_str(), SHEET[i].code);
            return false;
        }
        const int ok = stbir_resize_uint8_srgb(pixels, iw, ih, 0, cell.data(), CELL, CELL, 0, 4, 3, 0);
        stbi_image_free(pixels);
        if (!ok) {
            std::fprintf(stderr, "[make_assets] cannot scale %s\n", path.c_str());
            return false;
        }
        const int cx = (i % SHEET_COLUMNS) * CELL, cy = (i / SHEET_COLUMNS) * CELL;
        for (int y = 0; y < CELL; ++y) {
            std::copy_n(&cell[static_cast<size_t>(y) * CELL * 4], CELL * 4,
                        &sheet[(static_cast<size_t>(cy + y) * w + cx) * 4]);
        }
    }
    return write_png_atomic(out_path, w, h, sheet);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vyn_make_assets <out_dir> <emoji_png_dir>\n");
        return 2;
    }
    const std::string out = argv[1];
    bool ok = true;
    for (int size : {16, 32, 64, 256}) {
        const std::string name = out + "/vyn_" + std::to_string(size) + "_" + std::to_string(size) + ".png";
        ok = write_png_atomic(name, size, size, draw_mark(size, true)) && ok;
    }
    ok = write_png_atomic(out + "/vyn_128_128.png", 128, 128, draw_mark(128, false)) && ok;
    ok = compose_emoji_sheet(argv[2], out + "/emoji_reactions.png") && ok;
    return ok ? 0 : 1;
}
