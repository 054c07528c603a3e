/*
 * Checks how a sheet of emoji drawings is cut into an 8 x 4 grid and turned into textures, and how
 * custom emoji are added, replaced and looked up beside the built-in ones. Most tests feed the
 * atlas a synthetic sheet whose pixels encode their own coordinates, and pass it fake texture
 * operations that record creations and destructions. What the atlas stored can then be compared
 * with what was made, which shows both the mapping from table to sheet and who releases a texture.
 * One test reads the real installed sheet, and the custom image tests use PNG data encoded in
 * memory.
 */
#include "client/ui/emoji_atlas.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/media/texture_store.hpp"
#include "client/ui/imgui_compat.hpp"

namespace zenth::client {
namespace {

// A sheet whose every pixel names its own position, so a cell shows exactly where it was cut from.
std::vector<uint8_t> position_sheet(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x & 0xFF);
            p[1] = static_cast<uint8_t>(y & 0xFF);
            // Holds the bits above 255 of both coordinates, x in the low half and y in the high
            // half. Pixel (299, 999) becomes 43, 231 and 0x31, so positions stay distinct on
            // sheets up to 4096 pixels a side.
            p[2] = static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4));
            p[3] = 255;
        }
    }
    return px;
}

// Texture operations that hand out ids 1, 2, 3... and record what was made and destroyed.
struct FakeTextures {
    // Keeps a copy of the pixels, so a test can look at them after the source buffer is gone.
    struct Made {
        int width, height;
        std::vector<uint8_t> pixels;
    };
    // Refused creations are recorded too, so an index here is the creation number and the matching
    // id is that number plus one.
    std::vector<Made> made;
    std::vector<ImTextureID> destroyed;
    std::set<size_t> refuse;  // creation numbers (0-based) that fail
    // The callbacks hold a pointer to this object, so it must stay where it was built while an
    // atlas uses them.
    EmojiTextureOps ops{
        [this](const uint8_t* rgba, int w, int h) -> ImTextureID {
            // Read before the push, so numbers start at 0. If number 5 is refused it yields null,
            // and the next creation still gets id 7.
            const size_t n = made.size();
            made.push_back({w, h, std::vector<uint8_t>(rgba, rgba + static_cast<size_t>(w) * h * 4)});
            if (refuse.count(n)) return nullptr;
            return id(static_cast<unsigned>(n + 1));
        },
        [this](ImTextureID t) { destroyed.push_back(t); },
    };
    static ImTextureID id(unsigned n) { return imgui_compat::texture_id(n); }
};

TEST(EmojiCells, CellSizesAndContentAcrossSheetSizes) {
    struct Case {
        int w, h, cw, ch;
    };
    // A cell is the sheet's width / 8 by its height / 4, rounded down: 300 x 1000 gives 37 x 250,
    // and 20 x 9 gives 2 x 2. If either side rounds to 0, both sizes are reported as 0.
    const Case cases[] = {
        {512, 256, 64, 64},  // the usual sheet
        {20, 9, 2, 2},       // right 4 and bottom 1 pixels belong to no cell
        {8, 4, 1, 1},
        {300, 1000, 37, 250},
        {7, 4, 0, 0},  // narrower than 8: empty cells
        {8, 3, 0, 0},  // lower than 4
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The 0 x 0 case still gets a real one-pixel buffer, so its empty cell follows from the
        // size and not from a null pointer.
        const std::vector<uint8_t> sheet = position_sheet(std::max(c.w, 1), std::max(c.h, 1));
        std::vector<uint8_t> cell(3, 0xAB);  // a stale buffer must not leak into an empty cell
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 8; ++col) {
                const EmojiCellSize s = cut_emoji_cell(sheet.data(), c.w, c.h, col, row, cell);
                ASSERT_EQ(s.width, c.cw);
                ASSERT_EQ(s.height, c.ch);
                ASSERT_EQ(cell.size(), static_cast<size_t>(c.cw) * c.ch * 4);
                for (int y = 0; y < c.ch; ++y) {
                    for (int x = 0; x < c.cw; ++x) {
                        // The sheet position this cell pixel must have come from. On the 300 x
                        // 1000 sheet the last pixel of the last cell is x = 7 * 37 + 36 = 295, y =
                        // 3 * 250 + 249 = 999, which is why the high bits are compared too.
                        const int sx = col * c.cw + x, sy = row * c.ch + y;
                        const uint8_t* p = &cell[(static_cast<size_t>(y) * c.cw + x) * 4];
                        ASSERT_EQ(p[0], sx & 0xFF);
                        ASSERT_EQ(p[1], sy & 0xFF);
                        ASSERT_EQ(p[2], (sx >> 8) | ((sy >> 8) << 4));
                    }
                }
            }
        }
    }
    // Columns run from 0 to 7 and rows from 0 to 3, so column 8 and row 4 are the first ones
    // outside.
    std::vector<uint8_t> cell;
    const std::vector<uint8_t> sheet = position_sheet(16, 8);
    EXPECT_EQ(cut_emoji_cell(sheet.data(), 16, 8, 8, 0, cell).width, 0);  // outside the 8 x 4 grid
    EXPECT_EQ(cut_emoji_cell(sheet.data(), 16, 8, 0, 4, cell).width, 0);
    EXPECT_EQ(cut_emoji_cell(nullptr, 16, 8, 0, 0, cell).width, 0);
}

