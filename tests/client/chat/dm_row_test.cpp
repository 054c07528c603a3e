// One direct-message row and the shared attachment widgets, headless: the cut texts, receipts,
// reaction requests and tooltips, the message menu, attachments by kind and media state against a
// scripted media cache, the drag clamp, file cards with "Open" and "Save As", the click-to-load cover
// and the one audio player.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/attachment_media_cache.hpp"
#include "client/media/attachment_files.hpp"
#include "client/chat/attachment_widgets.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/chat/message_actions.hpp"
#include "client/state/app_state.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_conversation.hpp"
#include "tests/support/client/scripted_media.hpp"

namespace zenth::client::test {
namespace dm_row_test {
namespace {

// The number is also written out as text in the window name "##dm_msg_scroll_5" that the drawn
// tests search for, so a new value here needs the same change there.
constexpr uint64_t CONV = 5;
// Milliseconds, used as message times. A local copy has id 0, so its time also serves as the ID
// scope of its menu, which is why the menu tests pass T0 + 2000 as a scope.
constexpr int64_t T0 = 1700000000000;
constexpr uint32_t ME = sample::OWN_USER_ID;
constexpr uint32_t ALICE = sample::ALICE_ID;

// Matches by substring because ImGui builds a child window's full name from its parent's name, its
// own label and a hash. ImGui keeps windows that are no longer submitted in this list, so without
// the Active test a window from an earlier frame would be found. The first match wins, and null
// means that nothing matching was drawn in the last frame.
ImGuiWindow* window_like(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, part) != nullptr && w->Active) return w;
    return nullptr;
}

// ---- Decisions ----

TEST(DmRowTexts, ReplyQuoteAndReplyTargetAreCutOnCharacterBoundaries) {
    // The limit is 80 bytes with the dots counted in: 80 pass whole, while 81 are cut to 77 plus
    // "...", which makes 80 again.
    EXPECT_EQ(dm_reply_quote(std::string(80, 'a')), std::string(80, 'a'));
    EXPECT_EQ(dm_reply_quote(std::string(81, 'a')), std::string(77, 'a') + "...");
    // "é" is two bytes: 76 'a' and one "é" make 78 bytes before the cut at 77, which falls inside it.
    const std::string accented = std::string(76, 'a') + "\xC3\xA9" + std::string(10, 'b');
    // Here 76 + 2 + 10 = 88 bytes are over the limit. Cutting at 77 would keep only the first byte
    // of the "é", so the cut moves back to 76 and the result is 79 bytes long.
    EXPECT_EQ(dm_reply_quote(accented), std::string(76, 'a') + "...");

    // The composer's target follows the same scheme with a limit of 100: 101 bytes become 97 plus
    // "...".
    EXPECT_EQ(dm_reply_target(std::string(100, 'x')), std::string(100, 'x'));
    EXPECT_EQ(dm_reply_target(std::string(101, 'x')), std::string(97, 'x') + "...");
    EXPECT_EQ(dm_reply_target("red:hello there"), "hello there") << "the effect prefix is not quoted";
    const std::string cyrillic = std::string(96, 'x') + "\xD0\x96\xD0\x96";  // 100 bytes
    // The "!" brings the text to 101 bytes. The first Cyrillic letter takes bytes 96 and 97, so a
    // cut at 97 would split it and the whole letter is dropped.
    EXPECT_EQ(dm_reply_target(cyrillic + "!"), std::string(96, 'x') + "...");
}

TEST(DmRowTexts, CustomEmojiTooltipKeepsShortNamesWhole) {
    // The prefix "custom:" is seven bytes long, so the names here are shorter than it (5), exactly
    // as long (7) and longer without containing it (13). Only a name that really starts with the
    // prefix may lose its first seven bytes.
    EXPECT_EQ(dm_custom_emoji_tooltip("party"), ":party:");
    EXPECT_EQ(dm_custom_emoji_tooltip("sevench"), ":sevench:");
    EXPECT_EQ(dm_custom_emoji_tooltip("custom:blob"), ":blob:");
    EXPECT_EQ(dm_custom_emoji_tooltip("a_longer_name"), ":a_longer_name:");
}

TEST(DmRowReceipts, SeenOnlyUnderTheNewestOwnMessage) {
    AppState state;
    sample::open_conversation(state, CONV);
    DmMessage own = sample::dm_message(20, CONV, ME, T0);
    DmMessage older_own = sample::dm_message(18, CONV, ME, T0);
    DmMessage theirs = sample::dm_message(21, CONV, ALICE, T0);
    // The last argument is the id of the newest own message in the conversation. The receipt needs
    // three things: the message is the user's own, its id equals that argument, and another
    // member's read position has reached it.
    EXPECT_EQ(dm_seen_text(state, own, 20), "") << "nobody has read it";
    state.dm_read_positions[CONV][ALICE] = 19;
    EXPECT_EQ(dm_seen_text(state, own, 20), "") << "read up to an older message";
    state.dm_read_positions[CONV][ALICE] = 20;
    EXPECT_EQ(dm_seen_text(state, own, 20), "Seen");
    // Alice's position 20 covers message 18 as well, so it is the comparison with the newest id
    // that keeps the receipt from showing under both messages.
    EXPECT_EQ(dm_seen_text(state, older_own, 20), "") << "only the newest own message";
    EXPECT_EQ(dm_seen_text(state, theirs, 20), "");
    state.dm_read_positions[CONV].clear();
    state.dm_read_positions[CONV][ME] = 20;
    EXPECT_EQ(dm_seen_text(state, own, 20), "") << "the own read position does not count";

    // A group names who has read it, in member order.
    DmConversation& c = state.dm_conversations[0];
    // Carol (25) and alice (20) have reached message 20, bob (5) has not. Carol's position is
    // stored before alice's, yet alice is named first, because the names follow member_ids. The
    // own position 20 set above is still in the map and must not add "me".
    c.is_group = true;
    c.member_ids = {ME, ALICE, 3, 4};
    c.member_names = {"me", "alice", "bob", "carol"};
    state.dm_read_positions[CONV][4] = 25;
    state.dm_read_positions[CONV][ALICE] = 20;
    state.dm_read_positions[CONV][3] = 5;
    EXPECT_EQ(dm_seen_text(state, own, 20), "Seen by alice, carol");
    // A local copy (id 0) has no receipt yet.
    DmMessage local = own;
    // With id 0 and newest id 0 the two are equal, and each stored position is at least 0. Only an
    // explicit check for id 0 can therefore give the empty text.
    local.message_id = 0;
    EXPECT_EQ(dm_seen_text(state, local, 0), "");
}

TEST(DmRowReceipts, DeliveredNeedsAnOwnEncryptedAttachmentEveryoneOpened) {
    AppState state;
    sample::open_conversation(state, CONV);
    DmMessage m = sample::dm_message(20, CONV, ME, T0);
    // The fourth field is the encrypted flag: attachment 70 is plain and 71 is encrypted. A
    // delivery recorded for 70 must not count, while one for 71 is enough even with a plain file
    // beside it.
    m.attachments.push_back(MessageAttachment{70, "text/plain", "a.txt", false, {}});
    m.attachments.push_back(MessageAttachment{71, "text/plain", "b.txt", true, {}});
    EXPECT_FALSE(dm_delivered(state, m));
    state.media_deliveries.insert(70);
    EXPECT_FALSE(dm_delivered(state, m)) << "not encrypted";
    state.media_deliveries.insert(71);
    EXPECT_TRUE(dm_delivered(state, m));
    // Both deliveries stay recorded, so the changed sender alone turns the answer to false.
    m.sender_id = ALICE;
    EXPECT_FALSE(dm_delivered(state, m));
}

TEST(DmRowReactions, TooltipListsAtMostTenReactors) {
    AppState state;
    for (uint32_t id = 1; id <= 12; ++id) {
        UserInfo u;
        u.user_id = id;
        u.username = "u" + std::to_string(id);
        state.users.push_back(u);
    }
    // The users were pushed straight into the vector, so the index built over them is marked stale
    // before names are looked up.
    state.user_index_dirty = true;
    MessageReaction nine{"heart", 9, {}};
    for (uint32_t id = 1; id <= 9; ++id) nine.user_ids.push_back(id);
    // A built-in emoji is shown under its display name ("heart" becomes "Heart"), while a name
    // such as "blob" further down stays as it is.
    EXPECT_EQ(reaction_tooltip(state, nine), "Heart: u1, u2, u3, u4, u5, u6, u7, u8, u9");
    MessageReaction twelve{"blob", 12, {}};
    // The twelfth reactor is 99, who is not among the users. The list stops after ten names with
    // no sign that more follow, so neither u11 nor a fallback name for 99 may appear.
    for (uint32_t id = 1; id <= 12; ++id) twelve.user_ids.push_back(id == 12 ? 99 : id);
    EXPECT_EQ(reaction_tooltip(state, twelve), "blob: u1, u2, u3, u4, u5, u6, u7, u8, u9, u10");
    // A reactor without a user entry is still listed, under a name made from the id.
    MessageReaction unknown{"fire", 1, {99}};
    EXPECT_EQ(reaction_tooltip(state, unknown), "Fire: user#99");
}

TEST(DmAttachments, DispatchByKindAndStateAsATable) {
    using K = AttachmentKind;
    using D = AttachmentDraw;
    // The state is the cache's number for a media entry, from 0 (unknown) to 5 (failed). A file
    // gets its card already in state 1, where video and audio still show that they are loading
    // from the cache. For a picture in state 0 the autoload flag decides between the cover to
    // click and the loading box.
    struct Case {
        K kind;
        int state;
        bool spoiler;
        bool autoload;
        D draw;
    } cases[] = {
        {K::File, 0, false, false, D::DownloadButton}, {K::File, 1, false, false, D::FileCard},
        {K::File, 2, false, false, D::Progress},       {K::File, 3, false, false, D::Nothing},
        {K::File, 4, false, false, D::FileCard},       {K::File, 5, false, false, D::Unavailable},
        {K::Video, 0, false, false, D::DownloadButton}, {K::Video, 1, false, false, D::LoadingCached},
        {K::Video, 2, false, false, D::Progress},      {K::Video, 3, false, false, D::Preparing},
        {K::Video, 4, false, false, D::VideoFrame},    {K::Video, 5, false, false, D::Unavailable},
        {K::Audio, 0, false, false, D::DownloadButton}, {K::Audio, 1, false, false, D::LoadingCached},
        {K::Audio, 4, false, false, D::AudioPlayer},   {K::Audio, 5, false, false, D::Unavailable},
        {K::Image, 0, false, false, D::ClickToLoad},   {K::Image, 0, false, true, D::LoadingBox},
        {K::Image, 1, false, true, D::ReserveOrLoading}, {K::Image, 2, false, true, D::Progress},
        {K::Image, 3, false, true, D::ReserveOrDecoding}, {K::Image, 4, false, true, D::Image},
        {K::Image, 5, false, true, D::Unavailable},    {K::Image, 4, true, true, D::SpoilerCover},
        {K::File, 1, true, false, D::SpoilerCover},
    };
    // The spoiler rows reuse combinations that have another result without the flag: a picture in
    // state 4 and a file in state 1. The cover must win over both kind and state.
    for (const Case& c : cases)
        EXPECT_EQ(dm_attachment_draw(c.kind, c.state, c.spoiler, c.autoload), c.draw)
            << static_cast<int>(c.kind) << " state " << c.state;
    // The kind comes from the start of the MIME type, slash included. Whatever is not a picture,
    // video or audio is handled as a file, which is drawn as a card or a button.
    EXPECT_EQ(attachment_kind("image/png"), K::Image);
    EXPECT_EQ(attachment_kind("video/webm"), K::Video);
    EXPECT_EQ(attachment_kind("audio/ogg"), K::Audio);
    EXPECT_EQ(attachment_kind("image"), K::File) << "shorter than 6 bytes";
    EXPECT_EQ(attachment_kind("application/pdf"), K::File);
}

TEST(DmAttachments, AutoloadRule) {
    AppState state;
    // This state is not set up through the sample conversation, so the own id is set by hand.
    // Without it the case in which the own picture loads in mode 2 would fail.
    state.own_user_id = ME;
    // Alice has friend status 2 and user 3 has status 1. In mode 1 alice's pictures load and those
    // of user 3 do not, so an entry in the friends list is not enough by itself.
    for (const auto& [id, status] : {std::pair<uint32_t, uint8_t>{ALICE, 2}, {3, 1}}) {
        FriendInfo f;
        f.user_id = id;
        f.status = status;
        state.friends.push_back(f);
    }
    // Mode 0 loads from anyone. Mode 1 loads from friends, or when force is set. Mode 2 loads own
    // pictures and those opened one by one, and force does not change that: {2, 1, 7, true} is
    // refused while {1, 1, 7, true} is allowed.
    struct Case {
        int mode;
        uint64_t media;
        uint32_t sender;
        bool force;
        bool allowed;
    } cases[] = {
        {0, 1, 7, false, true},     {2, 1, ME, false, true},   {2, 1, 7, true, false},
        {1, 1, 7, true, true},      {1, 1, ALICE, false, true}, {1, 1, 3, false, false},
        {1, 1, 7, false, false},    {2, 42, 7, false, true},    // opened with the cover
    };
    state.media_autoload_allowed.insert(42);
    for (const Case& c : cases) {
        state.media_autoload_mode = c.mode;
        EXPECT_EQ(may_autoload_media(state, c.media, c.sender, c.force), c.allowed)
            << c.mode << " " << c.media << " " << c.sender;
    }
}

TEST(AttachmentWidgets, SizesNamesAndDragClamp) {
    // The argument is 1,572,864 bytes, which is 1.5 times 1024 * 1024. Sizes below one such
    // megabyte are given in rounded kilobytes, so 1000 bytes (0.98 KB) read as 1 KB. Exactly 1024
    // * 1024 already switches to megabytes.
    EXPECT_EQ(file_size_text(1024 * 1024 * 3 / 2), "(1.5 MB)");
    EXPECT_EQ(file_size_text(1000), "(1 KB)");
    EXPECT_EQ(file_size_text(0), "(0 KB)");
    EXPECT_EQ(file_size_text(1024 * 1024), "(1.0 MB)");
    EXPECT_EQ(click_to_load_name(std::string(40, 'n')), std::string(40, 'n'));
    // The limit is 40 bytes: 41 are cut to 37 plus three dots, which fills the 40 again.
    EXPECT_EQ(click_to_load_name(std::string(41, 'n')), std::string(37, 'n') + "...");
    // Part seconds are dropped, not rounded: 65.9 shows as 1:05, where rounding would give 1:06.
    EXPECT_EQ(audio_time_text(65.9f, 125.0), "1:05/2:05");

    // The arguments are the width at the start, the distance dragged and the width available. The
    // sums here are 30, 700 and 215; the first is raised to 50, the second lowered to 600 - 10 =
    // 590, and the third lies between the limits and is kept.
    EXPECT_EQ(dm_drag_width(60.0f, -30.0f, 600.0f), 50.0f) << "never narrower than 50";
    EXPECT_EQ(dm_drag_width(500.0f, 200.0f, 600.0f), 590.0f) << "never wider than the width minus 10";
    EXPECT_EQ(dm_drag_width(200.0f, 15.0f, 600.0f), 215.0f);

    // The scale is 200 / 800 = 0.25, applied to both sides, so the height becomes 400 * 0.25 =
    // 100. A picture already narrower than the limit is not enlarged.
    const ImVec2 fitted = fit_picture(800, 400, 200);
    EXPECT_EQ(fitted.x, 200.0f);
    EXPECT_EQ(fitted.y, 100.0f);
    EXPECT_EQ(fit_picture(100, 80, 200).x, 100.0f);
}

TEST(AttachmentWidgets, FileTypesThatRunCode) {
    // The check ignores case and looks only at the name after the last slash or backslash.
    // "run.EXE. " counts as an exe because Windows drops trailing dots and spaces from file names.
    for (const char* name : {"setup.exe", "SETUP.EXE", "x.desktop", "y.AppImage", "z.sh", "run.EXE. ", "dir/a.js",
                             "C:\\x\\macro.docm"})
        EXPECT_TRUE(is_dangerous_file_type(name)) << name;
    // These are the edges of finding an extension: a leading dot only (".bashrc"), nothing after
    // the dot ("archive."), no dot at all ("exe"), and a path whose last part is empty ("a.exe/").
    for (const char* name : {"notes.txt", "photo.jpg", ".bashrc", "archive.", "exe", "a.exe/"})
        EXPECT_FALSE(is_dangerous_file_type(name)) << name;
}

// ---- Drawn rows ----

class DmRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::open_conversation(state, CONV);
        // A constant tick count keeps anything the panel times from depending on how fast the test
        // runs.
        panel.ticks = [] { return 1000u; };
        panel.media = &media;
        panel.set_clipboard = [this](const std::string& t) { clipboard = t; };
        // Row positions are taken from the panel as it draws, so that open_menu can aim at a row
        // without repeating the layout.
        panel.row_drawn = [this](const DmMessage& m, float top) { row_top[m.message_id] = top; };
        state.emoji_atlas.loaded = true;
        // The textures are made-up non-null handles, since nothing is really painted. Reactions
        // without a texture are not drawn, so the chips under test need one each. The two values
        // differ because the picker's button IDs are derived from them.
        state.emoji_atlas.builtin["thumbs_up"] = reinterpret_cast<ImTextureID>(intptr_t{11});
        state.emoji_atlas.builtin["heart"] = reinterpret_cast<ImTextureID>(intptr_t{12});
        config.message_group_spacing = 0;
    }
    // Position and size are the same in each frame, so a spot measured in one frame can be clicked
    // in the next. The returned function refers to the fixture and must not outlive it.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
            panel.render(state, net, config, flags);
            ImGui::End();
        };
    }
    void frame() {
        // Clearing first leaves only the rows drawn in this frame. If the asked row was not drawn,
        // the at() in open_menu throws instead of using an old position.
        row_top.clear();
        imgui.frame(body());
    }
    std::string list_name() {
        // The list is a child window that exists only once the panel has been drawn, so a frame
        // comes before the search. An empty string means that it was not found.
        frame();
        ImGuiWindow* w = window_like("##dm_msg_scroll_5");
        return w ? w->Name : "";
    }
    // Right-clicks the row of `id` over its text; the name of its menu's window, whose ID scope is
    // `scope` (the message id, or the time of a local copy).
    std::string open_menu(uint64_t id, uint64_t scope) {
        frame();
        ImGuiWindow* list = window_like("##dm_msg_scroll_5");
        // The recorded top is relative to the scrolled content, so the list's position is added
        // and its scroll offset subtracted. The extra 20 and 6 pixels put the pointer inside the
        // row's text.
        const ImVec2 at(list->Pos.x + 20, list->Pos.y + row_top.at(id) - list->Scroll.y + 6);
        // Moving, pressing and releasing each get a frame of their own. ImGui compares the input
        // of successive frames, so a press and release set within one frame would not register as
        // a click, and the row must be hovered before the press.
        imgui.io().MousePos = at;
        imgui.frame(body());
        imgui.io().MouseDown[1] = true;
        imgui.frame(body());
        imgui.io().MouseDown[1] = false;
        imgui.frame(body());
        // PushID(int) hashes four bytes, so a 64-bit scope is first reduced to its low 32 bits. T0
        // + 2000 = 1700000002000 leaves 3487920080, which as an int is -807047216; a message id
        // such as 30 stays as it is.
        const int low = static_cast<int>(static_cast<uint32_t>(scope));
        // Repeats ImGui's own ID chain: the list's ID seeds the hash of the scope, and that seeds
        // the hash of the popup's name. ImGui names a popup window after the resulting ID in
        // hexadecimal.
        const ImGuiID popup = ImHashStr("dm_msg_ctx", 0, ImHashData(&low, sizeof low, list->ID));
        char name[32];
        ImFormatString(name, sizeof name, "##Popup_%08x", popup);
        return name;
    }
    // Tells whether the row's menu offers `item`.
    bool menu_offers(uint64_t id, uint64_t scope, const char* item) {
        // Leaves the menu closed again, so that several checks can follow each other in one test.
        const std::string name = open_menu(id, scope);
        const bool found = zenth::test::find_widget(imgui, name.c_str(), item, body()).has_value();
        // Closes the menu.
        imgui.io().KeysDown[imgui.io().KeyMap[ImGuiKey_Escape]] = true;
        imgui.frame(body());
        // The key is released in a frame of its own. If it stayed down, the next call's Escape
        // would not be a new press and its menu would stay open.
        imgui.io().KeysDown[imgui.io().KeyMap[ImGuiKey_Escape]] = false;
        imgui.frame(body());
        return found;
    }

    // Declared first, so the ImGui context is created before the other members of the fixture and
    // destroyed after them.
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    DmPanel panel;
    ScriptedMedia media;
    std::atomic<bool> muted{false}, deafened{false}, transmitting{false};
    // Holds pointers to the three atomics, which are therefore declared on the line before it.
    CallVoiceFlags flags{&muted, &deafened, &transmitting};
    std::map<uint64_t, float> row_top;
    std::string clipboard;
};

