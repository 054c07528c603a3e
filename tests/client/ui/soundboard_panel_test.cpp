// The soundboard panel on the headless Dear ImGui fixture: the search (only above 10 sounds,
// case-insensitive, no gaps), the image or two-byte buttons, the columns, the manage right, clicks
// and the context menu, and the upload form's file checks and its following of the upload; requests
// are read from the queue of a client that never connected.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "client/app/network_client.hpp"
#include "client/media/sound_uploads.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/soundboard_panel.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

std::vector<SoundInfo> sounds_named(const std::vector<std::string>& names) {
    std::vector<SoundInfo> out;
    for (size_t i = 0; i < names.size(); ++i) out.push_back(SoundInfo{static_cast<uint32_t>(i + 1), names[i], 100 + i, 1.0f, ""});
    return out;
}

EmojiTextureOps fake_textures() {
    return {[](const uint8_t*, int, int) { return imgui_compat::texture_id(7); }, [](ImTextureID) {}};
}

TEST(SoundboardPanel, SearchColumnsAndRightsAsTables) {
    const std::vector<std::string> ten = {"Airhorn", "boo", "clap", "drum", "echo", "fanfare", "gong", "horn", "in", "jazz"};
    std::vector<std::string> eleven = ten;
    eleven.push_back("Kazoo");
    struct Case {
        const char* name;
        std::vector<std::string> sounds;
        std::string search;
        std::vector<size_t> shown;
    };
    const Case cases[] = {
        {"ten sounds: no search, all shown", ten, "zzz", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"eleven: capitals find lower case", eleven, "HORN", {0, 7}},
        {"eleven: lower case finds capitals", eleven, "kaz", {10}},
        {"eleven: empty search shows all", eleven, "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"eleven: nothing matches", eleven, "xylophone", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(soundboard_shown(sounds_named(c.sounds), c.search), c.shown) << c.name;

    const std::pair<float, int> columns[] = {{0, 1}, {40, 1}, {43.9f, 1}, {44, 1}, {88, 2}, {420, 9}};
    for (const auto& [w, n] : columns) EXPECT_EQ(soundboard_columns(w), n) << w;

    EXPECT_TRUE(can_manage_soundboard(0x2000));
    EXPECT_TRUE(can_manage_soundboard(0x80000000));
    EXPECT_FALSE(can_manage_soundboard(0x1000 | 0x4000));

}

struct PanelRig {
    zenth::test::HeadlessImGui ui{600, 600};
    AppState state;
    NetworkClient net;
    SoundboardPanel panel;
    float width = 420;
    std::function<void()> body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 500));
        ImGui::Begin("SB", nullptr, ImGuiWindowFlags_NoDecoration);
        panel.render(state, net);
        ImGui::End();
    };
    // The id of a sound's play button as the panel makes it: an image button (Dear ImGui 1.86 names
    // it by its texture under the given id) or a text button labelled with the name's first bytes.
    ImGuiID play_id(uint32_t sound_id, ImTextureID texture) {
        ImGuiWindow* w = ImGui::FindWindowByName("SB");
        const int id = static_cast<int>(sound_id);
        const ImGuiID scope = ImHashStr("##sb_play", 0, ImHashData(&id, sizeof id, w->ID));
        return ImHashStr("#image", 0, ImHashData(&texture, sizeof texture, scope));
    }
    ImGuiID label_id(uint32_t sound_id, const std::string& label) {
        ImGuiWindow* w = ImGui::FindWindowByName("SB");
        const int id = static_cast<int>(sound_id);
        return ImHashStr((label + "##sb_play").c_str(), 0, ImHashData(&id, sizeof id, w->ID));
    }
    std::string text() { return zenth::test::drawn_text("SB"); }
};

