// What the key-trust stores decide: trust on first use and counting in the signing-key book, the
// unsigned-message watch, direct-message pins and safety numbers (checked against an independent
// script), key-holder merges and the server key history.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "client/security/trust_stores.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace trust_behaviour_test {
namespace {

using K = KeyEventKind;

// Drives the stores through scripted calls and compares what each call returns with what the store
// then holds. Message ids, times and keys are plain arguments, so nothing depends on a clock or a
// network, and a key is just one byte value repeated. Many tests walk a table of steps over a
// single store, so a row starts from the state the rows above it left, and moving rows changes
// their meaning. The dirty flag is checked along with the data, because it tells a later save
// whether there is anything to write. Safety numbers are pure functions and are compared with a
// script's output instead.
std::vector<uint8_t> key_of(uint8_t fill, size_t size = 32) { return std::vector<uint8_t>(size, fill); }

// Reduces the events to their kinds in stored order, so that one comparison checks both how many
// events there are and their sequence.
std::vector<K> kinds_of(const KeyBookUser& u) {
    std::vector<K> out;
    for (const KeyEvent& e : u.events) out.push_back(e.kind);
    return out;
}

// ---- signing-key book ----

TEST(KeyBook, FirstKeyIsTrustedLaterKeysAreNot) {
    KeyBook book;
    EXPECT_FALSE(book.has_keys(7));
    // The two numbers at the end are different times: 1000 is when the message was seen and lands
    // in first_seen, 900 is when it was signed and feeds last_signed_at.
    SigningKeyRecord& first = book.observe_signed_message(7, "ann", key_of(1), 10, 3, 1000, 900);
    EXPECT_TRUE(first.trusted);
    EXPECT_EQ(first.first_message_id, 10u);
    EXPECT_EQ(first.first_channel, 3u);
    EXPECT_EQ(first.first_seen, 1000);
    EXPECT_EQ(first.messages, 1u);
    SigningKeyRecord& second = book.observe_signed_message(7, "ann", key_of(2), 11, 4, 1001, 901);
    EXPECT_FALSE(second.trusted);
    const KeyBookUser* u = book.find_user(7);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->name, "ann");
    // The second message was seen at 1001 but signed at 901, and the signing time is the one kept
    // here.
    EXPECT_EQ(u->last_signed_at, 901);
    EXPECT_EQ(kinds_of(*u), (std::vector<K>{K::FirstKeySeen, K::NewKeySeen}));
    EXPECT_EQ(u->events[1].key, key_of(2));
    EXPECT_EQ(u->events[1].message_id, 11u);
    EXPECT_TRUE(book.has_keys(7));
    EXPECT_FALSE(book.has_verified_key(7));
    EXPECT_TRUE(book.dirty);
}

TEST(KeyBook, EachMessageCountsOncePerKey) {
    // Bit 63 splits the ids in two ranges. Below it a message counts only when its id is above the
    // last counted one, so 40 after 50 and 55 after 60 add nothing.
    const uint64_t local = uint64_t{1} << 63;
    struct Step {
        uint64_t id;
        uint32_t messages_after;
    };
    const std::vector<Step> steps = {
        {50, 1},         // first message
        {50, 1},         // drawn again
        {40, 1},         // an older id than the last counted one
        {60, 2},         // newer
        {local + 5, 3},  // ids from 2^63 on count by set membership...
        {local + 1, 4},  // ...in any order
        {local + 5, 4},  // but once
        {55, 4},         // still below 60
    };
    KeyBook book;
    for (const Step& s : steps) {
        // The seen time follows the id (50 gives 1050, 60 gives 1060) and so goes down as well as
        // up between steps; the count must depend on the id alone.
        SigningKeyRecord& r = book.observe_signed_message(7, "", key_of(1), s.id, 1, 1000 + s.id % 100, 900);
        EXPECT_EQ(r.messages, s.messages_after) << s.id;
    }
    // Ids from 2^63 on must not move this mark. If local + 5 had become the last counted id, no
    // later id from the lower range could count again.
    EXPECT_EQ(book.find_user(7)->keys[0].last_message_id, 60u);
    // The same id under another key counts for that key.
    EXPECT_EQ(book.observe_signed_message(7, "", key_of(2), 60, 1, 2000, 900).messages, 1u);
}