TEST_F(DmRowTest, MenuOffersReportOnlyForOthersConfirmedMessagesAndReplySetsTheTarget) {
    DmMessage theirs = sample::dm_message(30, CONV, ALICE, T0);
    DmMessage own = sample::dm_message(31, CONV, ME, T0 + 1000);
    // Id 0 marks a copy that the server has not confirmed. Its row is found under key 0 in
    // row_top, while its menu is scoped by its time.
    DmMessage local = sample::dm_message(0, CONV, ME, T0 + 2000);
    // The prefix is removed before the length is measured: the remaining 120 bytes are over 100
    // and are cut to 97 plus dots, as the reply check below expects.
    theirs.content = "red:" + std::string(120, 'q');
    state.append_dm_message(theirs);
    state.append_dm_message(own);
    state.append_dm_message(local);
    EXPECT_TRUE(menu_offers(30, 30, "Report Message"));
    EXPECT_TRUE(menu_offers(30, 30, "Create Thread"));
    EXPECT_FALSE(menu_offers(31, 31, "Report Message"));
    EXPECT_TRUE(menu_offers(31, 31, "Reply"));
    EXPECT_FALSE(menu_offers(0, static_cast<uint64_t>(T0 + 2000), "Report Message"));

    // "Reply" on alice's message: the composer's target is set, its text without the effect, cut.
    ASSERT_TRUE(zenth::test::click_widget(imgui, open_menu(30, 30).c_str(), "Reply", body()));
    EXPECT_EQ(state.dm_replying_to_id, 30u);
    EXPECT_EQ(state.dm_replying_to_author, "alice");
    EXPECT_EQ(state.dm_replying_to_text, std::string(97, 'q') + "...");

    // "Reply" on the own message the server has not acknowledged yet: there is no id to reply to,
    // so the target is 0 (never the copy's time, which the server would take for a message id), and
    // alice's name and quote from the reply before do not stay behind.
    ASSERT_TRUE(zenth::test::click_widget(imgui, open_menu(0, static_cast<uint64_t>(T0 + 2000)).c_str(), "Reply", body()));
    EXPECT_EQ(state.dm_replying_to_id, 0u);
    EXPECT_EQ(state.dm_replying_to_author, "");
    EXPECT_EQ(state.dm_replying_to_text, "");
}

