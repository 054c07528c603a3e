// CPU time per frame of the channel message list with the message actions drawn: the channel
// header, reaction chips on every row (three emoji each) and a poll box on one row in ten, against
// the plain rows of the same 500 messages measured in the same run. Prints milliseconds per frame
// (median and 90th percentile) at rest at the bottom and while the wheel scrolls, and the ratios.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "bench/frame_timing.hpp"
#include "tests/support/client/imgui_headless_context.hpp"
#include "tests/support/client/sample_channel.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

// Builds two copies of the same 500-message channel, one plain and one with reactions, polls and
// installed actions, and times the frames of each. Each copy is a Scene with its own state and
// panel, and both render through one frame function and one shared ImGui context, first at rest
// and then under a wheel that turns round at the ends of the list. The plain scene is finished,
// and its vertex count read, before the full one starts, because the next frame replaces the draw
// data.
constexpr uint32_t CHANNEL = 1;

using bench::measure;
using bench::Stats;

}  // namespace

// Both variants get the same texts, authors and times; the constructor's flag adds only the
// actions and the data they draw.
struct Scene {
    AppState state;
    NetworkClient net;
    ClientConfig config;
    MessagePanel panel;

    explicit Scene(bool actions) {
        // The panel's tick source is fixed, so no time passes between frames as far as it can
        // tell.
        panel.ticks = [] { return 1000u; };
        sample::open_channel(state, CHANNEL);
        state.channels.back().topic = "everything";
        if (actions) {
            install_message_actions(panel);
            state.emoji_atlas.loaded = true;
            // No emoji image is uploaded. A headless frame only builds draw lists, so distinct
            // non-null ids are enough: 0x100, 0x101 and so on.
            for (int i = 0; i < BUILTIN_EMOJI_COUNT; ++i)
                state.emoji_atlas.builtin[BUILTIN_EMOJIS[i].code] = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x100 + i));
        }
        for (int i = 0; i < 500; ++i) {
            // Authors change every three messages: indices 0 to 2 are Bob's, 3 to 5 Alice's, 6 to
            // 8 Bob's again. Ids are 1001 to 1500 and times a minute apart.
            TextMessageBroadcast m = sample::message(1001 + i, CHANNEL, (i / 3) % 2 ? sample::ALICE_ID : sample::BOB_ID,
                                                     1700000000000 + int64_t{i} * 60000);
            // Set in both variants, so the poll rows carry the same text with and without the box.
            if (i % 10 == 0) m.text = "[Poll] Where do we eat today?";
            if (actions) {
                m.reactions = {MessageReaction{"thumbs_up", 3, {2, 3, 9}}, MessageReaction{"fire", 1, {2}},
                               MessageReaction{"rocket", 12, {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14}}};
                if (i % 10 == 0) {
                    PollState poll;
                    poll.poll_id = 5000 + i;
                    poll.message_id = m.message_id;
                    poll.channel_id = CHANNEL;
                    poll.question = "Where do we eat today?";
                    poll.author_id = 9;
                    for (uint8_t o = 0; o < 4; ++o)
                        poll.options.push_back(PollOption{o, "option " + std::to_string(o), uint16_t(o * 3), {}});
                    poll.own_votes = {1};
                    // A poll is stored in two steps: for index 10, message 1011 maps to poll id
                    // 5010, and that id maps to the poll itself.
                    state.polls[poll.poll_id] = poll;
                    state.message_polls[m.message_id] = poll.poll_id;
                }
            }
            state.add_channel_message(m, true);
        }
        state.history_loaded_channels.insert(CHANNEL);
    }
};

int main() {
    ImGuiIO& io = zenth::test::create_headless_imgui();

    auto plain = std::make_unique<Scene>(false);
    auto full = std::make_unique<Scene>(true);
    auto frame = [&](Scene& scene) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        scene.panel.render(scene.state, scene.net, scene.config);
        ImGui::End();
        ImGui::Render();
    };
    auto run = [&](Scene& scene, Stats& steady, Stats& scrolling) {
        // The pointer is parked outside the window so that no row is hovered, and 30 untimed
        // frames let the layout settle before timing starts.
        io.MousePos = ImVec2(-1, -1);
        for (int i = 0; i < 30; ++i) frame(scene);
        steady = measure(600, [&](int) { frame(scene); });
        io.MousePos = ImVec2(450, 350);
        int direction = 1;
        scrolling = measure(600, [&](int) {
            // ImGui clears the wheel value when a frame ends, so it has to be set again before
            // each one.
            io.MouseWheel = 3.0f * static_cast<float>(direction);
            frame(scene);
            // The list's own flags steer the wheel. The request flag marks the top and is cleared
            // at the bottom; left set, it would reverse the next upward pass after a single frame.
            if (direction > 0 && scene.state.load_older_requested) direction = -1;
            if (direction < 0 && scene.state.channel_at_bottom) {
                direction = 1;
                scene.state.load_older_requested = false;
            }
        });
    };
    Stats plain_steady, plain_scroll, full_steady, full_scroll;
    run(*plain, plain_steady, plain_scroll);
    // The scrolling run can stop anywhere in the list, so the vertex count belongs to whatever
    // position it left.
    io.MousePos = ImVec2(-1, -1);
    frame(*plain);
    const int plain_vertices = ImGui::GetDrawData()->TotalVtxCount;
    run(*full, full_steady, full_scroll);
    io.MousePos = ImVec2(-1, -1);
    frame(*full);
    const int full_vertices = ImGui::GetDrawData()->TotalVtxCount;

    std::printf("message list with actions, 500 messages, 900x700 window, CPU ms per frame (median / p90)\n");
    std::printf("  plain rows, steady      %.4f / %.4f\n", plain_steady.median, plain_steady.p90);
    std::printf("  with actions, steady    %.4f / %.4f  ratio %.2f\n", full_steady.median, full_steady.p90,
                full_steady.median / plain_steady.median);
    std::printf("  plain rows, scrolling   %.4f / %.4f\n", plain_scroll.median, plain_scroll.p90);
    std::printf("  with actions, scrolling %.4f / %.4f  ratio %.2f\n", full_scroll.median, full_scroll.p90,
                full_scroll.median / plain_scroll.median);
    std::printf("  vertices in the last frame: plain %d, with actions %d\n", plain_vertices, full_vertices);
    std::printf("  target: steady state with actions under 2 ms per frame: %s\n",
                full_steady.median < 2.0 ? "met" : "NOT met");
    // Destroys the scenes while the ImGui context still exists; left to the end of main, they
    // would outlive it.
    full.reset();
    plain.reset();
    ImGui::DestroyContext();
    return 0;
}
