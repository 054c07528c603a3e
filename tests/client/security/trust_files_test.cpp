// The four key-trust files: what each reader takes and skips, that a saved store reads back to the
// same bytes, that a clean store leaves its file alone, and that a failed save keeps the changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/security/trust_stores.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace trust_files_test {
namespace {

namespace fs = std::filesystem;
using zenth::test::read_file;
using zenth::test::write_file;

// Feeds hand-written text to the loaders and checks the resulting records, then takes the four
// stores together through saving and loading. A table case gets its own temporary folder and a new
// store, so no case sees another's data. The dirty flag links the steps: a change sets it, save()
// writes only when it is set and clears it on success, and loading leaves it unset except when
// old-format lines need rewriting. Stores bundles the four for the later tests. It must be loaded
// before it is saved, because load() is also what gives a store its path, even when the file does
// not exist yet.
std::vector<uint8_t> key_of(uint8_t fill, size_t size = 32) { return std::vector<uint8_t>(size, fill); }
// The file form of key_of() with the same arguments: hex_of(0xa1) is "a1" 32 times, 64 characters,
// and should load as key_of(0xa1).
std::string hex_of(uint8_t fill, size_t size = 32) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", fill);
    std::string out;
    for (size_t i = 0; i < size; ++i) out += two;
    return out;
}

// ---- signing-key book ----

