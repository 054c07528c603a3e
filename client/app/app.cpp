// App: members, start-up, shutdown, fonts and theme choice.
#include "client/app/app.hpp"

#include <GL/gl.h>
#include <dlfcn.h>
#include <link.h>
#include <stb_image.h>
#include <stb_truetype.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "client/app/start_terminal.hpp"
#include "client/app/version.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/util/gl_driver_modules.hpp"
#include "shared/util/logger.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

// Glyph ranges of every font: Latin-1 and Latin Extended-A, general punctuation, currency, letter-like
// symbols, arrows, box drawing and geometric shapes.
const ImWchar FONT_RANGES[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF,
                               0x2500, 0x257F, 0x25A0, 0x25FF, 0};

// Measures one start-up phase and logs it under "Perf" when it took more than 50 ms.
class PhaseTimer {
public:
    PhaseTimer(const App& app, const char* name) : app_(app), name_(name), start_(app.steady_now()) {}
    void done() const {
        const int64_t elapsed = app_.steady_now() - start_;
        if (elapsed > 50) {
            log_message(static_cast<int>(LogLevel::Debug), "Perf", "%s: %llu ms", name_,
                        static_cast<unsigned long long>(elapsed));
        }
    }

private:
    const App& app_;
    const char* name_;
    int64_t start_;
};

// Reads a TrueType file and adds it to the atlas at `size` pixels; null when the file cannot be
// read or is not a font (checked here, because the atlas would fail as a whole at build time).
ImFont* add_font_file(const std::string& path, float size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    stbtt_fontinfo info;
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) return nullptr;
    void* owned = IM_ALLOC(bytes.size());
    std::memcpy(owned, bytes.data(), bytes.size());
    ImFontConfig config;
    config.FontDataOwnedByAtlas = true;
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(owned, static_cast<int>(bytes.size()), size, &config,
                                                      FONT_RANGES);
}

bool file_exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Decodes an installed image to RGBA; null when it cannot be read.
unsigned char* load_rgba(const std::string& path, int& w, int& h) {
    int channels = 0;
    return stbi_load(path.c_str(), &w, &h, &channels, 4);
}

}  // namespace

Theme choose_theme(const std::string& preset, const std::function<bool(Theme&, const std::string&)>& load) {
    Theme theme;
    bool try_custom = preset == "custom";
    if (preset.size() >= 5 && preset.compare(0, 5, "file:") == 0) {
        if (load(theme, preset.substr(5))) return theme;
        try_custom = true;
    }
    if (try_custom && load(theme, "vyn_theme.json")) return theme;
    if (preset == "light") return Theme::light();
    if (preset == "ostra") return Theme::ostra();
    return Theme::dark();
}

App::App() : upload_to_channel(upload_file_to_channel), upload_to_dm(upload_file_to_dm) {}

App::~App() { shutdown(); }

void App::add_toast(const std::string& text, float r, float g, float b) {
    state.toasts.push_back(Toast{text, wall_now(), r, g, b});
}

bool App::imgui_text_input_active() const { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }

void App::load_fonts(float scale, bool startup) {
    ImGuiIO& io = ImGui::GetIO();
    const float text_size = 16.0f * scale;
    const float mono_size = 14.0f * scale;
    const std::string exe = get_executable_dir();

    state.font_custom = nullptr;
    if (!config.custom_font_path.empty()) {
        state.font_custom = add_font_file(config.custom_font_path, text_size);
        if (startup) {
            if (state.font_custom) {
                std::printf("[App] Loaded custom font: %s\n", config.custom_font_path.c_str());
            } else {
                std::printf("[App] Failed to load custom font: %s, using default\n", config.custom_font_path.c_str());
            }
        } else if (!state.font_custom) {
            std::printf("[App] Font rebuild: failed to load %s\n", config.custom_font_path.c_str());
        }
        if (!state.font_custom) config.custom_font_path.clear();
    }

    state.font_mono = nullptr;
    for (const char* rel : {"/assets/fonts/JetBrainsMono-Regular.ttf", "/assets/fonts/monospace.ttf"}) {
        state.font_mono = add_font_file(exe + rel, mono_size);
        if (state.font_mono) {
            if (startup) std::printf("[App] Loaded monospace font: %s\n", rel + 1);
            break;
        }
    }
    if (!state.font_mono && startup) std::printf("[App] No monospace font found, code blocks use default font\n");

    // Bold and italic: the installed fonts first; at start-up also the system DejaVu fonts.
    auto load_style = [&](const std::vector<const char*>& candidates) -> std::pair<ImFont*, std::string> {
        for (const char* c : candidates) {
            const std::string path = (c[0] == '/' && c[1] == 'a') ? exe + c : std::string(c);
            if (!file_exists(path)) continue;
            if (ImFont* f = add_font_file(path, text_size)) return {f, path};
        }
        return {nullptr, ""};
    };
    std::vector<const char*> bold = {"/assets/fonts/JetBrainsMono-Bold.ttf", "/assets/fonts/Bold.ttf"};
    std::vector<const char*> italic = {"/assets/fonts/JetBrainsMono-Italic.ttf", "/assets/fonts/Italic.ttf"};
    if (startup) {
        bold.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        bold.push_back("/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf");
        italic.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf");
        italic.push_back("/usr/share/fonts/dejavu/DejaVuSans-Oblique.ttf");
    }
    auto [bold_font, bold_path] = load_style(bold);
    state.font_bold = bold_font;
    auto [italic_font, italic_path] = load_style(italic);
    state.font_italic = italic_font;
    if (startup) {
        if (state.font_bold) {
            std::printf("[App] Loaded bold font: %s\n", bold_path.c_str());
        } else {
            std::printf("[App] No bold font found, **bold** markdown uses color tint\n");
        }
        if (state.font_italic) {
            std::printf("[App] Loaded italic font: %s\n", italic_path.c_str());
        } else {
            std::printf("[App] No italic font found, *italic* markdown uses color tint\n");
        }
    }
    // With no font at all the atlas would have nothing to draw text with.
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
}