TEST(EmojiAtlasBuiltin, OneTexturePerEmojiInTableOrder) {
    FakeTextures tex;
    EmojiAtlas atlas;
    const std::vector<uint8_t> sheet = position_sheet(16, 8);  // 2 x 2 cells
    tex.refuse = {5};                                          // "smile" gets no texture
    atlas.load_builtin_pixels(sheet.data(), 16, 8, tex.ops);
    EXPECT_TRUE(atlas.loaded);
    // The refused texture was still asked for, so 32 creations leave 31 entries.
    ASSERT_EQ(tex.made.size(), 32u);
    EXPECT_EQ(atlas.builtin.size(), 31u);
    EXPECT_EQ(atlas.find("smile"), nullptr);
    // The table runs row by row: entry 15 sits at column 7, row 1, and its cell starts at sheet
    // pixel (14, 2).
    for (int i = 0; i < BUILTIN_EMOJI_COUNT; ++i) {
        const BuiltinEmoji& e = BUILTIN_EMOJIS[i];
        EXPECT_EQ(e.column, i % 8);
        EXPECT_EQ(e.row, i / 8);
        ASSERT_EQ(tex.made[i].width, 2);
        // The first pixel of the cell is the cell's top-left corner on the sheet.
        EXPECT_EQ(tex.made[i].pixels[0], e.column * 2);
        EXPECT_EQ(tex.made[i].pixels[1], e.row * 2);
        if (i != 5) {
            EXPECT_EQ(atlas.find(e.code), FakeTextures::id(i + 1)) << e.code;
        }
    }
    EXPECT_STREQ(BUILTIN_EMOJIS[15].code, "hundred");
    EXPECT_STREQ(BUILTIN_EMOJIS[15].label, "100");
    EXPECT_STREQ(BUILTIN_EMOJIS[31].code, "sunglasses");

    // Loading again overwrites the entries without destroying the old textures.
    tex.refuse.clear();
    atlas.load_builtin_pixels(sheet.data(), 16, 8, tex.ops);
    // The first load used creation numbers 0 to 31, so the first emoji of the second load gets id
    // 33.
    EXPECT_EQ(atlas.find("thumbs_up"), FakeTextures::id(33));
    EXPECT_TRUE(tex.destroyed.empty());
}

TEST(EmojiAtlasBuiltin, TinySheetMakesNoTextures) {
    FakeTextures tex;
    EmojiAtlas atlas;
    // 7 / 8 and 3 / 4 both round down to 0, so there is no cell to cut and no texture is even
    // asked for.
    const std::vector<uint8_t> sheet = position_sheet(7, 3);
    atlas.load_builtin_pixels(sheet.data(), 7, 3, tex.ops);
    EXPECT_TRUE(tex.made.empty());
    EXPECT_TRUE(atlas.builtin.empty());
    EXPECT_EQ(atlas.find("heart"), nullptr);
}

TEST(EmojiAtlasBuiltin, InstalledSheetHasADrawingInEveryCell) {
    const std::string path = std::string(VYN_BINARY_DIR) + "/bin/assets/emoji_reactions.png";
    int w = 0, h = 0, n = 0;
    // Asks for four channels whatever the file holds, because the atlas expects RGBA; n receives
    // the file's own count.
    uint8_t* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr) << path;
    FakeTextures tex;
    EmojiAtlas atlas;
    atlas.load_builtin_pixels(px, w, h, tex.ops);
    // Can be freed here because the fake textures copied their pixels.
    stbi_image_free(px);
    ASSERT_EQ(atlas.builtin.size(), 32u);
    // Creations follow the table order, so index i also names the emoji in the failure message.
    for (size_t i = 0; i < tex.made.size(); ++i) {
        const auto& m = tex.made[i];
        size_t opaque = 0;
        // Steps through the alpha bytes, the fourth of each pixel.
        for (size_t p = 3; p < m.pixels.size(); p += 4) opaque += m.pixels[p] > 128;
        // More than a tenth of the cell must be opaque: a 64 x 64 cell has 4096 pixels, so at
        // least 410 of them.
        EXPECT_GT(opaque, m.pixels.size() / 4 / 10) << BUILTIN_EMOJIS[i].code;
    }
}

TEST(EmojiAtlasBuiltin, MissingSheetFailsWithoutChange) {
    TextureStore store;
    EmojiAtlas atlas;
    EXPECT_FALSE(atlas.load_builtin("/nonexistent/emoji_reactions.png", store));
    EXPECT_FALSE(atlas.loaded);
    EXPECT_TRUE(atlas.builtin.empty());
}