TEST(KeyBookFile, LinesAreTakenOrSkippedOneByOne) {
    const std::string k1 = hex_of(0xa1), k2 = hex_of(0xb2);
    // The text of a file and the checks on the book loaded from it; what names the case in a
    // failure message.
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const KeyBook&)> check;
    };
    const std::vector<Case> cases = {
        {"header only", "VYN-KEYBOOK 2\n",
         [](const KeyBook& b) {
             EXPECT_TRUE(b.users.empty());
             EXPECT_FALSE(b.dirty);
         }},
        {"U and K with every field",
         "VYN-KEYBOOK 2\nU 7 1 2 3 - 1000\nK 7 1 " + k1 + " 10 20 30 40 5 50 1\n",
         [&](const KeyBook& b) {
             // The numbers in this case are nearly all different, so a loader that mixed up two
             // fields would be noticed. A U line holds the user, the counts of bad signatures,
             // file mismatches and far-off times, the name in hex and the last signing time.
             const KeyBookUser* u = b.find_user(7);
             ASSERT_NE(u, nullptr);
             // A lone "-" stands for an empty value, since an empty field would vanish between the
             // spaces.
             EXPECT_EQ(u->name, "");
             EXPECT_EQ(u->bad_signatures, 1u);
             EXPECT_EQ(u->file_mismatches, 2u);
             EXPECT_EQ(u->far_off_times, 3u);
             EXPECT_EQ(u->last_signed_at, 1000);
             ASSERT_EQ(u->keys.size(), 1u);
             // After user, trusted and key, a K line goes on with first seen, first message, first
             // channel, last seen, message count, last message and verified.
             const SigningKeyRecord& r = u->keys[0];
             EXPECT_EQ(r.key, key_of(0xa1));
             EXPECT_TRUE(r.trusted);
             EXPECT_TRUE(r.verified);
             EXPECT_EQ(r.first_seen, 10);
             EXPECT_EQ(r.first_message_id, 20u);
             EXPECT_EQ(r.first_channel, 30u);
             EXPECT_EQ(r.last_seen, 40);
             EXPECT_EQ(r.messages, 5u);
             EXPECT_EQ(r.last_message_id, 50u);
             EXPECT_FALSE(b.dirty);
         }},
        {"U without last field keeps last_signed_at; K without verified; name in hex; negative time",
         "U 7 0 0 0 - 1000\nU 7 0 0 0 416e6e\nK 7 5 " + k1 + " -10 20 30 40 5 50\n",
         [&](const KeyBook& b) {
             const KeyBookUser* u = b.find_user(7);
             ASSERT_NE(u, nullptr);
             EXPECT_EQ(u->name, "Ann");
             // The second U line replaces the name but has no time field, so the 1000 from the
             // first one survives. This text also has no header line and is read all the same.
             EXPECT_EQ(u->last_signed_at, 1000);
             ASSERT_EQ(u->keys.size(), 1u);
             EXPECT_TRUE(u->keys[0].trusted);  // any non-zero number
             EXPECT_FALSE(u->keys[0].verified);
             EXPECT_EQ(u->keys[0].first_seen, -10);
         }},
        {"CRLF ends read like LF",
         "VYN-KEYBOOK 2\r\nU 7 1 2 3 416e6e 1000\r\nK 7 1 " + k1 + " 10 20 30 40 5 50 1\r\nE 7 5 1 20 30 -\r\n",
         [&](const KeyBook& b) {
             const KeyBookUser* u = b.find_user(7);
             ASSERT_NE(u, nullptr);
             // Without removing the carriage return, the last field of each line would read as
             // "1000\r", "1\r" or "-\r".
             EXPECT_EQ(u->name, "Ann");
             EXPECT_EQ(u->last_signed_at, 1000);
             ASSERT_EQ(u->keys.size(), 1u);
             EXPECT_TRUE(u->keys[0].verified);
             ASSERT_EQ(u->events.size(), 1u);
             EXPECT_TRUE(u->events[0].key.empty());
         }},
        {"malformed lines skipped",
         "K 7 1 " + hex_of(0xa1, 31) + " 10 20 30 40 5 50 1\n"  // 31-byte key
             "K 7 1 " + k1 + " 10 20 30 40 5\n"                  // eight fields
             "E 7 5 0 20 30 -\n"                                 // kind 0
             "E 7 5 12 20 30 -\n"                                // kind 12
             "E 7 5 1 20\n"                                      // too short
             "U 7 x 2 3 -\n"                                     // not a number
             "Z 7 " + k1 + " 5\n"                                // neither a tag nor a number
             "\n   \n"
             "K 8 1 " + k2 + " 10 20 30 40 5 50 0\n",            // the one good line
         [&](const KeyBook& b) {
             // Several skipped lines name user 7, so a rejected line must not leave an empty user
             // behind.
             EXPECT_EQ(b.find_user(7), nullptr);
             ASSERT_TRUE(b.has_keys(8));
             EXPECT_EQ(b.users.size(), 1u);
             EXPECT_FALSE(b.dirty);
         }},
        {"event keys: '-', odd length and any length",
         "E 7 1 2 0 0 -\nE 7 2 3 0 0 abc\nE 7 3 4 0 0 " + hex_of(0x11, 5) + "\nE 7 4 5 0 0 zz\n",
         [&](const KeyBook& b) {
             // Unlike a K line, an event with an unreadable key is kept and only loses the key:
             // "abc" has an odd length and "zz" is not hex. The event's time and kind are still
             // worth showing.
             const KeyBookUser* u = b.find_user(7);
             ASSERT_NE(u, nullptr);
             ASSERT_EQ(u->events.size(), 4u);
             EXPECT_TRUE(u->events[0].key.empty());
             EXPECT_TRUE(u->events[1].key.empty());
             EXPECT_EQ(u->events[2].key, key_of(0x11, 5));
             EXPECT_TRUE(u->events[3].key.empty());
             EXPECT_EQ(u->events[3].kind, KeyEventKind::BadSignature);
             // In an E line the time comes before the kind, so "7 4 5" is user 7, time 4, kind 5.
             EXPECT_EQ(u->events[3].time, 4);
             EXPECT_FALSE(b.dirty);  // loading events does not dirty the book
         }},
        {"version-1 line: one trusted key, rewritten at the next save",
         "9 " + k1 + " 123\n9 " + k2 + " 124 77\n",
         [&](const KeyBook& b) {
             // An old line holds the user, the key, the time and an optional message id, without a
             // tag in front.
             const KeyBookUser* u = b.find_user(9);
             ASSERT_NE(u, nullptr);
             ASSERT_EQ(u->keys.size(), 2u);
             EXPECT_TRUE(u->keys[0].trusted);
             EXPECT_EQ(u->keys[0].first_seen, 123);
             // The first line has no message id, so it reads as 0; the second one gives 77.
             EXPECT_EQ(u->keys[0].first_message_id, 0u);
             EXPECT_EQ(u->keys[1].first_message_id, 77u);
             EXPECT_EQ(u->keys[0].messages, 0u);
             EXPECT_FALSE(u->keys[0].verified);
             EXPECT_TRUE(b.dirty);
         }},
        {"version-1 line with a 31-byte key", "9 " + hex_of(0xa1, 31) + " 123\n",
         [](const KeyBook& b) {
             // An old line that is rejected must not ask for a rewrite, so the book stays
             // unchanged.
             EXPECT_TRUE(b.users.empty());
             EXPECT_FALSE(b.dirty);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zenth::test::TempDir dir;
        const std::string path = dir.file("book.txt");
        write_file(path, c.text);
        KeyBook book;
        book.load(path);
        // The path is remembered by load(), and save() takes no other.
        EXPECT_EQ(book.path, path);
        c.check(book);
    }
}

TEST(KeyBookFile, VersionOneIsRewrittenAsKLines) {
    zenth::test::TempDir dir;
    const std::string path = dir.file("book.txt");
    write_file(path, "9 " + hex_of(0xa1) + " 123\n");
    KeyBook book;
    book.load(path);
    ASSERT_TRUE(book.save());
    // The old line knew only user, key and time, so the K line has trusted 1 and first seen 123,
    // and its other six fields are 0. The U line is new, with zero counts, "-" for the unknown
    // name and no signing time.
    EXPECT_EQ(read_file(path), "VYN-KEYBOOK 2\nU 9 0 0 0 - 0\nK 9 1 " + hex_of(0xa1) + " 123 0 0 0 0 0 0\n");
    EXPECT_FALSE(book.dirty);
}

TEST(KeyBookFile, OneHundredFiftyEventsLoadAsTheLastHundred) {
    zenth::test::TempDir dir;
    const std::string path = dir.file("book.txt");
    std::string text = "VYN-KEYBOOK 2\n";
    // Each event has its number as time and as message id, so the first and last one left show
    // which were dropped.
    for (int i = 1; i <= 150; ++i) text += "E 4 " + std::to_string(i) + " 5 " + std::to_string(i) + " 1 -\n";
    write_file(path, text);
    KeyBook book;
    book.load(path);
    const KeyBookUser* u = book.find_user(4);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->events.size(), KEY_EVENTS_PER_USER);
    // The limit also holds while loading: of 150 events the first 50 go, and number 51 becomes the
    // oldest.
    EXPECT_EQ(u->events.front().time, 51);
    EXPECT_EQ(u->events.back().time, 150);
}

