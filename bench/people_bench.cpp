// CPU time per frame, headless, of the quick switcher open over 2,000 channels and 1,000
// conversations (its rows are rebuilt from the state every frame; the list is clipped), with an
// empty query and with a query that matches about a tenth of the rows, and of the bell's
// "Notifications" window with 200 entries, each against an empty frame measured in the same run.
// Prints milliseconds per frame (median and 90th percentile) and what the panel adds.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bench/frame_timing.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/quick_switcher.hpp"
#include "client/ui/sidebar.hpp"
#include "tests/support/client/imgui_headless_context.hpp"

using namespace zenth;
using namespace zenth::client;
using bench::measure;
using bench::Stats;

namespace {

constexpr int CHANNELS = 2000;
constexpr int CONVERSATIONS = 1000;
constexpr int NOTIFICATIONS = 200;

void fill(AppState& state) {
    state.own_user_id = 9;
    state.own_username = "me";
    state.current_channel_id = 1;
    for (int i = 0; i < CHANNELS; ++i) {
        ChannelInfo c;
        c.id = static_cast<uint32_t>(i + 1);
        c.kind = static_cast<uint8_t>(i % 7);
        c.name = (i % 10 == 0 ? "team-" : "channel-") + std::to_string(i);
        state.channels.push_back(std::move(c));
    }
    for (int i = 0; i < CONVERSATIONS; ++i) {
        DmConversation c;
        c.conversation_id = static_cast<uint64_t>(i + 1);
        c.member_ids = {9, static_cast<uint32_t>(100 + i), static_cast<uint32_t>(5000 + i)};
        c.member_names = {"me", "friend-" + std::to_string(i), "someone-" + std::to_string(i)};
        state.dm_conversations.push_back(std::move(c));
    }
    for (int i = 0; i < NOTIFICATIONS; ++i) {
        NotificationItem n;
        n.author_name = "user-" + std::to_string(i % 17);
        n.text = "a message that mentions someone, number " + std::to_string(i);
        n.is_mention = i % 3 == 0;
        if (i % 3 == 2) {
            n.conversation_id = 7;
            n.dm_message_id = 100 + i;
        } else {
            n.channel_id = static_cast<uint32_t>(1 + i % 50);
            n.message_id = 100 + i;
            if (i % 5 == 0) {
                n.thread_id = 40;
                n.title = "plans";
            }
        }
        state.push_notification(std::move(n));
    }
}

}  // namespace

int main() {
    ImGuiIO& io = zenth::test::create_headless_imgui();

    auto state = std::make_unique<AppState>();
    fill(*state);
    NetworkClient net;
    ClientConfig config;
    QuickSwitcher switcher;
    Sidebar sidebar;

    auto frame = [&](const std::function<void()>& body) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(240, 700));
        ImGui::Begin("##ChannelList", nullptr, ImGuiWindowFlags_NoDecoration);
        if (body) body();
        ImGui::End();
        ImGui::Render();
    };
    auto run = [&](const std::function<void()>& body) {
        for (int i = 0; i < 30; ++i) frame(body);
        return measure(1000, [&](int) { frame(body); });
    };
    io.MousePos = ImVec2(-1, -1);

    const Stats empty = run(nullptr);
    state->quick_switcher_open = true;
    const auto switcher_body = [&] { switcher.render(*state, net, config); };
    const Stats all_rows = run(switcher_body);
    const int all_drawn = switcher.rows_drawn();
    // Typed, as a user does: the focused text box owns its text while it is active.
    io.AddInputCharactersUTF8("TEAM");
    frame(switcher_body);
    const Stats some_rows = run(switcher_body);
    const size_t matched = quick_switcher_rows(*state, switcher.query).size();
    state->quick_switcher_open = false;
    frame(switcher_body);

    sidebar.notifications_open = true;
    const Stats notifications = run([&] {
        sidebar.notifications_open = true;
        sidebar.render_notifications(*state);
    });

    const size_t rows = quick_switcher_rows(*state, "").size();
    std::printf("quick switcher and notifications, CPU ms per frame (median / p90)\n");
    std::printf("  empty frame                                   %.4f / %.4f\n", empty.median, empty.p90);
    std::printf("  quick switcher, %zu rows, empty query        %.4f / %.4f  (+%.4f, %d rows drawn)\n", rows,
                all_rows.median, all_rows.p90, all_rows.median - empty.median, all_drawn);
    std::printf("  quick switcher, \"TEAM\" matches %zu rows       %.4f / %.4f  (+%.4f)\n", matched, some_rows.median,
                some_rows.p90, some_rows.median - empty.median);
    std::printf("  notifications window, %d entries              %.4f / %.4f  (+%.4f)\n", NOTIFICATIONS,
                notifications.median, notifications.p90, notifications.median - empty.median);
    const bool met = all_rows.median - empty.median < 1.0 && some_rows.median - empty.median < 1.0 &&
                     notifications.median - empty.median < 1.0;
    std::printf("  target: each under 1 ms per frame: %s\n", met ? "met" : "NOT met");
    state.reset();
    ImGui::DestroyContext();
    return 0;
}