TEST_F(DmRowTest, ReactionChipsAddOrRemoveTheOwnReaction) {
    DmMessage m = sample::dm_message(40, CONV, ALICE, T0);
    // The own id among the reactors decides what a click does: "thumbs_up" contains ME, so it
    // sends a removal, while "heart" holds alice alone and sends an addition.
    m.reactions.push_back(MessageReaction{"thumbs_up", 2, {ALICE, ME}});
    m.reactions.push_back(MessageReaction{"heart", 1, {ALICE}});
    m.reactions.push_back(MessageReaction{"no_texture", 1, {ALICE}});
    state.append_dm_message(m);
    const std::string list = list_name();
    ASSERT_FALSE(list.empty());
    EXPECT_FALSE(zenth::test::find_widget(imgui, list.c_str(), "##dm_rxn_40_no_texture", body()))
        << "a reaction without a picture is not drawn";
    ASSERT_TRUE(zenth::test::click_widget(imgui, list.c_str(), "##dm_rxn_40_thumbs_up", body()));
    ASSERT_TRUE(zenth::test::click_widget(imgui, list.c_str(), "##dm_rxn_40_heart", body()));
    std::vector<std::pair<uint16_t, DmReactionRequest>> sent;
    for (const SentFrame& f : sent_frames(net)) {
        // Drawing a conversation with messages also sends other requests, such as the one for its
        // thread list, so the frames are filtered by type. Both reaction requests are decoded
        // through the same structure, and their order follows the clicks.
        if (f.type == to_u16(MessageType::AddDmReactionRequest) || f.type == to_u16(MessageType::RemoveDmReactionRequest))
            sent.emplace_back(f.type, decode_sent<DmReactionRequest>(f));
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, to_u16(MessageType::RemoveDmReactionRequest));
    EXPECT_EQ(sent[0].second.emoji, "thumbs_up");
    EXPECT_EQ(sent[0].second.conversation_id, CONV);
    EXPECT_EQ(sent[0].second.message_id, 40u);
    EXPECT_EQ(sent[1].first, to_u16(MessageType::AddDmReactionRequest));
    EXPECT_EQ(sent[1].second.emoji, "heart");
}

