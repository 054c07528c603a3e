// Attachments of channel messages, headless against a scripted media cache: the dispatch table by
// state and kind, spoilers, the MIME rule, the fit rule and the drag floor with its menu, the image
// auto-load modes, video thumbnails decoded once, the inline video bar, and a 500-row channel whose
// scrolled list asks only for the pictures it shows.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_channel.hpp"
#include "tests/support/client/scripted_media.hpp"

namespace zenth::client::test {
namespace message_attachments_test {
namespace {

constexpr uint32_t CHANNEL = 1;
constexpr uint32_t ME = sample::OWN_USER_ID;
constexpr uint32_t ALICE = sample::ALICE_ID;
// In milliseconds: the 500-row test spaces its messages a minute apart by adding 60000 for each
// row.
constexpr int64_t T0 = 1700000000000;

// Builds only the metadata that a message carries. The id is also the key of the scripted cache's
// entries and the suffix of the widget labels, so id 1 gives "##fdl_1". An id without an entry in
// the cache counts as unknown.
MessageAttachment attachment(uint64_t id, const std::string& mime, const std::string& name,
                             std::vector<uint8_t> thumbnail = {}) {
    MessageAttachment a;
    a.media_id = id;
    a.mime_type = mime;
    a.file_name = name;
    a.thumbnail = std::move(thumbnail);
    return a;
}

// True once the id has been asked for at least once. The tests do not clear the request log, so a
// check that something was not requested has to come before the click that requests it.
bool requested(const ScriptedMedia& media, uint64_t id) {
    return std::find(media.requests.begin(), media.requests.end(), id) != media.requests.end();
}

// ---- Decisions ----

TEST(ChannelAttachments, DispatchAddsTheVideoThumbnailToTheSharedTable) {
    using K = AttachmentKind;
    using D = AttachmentDraw;
    // Two precedences are pinned here. A spoiler wins over the state, even over state 5, which
    // would otherwise draw a failure. The thumbnail flag matters for videos only: audio in state 0
    // with the flag set still gets the download button.
    struct Case {
        K kind;
        int state;
        bool spoiler, autoload, thumbnail;
        D draw;
    } cases[] = {
        {K::Video, 0, false, true, true, D::VideoThumbnail},
        {K::Video, 0, false, false, true, D::DownloadButton},   // not allowed to load by itself
        {K::Video, 0, false, true, false, D::DownloadButton},   // no usable thumbnail
        {K::Video, 0, true, true, true, D::SpoilerCover},
        {K::Video, 1, false, true, true, D::LoadingCached},
        {K::Video, 3, false, true, true, D::Preparing},
        {K::Video, 4, false, true, true, D::VideoFrame},
        {K::Audio, 0, false, true, true, D::DownloadButton},
        {K::Audio, 3, false, true, false, D::Preparing},
        {K::Image, 0, false, false, false, D::ClickToLoad},
        {K::Image, 0, false, true, false, D::LoadingBox},
        {K::Image, 1, false, true, false, D::ReserveOrLoading},
        {K::Image, 2, false, true, false, D::Progress},
        {K::Image, 3, false, true, false, D::ReserveOrDecoding},
        {K::Image, 4, false, true, false, D::Image},
        {K::Image, 5, false, true, false, D::Unavailable},
        {K::File, 0, false, true, false, D::DownloadButton},
        {K::File, 1, false, true, false, D::FileCard},
        {K::File, 3, false, true, false, D::Nothing},
        {K::File, 4, false, true, false, D::FileCard},
        {K::File, 5, true, true, false, D::SpoilerCover},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channel_attachment_draw(c.kind, c.state, c.spoiler, c.autoload, c.thumbnail), c.draw)
            << static_cast<int>(c.kind) << " state " << c.state;
    EXPECT_STREQ(attachment_failure_text(K::Image), "[Failed to load media]");
    EXPECT_STREQ(attachment_failure_text(K::Video), "[Video unavailable]");
    EXPECT_STREQ(attachment_failure_text(K::Audio), "[Audio unavailable]");
    EXPECT_STREQ(attachment_failure_text(K::File), "[File unavailable]");
}

TEST(ChannelAttachments, SpoilerNamesFitDragAndBarZone) {
    AppState state;
    // The prefix is matched with its case and its underscore: "SPOILER_" alone hides the
    // attachment, while "SPOILER" and "spoiler_cat.png" do not.
    struct Case {
        const char* name;
        bool hidden;
    } names[] = {{"SPOILER_", true}, {"SPOILER_cat.png", true}, {"spoiler_cat.png", false}, {"SPOILER", false},
                 {"cat.png", false}};
    for (const Case& c : names) EXPECT_EQ(attachment_spoiler_hidden(state, attachment(5, "image/png", c.name)), c.hidden) << c.name;
    // Revealing goes by media id, not by name. The loop above uses id 5 for its names too, so this
    // insertion has to come after it.
    state.revealed_spoilers.insert(5);
    EXPECT_FALSE(attachment_spoiler_hidden(state, attachment(5, "image/png", "SPOILER_cat.png")));

    // W = 1280 x 0.15 = 192: a 1000 x 500 picture is drawn 192 x 96, a 100 px one at its own size.
    ClientConfig config;
    // Taken from a default ClientConfig, so the expected 192 also pins the default window width
    // and media scale.
    const float w = static_cast<float>(config.window_width) * config.media_scale;
    EXPECT_FLOAT_EQ(w, 192.0f);
    EXPECT_EQ(fit_picture(1000, 500, w).x, 192.0f);
    EXPECT_EQ(fit_picture(1000, 500, w).y, 96.0f);
    // Only the width is held to the limit. If the height of 300 were also held to 192, the picture
    // would shrink to 64 px wide instead of keeping its 100.
    EXPECT_EQ(fit_picture(100, 300, w).x, 100.0f);

    // The arguments are the starting width, the pointer's travel and the room. Here 160 - 30 = 130
    // is raised to 150; below, 700 + 200 = 900 is cut to 800 - 10 = 790, and 300 + 25 passes
    // unchanged.
    EXPECT_EQ(channel_drag_width(160, -30, 800), 150.0f) << "never narrower than 150";
    EXPECT_EQ(channel_drag_width(700, 200, 800), 790.0f) << "never wider than the room minus 10";
    EXPECT_EQ(channel_drag_width(300, 25, 800), 325.0f);

    // Seconds are cut off, not rounded: 65.7 s reads 1:05, where rounding would give 1:06.
    EXPECT_EQ(video_time_text(65.7f, 3599.0), "1:05/59:59");
    // The box ends at y = 200 and the bar zone takes its lowest 30 px: 170 is inside, 169 is not.
    // The right edge at x = 300 still belongs to the zone, 301 does not.
    const ImVec2 a(100, 100), b(300, 200);
    EXPECT_TRUE(in_video_bar_zone(ImVec2(150, 185), a, b));
    EXPECT_TRUE(in_video_bar_zone(ImVec2(300, 170), a, b));
    EXPECT_FALSE(in_video_bar_zone(ImVec2(150, 169), a, b));
    EXPECT_FALSE(in_video_bar_zone(ImVec2(301, 190), a, b));
}

// ---- Drawn in a plain window ----

class AttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::open_channel(state, CHANNEL);
        panel.media = &media;
        // A clock that stands still, so that nothing timed by the panel's ticks moves on between
        // frames.
        panel.ticks = [] { return 1000u; };
    }
    // The closure reads the members anew in each frame, so a test can change messages, state or
    // media and pass body() again without rebuilding anything. It captures this and must not
    // outlive the fixture.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoDecoration);
            MessageRowContext ctx;
            ctx.anim_ms = 500;
            for (const TextMessageBroadcast& m : messages) panel.render_attachments(state, net, config, m, ctx);
            // Measured from the window's top edge. A value equal to WindowPadding.y means that
            // nothing was laid out; a drawn picture adds its height plus ItemSpacing.y. The size
            // checks below rely on this.
            after_y = ImGui::GetCursorPosY();
            ImGui::End();
        };
    }
    // The message id comes from the current count, so it is unique within a test as long as
    // messages only grows.
    void post(uint32_t author, std::vector<MessageAttachment> attachments) {
        TextMessageBroadcast m = sample::message(100 + messages.size(), CHANNEL, author, T0);
        m.attachments = std::move(attachments);
        messages.push_back(std::move(m));
    }
    // The lookup gets the body and draws the window itself, so a test can change state and ask at
    // once without a frame of its own. The label must match in full, including the visible part
    // before "##", because Dear ImGui hashes both into the widget's id.
    bool found(const char* label) { return zenth::test::find_widget(imgui, "W", label, body()).has_value(); }
    // Takes no body, so it reports what the last drawn frame contained; draw a frame after
    // changing state before calling it.
    std::string text() { return zenth::test::drawn_text("W"); }

    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    MessagePanel panel;
    ScriptedMedia media;
    std::vector<TextMessageBroadcast> messages;
    float after_y = 0;
};

