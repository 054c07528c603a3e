// CPU time per frame of the thread view with 5,300 loaded messages: 5,000 that older history pages
// put in front (pages are not trimmed) and 300 that arrived live, with mixed markdown, replies,
// reactions and mentions, on a headless Dear ImGui context. Measures an empty frame, the view at rest
// at the bottom, and the view while the wheel scrolls it from the bottom to the top and back, all in
// the same run, and prints milliseconds per frame (median and 90th percentile) with the ratios to
// the empty frame.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "bench/frame_timing.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/thread_view.hpp"
#include "client/state/app_state.hpp"
#include "tests/support/client/imgui_headless_context.hpp"
#include "tests/support/client/sample_channel.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

constexpr uint64_t THREAD = 70;
constexpr uint32_t CHANNEL = 3;
constexpr int64_t T0 = 1700000000000;
constexpr int PAGED = 5000;
constexpr int LIVE = 300;

ThreadMessageBroadcast message(uint64_t id) {
    ThreadMessageBroadcast m;
    m.message_id = id;
    m.thread_id = THREAD;
    m.channel_id = CHANNEL;
    const bool mine = (id / 3) % 2 == 1;
    m.author_id = mine ? sample::OWN_USER_ID : sample::ALICE_ID;
    m.author_name = mine ? "me" : "alice";
    m.text = sample::mixed_text(id);
    if (id % 11 == 0) m.text += " @me";
    m.timestamp = T0 + static_cast<int64_t>(id) * 60000;
    if (id % 7 == 0) {
        m.reply_to_id = id - 1;
        m.reply_author = "alice";
        m.reply_text = sample::mixed_text(id - 1);
    }
    if (id % 5 == 0) m.reactions.push_back(MessageReaction{"thumbs_up", 2, {sample::ALICE_ID, sample::OWN_USER_ID}});
    m.edited = id % 13 == 0;
    return m;
}

}  // namespace

int main() {
    ImGuiIO& io = zenth::test::create_headless_imgui();
    NetworkClient net;
    ClientConfig config;
    AppState state;
    state.own_user_id = sample::OWN_USER_ID;
    state.own_username = "me";
    state.emoji_atlas.loaded = true;
    state.emoji_atlas.builtin["thumbs_up"] = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2));
    ChannelInfo channel;
    channel.id = CHANNEL;
    channel.name = "general";
    state.channels.push_back(channel);
    ThreadInfo info;
    info.thread_id = THREAD;
    info.channel_id = CHANNEL;
    info.title = "Benchmark thread";
    state.threads_by_channel[CHANNEL] = {info};
    state.open_thread(THREAD, CHANNEL);
    // The history as the pages left it, then the live messages behind it.
    auto& list = state.thread_messages[THREAD];
    for (int i = 1; i <= PAGED + LIVE; ++i) list.push_back(message(static_cast<uint64_t>(i)));
    state.thread_history_requested.insert(THREAD);
    ThreadView view;

    bool draw_view = false;
    auto frame = [&] {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        if (draw_view) view.render(state, net, config);
        ImGui::End();
        ImGui::Render();
    };
    const auto list_window = [] {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, "##thread_messages") != nullptr && w->Active) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };

    const int N = 600;
    for (int i = 0; i < 30; ++i) frame();
    const bench::Stats empty = bench::measure(N, [&](int) { frame(); });
    draw_view = true;
    for (int i = 0; i < 30; ++i) frame();  // at the bottom, the visible rows measured
    const bench::Stats steady = bench::measure(N, [&](int) { frame(); });

    // Ten wheel notches per frame, from the bottom to the top and back, for 1,200 frames; the older
    // page the top asks for is not answered (the history is complete as far as the view knows).
    io.MousePos = ImVec2(450, 350);
    float direction = 1;
    int turns = 0;
    const bench::Stats scrolling = bench::measure(2 * N, [&](int) {
        io.MouseWheel = 10.0f * direction;
        frame();
        ImGuiWindow* w = list_window();
        if (w == nullptr) return;
        if (direction > 0 && w->Scroll.y <= 0) direction = -1, ++turns;
        else if (direction < 0 && w->Scroll.y >= w->ScrollMax.y) direction = 1, ++turns;
        state.thread_load_older_requested = false;
    });
    io.MouseWheel = 0;

    std::printf("thread view, %d paged + %d live messages, 900x700 window, CPU ms per frame (median / p90)\n", PAGED,
                LIVE);
    std::printf("  empty frame      %.4f / %.4f\n", empty.median, empty.p90);
    std::printf("  steady at bottom %.4f / %.4f  ratio %.1f\n", steady.median, steady.p90, steady.median / empty.median);
    std::printf("  scrolling        %.4f / %.4f  ratio %.1f  (%d ends reached)\n", scrolling.median, scrolling.p90,
                scrolling.median / empty.median, turns);
    std::printf("  target: steady state under 2 ms per frame: %s\n", steady.median < 2.0 ? "met" : "NOT met");
    ImGui::DestroyContext();
    return 0;
}