TEST(KeyBook, ProblemsAreRecordedOncePerMessage) {
    KeyBook book;
    // The same message is reported three times, as happens when it is drawn again, with times
    // 1000, 1001 and 1002. Two kinds for one message are both recorded, so the kind is part of
    // what makes a report a repeat.
    for (int drawn = 0; drawn < 3; ++drawn) {
        book.record_problem(7, "ann", K::BadSignature, key_of(1), 10, 3, 1000 + drawn);
        book.record_problem(7, "ann", K::FarOffTime, key_of(1), 10, 3, 1000 + drawn);
    }
    book.record_problem(7, "ann", K::BadSignature, key_of(1), 11, 3, 1005);
    book.record_problem(7, "ann", K::FileMismatch, key_of(1), 11, 3, 1006);
    const KeyBookUser* u = book.find_user(7);
    ASSERT_NE(u, nullptr);
    // Messages 10 and 11 give one bad signature each; the two extra reports of message 10 add
    // nothing.
    EXPECT_EQ(u->bad_signatures, 2u);
    EXPECT_EQ(u->far_off_times, 1u);
    EXPECT_EQ(u->file_mismatches, 1u);
    EXPECT_EQ(kinds_of(*u), (std::vector<K>{K::BadSignature, K::FarOffTime, K::BadSignature, K::FileMismatch}));
    // The time is that of the first report: a repeat does not refresh the event either.
    EXPECT_EQ(u->events[0].time, 1000);
}

TEST(KeyBook, AtMostOneHundredEventsPerUser) {
    KeyBook book;
    KeyBookUser& u = book.user(7, "");
    // One event more than the limit is added, so exactly the oldest, id 1, falls out and ids 2 to
    // 101 remain.
    for (int i = 1; i <= 101; ++i) book.add_event(u, K::Trusted, {}, i, 0, i);
    ASSERT_EQ(u.events.size(), KEY_EVENTS_PER_USER);
    EXPECT_EQ(u.events.front().message_id, 2u);
    EXPECT_EQ(u.events.back().message_id, 101u);
}

TEST(KeyBook, NamesAndDirtiness) {
    KeyBook book;
    book.user(7, "");
    EXPECT_FALSE(book.dirty);  // creating alone does not count
    // Looking up an unknown user gives null and creates nothing, unlike user().
    EXPECT_EQ(book.find_user(8), nullptr);
    book.user(7, "ann");
    EXPECT_TRUE(book.dirty);
    book.dirty = false;
    book.user(7, "ann");
    // An empty name means the caller does not know it, so it neither erases the stored name nor
    // marks the book as changed.
    book.user(7, "");
    EXPECT_FALSE(book.dirty);
    EXPECT_EQ(book.find_user(7)->name, "ann");
}

// A user with three counted signed messages, the newest signed at time 100.
KeyBook signer() {
    KeyBook book;
    // The signing times work out as 94, 97 and 100. Three messages are also the number from which
    // the unsigned watch starts to act.
    for (uint64_t id = 1; id <= 3; ++id) book.observe_signed_message(7, "ann", key_of(1), id, 1, 10, 90 + id * 3 + 1);
    EXPECT_EQ(book.find_user(7)->last_signed_at, 100);
    return book;
}

TEST(KeyBook, UnsignedWatchFlagsFiveThenRecordsTheSixth) {
    KeyBook book = signer();
    struct Step {
        uint64_t id;
        int64_t time;
        bool flagged;
        size_t events_after;  // FirstKeySeen plus what the watch recorded
    };
    const std::vector<Step> steps = {
        {100, 100, false, 1},  // not newer than the newest signed message
        {101, 101, true, 2},  {102, 102, true, 3}, {103, 103, true, 4}, {104, 104, true, 5}, {105, 105, true, 6},
        {106, 106, false, 7},  // the sixth: ManyUnsigned
        {107, 107, false, 7},  // the seventh: nothing
        {103, 103, true, 7},   // drawn again: still one of the first five
        {106, 106, false, 7},  // drawn again: the sixth stays unflagged
    };
    // All steps share one book. An unsigned message is judged by its own time against the newest
    // signed one at 100, while the 5000 passed last is the time of recording. Drawing a message
    // again must give the same answer without a new event.
    for (const Step& s : steps) {
        EXPECT_EQ(book.note_unsigned_message(7, "ann", s.id, 2, s.time, 5000), s.flagged) << s.id;
        EXPECT_EQ(book.find_user(7)->events.size(), s.events_after) << s.id;
    }
    // Event 0 is FirstKeySeen, so events 1 to 5 belong to messages 101 to 105 and event 6 to
    // message 106.
    const KeyBookUser& u = *book.find_user(7);
    EXPECT_EQ(u.events[1].kind, K::UnsignedMessage);
    // An unsigned message has no key to name, so the event's key stays empty.
    EXPECT_TRUE(u.events[1].key.empty());
    EXPECT_EQ(u.events[1].channel, 2u);
    EXPECT_EQ(u.events[6].kind, K::ManyUnsigned);
    EXPECT_EQ(u.events[6].message_id, 106u);

    // A newer signed message empties the watch; the next unsigned one is flagged again.
    book.observe_signed_message(7, "ann", key_of(1), 200, 1, 6000, 200);
    // The reference taken before the signed message is read again after it, so the user's entry
    // has to stay in place while its records change.
    EXPECT_TRUE(u.pending_unsigned.empty());
    EXPECT_FALSE(book.note_unsigned_message(7, "ann", 201, 2, 150, 7000));  // older than that message
    // Time 201 is just newer than the signed message at 200, while 150 in the line before was not.
    EXPECT_TRUE(book.note_unsigned_message(7, "ann", 202, 2, 201, 7000));
    // The kind is UnsignedMessage again and not ManyUnsigned, because counting started over with
    // the emptied watch.
    EXPECT_EQ(u.events.back().kind, K::UnsignedMessage);
}