TEST_F(AttachmentsTest, StatesDrawTheirTextsButtonsAndRequests) {
    // The bare type "image", without a slash and subtype, does not count as a picture. That is why
    // attachment 1 gets the "Download: " button of a file further down.
    post(ALICE, {attachment(1, "image", "raw.bin"),                    // five bytes: a file
                 attachment(2, "video/mp4", "clip.mp4"),               // unknown, no thumbnail
                 attachment(3, "audio/ogg", "song.ogg"),               // known: loads at once
                 attachment(4, "image/png", "big.png"),                // downloading
                 attachment(5, "video/webm", "gone.webm"),             // failed
                 attachment(6, "text/plain", "SPOILER_notes.txt")});   // spoiler
    media.entries[3].state = MediaKnown;
    // 250 of 1000 bytes received gives the 25% looked for below.
    media.set_file(4, MediaDownloading, "big.png", 1000).received = 250;
    media.entries[5].state = MediaFailed;
    imgui.frame(body());
    // Compared as a whole vector after exactly one frame, so it also shows that no other
    // attachment was retried.
    EXPECT_EQ(media.retries, (std::vector<uint64_t>{5})) << "a failed video on screen may be asked again";
    EXPECT_TRUE(requested(media, 3)) << "a file already on disk loads as soon as its row is drawn";
    EXPECT_FALSE(requested(media, 1));
    EXPECT_FALSE(requested(media, 2)) << "videos download only on a click";
    const std::string shown = text();
    EXPECT_NE(shown.find("[Loading cached audio...]"), std::string::npos);
    EXPECT_NE(shown.find("[Video unavailable]"), std::string::npos);
    EXPECT_NE(shown.find("25%"), std::string::npos) << "the download bar shows its percentage";

    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", "Download: raw.bin##fdl_1", body()));
    EXPECT_TRUE(requested(media, 1));
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", "Download Video: clip.mp4##dl_2", body()));
    EXPECT_TRUE(requested(media, 2));
    // While the cover is up, the file's own button must not exist at all; otherwise the name could
    // be read or the download started without revealing it.
    EXPECT_FALSE(found("Download: SPOILER_notes.txt##fdl_6"));
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", "Spoiler - click to reveal##sp_6", body()));
    EXPECT_TRUE(state.revealed_spoilers.count(6));
    EXPECT_TRUE(found("Download: SPOILER_notes.txt##fdl_6")) << "revealed, the file shows as usual";
}