TEST(SoundboardPanel, GridButtonsMenusAndRights) {
    PanelRig r;
    r.state.emoji_atlas.set_custom("smile", imgui_compat::texture_id(7), fake_textures());
    r.state.sounds = {SoundInfo{5, "airhorn", 50, 1.5f, ""}, SoundInfo{6, "boo", 60, 0.0f, "no_such_emoji"}};
    r.ui.frame(r.body);
    // No emoji: the "smile" image; an emoji the atlas lacks: the name's first two bytes.
    EXPECT_NE(r.text().find("bo"), std::string::npos);
    EXPECT_EQ(r.text().find("ai"), std::string::npos) << "the first sound shows an image, not text";
    EXPECT_EQ(r.text().find("+ Upload Sound"), std::string::npos) << "no upload without the right";

    ASSERT_TRUE(zenth::test::click_widget_id(r.ui, "SB", r.play_id(5, imgui_compat::texture_id(7)), r.body));
    ASSERT_TRUE(zenth::test::click_widget_id(r.ui, "SB", r.label_id(6, "bo"), r.body));
    auto frames = sent_frames(r.net);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::SoundPlayBroadcast));
    EXPECT_EQ(decode_sent<SoundPlayBroadcast>(frames[0]).sound_id, 5u);
    EXPECT_EQ(decode_sent<SoundPlayBroadcast>(frames[0]).user_id, 0u);
    EXPECT_EQ(decode_sent<SoundPlayBroadcast>(frames[1]).sound_id, 6u);

    // The context menu without the right.
    const auto at = zenth::test::find_widget_id(r.ui, "SB", r.label_id(6, "bo"), r.body);
    ASSERT_TRUE(at);
    r.ui.io().MousePos = *at;
    r.ui.io().MouseDown[1] = true;
    r.ui.frame(r.body);
    r.ui.io().MouseDown[1] = false;
    r.ui.frame(r.body);
    r.ui.frame(r.body);
    std::string menu;
    // Dear ImGui 1.86 names popup windows "##Popup_<id>".
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) != 0) menu += zenth::test::drawn_text(w->Name);
    EXPECT_NE(menu.find("boo"), std::string::npos);
    EXPECT_NE(menu.find("No permission to manage"), std::string::npos);
    EXPECT_EQ(menu.find("Delete Sound"), std::string::npos);

    // With the right: the menu's two items, and the upload button.
    r.ui.io().MousePos = ImVec2(590, 590);
    r.ui.io().MouseDown[0] = true;  // a click elsewhere closes the menu
    r.ui.frame(r.body);
    r.ui.io().MouseDown[0] = false;
    r.state.own_permissions = 0x2000;
    r.ui.io().MousePos = *at;
    r.ui.io().MouseDown[1] = true;
    r.ui.frame(r.body);
    r.ui.io().MouseDown[1] = false;
    r.ui.frames(2, r.body);
    menu.clear();
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) != 0) menu += zenth::test::drawn_text(w->Name);
    EXPECT_NE(menu.find("Change Emoji..."), std::string::npos);
    EXPECT_NE(menu.find("Delete Sound"), std::string::npos);
    EXPECT_EQ(menu.find("No permission"), std::string::npos);
    EXPECT_NE(r.text().find("+ Upload Sound"), std::string::npos);
}

// The server's emoji reach the picker through the atlas: by the time a user opens it, the list
// message has long been handed to the image decoder and emptied.
TEST(SoundboardPanel, EmojiPickerOffersTheServersEmojiFromTheAtlas) {
    PanelRig r;
    const ImTextureID parrot = imgui_compat::texture_id(9);
    // The image step's result: the emoji in the atlas, the list message emptied.
    r.state.emoji_atlas.set_custom("partyparrot", parrot, fake_textures());
    ASSERT_TRUE(r.state.custom_emojis.empty());
    char emoji[64] = {};
    bool open = true, picked = false;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 500));
        ImGui::Begin("SB", nullptr, ImGuiWindowFlags_NoDecoration);
        if (open) ImGui::OpenPopup("SBUploadEmojiPicker");
        open = false;
        if (render_sound_emoji_picker("SBUploadEmojiPicker", emoji, r.state)) picked = true;
        ImGui::End();
    };
    r.ui.frames(2, body);
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) != 0) popup = w;
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(zenth::test::drawn_text(popup->Name).find("Server Emojis"), std::string::npos)
        << zenth::test::drawn_text(popup->Name);
    // The emoji's image button, under the id 2000 + its index.
    const int index = 2000;
    const ImGuiID scope = ImHashData(&index, sizeof index, popup->ID);
    const ImGuiID button = ImHashStr("#image", 0, ImHashData(&parrot, sizeof parrot, scope));
    const std::string popup_name = popup->Name;
    ASSERT_TRUE(zenth::test::click_widget_id(r.ui, popup_name.c_str(), button, body));
    EXPECT_TRUE(picked);
    EXPECT_STREQ(emoji, "partyparrot");
}