TEST(KeyBook, UnsignedWatchNeedsAUserWhoSigns) {
    KeyBook book;
    EXPECT_FALSE(book.note_unsigned_message(7, "ann", 10, 1, 100, 1000));
    EXPECT_EQ(book.find_user(7), nullptr);  // no entry is made
    // The signed messages split as one under the first key and finally two under the second. A
    // rule that looked at one key at a time would see at most two and never start the watch. Time
    // 100 is newer than each signing time here, so only the count decides.
    book.observe_signed_message(7, "ann", key_of(1), 1, 1, 10, 10);
    book.observe_signed_message(7, "ann", key_of(2), 2, 1, 10, 20);
    EXPECT_FALSE(book.note_unsigned_message(7, "ann", 10, 1, 100, 1000));  // two signed messages only
    book.observe_signed_message(7, "ann", key_of(2), 3, 1, 10, 30);
    EXPECT_TRUE(book.note_unsigned_message(7, "ann", 10, 1, 100, 1000));  // three, over two keys
}

TEST(KeyBook, VerifyingTrustsAndUntrustingClearsVerified) {
    KeyBook book;
    book.observe_signed_message(7, "ann", key_of(1), 1, 1, 10, 10);
    book.observe_signed_message(7, "ann", key_of(2), 2, 1, 10, 20);
    // The second key was not trusted when it was seen, so verifying it records two events, Trusted
    // and then Verified. For a key that is already trusted only the second one is due.
    book.set_verified(7, key_of(2), true, 500);
    const KeyBookUser& u = *book.find_user(7);
    EXPECT_TRUE(u.keys[1].trusted);
    EXPECT_TRUE(u.keys[1].verified);
    EXPECT_TRUE(book.has_verified_key(7));
    EXPECT_EQ(kinds_of(u), (std::vector<K>{K::FirstKeySeen, K::NewKeySeen, K::Trusted, K::Verified}));
    EXPECT_EQ(u.events[3].time, 500);

    // The last two arguments are the message and channel the decision was made from; 44 ends up in
    // the event's message_id.
    book.set_trusted(7, key_of(2), false, 600, 44, 5);
    EXPECT_FALSE(u.keys[1].trusted);
    EXPECT_FALSE(u.keys[1].verified);
    EXPECT_EQ(u.events.back().kind, K::Untrusted);
    EXPECT_EQ(u.events.back().message_id, 44u);
    EXPECT_EQ(u.events.size(), 5u);  // no Unverified event

    // Removing the mark leaves trust; repeating a request adds nothing.
    book.set_verified(7, key_of(1), true, 700);   // already trusted: only Verified
    book.set_verified(7, key_of(1), false, 710);
    book.set_verified(7, key_of(1), false, 720);
    EXPECT_TRUE(u.keys[0].trusted);
    // Five events were there before; Verified and Unverified make seven, and the repeated removal
    // at 720 adds none.
    EXPECT_EQ(kinds_of(u).size(), 7u);
    EXPECT_EQ(u.events.back().kind, K::Unverified);

    // Wrong key sizes change nothing; trusting an unseen key records it.
    book.set_trusted(7, key_of(3, 31), true, 800, 0, 0);
    book.set_verified(7, key_of(3, 33), true, 800);
    EXPECT_EQ(u.keys.size(), 2u);
    book.dirty = false;
    // Withdrawing trust from an unseen key stores it as untrusted. A new record starts without
    // trust, so there is no change to log and the events stay at seven, but the added record still
    // makes the book dirty.
    book.set_trusted(7, key_of(4), false, 900, 9, 8);
    ASSERT_EQ(u.keys.size(), 3u);
    EXPECT_FALSE(u.keys[2].trusted);
    EXPECT_EQ(u.keys[2].first_message_id, 9u);
    EXPECT_EQ(u.events.size(), 7u);
    EXPECT_TRUE(book.dirty);
}

