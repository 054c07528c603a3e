// The members' moderation popups and the moderators' notes window on the headless fixture: the
// lockdown banner, warnings one at a time, the rules window and when it comes back, and the notes
// window's requests and rights.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "client/admin/moderation_popups.hpp"
#include "tests/client/admin/admin_rig.hpp"
#include "tests/support/client/pointer_reach.hpp"

namespace zenth::client::test {
namespace moderation_popups_test {
namespace {

constexpr uint64_t ADMIN = 0x80000000;
constexpr uint64_t KICK = 0x8000000;

struct Popups : AdminRig {
    ModerationNotesWindow notes_window;
    Popups() {
        state.own_permissions = KICK;
        // In the main window's order: rules, moderation, warning.
        windows = [this] {
            render_rules_popup(state, net);
            notes_window.render(state, net);
            render_moderator_warning(state);
        };
    }
    bool shows(const std::string& text) const { return windows_drawn.find(text) != std::string::npos; }
    IdPath rules() const { return window_path(rules_window_title(state.server_name).c_str()); }
};

TEST(LockdownBanner, SentenceAndWhenItShows) {
    EXPECT_EQ(lockdown_banner_text(30), "Lockdown: slow mode 30 s for everyone. New accounts cannot register or post.");
    EXPECT_LE(lockdown_banner_text(4294967295u).size(), 159u);
    zenth::test::HeadlessImGui ui(800, 600);
    AppState state;
    int children = -1;
    auto body = [&] {
        ImGui::Begin("host");
        render_lockdown_banner(state);
        children = ImGui::GetCurrentWindow()->DC.ChildWindows.Size;
        ImGui::End();
    };
    ui.frame(body);
    EXPECT_EQ(children, 0);
    state.posting_lockdown = true;
    state.lockdown_slowmode_seconds = 30;
    ui.frame(body);
    const bool drawn = children == 1;
    EXPECT_TRUE(drawn);
}

TEST(ModeratorWarning, OneAtATimeOldestFirstAndNothingSent) {
    Popups rig;
    rig.state.user_warnings = {UserWarning{"first words", 0}, UserWarning{"second words", 5}};
    rig.frame();
    EXPECT_TRUE(rig.shows("The moderators of this server sent you a warning.")) << rig.windows_drawn;
    EXPECT_TRUE(rig.shows("first words"));
    EXPECT_FALSE(rig.shows("second words"));
    EXPECT_TRUE(rig.shows("never"));
    rig.press(window_path("Warning from the moderators###user_warning"), "I Understand");
    EXPECT_TRUE(rig.shows("second words"));
    rig.press(window_path("Warning from the moderators###user_warning"), "I Understand");
    EXPECT_TRUE(rig.state.user_warnings.empty());
    EXPECT_FALSE(rig.ui.window_exists("Warning from the moderators###user_warning"));
    EXPECT_TRUE(rig.sent().empty());
}

TEST(RulesWindow, TitleAndDismissalHoldUntilTheNextVersion) {
    EXPECT_EQ(rules_window_title(""), "Server Rules###server_rules");
    EXPECT_EQ(rules_window_title("Harbour"), "Harbour Rules###server_rules");
    EXPECT_EQ(rules_window_title("Har\nbour"), "Har bour Rules###server_rules");  // a title is one line

    Popups rig;
    rig.frame();
    EXPECT_FALSE(rig.state.rules_window_open) << "no rules, no window";
    rig.state.rules_text = "Be kind.";
    rig.state.rules_version = 3;
    rig.state.rules_accepted = false;
    rig.frame();
    ASSERT_TRUE(rig.state.rules_window_open);
    EXPECT_TRUE(rig.shows("Read the rules of this server. You can post after you accept them.")) << rig.windows_drawn;
    EXPECT_TRUE(rig.shows("Be kind."));
    rig.press(rig.rules(), "Not Now");
    EXPECT_FALSE(rig.state.rules_window_open);
    EXPECT_EQ(rig.state.rules_dismissed_version, 3u);
    rig.frames(3);
    EXPECT_FALSE(rig.state.rules_window_open) << "version 3 stays dismissed";
    EXPECT_TRUE(rig.sent().empty());

    // Version 4 arrives unaccepted through the state's handler, which forgets the dismissal.
    PostingRulesBroadcast push;
    push.rules_text = "Be kinder.";
    push.rules_version = 4;
    ByteWriter w;
    push.encode(w);
    rig.state.handle_message(to_u16(MessageType::PostingRulesBroadcast), w.buffer.data(), w.buffer.size());
    rig.frame();
    ASSERT_TRUE(rig.state.rules_window_open);
    rig.press(rig.rules(), "I Accept");
    EXPECT_EQ(decode_sent<AcceptRulesRequest>(last_of(rig, MessageType::AcceptRulesRequest)).rules_version, 4u);
    EXPECT_FALSE(rig.state.rules_window_open);
    EXPECT_EQ(rig.state.rules_dismissed_version, 4u);

    // Accepted rules open only on demand, with a Close button.
    rig.state.rules_accepted = true;
    rig.state.rules_window_open = true;
    rig.frame();
    EXPECT_TRUE(rig.shows("You accepted these rules.")) << rig.windows_drawn;
    EXPECT_FALSE(rig.shows("I Accept"));
    rig.press(rig.rules(), "Close");
    EXPECT_FALSE(rig.state.rules_window_open);
    rig.state.rules_text.clear();
    rig.state.rules_window_open = true;
    rig.frame();
    EXPECT_FALSE(rig.state.rules_window_open) << "rules removed: the window closes";
}

ModerationNotesResponse notes_for(uint32_t user) {
    ModerationNotesResponse r;
    r.success = true;
    r.user_id = user;
    r.username = "mallory";
    r.notes = {ModerationNote{10, ModerationNoteKind::Warning, 1, "selfname", "stop that", 0},
               ModerationNote{11, ModerationNoteKind::Note, 5, "othermod", "watch them", 0}};
    r.roles = {{2, 0}, {9, 0}};
    return r;
}

TEST(ModerationNotes, AsksOncePerOpeningAndShowsTheNotes) {
    Popups rig;
    rig.state.roles = {role(2, "Member")};
    rig.state.moderation_notes_user_id = 7;
    rig.frames(3);
    EXPECT_EQ(count_type(rig, MessageType::ModerationNotesRequest), 1);
    EXPECT_EQ(decode_sent<ModerationNotesRequest>(last_of(rig, MessageType::ModerationNotesRequest)).user_id, 7u);
    EXPECT_TRUE(rig.shows("Loading...")) << rig.windows_drawn;
    // A reply for someone else is ignored by the state.
    ByteWriter other;
    notes_for(9).encode(other);
    rig.state.handle_message(to_u16(MessageType::ModerationNotesResponse), other.buffer.data(), other.buffer.size());
    rig.frame();
    EXPECT_TRUE(rig.shows("Loading..."));
    rig.state.moderation_notes = notes_for(7);
    rig.frame();
    EXPECT_TRUE(rig.ui.window_exists("Moderation: mallory###mod_notes"));
    for (const char* text : {"Account created: never", "Warnings: 1", "Roles: Member, role 9", "WARNING", "NOTE",
                             "selfname, never", "stop that", "watch them"})
        EXPECT_TRUE(rig.shows(text)) << text << "\n" << rig.windows_drawn;
    // Only the own note is removable without Administrator.
    EXPECT_EQ(count_of(rig.windows_drawn, "Remove"), 1);
    EXPECT_TRUE(may_remove_note(rig.state.moderation_notes.notes[0], 1, KICK));
    EXPECT_FALSE(may_remove_note(rig.state.moderation_notes.notes[1], 1, KICK));
    EXPECT_TRUE(may_remove_note(rig.state.moderation_notes.notes[1], 1, ADMIN));

    const IdPath window = window_path("Moderation: mallory###mod_notes");
    rig.press(window, "Add Note");
    EXPECT_EQ(count_type(rig, MessageType::AddModerationNoteRequest), 0) << "an empty note is not sent";
    std::snprintf(rig.notes_window.note_text, sizeof rig.notes_window.note_text, "%s", "final warning");
    rig.press(window, "Warn User");
    const auto warn = decode_sent<AddModerationNoteRequest>(last_of(rig, MessageType::AddModerationNoteRequest));
    EXPECT_EQ(warn.user_id, 7u);
    EXPECT_EQ(warn.kind, ModerationNoteKind::Warning);
    EXPECT_EQ(warn.text, "final warning");
    EXPECT_EQ(rig.notes_window.note_text[0], 0);

    // Closing and reopening for the same member asks again.
    rig.state.moderation_notes_user_id = 0;
    rig.frame();
    rig.state.moderation_notes_user_id = 7;
    rig.frames(2);
    EXPECT_EQ(count_type(rig, MessageType::ModerationNotesRequest), 2);
}

TEST(ModerationNotes, NoteTextHoldsAThousandBytes) {
    Popups rig;
    rig.state.moderation_notes_user_id = 7;
    rig.frame();
    rig.state.moderation_notes = notes_for(7);
    rig.frame();
    const IdPath window = window_path("Moderation: mallory###mod_notes");
    rig.focus(window.id("##mod_note_text"));
    rig.ui.type_text(std::string(1000, 'n'), rig.body());
    EXPECT_EQ(std::strlen(rig.notes_window.note_text), 1000u);
    rig.ui.type_text("x", rig.body());
    EXPECT_EQ(std::strlen(rig.notes_window.note_text), 1000u);
    ImGui::ClearActiveID();
    rig.frame();
    rig.press(window, "Add Note");
    const auto note = decode_sent<AddModerationNoteRequest>(last_of(rig, MessageType::AddModerationNoteRequest));
    EXPECT_EQ(note.kind, ModerationNoteKind::Note);
    EXPECT_EQ(note.text, std::string(1000, 'n'));
}

// ---- Dialogs inside the main window ----

// Each dialog, opened in a window of 1280 x 720 (centred there), stays inside the main window when
// the user makes that smaller: its rectangle within the display, and its buttons at the bottom whole
// within the pointer's reach once the dialog is scrolled to its end. They kept their size and place
// before, and their buttons lay past the edge.
TEST(DialogsInsideTheWindow, StayInsideWhenTheWindowShrinks) {
    struct Case {
        const char* name;  // the window's name, as FindWindowByName takes it
        std::function<void(Popups&)> open;
        std::vector<const char*> buttons;
    };
    const Case cases[] = {
        {"Edit Role",
         [](Popups& rig) {
             rig.state.roles = {role(5, "Mods", "#00FF00", 0x200)};
             rig.panel.edit_role_id = 5;
         },
         {"Save", "Cancel##edit_role"}},
        {"Confirm Transfer",
         [](Popups& rig) {
             rig.panel.transfer_confirm_open = true;
             rig.panel.transfer_confirm_user_id = 3;
             rig.panel.transfer_confirm_name = "carol";
         },
         {"Yes, Transfer", "Cancel"}},
        {"###user_warning", [](Popups& rig) { rig.state.user_warnings = {UserWarning{"Mind the rules.", 0}}; },
         {"I Understand"}},
        {"###server_rules",
         [](Popups& rig) {
             rig.state.rules_text = "Be kind.";
             rig.state.rules_version = 3;
             rig.state.rules_accepted = false;
         },
         {"I Accept", "Not Now"}},
        // The notes window has no buttons along its bottom; its rectangle is what is checked.
        {"###mod_notes", [](Popups& rig) { rig.state.moderation_notes_user_id = 7; }, {}},
    };
    const ImVec2 displays[] = {{800, 600}, {640, 480}};
    for (const Case& c : cases) {
        for (const ImVec2& display : displays) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << display.x << "x" << display.y);
            Popups rig;
            rig.ui.io().DisplaySize = ImVec2(1280, 720);
            rig.ui.io().MousePos = ImVec2(-100, -100);
            c.open(rig);
            rig.frames(3);
            ASSERT_NE(ImGui::FindWindowByName(c.name), nullptr);
            rig.ui.io().DisplaySize = display;
            // A dialog that sizes itself to its content settles over a few frames.
            rig.frames(8);
            ImGuiWindow* w = ImGui::FindWindowByName(c.name);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->Active) << "the dialog closed";
            EXPECT_GE(w->Pos.x, 0.0f);
            EXPECT_GE(w->Pos.y, 0.0f);
            EXPECT_LE(w->Pos.x + w->Size.x, display.x) << w->Pos.x << " + " << w->Size.x;
            EXPECT_LE(w->Pos.y + w->Size.y, display.y) << w->Pos.y << " + " << w->Size.y;
            // Scrolled to its end, as a user would with the wheel when the dialog is taller than the
            // window; its last line then holds the buttons.
            ImGui::SetScrollY(w, w->ScrollMax.y);
            rig.frames(2);
            const float step = 4.0f;
            const float bottom = w->Pos.y + w->Size.y;
            const ImRect area(w->Pos.x, bottom - w->WindowPadding.y - 2.0f * ImGui::GetFrameHeightWithSpacing(),
                              w->Pos.x + w->Size.x + 40.0f, bottom + 40.0f);
            if (c.buttons.empty()) continue;
            std::vector<ImGuiID> ids;
            for (const char* label : c.buttons) ids.push_back(ImHashStr(label, 0, w->ID));
            const auto reached = zenth::test::pointable_widgets(area, step, [&] { rig.frame(); }, ids);
            for (const char* label : c.buttons)
                EXPECT_TRUE(zenth::test::pointed_across(reached, ImHashStr(label, 0, w->ID), zenth::test::button_width(label), step))
                    << label << " is cut off or cannot be pointed at";
        }
    }
}