TEST_F(AttachmentsTest, AutoloadModesDecideCoversAndThumbnails) {
    const std::vector<uint8_t> thumb = solid_png(320, 180);
    state.media_autoload_mode = 2;  // "Never (click to load)"
    post(ALICE, {attachment(11, "image/png", "theirs.png"), attachment(12, "video/mp4", "theirs.mp4", thumb)});
    post(ME, {attachment(13, "image/png", "mine.png")});
    imgui.frame(body());
    EXPECT_FALSE(requested(media, 11));
    EXPECT_TRUE(requested(media, 13)) << "the own pictures always load";
    EXPECT_TRUE(found("Image: theirs.png\nClick to load##ctl_11"));
    EXPECT_TRUE(found("Download Video: theirs.mp4##dl_12")) << "no thumbnail without auto-loading";
    EXPECT_TRUE(media.textures_created.empty()) << "the thumbnail is not even decoded";

    state.media_autoload_mode = 0;
    // Several frames, because drawing the thumbnail again must reuse the first texture: a decode
    // in each frame would leave five entries in textures_created instead of one.
    for (int i = 0; i < 5; ++i) imgui.frame(body());
    ASSERT_EQ(media.textures_created.size(), 1u) << "one thumbnail, decoded once";
    EXPECT_EQ(media.textures_created[0], std::make_pair(320, 180));
    EXPECT_FALSE(found("Download Video: theirs.mp4##dl_12"));
    EXPECT_NE(text().find("theirs.mp4"), std::string::npos) << "the name under the thumbnail";
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", "##media_12", body()));
    EXPECT_TRUE(requested(media, 12)) << "a click on the thumbnail downloads the video";
}