TEST(SoundboardPanel, SearchFieldOnlyAboveTenSounds) {
    PanelRig r;
    const ImGuiID search_id = [&] {
        r.ui.frame(r.body);
        return ImHashStr("##sb_search", 0, ImGui::FindWindowByName("SB")->ID);
    }();
    r.state.sounds = sounds_named({"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10"});
    EXPECT_FALSE(zenth::test::find_widget_id(r.ui, "SB", search_id, r.body, std::nullopt, 16.0f)) << "ten sounds";
    r.state.sounds = sounds_named({"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "B11"});
    EXPECT_TRUE(zenth::test::find_widget_id(r.ui, "SB", search_id, r.body, std::nullopt, 16.0f)) << "eleven sounds";
    // A filtered grid leaves no gap: the one match takes the first cell.
    std::strcpy(r.panel.search, "b1");
    r.ui.frame(r.body);
    r.ui.frame(r.body);
    const std::vector<zenth::test::DrawnLine> lines = zenth::test::drawn_lines("SB");
    bool found = false;
    for (const zenth::test::DrawnLine& l : lines) {
        if (l.text.rfind("B1", 0) != 0) continue;
        found = true;
        EXPECT_LT(l.x_at[0].second, 40.0f) << "in the first column";
    }
    EXPECT_TRUE(found);
}

TEST(SoundboardPanel, UploadFileChecksAndRegistration) {
    zenth::test::TempDir dir;
    AppState state;
    NetworkClient net;
    SoundboardPanel panel;
    auto make = [&](const std::string& name, size_t size) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, size);
        return path;
    };

    // Too large, then empty: refused with the status, nothing sent.
    EXPECT_FALSE(panel.start_upload(make("big.wav", 10485761), state, net));
    EXPECT_EQ(state.sound_upload_status, "File too large (max 10MB)");
    state.sound_upload_status.clear();
    EXPECT_FALSE(panel.start_upload(make("empty.wav", 0), state, net));
    EXPECT_EQ(state.sound_upload_status, "File too large (max 10MB)") << "an empty file too";
    EXPECT_FALSE(panel.start_upload(dir.file("missing.wav"), state, net));
    EXPECT_FALSE(panel.start_upload("", state, net));
    EXPECT_TRUE(sent_frames(net).empty());
    EXPECT_TRUE(state.pending_uploads.empty());

    // Exactly 10 MiB with an upper-case .MP3 and no name: the stem and audio/mpeg.
    panel.upload_name[0] = '\0';
    std::strcpy(panel.upload_emoji, "party");
    ASSERT_TRUE(panel.start_upload(make("X.MP3", 10485760), state, net));
    EXPECT_STREQ(panel.upload_name, "X");
    EXPECT_TRUE(panel.uploading);
    EXPECT_EQ(state.sound_upload_status, "Uploading...");
    auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].type, to_u16(MessageType::UploadBeginRequest));
    const auto begin = decode_sent<UploadBeginRequest>(frames[0]);
    EXPECT_EQ(begin.file_name, "X.MP3");
    EXPECT_EQ(begin.mime_type, "audio/mpeg");
    EXPECT_EQ(begin.size, 10485760u);
    EXPECT_EQ(begin.channel_id, 0u);
    EXPECT_FALSE(begin.is_encrypted);
    EXPECT_EQ(begin.conversation_id, 0u);
    ASSERT_EQ(state.pending_sound_uploads.size(), 1u);
    EXPECT_EQ(state.pending_sound_uploads[0].key, panel.upload_id);
    EXPECT_EQ(state.pending_sound_uploads[0].name, "X");
    EXPECT_EQ(state.pending_sound_uploads[0].emoji, "party");

    EXPECT_EQ(state.pending_uploads.at(panel.upload_id).data.size(), 10485760u);

    // The form follows its upload: while it is pending the form stays; once it has left the
    // pending uploads (stored and registered, or refused) the form closes.
    zenth::test::HeadlessImGui ui;
    state.own_permissions = 0x2000;
    panel.upload_open = true;
    auto body = [&] {
        ImGui::Begin("SB");
        panel.render(state, net);
        ImGui::End();
    };
    ui.frames(2, body);
    EXPECT_TRUE(panel.upload_open);
    EXPECT_NE(zenth::test::drawn_text("SB").find("Uploading..."), std::string::npos);
    state.pending_uploads.erase(panel.upload_id);
    ui.frames(2, body);
    EXPECT_FALSE(panel.upload_open);
    EXPECT_FALSE(panel.uploading);
}