bool App::init(int argc, char** argv) {
    // 1. Logger, on the file main redirected the standard streams to.
    init_logging("vyn_client.log", static_cast<int>(LogLevel::Debug));
    frame_counters.share_from_environment();

    // 2. Settings: defaults, the settings file, then the command line (which may end the process).
    {
        PhaseTimer t(*this, "init/load_config");
        config = ClientConfig(argc, argv);
        t.done();
    }

    // 3. A server named by a link is offered on the login screen.
    if (config.auto_connect) {
        state.connect_request =
            ConnectRequest{config.server_host, config.server_port, config.connect_server_name, config.connect_fingerprint};
        config.auto_connect = false;
    }

    // 4. Drafts.
    state.drafts.load();

    // 5. A write to a closed socket must return an error, not end the process.
    {
        PhaseTimer t(*this, "init/socket_init");
        std::signal(SIGPIPE, SIG_IGN);
        t.done();
    }

    // 6. SDL. The client is an X11 program: without an explicit driver choice SDL is held to X11, so
    // a missing display fails here instead of falling back to an invisible off-screen window. Audio
    // starts on its own: without it (a driver that does not open, no sound server) the user can still
    // chat, so the client starts without sound and says so here, on the login screen and wherever
    // sound would be used.
    {
        PhaseTimer t(*this, "init/SDL_Init");
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!driver || !*driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
            log_start_failure("App", "SDL_Init failed: %s", SDL_GetError());
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            set_audio_unavailable(SDL_GetError());
            log_start_warning("App", "%s; starting without sound (voice, calls and sounds are off)",
                              audio_unavailable_text().c_str());
            audio_notice_pending = true;
        }
        t.done();
    }

    // 7. The event that wakes the loop when a message arrives.
    wake_event_type = SDL_RegisterEvents(1);

    // 8. OpenGL 3.3 core, double-buffered, 24-bit depth.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

    // 9. The window, hidden until its icon is set.
    {
        PhaseTimer t(*this, "init/SDL_CreateWindow");
        const std::string title = std::string("Vyn v") + CLIENT_VERSION;
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.window_width,
                                  config.window_height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            log_start_failure("App", "SDL_CreateWindow failed: %s", SDL_GetError());
            return false;
        }
        t.done();
    }

    // 10. Window icon.
    {
        int w = 0, h = 0;
        unsigned char* pixels = load_rgba(get_executable_dir() + "/assets/vyn_32_32.png", w, h);
        if (!pixels) {
            log_message(static_cast<int>(LogLevel::Warn), "App", "Could not load window icon: assets/vyn_32_32.png");
        } else {
            SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000,
                                                         0xFF000000);
            if (icon) {
                SDL_SetWindowIcon(window, icon);
                SDL_FreeSurface(icon);
            }
            stbi_image_free(pixels);
        }
    }

    // 11. Show the window.
    SDL_ShowWindow(window);

    // 12. GL context without vertical sync: the main loop paces itself.
    {
        PhaseTimer t(*this, "init/GL_context");
        gl_context = SDL_GL_CreateContext(window);
        if (!gl_context) {
            log_start_failure("App", "SDL_GL_CreateContext failed: %s", SDL_GetError());
            return false;
        }
        SDL_GL_MakeCurrent(window, gl_context);
        SDL_GL_SetSwapInterval(0);
        pin_gl_driver_modules();
        install_x_error_logger();
        t.done();
    }

    // 13-17. Dear ImGui, theme, back ends and fonts.
    {
        PhaseTimer t(*this, "init/ImGui");
        IMGUI_CHECKVERSION();
        log_message(static_cast<int>(LogLevel::Info), "App", "Dear ImGui %s", ImGui::GetVersion());
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.IniFilename = nullptr;
        ImGui::StyleColorsDark();

        theme = choose_theme(config.theme_preset, [](Theme& th, const std::string& path) { return th.load(path); });
        theme.apply();

        ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
        install_box_clipboard(io);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        imgui_ready = true;
        io.FontGlobalScale = 1.0f;
        set_ui_scale(config.font_scale);

        load_fonts(config.font_scale, true);
        presenter.init(window);

        if (config.font_scale != 1.0f) ImGui::GetStyle().ScaleAllSizes(config.font_scale);
        applied_font_scale = config.font_scale;
        t.done();
    }

    // 18. Network client; connecting is the login screen's and the reconnect path's business. The wake
    // callback runs on the connection thread and reads only wake_event_type, fixed before it exists.
    net = std::make_unique<NetworkClient>();
    net->allow_plaintext = config.allow_plaintext;
    const uint32_t wake_type = wake_event_type;
    net->wake_callback = [wake_type] {
        if (wake_type == 0 || wake_type == 0xFFFFFFFFu) return;
        SDL_Event event;
        SDL_zero(event);
        event.type = wake_type;
        SDL_PushEvent(&event);
    };

    // 19. User interface.
    main_window = std::make_unique<MainWindow>();
    // The image viewer shows and plays the cached media. The cache is a member of the state, whose
    // address outlives every session reset (a fresh state is moved over it).
    main_window->message_panel.viewer_media = &state.media_cache;

    // 20. Media cache folder.
    state.media_cache.set_cache_root(config.media_cache_dir);

    // 21. Built-in emoji.
    {
        PhaseTimer t(*this, "init/emoji_atlas");
        const std::string sheet = get_executable_dir() + "/assets/emoji_reactions.png";
        if (!state.emoji_atlas.load_builtin(sheet, state.textures)) {
            log_message(static_cast<int>(LogLevel::Warn), "App", "Could not load emoji atlas from %s", sheet.c_str());
        }
        t.done();
    }

    // 22. Screensaver logo.
    logo_texture = load_logo_texture();
    if (logo_texture == 0)
        log_message(static_cast<int>(LogLevel::Warn), "App", "Could not load screensaver logo: assets/vyn_128_128.png");

    // 23. Tray (none on this desktop; the result only decides whether the tray is used).
    {
        PhaseTimer t(*this, "init/tray");
        tray.init(window);
        t.done();
    }

    running = true;
    log_message(static_cast<int>(LogLevel::Info), "App", "Initialized");
    return true;
}

void App::shutdown() {
    if (!running && !window) return;
    running = false;

    state.key_book.save();
    state.dm_key_pins.save();
    state.channel_members.save();

    if (window) SDL_GetWindowSize(window, &config.window_width, &config.window_height);
    if (!state.own_username.empty()) config.username = state.own_username;
    config.recent_emojis.assign(state.recent_emojis.begin(), state.recent_emojis.end());
    config.save();
    ++shutdown_saves;
    state.drafts.save();

    if (logo_texture != 0) {
        GLuint tex = logo_texture;
        glDeleteTextures(1, &tex);
        logo_texture = 0;
    }

    prober.stop();
    tray.shutdown();
    dm_history.close();
    stop_all_streams();
    log_voice_session();
    voice.stop();
    net.reset();

    if (window) {
        if (imgui_ready && ImGui::GetCurrentContext()) {
            // GL textures of the state go while the context still exists.
            state.textures.clear();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
            imgui_ready = false;
        }
        if (gl_context) {
            SDL_GL_DeleteContext(gl_context);
            gl_context = nullptr;
        }
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    SDL_Quit();
    shutdown_logging();
}

}  // namespace zenth::client