TEST_F(DmRowTest, PickerSendsTheChosenEmojiForTheMessage) {
    state.append_dm_message(sample::dm_message(41, CONV, ALICE, T0));
    // Sets the picker's target and its open flag directly, so the test does not have to go through
    // the row's menu.
    panel.react_message_id = 41;
    panel.react_conversation_id = CONV;
    panel.open_react_picker = true;
    frame();
    ImGuiWindow* list = window_like("##dm_msg_scroll_5");
    // The picker's ID is seeded by the list alone, without a message scope as in open_menu. One
    // picker serves all the rows, and the target fields tell which message it is for.
    const ImGuiID popup = ImHashStr("DmEmojiPicker", 0, list->ID);
    char name[32];
    ImFormatString(name, sizeof name, "##Popup_%08x", popup);
    ImGuiWindow* picker = ImGui::FindWindowByName(name);
    ASSERT_NE(picker, nullptr);
    // The heart (row 2 of the built-in table) under its index scope; the image button takes its id
    // from the texture.
    const int index = 2;
    // The hash covers the raw bytes of the value, so the index must be an int, as PushID(int)
    // takes it. A wider type would give another ID, and the button would not be found.
    const ImGuiID scope = ImHashStr("##dm_emoji", 0, ImHashData(&index, sizeof index, picker->ID));
    ImTextureID texture = state.emoji_atlas.builtin["heart"];
    const ImGuiID button = ImHashStr("#image", 0, ImHashData(&texture, sizeof texture, scope));
    const bool clicked = zenth::test::click_widget_id(imgui, name, button, body());
    ASSERT_TRUE(clicked);
    std::vector<AddDmReactionRequest> adds;
    for (const SentFrame& f : sent_frames(net))
        if (f.type == to_u16(MessageType::AddDmReactionRequest)) adds.push_back(decode_sent<AddDmReactionRequest>(f));
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].message_id, 41u);
    EXPECT_EQ(adds[0].conversation_id, CONV);
    EXPECT_EQ(adds[0].emoji, "heart");
    // The target is cleared with the choice, so a later pick cannot go to this message by
    // accident.
    EXPECT_EQ(panel.react_message_id, 0u);
}