// ---- direct-message pins ----

TEST(DmKeyPins, PinFirstKeyAndHoldBackChanges) {
    // Times in this test are in milliseconds, so an hour is 3600000.
    const int64_t hour = 3600 * 1000;
    // One call and the state expected after it: used is the key the caller gets back to work with,
    // pending is the different key being held, and dirty tells whether this call changed anything.
    struct Step {
        const char* what;
        std::vector<uint8_t> key;
        int64_t now;
        std::vector<uint8_t> used;
        std::vector<uint8_t> pending;
        int64_t changed_at;
        bool dirty;
    };
    const std::vector<Step> steps = {
        {"first key is pinned", key_of(1), 100, key_of(1), {}, 0, true},
        {"same key changes nothing", key_of(1), 200, key_of(1), {}, 0, false},
        {"a different key is held", key_of(2), 300, key_of(1), key_of(2), 300, true},
        {"the same different key an hour later", key_of(2), 300 + hour, key_of(1), key_of(2), 300, false},
        {"a third key replaces the pending one", key_of(3), 400 + hour, key_of(1), key_of(3), 400 + hour, true},
        {"back to the pinned key drops the change", key_of(1), 500 + hour, key_of(1), {}, 0, true},
        {"a 31-byte key passes unpinned", key_of(4, 31), 600 + hour, key_of(4, 31), {}, 0, false},
    };
    DmKeyPinStore store;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared before every step, so that the flag shows the effect of this step and not of an
        // earlier one.
        store.dirty = false;
        EXPECT_EQ(store.check_and_pin(9, s.key, s.now), s.used);
        const DmKeyPin* pin = store.find(9);
        ASSERT_NE(pin, nullptr);
        // No step moves the pin itself, whatever key arrives; only accept_new_key does that.
        EXPECT_EQ(pin->pinned_key, key_of(1));
        EXPECT_EQ(pin->pinned_at, 100);
        EXPECT_EQ(pin->new_key, s.pending);
        EXPECT_EQ(pin->changed_at, s.changed_at);
        EXPECT_EQ(store.dirty, s.dirty);
    }
    // A key of the wrong size is handed back as it came even when there is no pin yet, and it must
    // not become the first pin.
    EXPECT_EQ(store.check_and_pin(10, key_of(5, 31), 1), key_of(5, 31));
    EXPECT_EQ(store.find(10), nullptr);
}

TEST(DmKeyPins, AcceptMakesThePendingKeyThePin) {
    DmKeyPinStore store;
    EXPECT_FALSE(store.accept_new_key(9, 50));  // no pin
    store.check_and_pin(9, key_of(1), 100);
    store.set_verified(9, true);
    EXPECT_TRUE(store.find(9)->verified);
    EXPECT_FALSE(store.accept_new_key(9, 150));  // nothing pending
    store.check_and_pin(9, key_of(2), 200);
    store.dirty = false;
    EXPECT_TRUE(store.accept_new_key(9, 300));
    const DmKeyPin& pin = *store.find(9);
    EXPECT_EQ(pin.pinned_key, key_of(2));
    // The pin is dated from the moment of acceptance, 300, not from 200 when the new key first
    // appeared.
    EXPECT_EQ(pin.pinned_at, 300);
    // The verified mark was given to the old key, so it must not carry over to its replacement.
    EXPECT_FALSE(pin.verified);
    EXPECT_TRUE(pin.new_key.empty());
    EXPECT_EQ(pin.changed_at, 0);
    EXPECT_TRUE(store.dirty);
    EXPECT_EQ(store.check_and_pin(9, key_of(2), 400), key_of(2));
    EXPECT_FALSE(store.accept_new_key(9, 500));
}

// ---- safety numbers ----

