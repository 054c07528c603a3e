/*
 * Checks draft saving and loading by writing through one DraftStore, reading the file's exact
 * bytes and loading them into a second store on the same path. Each test sets `path` inside its
 * own temporary folder before it saves or loads. Drafts are kept per channel or conversation id
 * within the current scope, so a test selects the scope before it sets or reads a draft. Loading
 * and saving report failure by their return value, and the tests pin down what is left in memory
 * or on disk after that.
 */
#include "client/chat/draft_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using zenth::test::read_file;
using zenth::test::TempDir;
using zenth::test::write_file;

TEST(DraftStore, RoundTripKeepsEveryByteAndEscapesOnOneLine) {
    TempDir dir;
    DraftStore store;
    store.path = dir.file("vyn_drafts.ini");
    // Holds a real newline as well as a backslash followed by the letter n. Unless the backslash
    // itself is escaped, the two would be the same in the file and load back as one.
    const std::string tricky = "line one\nline two\r\nback\\slash and = sign \\n literal";
    store.set_channel_draft(5, tricky);
    store.set_dm_draft(0x1234567890ull, "dm text = too");
    store.set_channel_draft(6, "to be removed");
    // Setting an empty text removes the draft, which is why the file below has no line for channel
    // 6.
    store.set_channel_draft(6, "");
    ASSERT_TRUE(store.save());

    const std::string file = read_file(store.path);
    // Ids are written in decimal: 0x1234567890 is 78187493520. An '=' inside the text stays raw,
    // so the first one on a line is the separator.
    EXPECT_EQ(file,
              "ch:5=line one\\nline two\\r\\nback\\\\slash and = sign \\\\n literal\n"
              "dm:78187493520=dm text = too\n");
    EXPECT_FALSE(std::filesystem::exists(store.path + ".tmp"));

    DraftStore again;
    again.path = store.path;
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.channel_draft(5), tricky);
    EXPECT_EQ(again.dm_draft(0x1234567890ull), "dm text = too");
    EXPECT_EQ(again.channel_draft(6), "");
    EXPECT_EQ(again.size(), 2u);
}

TEST(DraftStore, LoadingSkipsMalformedLinesAndKeepsTheRest) {
    TempDir dir;
    const std::string path = dir.file("vyn_drafts.ini");
    // Six drafts survive: channels 7, 8, 9, 10 and 1, and one conversation. Zero ids, unknown
    // prefixes, lines without '=' and empty texts leave nothing behind.
    write_file(path,
               "ch:0=zero id\n"
               "xx:3=unknown prefix\n"
               "no equals sign\n"
               "\n"
               "ch:4=\n"
               "ch:7=first\n"
               "ch:7=second wins\n"
               "ch:8=ends in backslash\\\n"
               "ch:9=tab \\t stays\n"
               "ch: 10=leading space accepted\n"
               "dm:99999999999=above u32\n"
               "ch:4294967297=low 32 bits\n");
    DraftStore store;
    store.path = path;
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.channel_draft(0), "");
    EXPECT_EQ(store.channel_draft(3), "");
    EXPECT_EQ(store.channel_draft(4), "");
    EXPECT_EQ(store.channel_draft(7), "second wins");
    EXPECT_EQ(store.channel_draft(8), "ends in backslash\\");
    EXPECT_EQ(store.channel_draft(9), "tab \\t stays");
    EXPECT_EQ(store.channel_draft(10), "leading space accepted");
    EXPECT_EQ(store.dm_draft(99999999999ull), "above u32");
    // 4294967297 is 2^32 + 1, so cutting the id to 32 bits leaves channel 1.
    EXPECT_EQ(store.channel_draft(1), "low 32 bits");
    EXPECT_EQ(store.size(), 6u);
}

TEST(DraftStore, MissingFileGivesEmptyStoreAndLoadEmptiesEarlierDrafts) {
    TempDir dir;
    DraftStore store;
    store.path = dir.file("none.ini");
    // Set before loading, so the zero size below shows that even a failed load clears what was in
    // memory.
    store.set_channel_draft(1, "in memory");
    EXPECT_FALSE(store.load());
    EXPECT_EQ(store.size(), 0u);
}

TEST(DraftStore, DraftsArePerServerAndAccount) {
    TempDir dir;
    DraftStore store;
    store.path = dir.file("vyn_drafts.ini");
    const std::string a = DraftStore::make_scope("alice", "chat.example", 7000);
    const std::string b = DraftStore::make_scope("alice", "other.example", 7000);
    const std::string odd = DraftStore::make_scope("we=ird@name", "host", 1);
    store.set_scope(a);
    store.set_channel_draft(5, "for server A");
    store.set_scope(b);
    EXPECT_EQ(store.channel_draft(5), "") << "channel 5 of another server must not show server A's draft";
    store.set_channel_draft(5, "for server B");
    store.set_scope(odd);
    store.set_dm_draft(2, "odd account");
    store.set_scope("");
    store.set_channel_draft(5, "unscoped");
    ASSERT_TRUE(store.save());

    DraftStore again;
    again.path = store.path;
    ASSERT_TRUE(again.load());
    again.set_scope(a);
    EXPECT_EQ(again.channel_draft(5), "for server A");
    again.set_scope(b);
    EXPECT_EQ(again.channel_draft(5), "for server B");
    again.set_scope(odd);
    EXPECT_EQ(again.dm_draft(2), "odd account");
    again.set_scope("");
    EXPECT_EQ(again.channel_draft(5), "unscoped");
    // Channel lines come before conversation lines, and the scope never carries '=' or '@' raw.
    const std::string file = read_file(store.path);
    // Compares the start of the last channel line with that of the first conversation line, so one
    // check covers the order of them all.
    EXPECT_LT(file.rfind("ch:"), file.find("dm:"));
    EXPECT_NE(file.find("dm:2@we%3Dird%40name%40host:1=odd account\n"), std::string::npos) << file;
}

TEST(DraftStore, SaveReplacesTheFileWholeAndFailsWithoutTouchingIt) {
    TempDir dir;
    DraftStore store;
    store.path = dir.file("vyn_drafts.ini");
    store.set_channel_draft(1, "one");
    ASSERT_TRUE(store.save());
    store.set_channel_draft(1, "");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(read_file(store.path), "");

    // A folder in the way of the temporary file: the old file stays as it was.
    store.set_channel_draft(2, "two");
    ASSERT_TRUE(store.save());
    // A directory with the temporary file's name keeps it from being opened for writing, so the
    // save fails before the real file is replaced.
    std::filesystem::create_directory(store.path + ".tmp");
    store.set_channel_draft(2, "changed");
    EXPECT_FALSE(store.save());
    EXPECT_EQ(read_file(store.path), "ch:2=two\n");
}

}  // namespace
}  // namespace zenth::client