TEST_F(AttachmentsTest, AThumbnailThatFailsIsNeverDecodedAgain) {
    // Two different failures: four bytes that are no picture, and a valid PNG that meets a missing
    // texture store.
    post(ALICE, {attachment(21, "video/mp4", "broken.mp4", {1, 2, 3, 4}), attachment(22, "video/mp4", "ok.mp4", solid_png(64, 32))});
    media.no_texture_store = true;  // before a login: no texture can be made
    for (int i = 0; i < 3; ++i) imgui.frame(body());
    // The store comes back, and the valid PNG could now become a texture. The list of created
    // textures must stay empty all the same, and both videos keep their plain download button.
    media.no_texture_store = false;
    for (int i = 0; i < 3; ++i) imgui.frame(body());
    EXPECT_TRUE(media.textures_created.empty()) << "both failures are remembered";
    EXPECT_TRUE(found("Download Video: broken.mp4##dl_21"));
    EXPECT_TRUE(found("Download Video: ok.mp4##dl_22"));
}

TEST_F(AttachmentsTest, PictureDragStopsAt150AndResetSizeFollowsADrag) {
    post(ALICE, {attachment(31, "image/png", "wide.png")});
    media.set_picture(31, MediaReady, solid_png(1000, 500));
    imgui.frame(body());
    imgui.frame(body());
    ImGuiWindow* w = ImGui::FindWindowByName("W");
    ASSERT_NE(w, nullptr);
    const float top = w->Pos.y + w->WindowPadding.y;
    // The picture's height of 96 plus the spacing Dear ImGui adds after an item.
    EXPECT_NEAR(after_y - w->WindowPadding.y, 96.0f + ImGui::GetStyle().ItemSpacing.y, 1.0f) << "192 x 96";

    // Right-click: no "Reset Size" before a drag.
    const ImVec2 on(w->Pos.x + w->WindowPadding.x + 50, top + 40);
    // Opens the context menu, reports whether it offers "Reset Size" and closes it again. The
    // point lies 50 px right and 40 px down from the picture's corner, so it hits the picture both
    // at 192 x 96 and, after the drag, at 150 x 75.
    auto menu_has_reset = [&] {
        // Hover, press and release each get a frame of their own, since Dear ImGui sees a click as
        // a change of the button between frames.
        imgui.io().MousePos = on;
        imgui.frame(body());
        imgui.io().MouseDown[1] = true;
        imgui.frame(body());
        imgui.io().MouseDown[1] = false;
        imgui.frame(body());
        // Rebuilds the name Dear ImGui gives a popup's window: "##Popup_" and the popup id in hex.
        // The id is seeded with the window's own id, so this holds only while the row pushes no
        // further id around the popup.
        const ImGuiID popup = ImHashStr("##media_ctx_31", 0, w->ID);
        char name[32];
        ImFormatString(name, sizeof name, "##Popup_%08x", popup);
        const bool fullscreen = zenth::test::find_widget(imgui, name, "View Fullscreen", body()).has_value();
        const bool reset = zenth::test::find_widget(imgui, name, "Reset Size", body()).has_value();
        // Proves that the menu was really open; without it, a menu that failed to appear would
        // pass as one without "Reset Size".
        EXPECT_TRUE(fullscreen);
        // Escape is held for one frame and let go, to dismiss the menu before the drag and before
        // the next call.
        imgui.io().KeysDown[imgui.io().KeyMap[ImGuiKey_Escape]] = true;
        imgui.frame(body());
        imgui.io().KeysDown[imgui.io().KeyMap[ImGuiKey_Escape]] = false;
        imgui.frame(body());
        return reset;
    };
    EXPECT_FALSE(menu_has_reset());

    // Drag 150 px to the left: the width stops at 150.
    imgui.io().MousePos = on;
    imgui.frame(body());
    imgui.io().MouseDown[0] = true;
    imgui.frame(body());
    // Five steps of 30 px ask for 192 - 150 = 42 px, well under the floor. The pointer ends left
    // of the picture, and the drag goes on because Dear ImGui keeps a pressed item active until
    // the button is released.
    for (int i = 0; i < 5; ++i) {
        imgui.io().MousePos.x -= 30;
        imgui.frame(body());
    }
    imgui.io().MouseDown[0] = false;
    imgui.frame(body());
    // Checked before the lookup below, as operator[] would insert an entry of its own if the drag
    // had stored none.
    ASSERT_TRUE(panel.media_widths.count(31));
    EXPECT_EQ(panel.media_widths[31], 150.0f);
    // A fresh frame, so that after_y is measured with the stored width from the start: 150 px at
    // 2:1 is 75 px high.
    imgui.frame(body());
    EXPECT_NEAR(after_y - w->WindowPadding.y, 75.0f + ImGui::GetStyle().ItemSpacing.y, 1.0f) << "150 x 75";
    EXPECT_TRUE(menu_has_reset());
}

