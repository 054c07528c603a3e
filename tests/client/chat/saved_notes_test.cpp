// Saved notes: loaded once (the newest 200 in time order), saved and deleted through the history
// database, failures reported and never shown as saved, and the page drawn headless.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "client/chat/dm_history.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/state/app_state.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

// Gives each test a new directory and an open, empty history. dir is declared first because base
// is built from it, and it is destroyed last, after the history that uses it. base is only a
// prefix: the database file adds "_dm_history.db". If open fails, the assertion in SetUp keeps the
// test body from running.
struct SavedNotes : testing::Test {
    zenth::test::TempDir dir;
    std::string base = dir.file("alice@host_1");
    DmHistory history;
    AppState s;
    void SetUp() override { ASSERT_TRUE(history.open(base)); }
};

TEST_F(SavedNotes, NewestNotesSurviveARestart) {
    ASSERT_TRUE(history.begin());
    for (int i = 0; i < 250; ++i) history.add_note("old " + std::to_string(i), 1000 + i);
    ASSERT_TRUE(history.commit());
    ASSERT_TRUE(save_note(s, history, "just now", 99999));
    // A restart: a fresh state loads from the database.
    AppState restarted;
    load_saved_notes(restarted, history);
    ASSERT_EQ(restarted.saved_notes.size(), 200u);
    EXPECT_EQ(restarted.saved_notes.back().content, "just now");
    // 250 old notes and one new make 251. With the newest 200 loaded, the first 51 (old 0 to old
    // 50) drop out, so the list begins at old 51.
    EXPECT_EQ(restarted.saved_notes.front().content, "old 51");
    // Loaded once per state.
    history.add_note("later", 100000);
    // add_note wrote to the database only; this second load finds the state already loaded and
    // leaves its list alone.
    load_saved_notes(restarted, history);
    EXPECT_EQ(restarted.saved_notes.back().content, "just now");
}

TEST_F(SavedNotes, DeleteReachesTheDatabase) {
    ASSERT_TRUE(save_note(s, history, "a", 1));
    ASSERT_TRUE(save_note(s, history, "b", 2));
    ASSERT_TRUE(save_note(s, history, "c", 3));
    // The 0 is a position in saved_notes, not a database id; once that note is gone, "b" moves to
    // the front.
    ASSERT_TRUE(delete_saved_note(s, history, 0));
    ASSERT_EQ(s.saved_notes.size(), 2u);
    EXPECT_EQ(s.saved_notes[0].content, "b");
    AppState restarted;
    load_saved_notes(restarted, history);
    ASSERT_EQ(restarted.saved_notes.size(), 2u);
    EXPECT_EQ(restarted.saved_notes[0].content, "b");
    EXPECT_FALSE(save_note(s, history, "", 4));  // an empty text submits nothing
    EXPECT_EQ(s.saved_notes.size(), 2u);
}

TEST_F(SavedNotes, FailuresAreReportedNotShownAsSaved) {
    ASSERT_TRUE(save_note(s, history, "kept", 1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((base + "_dm_history.db").c_str(), &other), SQLITE_OK);
    // A second connection holds the exclusive lock, so the writes through history fail until the
    // rollback below lets it go.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(save_note(s, history, "lost", 2));
    EXPECT_FALSE(delete_saved_note(s, history, 0));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The list changes only when the database has accepted the change: the failed save adds no
    // note and the failed delete removes none. Each failure leaves one toast, in the order of the
    // calls.
    ASSERT_EQ(s.saved_notes.size(), 1u);
    EXPECT_EQ(s.saved_notes[0].content, "kept");
    ASSERT_EQ(s.toasts.size(), 2u);
    EXPECT_EQ(s.toasts[0].text, "Note not saved: the local history is not available");
    EXPECT_EQ(s.toasts[1].text, "Note not deleted: the local history is not available");
    // A closed database saves nothing either.
    history.close();
    EXPECT_FALSE(save_note(s, history, "closed", 3));
    EXPECT_EQ(s.saved_notes.size(), 1u);
}

TEST_F(SavedNotes, PageSavesTypedTextAndSendsNothing) {
    zenth::test::HeadlessImGui imgui{800, 600};
    DmPanel panel;
    NetworkClient net;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("##notes_page", nullptr, ImGuiWindowFlags_NoDecoration);
        panel.render_saved_notes(s, history);
        ImGui::End();
    };
    imgui.frame(body);
    EXPECT_TRUE(s.saved_notes_loaded);
    // With its terminator this text takes 4096 bytes; the comparison after the click would fail if
    // the input cut it.
    const std::string text(4095, 'n');
    std::snprintf(panel.note_input, sizeof(panel.note_input), "%s", text.c_str());
    auto save = zenth::test::find_widget(imgui, "##notes_page", "Save", body);
    ASSERT_TRUE(save);
    imgui.click(*save, body);
    ASSERT_EQ(s.saved_notes.size(), 1u);
    EXPECT_EQ(s.saved_notes[0].content, text);
    EXPECT_STREQ(panel.note_input, "");
    EXPECT_TRUE(test::sent_frames(net).empty());
    AppState restarted;
    load_saved_notes(restarted, history);
    // at(0) throws on an empty list, so a note that did not reach the database fails the test.
    EXPECT_EQ(restarted.saved_notes.at(0).content, text);
}

}  // namespace
}  // namespace zenth::client