TEST(EmojiAtlasCustom, SetRemoveClearAndLookup) {
    FakeTextures tex;
    EmojiAtlas atlas;
    // These ids are made up without a creation; the test follows only which of them the atlas
    // destroys.
    const ImTextureID a = FakeTextures::id(100), b = FakeTextures::id(101), builtin = FakeTextures::id(7);
    atlas.builtin["heart"] = builtin;

    atlas.set_custom("party_parrot", a, tex.ops);
    atlas.set_custom("party_parrot", a, tex.ops);  // same texture: kept
    EXPECT_TRUE(tex.destroyed.empty());
    atlas.set_custom("party_parrot", b, tex.ops);  // replaced: the old one goes
    EXPECT_EQ(tex.destroyed, std::vector<ImTextureID>{a});
    EXPECT_EQ(atlas.find("party_parrot"), b);

    atlas.set_custom("empty", nullptr, tex.ops);
    atlas.set_custom("empty", a, tex.ops);  // a null texture is never destroyed
    EXPECT_EQ(tex.destroyed.size(), 1u);

    // The custom entry is stored although the lookup hides it: it shows up in custom_names() and
    // its texture is destroyed on clearing.
    atlas.set_custom("heart", FakeTextures::id(200), tex.ops);  // a built-in code wins the lookup
    EXPECT_EQ(atlas.find("heart"), builtin);
    EXPECT_EQ(atlas.find("nope"), nullptr);

    std::vector<std::string> names = atlas.custom_names();
    // Sorted so that the check does not depend on the order in which the names are returned.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "heart", "party_parrot"}));

    // Removing an unknown name destroys nothing, so the count stays at 1.
    atlas.remove_custom("unknown", tex.ops);
    EXPECT_EQ(tex.destroyed.size(), 1u);
    atlas.remove_custom("party_parrot", tex.ops);
    EXPECT_EQ(tex.destroyed.back(), b);
    EXPECT_EQ(atlas.find("party_parrot"), nullptr);

    atlas.clear_custom(tex.ops);
    EXPECT_TRUE(atlas.custom.empty());
    EXPECT_EQ(tex.destroyed.size(), 4u);  // a, b, then "empty"'s a and "heart"'s 200
    EXPECT_EQ(atlas.find("heart"), builtin);
}

std::vector<uint8_t> png_bytes(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
    std::vector<uint8_t> out;
    // Encodes into memory: the callback appends each piece it is handed to the vector passed as
    // context. The last argument is the row stride in bytes.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

TEST(EmojiAtlasCustom, ImagesFromTheServerAreDecodedOrRefused) {
    FakeTextures tex;
    EmojiAtlas atlas;
    // Width and height differ, so swapping them would show in the checks below.
    const std::vector<uint8_t> png = png_bytes(24, 20);
    ASSERT_TRUE(atlas.add_custom_image("blob", png.data(), static_cast<int>(png.size()), tex.ops));
    ASSERT_EQ(tex.made.size(), 1u);
    EXPECT_EQ(tex.made[0].width, 24);
    EXPECT_EQ(tex.made[0].height, 20);
    const ImTextureID blob = atlas.find("blob");
    ASSERT_NE(blob, nullptr);

    // Garbage, a cut file and an empty one are refused and keep the entry.
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
    EXPECT_FALSE(atlas.add_custom_image("blob", junk.data(), static_cast<int>(junk.size()), tex.ops));
    EXPECT_FALSE(atlas.add_custom_image("blob", png.data(), static_cast<int>(png.size() / 2), tex.ops));
    EXPECT_FALSE(atlas.add_custom_image("blob", nullptr, 0, tex.ops));
    EXPECT_EQ(atlas.find("blob"), blob);
    EXPECT_TRUE(tex.destroyed.empty());

    // An image wider than the limit is refused (it would decode), and so is a header that announces a
    // huge image in a few bytes.
    const std::vector<uint8_t> wide = png_bytes(EmojiAtlas::MAX_CUSTOM_SIDE + 1, 1);
    EXPECT_FALSE(atlas.add_custom_image("wide", wide.data(), static_cast<int>(wide.size()), tex.ops));
    EXPECT_EQ(atlas.find("wide"), nullptr);
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, so the width is at bytes 16 to 19, high byte first: 00 01 00 00 is 65536.
    std::vector<uint8_t> huge = png_bytes(1, 1);
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00;  // IHDR width 65536
    EXPECT_FALSE(atlas.add_custom_image("huge", huge.data(), static_cast<int>(huge.size()), tex.ops));
    EXPECT_EQ(atlas.find("huge"), nullptr);
    // Still the one texture of the first "blob": the refused images never reached texture
    // creation.
    EXPECT_EQ(tex.made.size(), 1u);

    // A texture that cannot be made leaves no entry.
    tex.refuse = {1};
    // One texture exists, so this is creation number 1 and is refused. The "blob" that follows is
    // number 2 and succeeds, and only then is the texture it replaces destroyed.
    EXPECT_FALSE(atlas.add_custom_image("other", png.data(), static_cast<int>(png.size()), tex.ops));
    EXPECT_EQ(atlas.find("other"), nullptr);
    EXPECT_TRUE(atlas.add_custom_image("blob", png.data(), static_cast<int>(png.size()), tex.ops));
    EXPECT_EQ(tex.destroyed, std::vector<ImTextureID>{blob});
}

}  // namespace
}  // namespace zenth::client
