// CPU time per frame, headless, of a 500-message channel in which 200 messages carry attachments in
// every media state and kind (animated GIFs among them, animating) and link-preview cards, against
// the same channel's plain rows in the same run; and of the GIF picker showing 60 animated entries.
// The media cache is the scripted one of the tests (textures are tags, nothing is uploaded), so the
// figures are the panels' own cost. Prints milliseconds per frame (median and 90th percentile).
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "bench/frame_timing.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/gif_picker.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "tests/support/client/imgui_headless_context.hpp"
#include "tests/support/client/sample_channel.hpp"
#include "tests/support/client/scripted_media.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

constexpr uint32_t PLAIN = 1, MEDIA = 2;
using bench::measure;
using bench::Stats;

// One attachment of message i, cycling through every kind and media state.
MessageAttachment attachment_for(int i, client::test::ScriptedMedia& media, const std::vector<uint8_t>& png) {
    MessageAttachment a;
    a.media_id = 60000 + static_cast<uint64_t>(i);
    const int kind = i % 4, state = i % 6;
    static const char* const MIME[] = {"image/gif", "video/mp4", "audio/ogg", "application/pdf"};
    static const char* const NAME[] = {"dance.gif", "clip.mp4", "song.ogg", "paper.pdf"};
    a.mime_type = MIME[kind];
    a.file_name = NAME[kind];
    if (kind == 0 && state == 4) {
        AttachmentEntry& e = media.set_picture(a.media_id, MediaReady, png);
        e.animated = true;  // GIFs animate every frame
    } else if (kind == 1 && state == 4) {
        AttachmentEntry& e = media.entries[a.media_id];
        e.state = MediaReady;
        e.video = true;
        e.first_frame = client::test::ScriptedMedia::tag(a.media_id);
        e.first_frame_width = 320;
        e.first_frame_height = 180;
    } else if (kind == 2 && state == 4) {
        media.entries[a.media_id].state = MediaReady;
        media.entries[a.media_id].audio = true;
    } else if (state == 2) {
        media.set_file(a.media_id, MediaDownloading, a.file_name, 100000).received = 40000;
    } else if (state != 0) {
        media.set_file(a.media_id, state, a.file_name, 100000);
    }
    if (kind == 1 && state == 0) a.thumbnail = png;
    return a;
}

}  // namespace

int main() {
    ImGuiIO& io = zenth::test::create_headless_imgui();
    AppState state;
    NetworkClient net;
    ClientConfig config;
    client::test::ScriptedMedia media;
    MessagePanel panel;
    install_message_media(panel);
    panel.media = &media;
    panel.ticks = [] { return 1000u; };
    panel.open_url = [](const std::string&) {};
    sample::open_channel(state, PLAIN);
    ChannelInfo second;
    second.id = MEDIA;
    second.name = "media";
    state.channels.push_back(second);
    state.channel_index_dirty = true;
    const std::vector<uint8_t> png = client::test::solid_png(320, 180);

    // The plain channel: 500 rows of mixed markdown. The media channel: the same, and 200 of them
    // (every second one of the newest 400) carry an attachment; their links have preview cards.
    sample::fill_history(state, PLAIN, 500, 1700000000000);
    for (int i = 0; i < 500; ++i) {
        TextMessageBroadcast m = sample::message(5001 + i, MEDIA, i % 2 ? sample::ALICE_ID : sample::BOB_ID,
                                                 1700000000000 + int64_t{i} * 60000);
        if (i >= 100 && i % 2 == 0) m.attachments.push_back(attachment_for(i, media, png));
        state.add_channel_message(m, true);
    }
    state.history_loaded_channels.insert(MEDIA);
    for (const auto& [id, m] : state.channel_messages)
        for (const TextMessageBroadcast& msg : m)
            for (const std::string& link : state.message_view(msg).links) {
                LinkPreview p;
                p.url = link;
                p.title = "A linked page";
                p.description = "Its description, long enough to wrap once in the card's text column.";
                p.site_name = "Example";
                state.link_previews[link] = p;
            }

    int frame_no = 0;
    auto frame = [&](uint32_t channel) {
        io.DeltaTime = 1.0f / 60.0f;
        panel.ticks = [&] { return static_cast<uint32_t>(1000 + frame_no * 16); };
        ++frame_no;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        if (channel != 0) {
            if (state.current_channel_id != channel) {
                state.current_channel_id = channel;
                state.scroll_to_bottom = true;
            }
            panel.render(state, net, config);
        }
        ImGui::End();
        ImGui::Render();
        state.redraw_requested = false;
    };

    const int N = 600;
    for (int i = 0; i < 30; ++i) frame(0);
    const Stats empty = measure(N, [&](int) { frame(0); });
    for (int i = 0; i < 30; ++i) frame(PLAIN);
    const Stats plain = measure(N, [&](int) { frame(PLAIN); });
    for (int i = 0; i < 30; ++i) frame(MEDIA);
    const Stats with_media = measure(N, [&](int) { frame(MEDIA); });
    // Scrolled up the media channel by wheel, so that rows of every state come into view.
    io.MousePos = ImVec2(450, 350);
    const Stats scrolling = measure(N, [&](int i) {
        io.MouseWheel = (i / 150) % 2 ? -2.0f : 2.0f;
        frame(MEDIA);
        state.load_older_requested = false;
    });
    io.MouseWheel = 0;

    // The GIF picker with 60 animated entries, the mouse over one of them.
    GifPicker picker;
    picker.media = &media;
    for (int i = 0; i < 60; ++i) {
        GifEntry g;
        g.media_id = 90000 + static_cast<uint64_t>(i);
        g.name = "gif " + std::to_string(i) + ".gif";
        g.tags = "fun loop";
        state.gif_library.push_back(g);
        media.set_picture(g.media_id, MediaReady, i % 2 ? png : client::test::solid_png(100, 300)).animated = true;
    }
    state.gif_library_loaded = true;
    auto picker_frame = [&](bool with_picker) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        if (with_picker) picker.render(state, net);
        ImGui::End();
        ImGui::Render();
    };
    picker.open_request = true;
    io.MousePos = ImVec2(60, 120);
    for (int i = 0; i < 30; ++i) picker_frame(true);
    const Stats gif_picker = measure(N, [&](int) { picker_frame(true); });

    std::printf("attachments, 500-message channel (200 with attachments in every state, GIFs animating), 900x700,\n"
                "CPU ms per frame (median / p90)\n");
    std::printf("  empty frame            %.4f / %.4f\n", empty.median, empty.p90);
    std::printf("  plain rows at bottom   %.4f / %.4f\n", plain.median, plain.p90);
    std::printf("  attachments at bottom  %.4f / %.4f\n", with_media.median, with_media.p90);
    std::printf("  attachments scrolling  %.4f / %.4f\n", scrolling.median, scrolling.p90);
    std::printf("  GIF picker, 60 entries %.4f / %.4f (open: %s)\n", gif_picker.median, gif_picker.p90,
                picker.open ? "yes" : "no");
    std::printf("  target: attachments under 2.5 ms: %s; GIF picker under 1 ms: %s\n",
                with_media.median < 2.5 ? "met" : "NOT met", gif_picker.median < 1.0 ? "met" : "NOT met");
    ImGui::DestroyContext();
    return 0;
}
