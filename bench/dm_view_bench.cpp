// CPU time per frame of the direct-message conversation view with 500 messages (mixed markdown,
// replies, reactions, and attachments of every kind in every media state through a scripted media
// cache) on a headless Dear ImGui context: an empty frame, the view at rest at the bottom, the view
// while the wheel scrolls it from the bottom to the top and back, all in the same run; then the frame
// in which a page of 50 older messages is put in front and the frame after it (the reading position
// is corrected there). Prints milliseconds per frame (median and 90th percentile, the prepend frames
// median and worst) and the ratios to the empty frame.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/frame_timing.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/state/app_state.hpp"
#include "tests/support/client/imgui_headless_context.hpp"
#include "tests/support/client/sample_conversation.hpp"
#include "tests/support/client/scripted_media.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

constexpr uint64_t CONV = 5;
constexpr int64_t T0 = 1700000000000;

using bench::measure;
using bench::Stats;

// The messages ids first..first+count-1, with a reply every 7th, reactions every 5th and an
// attachment every 4th: image, video, audio and file in turn, each kind cycling through the six
// media states (the scripted cache answers for each id).
std::vector<DmMessage> conversation(uint64_t first, int count, client::test::ScriptedMedia& media,
                                    const std::vector<uint8_t>& png) {
    static const char* const MIME[] = {"image/png", "video/webm", "audio/ogg", "application/pdf"};
    std::vector<DmMessage> out;
    for (int i = 0; i < count; ++i) {
        const uint64_t id = first + static_cast<uint64_t>(i);
        DmMessage m = sample::dm_message(id, CONV, (i / 3) % 2 ? sample::OWN_USER_ID : sample::ALICE_ID,
                                         T0 + static_cast<int64_t>(id) * 60000);
        if (id % 7 == 0) {
            m.reply_to_id = id - 1;
            m.reply_sender = "alice";
            m.reply_text = sample::mixed_text(id - 1);
        }
        if (id % 5 == 0) m.reactions.push_back(MessageReaction{"thumbs_up", 2, {sample::ALICE_ID, sample::OWN_USER_ID}});
        if (id % 4 == 0) {
            const int kind = static_cast<int>((id / 4) % 4);
            const int state = static_cast<int>((id / 16) % 6);
            const uint64_t media_id = 100000 + id;
            m.attachments.push_back(MessageAttachment{media_id, MIME[kind], "file" + std::to_string(id), true, {}});
            if (state != MediaUnknown) {
                AttachmentEntry& e = kind == 0 ? media.set_picture(media_id, state, png)
                                               : media.set_file(media_id, state, "file" + std::to_string(id), 40000);
                e.received = 10000;
                e.declared_size = 40000;
                if (kind == 1) {
                    e.video = true;
                    e.first_frame = client::test::ScriptedMedia::tag(media_id);
                    e.first_frame_width = 320;
                    e.first_frame_height = 180;
                }
                if (kind == 2) e.audio = true;
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

int main() {
    ImGuiIO& io = zenth::test::create_headless_imgui();

    const std::vector<uint8_t> png = client::test::solid_png(640, 400);
    NetworkClient net;
    ClientConfig config;
    std::atomic<bool> muted{false}, deafened{false}, transmitting{false};
    const CallVoiceFlags voice{&muted, &deafened, &transmitting};

    struct Setup {
        AppState state;
        client::test::ScriptedMedia media;
        DmPanel panel;
    };
    const auto make = [&](uint64_t first, int count) {
        auto s = std::make_unique<Setup>();
        sample::open_conversation(s->state, CONV);
        s->state.emoji_atlas.loaded = true;
        s->state.emoji_atlas.builtin["thumbs_up"] = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2));
        for (const DmMessage& m : conversation(first, count, s->media, png)) s->state.append_dm_message(m);
        s->state.dm_history_cursors[CONV] = s->state.dm_messages[CONV].front().timestamp;
        s->panel.ticks = [] { return 1000u; };
        s->panel.media = &s->media;
        return s;
    };
    auto frame = [&](Setup* s) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        if (s != nullptr) s->panel.render(s->state, net, config, voice);
        ImGui::End();
        ImGui::Render();
        // Requests of the rows (downloads) pile up in the unsent queue otherwise.
        if (s != nullptr) s->media.requests.clear();
    };
    const auto list_window = [] {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, "##dm_msg_scroll_") != nullptr && w->Active) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };

    const int N = 600;
    auto full = make(1, 500);
    for (int i = 0; i < 30; ++i) frame(nullptr);
    const Stats empty = measure(N, [&](int) { frame(nullptr); });
    for (int i = 0; i < 30; ++i) frame(full.get());  // at the bottom, the visible rows measured
    const Stats steady = measure(N, [&](int) { frame(full.get()); });
    // Three wheel notches per frame: from the bottom to the top and back, and again.
    io.MousePos = ImVec2(450, 350);
    int direction = 1;
    const Stats scrolling = measure(N, [&](int) {
        io.MouseWheel = 3.0f * static_cast<float>(direction);
        frame(full.get());
        if (direction > 0 && full->state.dm_load_older_requested) direction = -1;  // reached the top
        if (direction < 0 && full->state.dm_at_bottom) {
            direction = 1;
            full->state.dm_load_older_requested = false;
        }
    });
    io.MouseWheel = 0;
    io.MousePos = ImVec2(-100, -100);

    // A page of 50 put in front of 450 messages while the reader is at the top, 20 times.
    std::vector<double> page_frames, after_frames;
    for (int round = 0; round < 20; ++round) {
        auto s = make(51, 450);
        for (int i = 0; i < 5; ++i) frame(s.get());
        ImGui::SetScrollY(list_window(), 0.0f);
        frame(s.get());
        std::vector<DmMessage> older;
        for (const DmMessage& m : conversation(1, 50, s->media, png)) older.push_back(m);
        s->state.prepend_dm_history(CONV, older, 50);
        double start = bench::cpu_ms();
        frame(s.get());
        page_frames.push_back(bench::cpu_ms() - start);
        start = bench::cpu_ms();
        frame(s.get());
        after_frames.push_back(bench::cpu_ms() - start);
    }
    std::sort(page_frames.begin(), page_frames.end());
    std::sort(after_frames.begin(), after_frames.end());

    std::printf("direct-message view, 500 messages, 900x700 window, CPU ms per frame (median / p90)\n");
    std::printf("  empty frame      %.4f / %.4f\n", empty.median, empty.p90);
    std::printf("  steady at bottom %.4f / %.4f  ratio %.1f\n", steady.median, steady.p90, steady.median / empty.median);
    std::printf("  scrolling        %.4f / %.4f  ratio %.1f\n", scrolling.median, scrolling.p90,
                scrolling.median / empty.median);
    std::printf("  page of 50 put in front: that frame %.4f (worst %.4f), the next %.4f (worst %.4f)\n",
                page_frames[page_frames.size() / 2], page_frames.back(), after_frames[after_frames.size() / 2],
                after_frames.back());
    std::printf("  target: steady state under 2 ms per frame: %s\n", steady.median < 2.0 ? "met" : "NOT met");
    std::printf("  target: the prepend frame within 16 ms: %s\n", page_frames.back() < 16.0 ? "met" : "NOT met");
    ImGui::DestroyContext();
    return 0;
}