TEST(KeyBookFile, EventNamesAndUnknownKinds) {
    EXPECT_STREQ(key_event_name(KeyEventKind::FirstKeySeen), "First key seen (trusted on first use)");
    EXPECT_STREQ(key_event_name(KeyEventKind::ManyUnsigned),
                 "Several unsigned messages: the user may have stopped signing");
    EXPECT_STREQ(key_event_name(static_cast<KeyEventKind>(0)), "?");
    // Known kinds run from 1 to 11, so 0 and 12 are the nearest values outside. Adding a kind
    // means changing this line, the loop below and the skipped "kind 12" line in the loading test.
    EXPECT_STREQ(key_event_name(static_cast<KeyEventKind>(12)), "?");
    for (int k = 1; k <= 11; ++k) EXPECT_STRNE(key_event_name(static_cast<KeyEventKind>(k)), "?") << k;
}

// ---- direct-message key pins ----

TEST(DmKeyPinFile, LinesAreTakenOrSkipped) {
    const std::string a = hex_of(0xaa), b = hex_of(0xbb);
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const DmKeyPinStore&)> check;
    };
    const std::vector<Case> cases = {
        {"full line with a pending key", "P 5 1 100 " + a + " " + b + " 200\n",
         [](const DmKeyPinStore& s) {
             // A P line holds the user, verified, the pin time, the pinned key, the pending key or
             // "-", and the time of the change.
             const DmKeyPin* p = s.find(5);
             ASSERT_NE(p, nullptr);
             EXPECT_TRUE(p->verified);
             EXPECT_EQ(p->pinned_at, 100);
             EXPECT_EQ(p->pinned_key, key_of(0xaa));
             EXPECT_EQ(p->new_key, key_of(0xbb));
             EXPECT_EQ(p->changed_at, 200);
         }},
        {"six fields, wrong tag, 31-byte pin, text for a number",
         "P 5 1 100 " + a + " -\nQ 6 0 100 " + a + " - 0\nP 7 0 100 " + hex_of(0xaa, 31) + " - 0\nP 8 x 100 " + a +
             " - 0\n",
         [](const DmKeyPinStore& s) { EXPECT_TRUE(s.pins.empty()); }},
        {"31-byte new key: no pending change, changed_at 0", "P 5 0 100 " + a + " " + hex_of(0xbb, 31) + " 200\n",
         [](const DmKeyPinStore& s) {
             const DmKeyPin* p = s.find(5);
             ASSERT_NE(p, nullptr);
             // A malformed pending key costs only the pending change; the pin on the same line is
             // still good and is kept.
             EXPECT_TRUE(p->new_key.empty());
             EXPECT_EQ(p->changed_at, 0);
         }},
        {"'-' new key ignores changed_at", "P 5 0 100 " + a + " - 300\r\n",
         [](const DmKeyPinStore& s) {
             ASSERT_NE(s.find(5), nullptr);
             // The time of a change means nothing without a pending key, so the 300 in the file is
             // dropped.
             EXPECT_EQ(s.find(5)->changed_at, 0);
         }},
        {"two lines for one user: the second wins", "P 5 0 100 " + a + " - 0\nP 5 1 300 " + b + " - 0\n",
         [](const DmKeyPinStore& s) {
             // The later line replaces the earlier one as a whole, including its time and verified
             // mark.
             ASSERT_EQ(s.pins.size(), 1u);
             EXPECT_EQ(s.find(5)->pinned_key, key_of(0xbb));
             EXPECT_EQ(s.find(5)->pinned_at, 300);
             EXPECT_TRUE(s.find(5)->verified);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zenth::test::TempDir dir;
        write_file(dir.file("pins.txt"), c.text);
        DmKeyPinStore store;
        store.load(dir.file("pins.txt"));
        c.check(store);
        // Skipping or correcting a line while loading pins does not by itself cause the file to be
        // rewritten.
        EXPECT_FALSE(store.dirty);
    }
}

// ---- server keys ----

TEST(ServerKeyFile, LinesAreTakenOrSkipped) {
    zenth::test::TempDir dir;
    write_file(dir.file("server_keys.txt"),
               "S h1 7770 AAAA-BBBB 10 20 3\n"
               "S h1 70000 AAAA-BBBB 10 20 3\n"  // port out of range
               "s h1 7770 AAAA-CCCC 10 20 3\n"   // lower-case tag
               "S h1 7770 AAAA-DDDD 10 20\n"     // six fields
               "S h2 65535 EEEE -5 20 1 trailing words\r\n");
    ServerKeyStore store;
    store.load(dir.file("server_keys.txt"));
    // Only the first and last lines count. The last shows that 65535 is still a valid port, that a
    // time may be negative and that words after the seventh field are ignored.
    ASSERT_EQ(store.records.size(), 2u);
    EXPECT_EQ(store.records[0].host, "h1");
    EXPECT_EQ(store.records[0].port, 7770);
    EXPECT_EQ(store.records[0].fingerprint, "AAAA-BBBB");
    EXPECT_EQ(store.records[0].count, 3u);
    EXPECT_EQ(store.records[1].port, 65535);
    EXPECT_EQ(store.records[1].first_seen, -5);
    EXPECT_FALSE(store.dirty);
}

// ---- encrypted-channel members ----

TEST(ChannelMemberFile, LinesAreTakenOrSkipped) {
    zenth::test::TempDir dir;
    write_file(dir.file("members.txt"),
               "M 5 1 100 1 0 416e6e\n"
               "M 5 2 100 0 1 -\n"
               "M 5 3 100 0 0 616\n"        // odd length: empty name
               "M 5 4 100 0 0 z1\n"         // lenient: a pair starting with a non-digit is 0
               "M 6 9 100 0 0\n"            // six fields
               "m 6 9 100 0 0 41\n"         // wrong tag
               "M 6 x 100 0 0 41\n"         // not a number
               "M 5 1 200 0 0 426f62\r\n");  // replaces the first line
    ChannelMemberStore store;
    store.load(dir.file("members.txt"));
    // The lines for channel 6 are all rejected, and none of them may create the channel.
    ASSERT_EQ(store.channels.size(), 1u);
    const ChannelMemberStore::Members* m = store.members(5);
    ASSERT_NE(m, nullptr);
    // Five lines are accepted, but two are for user 1, which leaves four members.
    ASSERT_EQ(m->size(), 4u);
    EXPECT_EQ(m->at(1).user_name, "Bob");
    EXPECT_EQ(m->at(1).time, 200);
    // The first line had this flag set; the later line replaces flags and time as well as the
    // name.
    EXPECT_FALSE(m->at(1).is_new);
    EXPECT_TRUE(m->at(2).left);
    EXPECT_EQ(m->at(2).user_name, "");
    EXPECT_EQ(m->at(3).user_name, "");
    // The pair "z1" becomes one zero byte, so the name has length 1. It must be built with a
    // count, because a plain literal would end at that byte and compare as empty.
    EXPECT_EQ(m->at(4).user_name, std::string(1, '\0'));
    EXPECT_EQ(store.members(6), nullptr);
}

// ---- all four: round trip, clean stores, temporary file ----

struct Stores {
    KeyBook book;
    DmKeyPinStore pins;
    ServerKeyStore servers;
    ChannelMemberStore members;

    // Puts in data that is hard to store: a name with spaces, empty names, a verified second key,
    // a pending pin, two keys for one server, a member who left and a channel without members. The
    // tests below rely on these exact values.
    void fill() {
        book.observe_signed_message(7, "ann with spaces", key_of(1), 10, 3, 1000, 900);
        book.observe_signed_message(7, "", key_of(2), 11, 3, 1001, 901);
        book.record_problem(7, "", KeyEventKind::BadSignature, key_of(2), 12, 3, 1002);
        book.set_verified(7, key_of(2), true, 1003);
        book.observe_signed_message(3, "", key_of(3), 13, 4, -2000, 902);  // negative times survive too
        pins.check_and_pin(5, key_of(0xaa), 100);
        pins.check_and_pin(5, key_of(0xbb), 200);
        pins.check_and_pin(2, key_of(0xcc), 300);
        pins.set_verified(2, true);
        servers.record("h1", 7770, "AAAA-BBBB", 10);
        servers.record("h1", 7770, "CCCC-DDDD", 20);
        servers.record("h1", 7771, "AAAA-BBBB", 30);
        members.merge(5, {{1, "ann"}, {2, ""}}, 100);
        // Ann is missing from this second list and carl is added, so channel 5 has a member marked
        // as left and one marked as new.
        members.merge(5, {{2, ""}, {3, "carl the third"}}, 200);
        members.merge(1, {}, 300);
    }
    void load(const zenth::test::TempDir& dir) {
        book.load(dir.file("book.txt"));
        pins.load(dir.file("pins.txt"));
        servers.load(dir.file("servers.txt"));
        members.load(dir.file("members.txt"));
    }
    // Stops at the first store that fails and leaves the ones after it unsaved, so it suits only
    // tests that expect success or write nothing.
    bool save_all() { return book.save() && pins.save() && servers.save() && members.save(); }
    void mark_dirty() { book.dirty = pins.dirty = servers.dirty = members.dirty = true; }
    bool any_dirty() const { return book.dirty || pins.dirty || servers.dirty || members.dirty; }
};

// These names must match the ones in Stores::load(), or the checks would look at files that no
// store writes.
const std::vector<std::string> kFiles = {"book.txt", "pins.txt", "servers.txt", "members.txt"};

TEST(TrustFiles, SaveLoadSaveGivesTheSameBytes) {
    zenth::test::TempDir dir;
    Stores first;
    first.load(dir);  // no files yet: empty stores
    EXPECT_FALSE(first.any_dirty());
    first.fill();
    ASSERT_TRUE(first.save_all());
    EXPECT_FALSE(first.any_dirty());
    std::vector<std::string> saved;
    for (const std::string& f : kFiles) {
        saved.push_back(read_file(dir.file(f)));
        EXPECT_FALSE(saved.back().empty()) << f;
        // The temporary file used while saving must be gone once the save has succeeded.
        EXPECT_FALSE(fs::exists(dir.file(f + ".tmp"))) << f;
    }

    Stores second;
    second.load(dir);
    EXPECT_FALSE(second.any_dirty());
    // Just loaded, the stores have nothing to save and would skip writing, so the flags are set by
    // hand.
    second.mark_dirty();
    // With the first files removed, the bytes compared below can only come from the second save.
    for (const std::string& f : kFiles) fs::remove(dir.file(f));
    ASSERT_TRUE(second.save_all());
    for (size_t i = 0; i < kFiles.size(); ++i) EXPECT_EQ(read_file(dir.file(kFiles[i])), saved[i]) << kFiles[i];

    // What was read is what was written, field by field, where the text alone would not show it.
    EXPECT_EQ(second.book.find_user(7)->name, "ann with spaces");
    EXPECT_EQ(second.book.find_user(3)->keys[0].first_seen, -2000);
    EXPECT_TRUE(second.book.find_user(7)->keys[1].verified);
    EXPECT_EQ(second.pins.find(5)->new_key, key_of(0xbb));
    EXPECT_EQ(second.members.members(5)->at(3).user_name, "carl the third");
    EXPECT_EQ(second.members.members(5)->at(2).user_name, "");
    // A channel whose only list was empty has no line to be written in.
    EXPECT_EQ(second.members.members(1), nullptr);
    // Both keys of port 7770 come back, and the record for port 7771 stays apart from them.
    EXPECT_EQ(second.servers.history_for("h1", 7770).size(), 2u);
}

TEST(TrustFiles, CleanStoresLeaveTheirFilesAlone) {
    zenth::test::TempDir dir;
    Stores s;
    s.load(dir);
    s.fill();
    ASSERT_TRUE(s.save_all());
    // Files dated in the past: a write would move their mtime to now.
    const struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    // The date is set after the first save, so from here on any write to a file shows as a newer
    // time.
    for (const std::string& f : kFiles) ASSERT_EQ(::utimes(dir.file(f).c_str(), past), 0);
    ASSERT_TRUE(s.save_all());
    // Merging a list that changes nothing, seeing nothing new and pinning the same key keep them clean.
    s.members.merge(5, {{2, ""}, {3, "carl the third"}}, 999);
    // Channel 1 is known here but has no members, so there is nothing to mark.
    s.members.mark_all_seen(1);
    s.pins.check_and_pin(2, key_of(0xcc), 999);
    s.pins.set_verified(2, true);
    EXPECT_FALSE(s.any_dirty());
    ASSERT_TRUE(s.save_all());
    for (const std::string& f : kFiles) {
        struct stat st{};
        ASSERT_EQ(::stat(dir.file(f).c_str(), &st), 0);
        // One check covers both saves above: a write in either would have moved the time away from
        // the past date.
        EXPECT_EQ(st.st_mtime, 1000000000) << f;
    }
}

TEST(TrustFiles, EmptyPathWritesNothingAndStaysDirty) {
    zenth::test::TempDir dir;
    const fs::path old_cwd = fs::current_path();
    // A store that took its empty path for a relative name would write into the current folder, so
    // that folder is made an empty one that can be checked.
    fs::current_path(dir.path());
    Stores s;
    // Filled without load(), so no store has a path.
    s.fill();
    // Having no path is not an error: save() reports success but writes nothing, and the dirty
    // flags stay set so the changes are not taken as stored.
    EXPECT_TRUE(s.save_all());
    EXPECT_TRUE(s.book.dirty && s.pins.dirty && s.servers.dirty && s.members.dirty);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Restored before the temporary folder is removed and for the tests that follow. The checks
    // above are EXPECT and not ASSERT, which would return early on failure and skip this line.
    fs::current_path(old_cwd);
}

// Runs the stores against a folder they cannot write. Root writes anywhere, so as root the check
// runs again in a child process under the unprivileged "nobody" account (setpriv).
void check_unwritable_folder(const std::string& folder) {
    Stores s;
    s.book.load(folder + "/book.txt");
    s.pins.load(folder + "/pins.txt");
    s.servers.load(folder + "/servers.txt");
    s.members.load(folder + "/members.txt");
    s.fill();
    // Each save is called separately, since save_all() would stop at the first failure and leave
    // the other three untested.
    EXPECT_FALSE(s.book.save());
    EXPECT_FALSE(s.pins.save());
    EXPECT_FALSE(s.servers.save());
    EXPECT_FALSE(s.members.save());
    EXPECT_TRUE(s.book.dirty && s.pins.dirty && s.servers.dirty && s.members.dirty);
    // A failed save must keep the data in memory too, not just the flag, so that a later attempt
    // can still write it.
    EXPECT_FALSE(s.book.users.empty());
}

TEST(TrustFiles, SaveIntoAnUnwritableFolderFailsAndStaysDirty) {
    // Set only for the child process started further down, which runs this same test and takes
    // this branch with the folder its parent prepared.
    if (const char* folder = std::getenv("VYN_TRUST_READONLY_DIR")) {
        check_unwritable_folder(folder);
        return;
    }
    zenth::test::TempDir dir;
    const std::string folder = dir.file("locked");
    fs::create_directory(folder);
    // The parent folder must be open to other accounts as well, or the child could not reach the
    // locked folder inside it and would fail for the wrong reason.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // Everyone may read and enter the folder but nobody may write, the owner included, so the
    // check also works without root.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (::geteuid() != 0) {
        check_unwritable_folder(folder);
        return;
    }
    // The program's path is resolved here, because inside the shell /proc/self/exe would point to
    // another program. The filter limits the child to this one test, and so keeps it from running
    // the whole suite.
    const std::string command = "VYN_TRUST_READONLY_DIR='" + folder +
                                "' ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                fs::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=TrustFiles.SaveIntoAnUnwritableFolderFailsAndStaysDirty 2>&1";
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    const int status = ::pclose(p);
    // pclose() returns a wait status, so it must first be known that the child exited normally
    // before its exit code means anything.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // An exit code of 0 is not enough, since a filter that matches no test can also end with 0;
    // the text proves that one test ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // Checked from the parent after the child has ended: the failed saves must not have left a
    // file behind, not even a temporary one.
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace trust_files_test
}  // namespace zenth::client