TEST_F(AttachmentsTest, VideoBarShowsWhatThePlayerCanDo) {
    post(ALICE, {attachment(41, "video/mp4", "movie.mp4")});
    // A video that is ready but not playing shows the first frame held in its cache entry; the
    // player's state takes no part until the click.
    AttachmentEntry& e = media.entries[41];
    e.state = MediaReady;
    e.video = true;
    e.first_frame = ScriptedMedia::tag(41);
    e.first_frame_width = 400;
    e.first_frame_height = 300;
    imgui.frame(body());
    EXPECT_FALSE(found(">##pp_41")) << "no bar before playback";
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", "##media_41", body()));
    ASSERT_EQ(media.calls.back(), "play_video 41");

    // Playing, duration unknown (0): only the pause button.
    media.player_state.duration = 0;
    // During playback the picture and its size come from the player, not from the cache entry.
    // They must be set here, since a player without a texture draws nothing, as the end of this
    // test shows.
    media.player_state.texture = ScriptedMedia::tag(41);
    media.player_state.width = 400;
    media.player_state.height = 300;
    EXPECT_TRUE(found("||##pp_41"));
    EXPECT_FALSE(found("##seek_41"));
    // With a duration and no audio: a seek slider and no volume; with audio both.
    media.player_state.duration = 90;
    EXPECT_TRUE(found("##seek_41"));
    EXPECT_FALSE(found("##vol_41"));
    media.player_state.has_audio = true;
    EXPECT_TRUE(found("##vol_41"));
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", "||##pp_41", body()));
    EXPECT_EQ(media.calls.back(), "pause");
    EXPECT_EQ(media.player_state.state, 2);
    // The button's label is part of its id, so pausing replaces the "||" widget with a different
    // one, ">".
    EXPECT_TRUE(found(">##pp_41"));

    // A player without a frame yet leaves no trace in the row.
    media.player_state.texture = nullptr;
    imgui.frame(body());
    // Not even item spacing is left: the cursor stands where an empty window would have it.
    EXPECT_NEAR(after_y, ImGui::FindWindowByName("W")->WindowPadding.y, 0.5f);
}