TEST_F(DmRowTest, AttachmentsAskTheCacheAsTheirStateSays) {
    DmMessage m = sample::dm_message(50, CONV, ALICE, T0);
    m.content = "files";
    m.attachments.push_back(MessageAttachment{101, "image/png", "pic.png", true, {}});      // unknown, autoload
    m.attachments.push_back(MessageAttachment{102, "video/webm", "clip.webm", true, {}});  // known: loads at once
    m.attachments.push_back(MessageAttachment{103, "text/plain", "notes.txt", true, {}});  // unknown: on click
    m.attachments.push_back(MessageAttachment{104, "image/png", "SPOILER_x.png", true, {}});
    m.attachments.push_back(MessageAttachment{106, "image/png", "cut.png", true, {}});  // failed
    // Attachments without an entry in the scripted cache count as unknown. These two lines are the
    // only prepared entries, so the different behaviour of the five attachments comes from their
    // state, type and name.
    media.entries[102].state = MediaKnown;
    media.entries[106].state = MediaFailed;
    state.append_dm_message(m);
    const std::string list = list_name();
    frame();
    ASSERT_FALSE(media.retries.empty()) << "a failed picture on screen may be asked again";
    // The number of retries for 106 equals the number of all retries, so no other attachment was
    // retried. How often the failed one was asked for is left open.
    EXPECT_EQ(std::count(media.retries.begin(), media.retries.end(), 106u), static_cast<long>(media.retries.size()));
    EXPECT_NE(std::find(media.requests.begin(), media.requests.end(), 101u), media.requests.end());
    EXPECT_NE(std::find(media.requests.begin(), media.requests.end(), 102u), media.requests.end());
    EXPECT_EQ(std::find(media.requests.begin(), media.requests.end(), 103u), media.requests.end());
    // Attachment 104 is an unknown picture just like 101, but its name marks it as a spoiler, so
    // it is not asked for while the cover is on it.
    EXPECT_EQ(std::find(media.requests.begin(), media.requests.end(), 104u), media.requests.end());
    // The full label is the widget's ID, file name included, and the part after "##" is hidden
    // from the user. Renaming an attachment in this test means changing the label too.
    ASSERT_TRUE(zenth::test::click_widget(imgui, list.c_str(), "Download: notes.txt##dfdl_103", body()));
    EXPECT_NE(std::find(media.requests.begin(), media.requests.end(), 103u), media.requests.end());
    ASSERT_TRUE(zenth::test::click_widget(imgui, list.c_str(), "Spoiler - click to reveal##sp_104", body()));
    EXPECT_TRUE(state.revealed_spoilers.count(104));

    // Image policy "Never": a cover instead of a request; clicking it allows the picture.
    state.media_autoload_mode = 2;
    DmMessage n = sample::dm_message(51, CONV, ALICE, T0 + 1000);
    n.content = "more";
    n.attachments.push_back(MessageAttachment{105, "image/png", "cat.png", true, {}});
    state.append_dm_message(n);
    frame();
    EXPECT_EQ(std::find(media.requests.begin(), media.requests.end(), 105u), media.requests.end());
    ASSERT_TRUE(zenth::test::click_widget(imgui, list.c_str(), "Image: cat.png\nClick to load##ctl_105", body()));
    EXPECT_TRUE(state.media_autoload_allowed.count(105));
    // The click only records the permission. The request follows when the row is next drawn, so
    // another frame is needed before the check.
    frame();
    EXPECT_NE(std::find(media.requests.begin(), media.requests.end(), 105u), media.requests.end());
}

