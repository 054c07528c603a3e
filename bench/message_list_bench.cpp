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
#include "bench/frame_timing.hpp"
#include "tests/support/client/imgui_headless_context.hpp"
#include "tests/support/client/sample_channel.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

constexpr uint32_t CHANNEL = 1;

using bench::measure;
using bench::Stats;

}  // namespace

int main() {
    ImGuiIO& io = zenth::test::create_headless_imgui();

    AppState state;
    NetworkClient net;
    ClientConfig config;
    MessagePanel panel;
    panel.ticks = [] { return 1000u; };
    sample::open_channel(state, CHANNEL);
    sample::fill_history(state, CHANNEL, 500, 1700000000000);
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
