// Baseline for the start-up and idle benchmarks: the smallest SDL2 + OpenGL 3.3 core + Dear ImGui
// program with the same window, context, back ends and pacing as the client (no vertical sync, a
// 66 ms event wait when idle, 15 ms frames otherwise, no drawing while unfocused). It draws one
// window with a line of text, so both programs present comparable frames.
#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <GL/gl.h>

#include "client/app/frame_counters.hpp"

// Opens the window, then loops: wait if idle or unfocused, drain the events, draw one frame,
// present it and sleep off the rest of the time slot. The events set the focus flag and the time
// of last input, which decide how the next turn waits and whether this one draws at all. The
// counters record turns, built frames and presented frames separately, since an unfocused turn
// stops before the last two.
int main(int, char**) {
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) return 1;
    // SDL reads these attributes when it creates the window and context, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return 1;
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) return 1;
    SDL_GL_MakeCurrent(window, gl);
    // The swap interval applies to the current context, hence after SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(0);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    zenth::client::FrameCounters counters;
    counters.share_from_environment();
    bool running = true, focused = true;
    Uint32 last_input = 0;
    while (running) {
        counters.count_turn();
        bool waited = false;
        if (!focused) {
            // With a null event pointer the wait leaves the event in the queue, so the poll loop
            // below still handles it.
            SDL_WaitEventTimeout(nullptr, 30);
        } else if (SDL_GetTicks() - last_input > 249) {
            SDL_WaitEventTimeout(nullptr, 66);
            waited = true;
        }
        // Taken after the wait, so idle time is not counted as frame time.
        const Uint32 t0 = SDL_GetTicks();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT) running = false;
            // Only these three events keep the fast pace; a wheel turn ends a wait but does not
            // restart the idle period.
            if (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN) last_input = t0;
            if (e.type == SDL_WINDOWEVENT) {
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focused = false;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused = true;
            }
        }
        if (!focused) continue;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos);
        ImGui::SetNextWindowSize(vp->WorkSize);
        ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Minimal window");
        ImGui::End();
        ImGui::Render();
        counters.count_built();
        const ImGuiIO& io = ImGui::GetIO();
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
        glClearColor(0.13f, 0.09f, 0.07f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
        counters.count_presented();
        const Uint32 frame = SDL_GetTicks() - t0;
        // A 4 ms frame sleeps 11 ms. The comparison also keeps the unsigned subtraction from
        // wrapping on slow frames, and a turn that has already waited gets no extra delay.
        if (!waited && frame < 15) SDL_Delay(15 - frame);
    }
    // The back ends go first, while the GL context and the ImGui context they use still exist.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