TEST_F(DmRowTest, ReadyPictureUsesTheDraggedWidthAndKnownSizeReservesItsBox) {
    DmMessage m = sample::dm_message(60, CONV, ALICE, T0);
    m.content = "picture";
    m.attachments.push_back(MessageAttachment{201, "image/png", "big.png", true, {}});
    state.append_dm_message(m);
    media.set_picture(201, MediaReady, solid_png(400, 200));
    config.window_width = 1000;
    config.media_scale = 0.5f;  // W = 500: the 400 px picture shows whole
    frame();
    frame();
    panel.media_widths[201] = 100.0f;  // dragged narrower: 100 x 50
    frame();
    frame();
    // The row is now 150 px shorter than with the whole picture; measure through the cache.
    float measured_small = 0, measured_full = 0;
    for (const auto& [id, v] : state.dm_message_views)
        if (id == 60) measured_small = v.row_height;
    panel.media_widths.erase(201);
    frame();
    frame();
    for (const auto& [id, v] : state.dm_message_views)
        if (id == 60) measured_full = v.row_height;
    // Whole, the picture is 200 high; at width 100 it is 50 high. Text and spacing are the same in
    // both measurements and cancel out, which leaves 150 with one pixel of tolerance for rounding.
    EXPECT_NEAR(measured_full - measured_small, 150.0f, 1.0f);

    // While the picture reloads (state 1) its final size is kept free and it is asked for when seen.
    media.entries[201].state = MediaKnown;
    // Forgets the earlier requests, so that the last check can only be met by one made in the
    // reloading state.
    media.requests.clear();
    frame();
    frame();
    float measured_reserve = 0;
    for (const auto& [id, v] : state.dm_message_views)
        if (id == 60) measured_reserve = v.row_height;
    EXPECT_NEAR(measured_reserve, measured_full, 1.0f);
    EXPECT_FALSE(media.requests.empty());
}