TEST(SafetyNumber, SymmetricTwelveGroupsOrEmpty) {
    const std::string n = safety_number(key_of(1), key_of(2));
    // Twelve groups of five digits and eleven spaces between them make 60 + 11 = 71 characters.
    ASSERT_EQ(n.size(), 71u);
    for (size_t i = 0; i < n.size(); ++i) {
        // Counting from 0, the spaces are at 5, 11 and so on up to 65. Position 71 would be the
        // next one but is past the end, so there is no trailing space.
        if (i % 6 == 5)
            EXPECT_EQ(n[i], ' ') << i;
        else
            EXPECT_TRUE(n[i] >= '0' && n[i] <= '9') << i;
    }
    // Both users must read the same number from their own side, so the order of the keys cannot
    // matter.
    EXPECT_EQ(safety_number(key_of(2), key_of(1)), n);
    EXPECT_NE(safety_number(key_of(1), key_of(3)), n);
    EXPECT_EQ(safety_number(key_of(1), key_of(1)).size(), 71u);
    // A wrong size on either side gives an empty string rather than a number that looks valid.
    EXPECT_EQ(safety_number(key_of(1, 31), key_of(2)), "");
    EXPECT_EQ(safety_number(key_of(1), key_of(2, 33)), "");
    EXPECT_EQ(safety_number({}, {}), "");
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

TEST(SafetyNumber, MatchesAnIndependentScript) {
    // A fixed seed yields the same key pairs in every run, since the standard defines this
    // generator's output exactly.
    std::mt19937 random(20261217);
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> pairs;
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> a(32), b(32);
        for (auto& x : a) x = static_cast<uint8_t>(random());
        for (auto& x : b) x = static_cast<uint8_t>(random());
        pairs.emplace_back(a, b);
    }
    // Orders a signed comparison would get wrong, keys equal but for the last byte, and equal keys.
    std::vector<uint8_t> low = key_of(0x7f), high = key_of(0x80), almost = key_of(0x7f);
    // Only the last byte differs from low, so a comparison that stops early would take the two
    // keys as equal.
    almost[31] = 0x80;
    pairs.emplace_back(low, high);
    pairs.emplace_back(low, almost);
    pairs.emplace_back(key_of(0), key_of(0xff));
    pairs.emplace_back(high, high);
    // Taken before the loop below, which appends to the same vector and would never end if it
    // tested the growing size. The 44 pairs become 88 with their swapped copies.
    const size_t fixed = pairs.size();
    for (size_t i = 0; i < fixed; ++i) pairs.emplace_back(pairs[i].second, pairs[i].first);

    zenth::test::TempDir dir;
    const std::string input = dir.file("pairs.txt");
    {
        FILE* f = std::fopen(input.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (const auto& [a, b] : pairs) std::fprintf(f, "%s %s\n", hex(a).c_str(), hex(b).c_str());
        // The file has to be closed before the script starts, or its last lines could still be in
        // the buffer.
        std::fclose(f);
    }
    const std::string command =
        "python3 " VYN_SOURCE_DIR "/tests/client/security/safety_number.py < '" + input + "' 2>&1";
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    // The exit status is checked before the text, so a script that could not run shows its own
    // error message, which 2>&1 put into output.
    ASSERT_EQ(::pclose(p), 0) << output;

    std::string expected;
    // One line per pair in the order of the input file, so the whole output can be compared at
    // once.
    for (const auto& [a, b] : pairs) expected += safety_number(a, b) + "\n";
    EXPECT_EQ(output, expected);
}

// ---- encrypted-channel members ----

std::vector<std::pair<uint32_t, std::string>> holders(std::initializer_list<uint32_t> ids) {
    // Names are indexed by user id, so holders() takes ids from 0 to 4 only.
    static const char* names[] = {"", "ann", "bob", "carl", "dora"};
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t id : ids) out.emplace_back(id, names[id]);
    return out;
}