// A dialog pushed in and made smaller when the main window shrank takes its own place and size again
// when the main window grows back: a window the user may resize (the notes, the rules) and dialogs
// that size themselves to their text (the role editor, the transfer confirmation).
TEST(DialogsInsideTheWindow, TakeTheirOwnPlaceAndSizeAgainWhenTheWindowGrowsBack) {
    struct Case {
        const char* name;
        std::function<void(Popups&)> open;
        bool fits_content;  // sizes itself to its content: at least as large as before again
    };
    const Case cases[] = {
        {"Edit Role",
         [](Popups& rig) {
             rig.state.roles = {role(5, "Mods", "#00FF00", 0x200)};
             rig.panel.edit_role_id = 5;
         },
         true},
        {"Confirm Transfer",
         [](Popups& rig) {
             rig.panel.transfer_confirm_open = true;
             rig.panel.transfer_confirm_user_id = 3;
             rig.panel.transfer_confirm_name = "carol";
         },
         true},
        {"###server_rules",
         [](Popups& rig) {
             rig.state.rules_text = "Be kind.";
             rig.state.rules_version = 3;
             rig.state.rules_accepted = false;
         },
         false},
        {"###mod_notes", [](Popups& rig) { rig.state.moderation_notes_user_id = 7; }, false},
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << scale);
            Popups rig;
            rig.ui.set_scale(scale);
            rig.ui.io().DisplaySize = ImVec2(1280, 720);
            rig.ui.io().MousePos = ImVec2(-100, -100);
            c.open(rig);
            rig.frames(4);
            ImGuiWindow* w = ImGui::FindWindowByName(c.name);
            ASSERT_NE(w, nullptr);
            const ImVec2 pos = w->Pos, size = w->Size;
            for (const ImVec2 display : {ImVec2(800, 600), ImVec2(640, 480), ImVec2(1000, 640), ImVec2(1280, 720)}) {
                rig.ui.io().DisplaySize = display;
                rig.frames(3);
            }
            rig.frames(3);
            ASSERT_TRUE(w->Active) << "the dialog closed";
            EXPECT_NEAR(w->Pos.x, pos.x, 0.5f);
            EXPECT_NEAR(w->Pos.y, pos.y, 0.5f);
            if (c.fits_content) {
                // Dear ImGui may fit such a dialog a few pixels wider once it has been narrowed.
                EXPECT_GE(w->Size.x, size.x - 0.5f);
                EXPECT_GE(w->Size.y, size.y - 0.5f);
            } else {
                EXPECT_NEAR(w->Size.x, size.x, 0.5f);
                EXPECT_NEAR(w->Size.y, size.y, 0.5f);
            }
        }
    }
}

}  // namespace
}  // namespace moderation_popups_test
}  // namespace zenth::client::test