// ---- Widgets in a plain window ----

class WidgetTest : public ::testing::Test {
protected:
    std::function<void()> body(const std::function<void()>& inner) {
        // The wrapper copies the inner function, but the lambdas passed in refer to locals of the
        // test, so those must live as long as the drawing goes on.
        return [inner] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoDecoration);
            inner();
            ImGui::End();
        };
    }
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    ScriptedMedia media;
};

TEST_F(WidgetTest, FileCardOpensSavesAndRefusesToOpenFilesThatRunCode) {
    media.set_file(7, MediaReady, "report.pdf", 1000);
    media.set_file(8, MediaReady, "setup.exe", 3 * 1024 * 1024 / 2);
    media.bytes[7] = {1, 2, 3};
    media.bytes[8] = {4, 5};
    // The prefix "df" and the media id form the names of the card and its buttons ("##dfcard_7",
    // "Open##dfopen_7"), which keeps several cards in one window apart.
    const auto draw = body([&] {
        render_file_card(state, media, 7, "df");
        render_file_card(state, media, 8, "df");
        render_file_card(state, media, 9, "df");  // unknown: nothing
    });
    imgui.frame(draw);
    // Each card is a child window of its own, so its buttons are looked up under the card's name
    // and not under "W".
    ImGuiWindow* card7 = window_like("##dfcard_7");
    ImGuiWindow* card8 = window_like("##dfcard_8");
    ASSERT_NE(card7, nullptr);
    ASSERT_NE(card8, nullptr);
    EXPECT_EQ(window_like("##dfcard_9"), nullptr);

    ASSERT_TRUE(zenth::test::click_widget(imgui, card7->Name, "Open##dfopen_7", draw));
    EXPECT_EQ(media.opened, std::vector<std::string>{"report.pdf"});
    ASSERT_TRUE(zenth::test::click_widget(imgui, card8->Name, "Open##dfopen_8", draw));
    EXPECT_EQ(media.opened.size(), 1u) << "disabled: the click does nothing";
    ASSERT_TRUE(zenth::test::click_widget(imgui, card8->Name, "Save As##dfsave_8", draw));
    EXPECT_EQ(media.saved, std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(media.opened.size(), 1u);

    // The disabled "Open" still explains itself.
    const auto save_at = zenth::test::find_widget(imgui, card8->Name, "Save As##dfsave_8", draw);
    ASSERT_TRUE(save_at);
    // The pointer goes just inside the left padding, where "Open" begins, at the height of "Save
    // As" on the same line.
    imgui.io().MousePos = ImVec2(card8->Pos.x + ImGui::GetStyle().WindowPadding.x + 8, save_at->y);
    imgui.frame(draw);
    imgui.frame(draw);
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    // FindWindowByName also returns windows that are no longer drawn, so a result that is not null
    // proves little. WasActive tells that the tooltip was submitted in the frame before the last
    // one, which is why two frames are drawn with the pointer at rest.
    EXPECT_TRUE(tip->WasActive);

    // A failed open shows the error as a red toast; an empty read does nothing.
    media.open_error = "Could not launch viewer.";
    ASSERT_TRUE(zenth::test::click_widget(imgui, card7->Name, "Open##dfopen_7", draw));
    ASSERT_EQ(state.toasts.size(), 1u);
    EXPECT_EQ(state.toasts[0].text, "Could not launch viewer.");
    EXPECT_LT(state.toasts[0].g, 0.7f);
    media.bytes.erase(7);
    ASSERT_TRUE(zenth::test::click_widget(imgui, card7->Name, "Open##dfopen_7", draw));
    // The count is 2 because the failed attempt was recorded too: first the successful open, then
    // the one with the error. The third click found no bytes and did not get as far as opening.
    EXPECT_EQ(media.opened.size(), 2u);
}

TEST_F(WidgetTest, ASecondAudioStopsTheFirst) {
    // One state is shared by both bars, and that is what limits playback to a single audio. With a
    // state for each bar, the first would go on showing itself as playing.
    AudioPlayerState audio;
    const auto draw = body([&] {
        render_audio_player(state, media, 21, "one.ogg", audio, "dm_");
        render_audio_player(state, media, 22, "two.ogg", audio, "dm_");
    });
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", ">##audio_pp_dm_21", draw));
    EXPECT_TRUE(zenth::test::find_widget(imgui, "W", "||##audio_pp_dm_21", draw));
    EXPECT_TRUE(zenth::test::find_widget(imgui, "W", "##aseek_dm_21", draw)) << "the playing bar seeks";
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", ">##audio_pp_dm_22", draw));
    // The second start goes straight to play_video, with no pause or stop of the first in between.
    // The first bar goes idle because the shared state now belongs to 22.
    EXPECT_EQ(media.calls, (std::vector<std::string>{"play_video 21", "play_video 22"}));
    EXPECT_TRUE(zenth::test::find_widget(imgui, "W", ">##audio_pp_dm_21", draw)) << "the first bar is idle again";
    EXPECT_FALSE(zenth::test::find_widget(imgui, "W", "##aseek_dm_21", draw));
    // Pause and resume the second.
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", "||##audio_pp_dm_22", draw));
    ASSERT_TRUE(zenth::test::click_widget(imgui, "W", ">##audio_pp_dm_22", draw));
    // Resuming calls "play" and not "play_video" again, so the audio goes on from where it was
    // paused instead of being started anew.
    EXPECT_EQ(media.calls.back(), "play");
    EXPECT_EQ(media.calls[media.calls.size() - 2], "pause");
    // A player of unknown duration shows no slider.
    media.player_state.duration = 0;
    EXPECT_FALSE(zenth::test::find_widget(imgui, "W", "##aseek_dm_22", draw));
}

TEST_F(WidgetTest, ReserveKeepsTheFittedSizeOfKnownPicturesOnly) {
    media.set_picture(31, MediaKnown, solid_png(800, 400));
    media.set_picture(32, MediaKnown, solid_png(64, 64)).video = true;
    media.entries[33].state = MediaKnown;  // no size yet
    MediaWidths widths;
    bool visible = false;
    // Each result starts as the opposite of what is expected, so the checks fail if the body is
    // not run.
    bool r31 = false, r32 = true, r33 = true;
    float h31 = 0;
    imgui.frame(body([&] {
        const float y = ImGui::GetCursorPosY();
        r31 = reserve_image_box(media, 31, widths, &visible, 200.0f);
        // The cursor moves by the reserved height plus one item spacing. For 800 x 400 fitted to a
        // width of 200 the height is 100, which is the sum checked below.
        h31 = ImGui::GetCursorPosY() - y;
        // Null stands for a caller that does not need to know whether the box is on screen.
        r32 = reserve_image_box(media, 32, widths, nullptr, 200.0f);
        r33 = reserve_image_box(media, 33, widths, nullptr, 200.0f);
    }));
    EXPECT_TRUE(r31);
    EXPECT_TRUE(visible);
    EXPECT_NEAR(h31, 100.0f + ImGui::GetStyle().ItemSpacing.y, 0.01f);
    EXPECT_FALSE(r32) << "a video entry";
    EXPECT_FALSE(r33) << "no size";
    // This call is made after the frame has ended, so an unknown id has to be refused before any
    // layout is done.
    EXPECT_FALSE(reserve_image_box(media, 34, widths, nullptr, 200.0f)) << "unknown";
}

}  // namespace
}  // namespace dm_row_test
}  // namespace zenth::client::test
