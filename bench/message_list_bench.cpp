// CPU time per frame of the channel message list with a full channel (500 messages of mixed
// markdown) on a headless Dear ImGui context: an empty frame, the list at rest at the bottom, and the
// list while the wheel scrolls it from the bottom to the top and back, all in the same run. Prints
// milliseconds per frame (median and 90th percentile) and the ratios to the empty frame.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

constexpr uint32_t CHANNEL = 1;

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string mixed_text(uint64_t i) {
    switch (i % 8) {
    case 0: return "plain words that go on for a while so that the row wraps at the list's right edge at least once, "
                   "message " + std::to_string(i);
    case 1: return "**bold** and *italic* with `code` " + std::to_string(i);
    case 2: return "> a quoted line\nand an answer below it";
    case 3: return "```\nint main() {\n    return 0;\n}\n```";
    case 4: return "||hidden|| ~~gone~~ __under__ \xF0\x9F\x98\x80 astral";
    case 5: return "@alice look at #general :thumbs_up: zenth://h:1/c/1/m/" + std::to_string(i);
    case 6: return "rainbow:party time";
    default: return "ff8800:orange words";
    }
}

struct Stats {
    double median = 0, p90 = 0;
};

Stats measure(int frames, const std::function<void(int)>& body) {
    std::vector<double> t;
    t.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        const double start = cpu_ms();
        body(i);
        t.push_back(cpu_ms() - start);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[t.size() * 9 / 10]};
}

}  // namespace

int main() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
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

    AppState state;
    NetworkClient net;
    ClientConfig config;
    MessagePanel panel;
    panel.ticks = [] { return 1000u; };
    state.own_user_id = 9;
    state.current_channel_id = CHANNEL;
    ChannelInfo general;
    general.id = CHANNEL;
    general.name = "general";
    state.channels.push_back(general);
    state.channel_index_dirty = true;
    UserInfo alice;
    alice.user_id = 2;
    alice.username = "alice";
    state.users.push_back(alice);
    state.user_index_dirty = true;
    for (int i = 0; i < 500; ++i) {
        TextMessageBroadcast m;
        m.message_id = 1001 + i;
        m.channel_id = CHANNEL;
        m.author_id = (i / 3) % 2 ? 2 : 3;
        m.author_name = m.author_id == 2 ? "alice" : "bob";
        m.text = mixed_text(m.message_id);
        m.timestamp = 1700000000000 + i * 60000;
        state.add_channel_message(m, true);
    }
    state.history_loaded_channels.insert(CHANNEL);
    // Nothing serves the older-page flag here; the list just keeps setting it at the top.

    auto frame = [&](bool with_list) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        if (with_list) panel.render(state, net, config);
        ImGui::End();
        ImGui::Render();
    };

    const int N = 600;
    for (int i = 0; i < 30; ++i) frame(false);
    const Stats empty = measure(N, [&](int) { frame(false); });
    for (int i = 0; i < 30; ++i) frame(true);  // at the bottom, the visible rows measured
    const Stats steady = measure(N, [&](int) { frame(true); });
    // Three wheel notches per frame: from the bottom to the top and back, and again.
    io.MousePos = ImVec2(450, 350);
    int direction = 1;
    const Stats scrolling = measure(N, [&](int) {
        io.MouseWheel = 3.0f * static_cast<float>(direction);
        frame(true);
        if (direction > 0 && state.load_older_requested) direction = -1;  // reached the top
        if (direction < 0 && state.channel_at_bottom) {
            direction = 1;
            state.load_older_requested = false;
        }
    });

    std::printf("message list, 500 messages, 900x700 window, CPU ms per frame (median / p90)\n");
    std::printf("  empty frame      %.4f / %.4f\n", empty.median, empty.p90);
    std::printf("  steady at bottom %.4f / %.4f  ratio %.1f\n", steady.median, steady.p90, steady.median / empty.median);
    std::printf("  scrolling        %.4f / %.4f  ratio %.1f\n", scrolling.median, scrolling.p90,
                scrolling.median / empty.median);
    std::printf("  target: steady state under 2 ms per frame: %s\n", steady.median < 2.0 ? "met" : "NOT met");
    ImGui::DestroyContext();
    return 0;
}
