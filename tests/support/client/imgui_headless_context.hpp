// A Dear ImGui context with no window or renderer behind it, as the panel tests (HeadlessImGui) and
// the panel benchmarks make it: the display size of the client's window, no settings or log file,
// DejaVu Sans 16 px as the client draws it (ImGui's built-in font when the file is missing) and a
// font atlas built on the CPU with a stand-in texture. Header-only: the benchmarks link neither
// GoogleTest nor the test support library.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <cstdio>

namespace zenth::test {

// The atlas of the current context holding only the text font at that size in pixels.
inline void build_headless_font(float size) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (FILE* f = std::fopen(font, "rb")) {
        std::fclose(f);
        io.Fonts->AddFontFromFileTTF(font, size);
    } else {
        ImFontConfig config;
        config.SizePixels = size;
        io.Fonts->AddFontDefault(&config);
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

inline ImGuiIO& create_headless_imgui(float width = 1280, float height = 720) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    build_headless_font(16.0f);
    return io;
}

}  // namespace zenth::test