TEST(ChannelMembers, MergeMarksNewcomersAndReturners) {
    ChannelMemberStore store;
    // First list: nobody is new, but the channel is now known.
    EXPECT_TRUE(store.merge(5, holders({1, 2}), 100).empty());
    EXPECT_TRUE(store.dirty);
    // The reference is kept across the later merges, so each check below sees the store's current
    // state.
    const ChannelMemberStore::Members& m = *store.members(5);
    EXPECT_FALSE(m.at(1).is_new || m.at(2).is_new);

    // 2 and 3: carl is new, ann left.
    EXPECT_EQ(store.merge(5, holders({2, 3}), 200), (std::vector<std::string>{"carl"}));
    EXPECT_TRUE(m.at(3).is_new);
    EXPECT_EQ(m.at(3).time, 200);
    // A member who leaves is marked and not erased, which is what lets her return be noticed in
    // the next step.
    EXPECT_TRUE(m.at(1).left);
    EXPECT_FALSE(m.at(2).left);

    // 1, 2 and 3 with ann under a new name: she returns as new, her stored name stays.
    auto list = holders({1, 2, 3});
    list[0].second = "ann2";
    EXPECT_EQ(store.merge(5, list, 300), (std::vector<std::string>{"ann2"}));
    EXPECT_TRUE(m.at(1).is_new);
    EXPECT_FALSE(m.at(1).left);
    EXPECT_EQ(m.at(1).time, 300);
    EXPECT_EQ(m.at(1).user_name, "ann");
    // Carl was present before and after this merge, so his time stays at 200 while ann's moves to
    // 300.
    EXPECT_EQ(m.at(3).time, 200);

    // The same list again changes nothing; a repeated id is already stored.
    store.dirty = false;
    EXPECT_TRUE(store.merge(5, holders({1, 2, 3, 3}), 400).empty());
    EXPECT_FALSE(store.dirty);

    store.mark_all_seen(5);
    EXPECT_TRUE(store.dirty);
    EXPECT_FALSE(m.at(1).is_new || m.at(3).is_new);
    store.dirty = false;
    store.mark_all_seen(5);
    // Channel 77 was never merged; marking it as seen must neither create it nor make the store
    // dirty.
    store.mark_all_seen(77);
    EXPECT_FALSE(store.dirty);
}

TEST(ChannelMembers, EmptyFirstListMakesTheChannelKnown) {
    ChannelMemberStore store;
    // Null means the channel was never listed, while an empty map means it was listed without
    // members. The difference decides whether the next members count as new.
    EXPECT_EQ(store.members(6), nullptr);
    EXPECT_TRUE(store.merge(6, {}, 100).empty());
    EXPECT_TRUE(store.dirty);
    ASSERT_NE(store.members(6), nullptr);
    // The returned names follow the order of the incoming list, 4 before 1, not the order of the
    // ids.
    EXPECT_TRUE(store.members(6)->empty());
    // The next list comes to a known channel: everyone on it is new.
    EXPECT_EQ(store.merge(6, holders({4, 1}), 200), (std::vector<std::string>{"dora", "ann"}));
}

// ---- server keys ----

TEST(ServerKeys, HistoryOfOneServer) {
    ServerKeyStore store;
    EXPECT_TRUE(store.record("h1", 7770, "AAAA", 100));
    EXPECT_TRUE(store.record("h1", 7770, "AAAA", 200));
    ASSERT_EQ(store.records.size(), 1u);
    // The same fingerprint at the same host and port extends its record: the count rises to 2 and
    // last_seen moves to 200, while first_seen stays.
    EXPECT_EQ(store.records[0].count, 2u);
    EXPECT_EQ(store.records[0].first_seen, 100);
    EXPECT_EQ(store.records[0].last_seen, 200);

    store.record("h1", 7771, "AAAA", 250);  // another port is another server
    store.record("h1", 7770, "BBBB", 300);
    // The store's file separates fields with spaces and records with line ends, so neither may
    // occur inside a host or fingerprint.
    for (const char* bad : {"", "h 1", "h\t1", "h1\r", "h1\n"}) {
        EXPECT_FALSE(store.record(bad, 7770, "CCCC", 400)) << bad;
        // Appending the empty string would leave the valid fingerprint "CC", so a space takes its
        // place in that round.
        EXPECT_FALSE(store.record("h1", 7770, std::string("CC") + (bad[0] ? bad : " "), 400)) << bad;
    }
    // A hand-edited file can hold an older key after a newer one.
    store.records.push_back(ServerKeyRecord{"h1", 7770, "0000", 50, 60, 1});
    const std::vector<ServerKeyRecord> history = store.history_for("h1", 7770);
    // Four records are stored, but the one at port 7771 is left out. The rest are ordered by
    // first_seen: 50, 100, 300.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].fingerprint, "0000");
    EXPECT_EQ(history[1].fingerprint, "AAAA");
    EXPECT_EQ(history[2].fingerprint, "BBBB");
    EXPECT_TRUE(store.history_for("h2", 7770).empty());
    EXPECT_EQ(store.history_for("h1", 7771).size(), 1u);
}

}  // namespace
}  // namespace trust_behaviour_test
}  // namespace zenth::client
