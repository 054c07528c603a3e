// A Dear ImGui context for the panel benchmarks, with no window or renderer behind it: the display
// size of the client's window, DejaVu Sans 16 px as the client draws it (the built-in font when the
// file is missing), a font atlas with a stand-in texture and no settings file. The benchmarks link
// neither GoogleTest nor the test support library, which has the tests' own fixture.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <cstdio>

namespace zenth::bench {

inline ImGuiIO& create_headless_imgui(float width = 1280, float height = 720) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (FILE* f = std::fopen(font, "rb")) {
        std::fclose(f);
        io.Fonts->AddFontFromFileTTF(font, 16.0f);
    } else {
        io.Fonts->AddFontDefault();
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    return io;
}

}  // namespace zenth::bench