// The upload step's part: once the stored file is announced, the sound is registered once under the
// form's name and emoji with the new media id; a refused upload registers nothing.
// The form in a window of the soundboard popup's width: "Cancel" is drawn whole (not pushed past
// the right edge behind the formats line) and closes the form, before and during an upload.
TEST(SoundboardPanel, UploadFormCancelIsWithinThePopupAndClosesIt) {
    AppState state;
    NetworkClient net;
    SoundboardPanel panel;
    state.own_permissions = 0x2000;
    zenth::test::HeadlessImGui ui;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 500));
        ImGui::Begin("SB");
        panel.render(state, net);
        ImGui::End();
    };
    for (const bool uploading : {false, true}) {
        panel.upload_open = true;
        panel.uploading = uploading;
        if (uploading) {
            state.sound_upload_status = "Uploading...";
            state.pending_uploads[panel.upload_id];
        }
        ui.frames(2, body);
        const auto cancel = zenth::test::find_drawn("SB", "Cancel");
        ASSERT_TRUE(cancel.has_value()) << "uploading " << uploading << "\n" << zenth::test::drawn_text("SB");
        EXPECT_LT(cancel->x, 420.0f);
        ui.click(*cancel, body);
        EXPECT_FALSE(panel.upload_open) << "uploading " << uploading;
        EXPECT_FALSE(panel.uploading);
    }
}

TEST(SoundboardPanel, FinishedUploadIsRegisteredOnce) {
    zenth::test::TempDir dir;
    AppState state;
    NetworkClient net;
    SoundboardPanel panel;
    const std::string path = dir.file("X.wav");
    std::ofstream(path, std::ios::binary) << std::string(200000, 'a');
    std::strcpy(panel.upload_name, "X");
    std::strcpy(panel.upload_emoji, "party");
    ASSERT_TRUE(panel.start_upload(path, state, net));
    test::deliver(state, MessageType::UploadAckResponse, UploadAckResponse{true, 77, ""});
    {
        // The upload step's pieces and finish (App's step, tested with the uploads): all sent.
        PendingUpload& u = state.pending_uploads.at(77);
        u.sent = u.data.size();
        u.finish_sent = true;
        net.send(MessageType::UploadFinishRequest, UploadFinishRequest{77, "", {}});
    }
    register_finished_sound_uploads(state, net);
    EXPECT_EQ(sent_frames(net).back().type, to_u16(MessageType::UploadFinishRequest)) << "not registered before completion";
    test::deliver(state, MessageType::UploadCompleteResponse, UploadCompleteResponse{true, 77, ""});
    register_finished_sound_uploads(state, net);
    register_finished_sound_uploads(state, net);
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.back().type, to_u16(MessageType::RegisterSoundRequest));
    const auto reg = decode_sent<RegisterSoundRequest>(frames.back());
    EXPECT_EQ(reg.name, "X");
    EXPECT_EQ(reg.media_id, 77u);
    EXPECT_EQ(reg.emoji, "party");
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                            [](const test::SentFrame& f) { return f.type == to_u16(MessageType::RegisterSoundRequest); }),
              1);
    EXPECT_TRUE(state.pending_uploads.empty());
    EXPECT_TRUE(state.pending_sound_uploads.empty());

    // A refused upload registers nothing and is forgotten.
    ASSERT_TRUE(panel.start_upload(path, state, net));
    test::deliver(state, MessageType::UploadAckResponse, UploadAckResponse{false, 0, "quota"});
    const size_t before = sent_frames(net).size();
    register_finished_sound_uploads(state, net);
    EXPECT_EQ(sent_frames(net).size(), before);
    EXPECT_TRUE(state.pending_sound_uploads.empty());
}

}  // namespace
}  // namespace zenth::client