// ---- The whole list ----

// A cache that, like the real one, starts a download on the first request of a picture.
struct DownloadingMedia : ScriptedMedia {
    // The base call logs the request, then the entry moves on to downloading. If it stayed
    // unknown, the row could ask again in each frame it is drawn, and the check for a single
    // request per picture would not hold.
    void request(uint64_t id, NetworkClient& net) override {
        ScriptedMedia::request(id, net);
        set_file(id, MediaDownloading, "", 0);
    }
};

TEST(ChannelAttachmentsList, FiveHundredScrolledRowsAskOnlyForTheirVisiblePictures) {
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    MessagePanel panel;
    DownloadingMedia media;
    sample::open_channel(state, CHANNEL);
    install_message_media(panel);
    // Set after install_message_media, so that the scripted cache is the one in use whatever the
    // installation assigns.
    panel.media = &media;
    panel.ticks = [] { return 1000u; };
    for (int i = 0; i < 500; ++i) {
        TextMessageBroadcast m = sample::message(1001 + i, CHANNEL, i % 2 ? ALICE : 3, T0 + int64_t{i} * 60000);
        m.text = "picture " + std::to_string(i);
        // Media ids rise with the row, from 5001 for the oldest to 5500 for the newest, so a
        // smaller id means a picture further up the list.
        m.attachments.push_back(attachment(5001 + i, "image/png", "p" + std::to_string(i) + ".png"));
        state.add_channel_message(m, true);
    }
    // The rows were added by hand. Marking the history as loaded and complete keeps paging out of
    // the way when the list is scrolled up.
    state.history_loaded_channels.insert(CHANNEL);
    state.history_complete_channels.insert(CHANNEL);
    state.scroll_to_bottom = true;  // as opening the channel asks
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::BeginChild("##Messages", ImVec2(0, 0), true);
        panel.render(state, net, config);
        ImGui::EndChild();
        ImGui::End();
    };
    for (int i = 0; i < 10; ++i) imgui.frame(body);
    // Sorted, so its first element is the topmost picture asked for.
    const std::set<uint64_t> at_bottom(media.requests.begin(), media.requests.end());
    ASSERT_FALSE(at_bottom.empty());
    // A row waiting for its picture is three lines high, so 700 px show about a dozen of them:
    // nothing far above the bottom is asked for, not even in the frame the channel opened at its top.
    EXPECT_LE(at_bottom.size(), 16u);
    // 5001 + 480 = 5481: only the last twenty rows may have asked.
    EXPECT_GE(*at_bottom.begin(), 5001u + 480);

    // Scroll up through the whole list with the wheel: each picture asked at most once, and the
    // rows the list passed over quickly but never showed are not all asked for.
    ImGuiWindow* list = nullptr;
    // A child window's name contains its parent's, so both the "##Messages" child and the list
    // nested in it match. A ScrollMax above zero picks the one that really scrolls.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("##Messages") != std::string::npos && w->ScrollMax.y > 0) list = w;
    ASSERT_NE(list, nullptr);
    // The wheel acts on the window under the pointer, so the pointer must rest over the list.
    imgui.io().MousePos = ImVec2(400, 300);
    for (int i = 0; i < 60; ++i) {
        // Set again for each frame, because Dear ImGui clears the wheel when a frame ends.
        imgui.io().MouseWheel = 20.0f;
        imgui.frame(body);
    }
    // Covers the whole run, including the requests made at the bottom, so a picture asked for
    // there and again during the scroll would count twice.
    std::multiset<uint64_t> all(media.requests.begin(), media.requests.end());
    for (uint64_t id : all) EXPECT_EQ(all.count(id), 1u) << id;
    // With no id repeated, fewer than 500 requests means that some pictures were passed over
    // without being asked for.
    EXPECT_LT(all.size(), 500u);
}

}  // namespace
}  // namespace message_attachments_test
}  // namespace zenth::client::test
