// Handlers of the channel list and channel results, channel message arrival, message changes,
// permissions and moderation lists, and users, friends and public keys: each fed the encoded
// message through the dispatcher, as the network would deliver it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/app/network_client.hpp"
#include "client/app/server_data_requests.hpp"
#include "client/state/app_state.hpp"
#include "client/state/dm_keys.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/labels.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"

namespace zenth::client {
namespace {

using test::deliver;

// Everything written to standard output while fn runs.
template <class F>
std::string capture_stdout(F fn) {
    // Capturing does not nest in gtest, so fn must not start a capture of standard output itself.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// The name follows from the id, so channel 12 is "c12". Without a third argument the channel
// brings no wrapped key, which for an encrypted one means that there is nothing to unwrap.
ChannelInfo channel(uint32_t id, bool encrypted = false, std::vector<uint8_t> wrapped = {}) {
    ChannelInfo c;
    c.id = id;
    c.name = "c" + std::to_string(id);
    c.is_encrypted = encrypted;
    c.wrapped_key = std::move(wrapped);
    return c;
}

// Text and time follow from the id: message 10 reads "t10" at time 1010. Rising ids therefore have
// rising times, and a text tells which message it came from.
TextMessageBroadcast msg(uint64_t id, uint32_t channel_id, uint32_t author = 2) {
    TextMessageBroadcast m;
    m.message_id = id;
    m.channel_id = channel_id;
    m.author_id = author;
    m.author_name = "bob";
    m.text = "t" + std::to_string(id);
    m.timestamp = 1000 + static_cast<int64_t>(id);
    return m;
}

// Keys and signatures in these tests are a single repeated byte, so two of them differ exactly
// when their byte or length does.
std::vector<uint8_t> bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// The lookup creates an empty entry for a channel that has none. A test that wants to show that a
// channel was not loaded has to use count() instead.
std::vector<uint64_t> loaded_ids(AppState& s, uint32_t channel_id) {
    std::vector<uint64_t> ids;
    for (const auto& m : s.channel_messages[channel_id]) ids.push_back(m.message_id);
    return ids;
}

// ---------------------------------------------------------------- channel list and results

TEST(ChannelListHandlers, ListReplacesChannelsAndQueuesOnlyUnknownWrappedKeys) {
    // Channel 99 is there to be replaced, and the key for channel 3 is there so that its wrapped
    // key need not be opened again.
    AppState s;
    s.channels = {channel(99)};
    s.channel_keys[3] = bytes(32, 1);
    s.need_channel_list = true;
    ChannelListResponse list;
    // The four channels are a plain one, one with a wrapped key and no known key, one whose key is
    // already known, and one that is encrypted but came without a wrapped key.
    list.channels = {channel(1), channel(2, true, bytes(60, 7)), channel(3, true, bytes(60, 8)),
                     channel(4, true, {})};
    // Delivering the list twice separates two behaviours: the channels are replaced, so there are
    // four and not eight, while the queue of keys to unwrap is appended to.
    for (int round = 0; round < 2; ++round) deliver(s, 0x0201, list);

    ASSERT_EQ(s.channels.size(), 4u);
    EXPECT_EQ(s.channels[0].id, 1u);
    EXPECT_EQ(s.channels[3].id, 4u);
    EXPECT_FALSE(s.need_channel_list);
    ASSERT_NE(s.find_channel(2), nullptr);
    EXPECT_EQ(s.find_channel(99), nullptr);
    // Only channel 2 has a wrapped key and no known key; two lists queue it twice.
    EXPECT_EQ(s.channels_needing_key, (std::vector<uint32_t>{2, 2}));
    // Every encrypted channel, keyed or not, is kept out of history fetching; plain ones are not.
    for (uint32_t id : {2u, 3u, 4u}) EXPECT_EQ(s.history_loaded_channels.count(id), 1u) << id;
    EXPECT_EQ(s.history_loaded_channels.count(1), 0u);
}

// A channel list that lacks the open channel (it was deleted while open) moves the view to the first
// listed channel with a text view, and the per-frame requests ask for that channel's newest page as
// after login. A list that lacks another channel leaves the view where it is; one with no text
// channel left opens nothing (the centre column then asks to select a channel, with no composer).
TEST(ChannelListHandlers, DeletingTheOpenChannelMovesTheViewToTheFirstRemainingOne) {
    // A voice channel has no text view, so it must be passed over when a channel to show is looked
    // for, even though it stands first in the list.
    auto voice = [](uint32_t id) {
        ChannelInfo c = channel(id);
        c.kind = static_cast<uint8_t>(ChannelKind::Voice);
        return c;
    };
    struct Case {
        const char* what;
        std::vector<ChannelInfo> after;
        uint32_t open;                             // the channel in view afterwards
        std::vector<MessageHistoryRequest> asked;  // what the next frame asks for
        bool view_kept;                            // the jump target and the open thread stay
    };
    // Channel 3 is picked in the first row although voice channel 10 precedes it, and its first
    // page is requested. In the second row channel 7 survives and was loaded before, so nothing is
    // requested. In the last two rows the open id falls to 0, which yields no request either.
    const Case cases[] = {
        {"the open channel deleted", {voice(10), channel(3), channel(4)}, 3, {{3, 0, 50}}, false},
        {"another channel deleted", {voice(10), channel(3), channel(7)}, 7, {}, true},
        {"only a voice channel left", {voice(10)}, 0, {}, false},
        {"the last channel deleted", {}, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppState s;
        s.channels = {voice(10), channel(3), channel(4), channel(7)};
        // The channels are assigned by hand here and not by a handler, so the index flag has to be
        // raised by hand as well.
        s.channel_index_dirty = true;
        s.current_channel_id = 7;
        // Channel 7 counts as loaded and channel 3 does not. That is why staying asks for nothing
        // and moving asks for a page.
        s.history_loaded_channels = {7};
        s.scroll_to_message_id = 99;
        // The thread belongs to channel 7, so it must be closed, and the jump target dropped, once
        // the view leaves that channel.
        s.open_thread(40, 7);
        ChannelListResponse list;
        list.channels = c.after;
        deliver(s, 0x0201, list);

        EXPECT_EQ(s.current_channel_id, c.open);
        EXPECT_EQ(s.scroll_to_message_id, c.view_kept ? 99u : 0u);
        EXPECT_EQ(s.open_thread_id, c.view_kept ? 40u : 0u);
        NetworkClient net;
        RetryBackoff threads;
        // The handler itself only moves the view. The request comes from this per-frame step,
        // which is why it is run after the delivery.
        send_list_and_history_requests(s, net, threads, 0);
        std::vector<MessageHistoryRequest> asked;
        // The step may send other requests as well, so the frames are filtered by type before they
        // are compared.
        for (const test::SentFrame& f : test::sent_frames(net))
            if (f.type == to_u16(MessageType::MessageHistoryRequest))
                asked.push_back(test::decode_sent<MessageHistoryRequest>(f));
        EXPECT_EQ(asked, c.asked);
    }
}

// The key is made before the server has given the channel an id, so it waits in
// pending_channel_key. The reply supplies the id, here 12, and the key moves under it. A refused
// channel or a plain one leaves the waiting key where it is.
TEST(ChannelListHandlers, CreateChannelFilesThePendingKeyOnlyForASuccessfulEncryptedChannel) {
    struct Row {
        const char* what;
        bool success;
        bool encrypted;
        bool key_filed;
        bool refetch;
    };
    const Row rows[] = {
        {"encrypted, success", true, true, true, true},
        {"plain, success", true, false, false, true},
        {"encrypted, refused", false, true, false, false},
    };
    for (const Row& r : rows) {
        AppState s;
        s.need_channel_list = false;
        s.pending_channel_key = bytes(32, 5);
        CreateChannelResponse reply;
        reply.success = r.success;
        reply.channel = channel(12, r.encrypted);
        reply.error = "nope";
        deliver(s, 0x0203, reply);
        EXPECT_EQ(s.channel_keys.count(12), r.key_filed ? 1u : 0u) << r.what;
        EXPECT_EQ(s.pending_channel_key.empty(), r.key_filed) << r.what;
        EXPECT_EQ(s.need_channel_list, r.refetch) << r.what;
        EXPECT_TRUE(s.channels.empty()) << r.what;  // added only by the refetched list
        // Reading through the index operator would insert an empty key, so the value is looked up
        // only where one is expected.
        if (r.key_filed) {
            EXPECT_EQ(s.channel_keys[12], bytes(32, 5));
        }
    }
}

// The refusal is delivered before the success on the same state. In the other order the flag would
// already be raised and the refusal could not be checked.
TEST(ChannelListHandlers, UpdateRemoveAndAddMemberResults) {
    AppState s;
    s.need_channel_list = false;
    deliver(s, 0x090C, ChannelUpdateResponse{{false, "denied"}});
    EXPECT_FALSE(s.need_channel_list);
    deliver(s, 0x090C, ChannelUpdateResponse{{true, ""}});
    EXPECT_TRUE(s.need_channel_list);

    deliver(s, 0x0981, RemoveFromChannelResponse{{true, ""}});
    EXPECT_EQ(s.admin_status_text, "User removed from channel");
    // A refusal shows the server's text, while success has a fixed line of its own.
    deliver(s, 0x0981, RemoveFromChannelResponse{{false, "Not a member"}});
    EXPECT_EQ(s.admin_status_text, "Not a member");

    // The outcome of adding a member is checked through the log: success goes to standard output
    // and failure to standard error.
    AddChannelMemberResponse ok;
    ok.success = true;
    EXPECT_EQ(capture_stdout([&] { deliver(s, 0x020B, ok); }),
              "[State] Member added to encrypted channel successfully\n");
    AddChannelMemberResponse bad;
    bad.error = "no such user";
    // The helper above captures standard output, so the error stream is captured directly.
    testing::internal::CaptureStderr();
    deliver(s, 0x020B, bad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[State] Add member failed: no such user\n");
}

// ---------------------------------------------------------------- message arrival

struct EncryptedChannel : testing::Test {
    static constexpr uint32_t kChannel = 40;
    static constexpr uint32_t kAuthor = 9;
    AppState s;
    std::vector<uint8_t> key = bytes(32, 0x5A);

    // Builds a message whose box is bound to a channel and an author. Another aad_channel yields a
    // box made for a different channel. The plain text "server text" shows up after delivery only
    // if the box was not used. There are two attachments, an encrypted one at 700 + id and a plain
    // one at 800 + id, so message 1 brings media 701 and 801.
    TextMessageBroadcast sealed(uint64_t id, const std::string& text, uint32_t aad_channel = kChannel) {
        TextMessageBroadcast m = msg(id, kChannel, kAuthor);
        m.text = "server text";
        m.encrypted_text = aead_seal(key, std::vector<uint8_t>(text.begin(), text.end()),
                                     channel_message_aad(aad_channel, kAuthor));
        MessageAttachment a;
        a.media_id = 700 + id;
        a.is_encrypted = true;
        MessageAttachment plain;
        plain.media_id = 800 + id;
        m.attachments = {a, plain};
        return m;
    }
    // Needs at least one message in the channel, so it is called after a delivery. The reference
    // may not be kept across the next one.
    const TextMessageBroadcast& last() { return s.channel_messages[kChannel].back(); }
};

// Encrypted attachments use the key of their channel. It is filed under the media id when the
// message opens, so that the file can be decrypted later.
TEST_F(EncryptedChannel, OpensWithTheChannelKeyAndRegistersEncryptedAttachments) {
    s.channel_keys[kChannel] = key;
    deliver(s, 0x0301, sealed(1, "secret hello"));
    EXPECT_EQ(last().text, "secret hello");
    // The lookup returns a null pointer for an unknown id, so this has to stop the test before the
    // pointer is followed.
    ASSERT_NE(s.media_cache.media_key(701), nullptr);
    EXPECT_EQ(*s.media_cache.media_key(701), key);
    EXPECT_EQ(s.media_cache.media_key(801), nullptr);  // not marked encrypted
}

// Three messages fail in different ways: a changed byte, a box made for another channel, and a
// false author. Each one stays in the list with a notice in place of its text; the unsealed server
// text must not be shown instead, since nothing vouches for it.
TEST_F(EncryptedChannel, RefusesTamperedOrMisboundBoxesAndRegistersNoKey) {
    s.channel_keys[kChannel] = key;
    TextMessageBroadcast flipped = sealed(2, "secret");
    // A single flipped bit is enough, because authenticated encryption rejects the whole box and
    // never yields part of the text.
    flipped.encrypted_text[flipped.encrypted_text.size() / 2] ^= 0x01;
    deliver(s, 0x0301, flipped);
    EXPECT_EQ(last().text, "[decryption failed]");
    // Sealed for another channel: the associated data binds the box to its channel and author.
    deliver(s, 0x0301, sealed(3, "moved", kChannel + 1));
    EXPECT_EQ(last().text, "[decryption failed]");
    // The box was made for author 9 and the message now names 10. The associated data is rebuilt
    // from the message as received, so it no longer matches the box.
    TextMessageBroadcast forged_author = sealed(4, "who");
    forged_author.author_id = kAuthor + 1;
    deliver(s, 0x0301, forged_author);
    EXPECT_EQ(last().text, "[decryption failed]");
    // Attachments of a message that did not open must not get the channel key, so media 702 to 704
    // stay unknown.
    for (uint64_t media : {702u, 703u, 704u}) EXPECT_EQ(s.media_cache.media_key(media), nullptr) << media;
    EXPECT_EQ(s.channel_messages[kChannel].size(), 3u);
}

TEST_F(EncryptedChannel, WithoutAKeyKeepsAPlaceholderAndRegistersNothing) {
    // The fixture's key is used for sealing but is not filed in channel_keys, so the client has
    // nothing to open the box with.
    deliver(s, 0x0301, sealed(5, "unreadable"));
    EXPECT_EQ(last().text, "[encrypted - no key]");
    EXPECT_EQ(s.media_cache.media_key(705), nullptr);
}

// Messages that came before the key (posted right after the channel was made, while the owner's
// public key was still asked for) are opened once it comes; a box that does not open under it
// says so, and a message already readable is left alone.
TEST_F(EncryptedChannel, MessagesHeldWithoutAKeyAreOpenedWhenItComes) {
    // Two messages wait for the key: one that will open, and one whose author was changed and
    // which must fail once the key is there.
    deliver(s, 0x0301, sealed(11, "early words"));
    TextMessageBroadcast forged = sealed(12, "forged");
    forged.author_id = kAuthor + 1;
    deliver(s, 0x0301, forged);
    // Without a key this call must leave the placeholder alone. Turning it into a failure here
    // would be wrong, as the key may still come.
    s.open_messages_held_without_key(kChannel);
    EXPECT_EQ(s.channel_messages[kChannel][0].text, "[encrypted - no key]") << "nothing to open with yet";
    // Laying the row out puts a view of the placeholder into the cache. If it were kept after
    // opening, the old text would remain on screen.
    s.message_view(s.channel_messages[kChannel][0]);
    ASSERT_EQ(s.message_views.count(11), 1u);

    s.channel_keys[kChannel] = key;
    s.open_messages_held_without_key(kChannel);
    EXPECT_EQ(s.channel_messages[kChannel][0].text, "early words");
    EXPECT_EQ(s.channel_messages[kChannel][1].text, "[decryption failed]");
    EXPECT_EQ(s.message_views.count(11), 0u) << "the row is laid out again with its text";
    ASSERT_NE(s.media_cache.media_key(711), nullptr);
    EXPECT_EQ(s.media_cache.media_key(712), nullptr);
    // The text is set to something the box does not contain. A second pass that opened the box
    // again would bring back "early words"; it is meant to touch messages that still show the
    // placeholder.
    s.channel_messages[kChannel][0].text = "shown";
    s.open_messages_held_without_key(kChannel);
    EXPECT_EQ(s.channel_messages[kChannel][0].text, "shown");
}

// History and catch-up pages (a member back after a restart reads what was written meanwhile)
// open as live messages do, and are held for the key when it has not come yet.
TEST_F(EncryptedChannel, HistoryAndCatchUpPagesOpenAsLiveMessagesDo) {
    // The page arrives before the key on purpose, so the box must be kept with the message for
    // later.
    MessagesSinceResponse caught_up;
    caught_up.channel_id = kChannel;
    caught_up.messages = {sealed(31, "written while away")};
    deliver(s, 0x0324, caught_up);
    EXPECT_EQ(last().text, "[encrypted - no key]");
    // Filing the key does not open what is held. The call after it does, so code that stores a
    // channel key has to make both steps.
    s.channel_keys[kChannel] = key;
    s.open_messages_held_without_key(kChannel);
    EXPECT_EQ(last().text, "written while away");

    // The catch-up page has already marked the channel as loaded, so this page is treated as an
    // older one and message 30 goes in front of 31.
    MessageHistoryResponse older;
    older.channel_id = kChannel;
    older.messages = {sealed(30, "from the history")};
    deliver(s, 0x0303, older);
    ASSERT_EQ(s.channel_messages[kChannel].size(), 2u);
    EXPECT_EQ(s.channel_messages[kChannel][0].text, "from the history");
    ASSERT_NE(s.media_cache.media_key(730), nullptr);
}

// A page answers for the channel it names. A server that slips a sealed message of this channel
// into a page of another must not have it opened here nor filed there, on the first history page,
// an older one or a catch-up.
TEST_F(EncryptedChannel, APageKeepsOnlyTheMessagesOfItsOwnChannel) {
    // Both channel keys are held, so a missing key cannot be what keeps the foreign message out.
    // It has to be dropped because its channel differs from the page's.
    constexpr uint32_t kOther = 41;
    s.channel_keys[kChannel] = key;
    s.channel_keys[kOther] = bytes(32, 0x6B);
    enum Kind { FirstPage, OlderPage, CatchUp };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {{"the first history page", FirstPage}, {"an older history page", OlderPage}, {"a catch-up page", CatchUp}};
    // The number grows across the cases because the media cache is not cleared between them. Each
    // foreign message so has its own media id, 801 for message 101 and 803 for message 103, and a
    // key filed in one case cannot confuse the next.
    uint64_t id = 100;
    for (const auto& c : cases) {
        s.channel_messages.clear();
        // Whether the channel is marked as loaded decides how a history page is taken: unmarked it
        // is the first page, marked it is an older one. The mark is therefore removed for each
        // case and set again for the older page alone.
        s.history_loaded_channels.clear();
        if (c.kind == OlderPage) s.history_loaded_channels.insert(kOther);
        const TextMessageBroadcast foreign = sealed(++id, "meant for channel 40 only");
        const TextMessageBroadcast own = msg(++id, kOther, kAuthor);
        if (c.kind == CatchUp) {
            MessagesSinceResponse page;
            page.channel_id = kOther;
            page.messages = {foreign, own};
            deliver(s, 0x0324, page);
        } else {
            MessageHistoryResponse page;
            page.channel_id = kOther;
            page.messages = {foreign, own};
            deliver(s, 0x0303, page);
        }
        EXPECT_EQ(s.channel_messages[kChannel].size(), 0u) << c.what;
        ASSERT_EQ(s.channel_messages[kOther].size(), 1u) << c.what;
        EXPECT_EQ(s.channel_messages[kOther][0].message_id, own.message_id) << c.what;
        // The foreign message must not be opened in passing either; a registered media key would
        // give that away.
        EXPECT_EQ(s.media_cache.media_key(foreign.attachments[0].media_id), nullptr) << c.what;
    }
}

// An empty box means that nothing was sealed, so the server's text is shown as it is. The
// attachment is still flagged as encrypted, but no key is filed for it, because that happens when
// a box has been opened.
TEST_F(EncryptedChannel, EmptySealedTextIsAPlainMessageEvenInAnEncryptedChannel) {
    s.channel_keys[kChannel] = key;
    TextMessageBroadcast m = sealed(6, "x");
    m.encrypted_text.clear();
    deliver(s, 0x0301, m);
    EXPECT_EQ(last().text, "server text");
    EXPECT_EQ(s.media_cache.media_key(706), nullptr);
}

// The first key filed for a media id wins. Otherwise a later message that names the same id could
// swap the key and make a file that was readable undecryptable.
TEST_F(EncryptedChannel, AKnownMediaKeyIsNeverReplaced) {
    s.channel_keys[kChannel] = key;
    const std::vector<uint8_t> earlier = bytes(32, 0x11);
    s.media_cache.set_media_key(707, earlier);
    deliver(s, 0x0301, sealed(7, "same media again"));
    EXPECT_EQ(last().text, "same media again");
    EXPECT_EQ(*s.media_cache.media_key(707), earlier);
}

// The first page puts its messages in, ends the pending request, marks the channel as loaded and
// scrolls to the newest message. Pages after it are put in front and leave the reader's position
// alone.
TEST(MessageArrival, FirstHistoryPageAddsLaterPagesPrependWithoutDuplicates) {
    AppState s;
    s.current_channel_id = 5;
    s.history_requests_pending.insert(5);
    MessageHistoryResponse first;
    first.channel_id = 5;
    first.messages = {msg(10, 5), msg(11, 5)};
    deliver(s, 0x0303, first);
    EXPECT_EQ(loaded_ids(s, 5), (std::vector<uint64_t>{10, 11}));
    EXPECT_TRUE(s.scroll_to_bottom);
    EXPECT_EQ(s.history_requests_pending.count(5), 0u);
    EXPECT_EQ(s.history_loaded_channels.count(5), 1u);
    EXPECT_EQ(s.unread_counts.count(5), 0u);  // history is never counted as unread

    // Lowered by hand, so that an older page that scrolled the view away would be noticed.
    s.scroll_to_bottom = false;
    MessageHistoryResponse older;
    older.channel_id = 5;
    // Message 10 is in both pages. It must appear once, giving 8, 9, 10, 11 and not five entries.
    older.messages = {msg(8, 5), msg(9, 5), msg(10, 5)};
    deliver(s, 0x0303, older);
    EXPECT_EQ(loaded_ids(s, 5), (std::vector<uint64_t>{8, 9, 10, 11}));
    EXPECT_FALSE(s.scroll_to_bottom);
}

// The same empty page is delivered with channel 5 open and with channel 6 open. In both runs the
// channel counts as loaded, since an empty channel would otherwise look as if its history had yet
// to be fetched.
TEST(MessageArrival, EmptyFirstPageScrollsOnlyTheCurrentChannel) {
    for (uint32_t current : {5u, 6u}) {
        AppState s;
        s.current_channel_id = current;
        MessageHistoryResponse empty;
        empty.channel_id = 5;
        deliver(s, 0x0303, empty);
        EXPECT_EQ(s.scroll_to_bottom, current == 5) << current;
        EXPECT_EQ(s.history_loaded_channels.count(5), 1u);
        EXPECT_TRUE(s.channel_messages[5].empty());
    }
}

TEST(MessageArrival, CatchUpAddsQuietlyAndAsksForMoreOnlyWhileTheServerHasMore) {
    struct Row {
        const char* what;
        std::vector<uint64_t> ids;
        bool has_unread;
        bool queued;
    };
    // Another batch is requested when the server says there is more and this batch brought
    // something. An empty batch that claims more gives no new message to continue from, so asking
    // again would repeat the same request without end.
    const Row rows[] = {
        {"more to come", {3, 4}, true, true},
        {"last batch", {3, 4}, false, false},
        {"empty batch claiming more", {}, true, false},
    };
    for (const Row& r : rows) {
        AppState s;
        // Another channel is in view, the situation in which a live message would count as unread.
        // Messages from a catch-up must not, because the server reports those counts itself.
        s.current_channel_id = 1;
        MessagesSinceResponse page;
        page.channel_id = 7;
        for (uint64_t id : r.ids) page.messages.push_back(msg(id, 7));
        page.has_unread = r.has_unread;
        deliver(s, 0x0324, page);
        EXPECT_EQ(loaded_ids(s, 7), r.ids) << r.what;
        EXPECT_EQ(s.catch_up_channels.count(7), r.queued ? 1u : 0u) << r.what;
        EXPECT_EQ(s.history_loaded_channels.count(7), 1u) << r.what;
        EXPECT_EQ(s.unread_counts.count(7), 0u) << r.what;
    }
}

TEST(MessageArrival, ReadStatesAndReadMarkers) {
    AppState s;
    s.unread_counts[99] = 4;
    s.mention_counts[3] = 2;
    ReadStatesBroadcast states;
    // Each state holds a channel, the position read up to and the number of unread messages.
    // Channel 99 is missing from the broadcast and loses its count, so the counts are replaced as
    // a whole, and a count of 0 is kept as no entry at all.
    states.states = {{3, 50, 0}, {4, 60, 6}};
    deliver(s, 0x0321, states);
    EXPECT_EQ(s.unread_counts.count(99), 0u);
    EXPECT_EQ(s.unread_counts.count(3), 0u);
    // The broadcast says nothing about mentions, so that count must survive even though the
    // channel has no unread messages.
    EXPECT_EQ(s.mention_counts[3], 2u);
    EXPECT_EQ(s.unread_counts[4], 6u);
    EXPECT_EQ(s.channel_read_positions[3], 50u);
    // A channel with unread messages is queued to fetch them; channel 3 has none and is left out.
    EXPECT_EQ(s.catch_up_channels, (std::unordered_set<uint32_t>{4}));

    // The marker is counted against the loaded messages: at 10 the messages 11 and 12 remain, so
    // the 6 from the broadcast becomes 2. At 12 nothing remains and the entry goes.
    for (uint64_t id : {10u, 11u, 12u}) s.channel_messages[4].push_back(msg(id, 4));
    s.mention_counts[4] = 1;
    deliver(s, 0x0322, ReadMarkerBroadcast{4, 10});
    EXPECT_EQ(s.unread_counts[4], 2u);
    // A marker that leaves messages unread keeps the mention count, as the mention may be among
    // them. It is removed together with the last unread message.
    EXPECT_EQ(s.mention_counts[4], 1u);
    deliver(s, 0x0322, ReadMarkerBroadcast{4, 12});
    EXPECT_EQ(s.unread_counts.count(4), 0u);
    EXPECT_EQ(s.mention_counts.count(4), 0u);
    EXPECT_EQ(s.channel_read_positions[4], 12u);
}

TEST(MessageArrival, TypingNoticesGoToTheirChannelOrConversation) {
    AppState s;
    s.own_user_id = 1;
    // The fields are channel, conversation, user and name. The first notice comes from this user
    // and the second names neither a channel nor a conversation, so both are dropped. The maps
    // must stay empty, without entries for channel 3 or conversation 0.
    deliver(s, 0x0305, TypingBroadcast{3, 0, 1, "me"});
    deliver(s, 0x0305, TypingBroadcast{0, 0, 2, "nowhere"});
    EXPECT_TRUE(s.channel_typing.empty());
    EXPECT_TRUE(s.dm_typing.empty());
    deliver(s, 0x0305, TypingBroadcast{3, 0, 2, "bob"});
    // With the channel at 0 the conversation id decides where the notice goes.
    deliver(s, 0x0305, TypingBroadcast{0, 77, 4, "dan"});
    ASSERT_EQ(s.channel_typing[3].size(), 1u);
    EXPECT_EQ(s.channel_typing[3][0].username, "bob");
    ASSERT_EQ(s.dm_typing[77].size(), 1u);
    EXPECT_EQ(s.dm_typing[77][0].user_id, 4u);
}

// ---------------------------------------------------------------- edits, deletions, reactions

struct Changes : testing::Test {
    AppState s;
    void SetUp() override {
        // Message 2 is loaded twice on purpose, so the tests can tell a change to the first copy
        // from one to both. The copy at index 1 gets a text of its own, while the one at index 2
        // keeps "t2".
        for (uint64_t id : {1u, 2u, 2u, 3u}) s.channel_messages[5].push_back(msg(id, 5));
        s.channel_messages[5][1].text = "older copy";
        // Fills the view cache, so that a test can see which views a change throws away. Views are
        // found by message id, so both copies of message 2 share one.
        for (const auto& m : s.channel_messages[5]) s.message_view(m);
    }
    // Returns a reference, so the tests can alter the loaded messages in place.
    std::deque<TextMessageBroadcast>& list() { return s.channel_messages[5]; }
};

TEST_F(Changes, EditReplacesTextAndSignatureOfTheOlderCopyOnly) {
    // Signature and time are planted so that the edit below, which has neither, shows what happens
    // to them: the time stays at 555 and the signature goes.
    list()[1].signature.signing_key = bytes(32, 1);
    list()[1].signature.signature = bytes(64, 2);
    list()[1].edited_at = 555;
    MessageEditedBroadcast edit;
    edit.channel_id = 5;
    edit.message_id = 2;
    edit.text = "new";
    deliver(s, 0x090F, edit);  // no edited_at, no signature
    EXPECT_EQ(list()[1].text, "new");
    EXPECT_TRUE(list()[1].edited);
    EXPECT_EQ(list()[1].edited_at, 555);
    // The old signature was made for the old text. Left in place, it would be checked against
    // words it does not cover.
    EXPECT_TRUE(list()[1].signature.empty());
    EXPECT_EQ(list()[2].text, "t2");
    // The view holds the layout of the old text and must be built anew, while views of other
    // messages stay.
    EXPECT_EQ(s.message_views.count(2), 0u);
    EXPECT_EQ(s.message_views.count(1), 1u);

    // An edit that brings a time and a signature replaces both, including the time that the first
    // edit had kept.
    edit.edited_at = 777;
    edit.signature.signature = bytes(64, 3);
    deliver(s, 0x090F, edit);
    EXPECT_EQ(list()[1].edited_at, 777);
    EXPECT_EQ(list()[1].signature.signature, bytes(64, 3));
}

TEST_F(Changes, ChangesForUnloadedMessagesOrChannelsAreDropped) {
    MessageEditedBroadcast edit;
    // The first edit has a loaded channel and an unknown message, the second a known message id in
    // a channel that is not loaded. The second must not reach message 1 of channel 5, nor drop its
    // view.
    edit.channel_id = 5;
    edit.message_id = 42;
    edit.text = "x";
    deliver(s, 0x090F, edit);
    edit.channel_id = 6;
    edit.message_id = 1;
    deliver(s, 0x090F, edit);
    EXPECT_EQ(s.message_views.count(1), 1u);
    // Uses count() because the index operator would create the entry whose absence is being
    // checked. The handler must not create it either.
    EXPECT_EQ(s.channel_messages.count(6), 0u);
    EXPECT_EQ(list().size(), 4u);
    ReactionBroadcast reaction{42, 5, "x", 3, "c", true};
    deliver(s, 0x0B02, reaction);
    for (const auto& m : list()) EXPECT_TRUE(m.reactions.empty());
}

TEST_F(Changes, DeletionRemovesEveryCopyAndTheView) {
    deliver(s, 0x0906, MessageDeletedBroadcast{{5, 2}});
    EXPECT_EQ(loaded_ids(s, 5), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(s.message_views.count(2), 0u);
    // Creates a view without any message behind it, to show that the view goes even when the
    // channel is not loaded.
    s.message_views[50];
    deliver(s, 0x0906, MessageDeletedBroadcast{{9, 50}});  // channel not loaded: only the view goes
    EXPECT_EQ(s.message_views.count(50), 0u);
}

TEST_F(Changes, ReactionsAddAndWithdrawByUser) {
    // Returns a copy on each call, so every check sees the list as it is at that moment.
    auto reactions = [&] { return list()[0].reactions; };
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "ok", 7, "a", true});
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "ok", 7, "a", true});  // already listed
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "ok", 8, "b", true});
    ASSERT_EQ(reactions().size(), 1u);
    EXPECT_EQ(reactions()[0].count, 2);
    EXPECT_EQ(reactions()[0].user_ids, (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(s.message_views.count(1), 1u);  // reactions keep the view

    // Adding and withdrawing treat the count differently. An added user raises the stored number
    // by one, so 40 becomes 41; a withdrawal sets it to the length of the user list, here 7 and 8,
    // so it becomes 2.
    list()[0].reactions[0].count = 40;  // disagrees with its list
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "ok", 9, "c", true});
    EXPECT_EQ(reactions()[0].count, 41);
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "ok", 9, "c", false});
    EXPECT_EQ(reactions()[0].count, 2);  // the list length
    // Withdrawing an emoji that the message does not have leaves the reactions untouched.
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "nope", 7, "a", false});
    EXPECT_EQ(reactions().size(), 1u);
    // Once the last user has withdrawn, the reaction itself goes, so none is left with a count of
    // zero.
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "ok", 7, "a", false});
    deliver(s, 0x0B02, ReactionBroadcast{1, 5, "ok", 8, "b", false});
    EXPECT_TRUE(reactions().empty());
}

TEST_F(Changes, ChannelChangesApplyEditsDeletionsThenReactionChanges) {
    ChannelChangesBroadcast c;
    c.channel_id = 5;
    // Message 3 is edited and deleted in the same list and must end up gone. Message 1 is edited
    // and also gets reactions.
    c.edits = {{3, "edited then deleted", 900, {}}, {1, "edited", 0, {}}};
    c.deletions = {{3, 0}};
    // User 7 is both added and removed. Additions run first, so only user 8 remains; in the other
    // order the removal would find nothing and 7 would stay.
    c.reactions_added = {{1, 7, "+", 0}, {1, 8, "+", 0}};
    c.reactions_removed = {{1, 7, "+", 0}};
    deliver(s, 0x0326, c);
    EXPECT_EQ(loaded_ids(s, 5), (std::vector<uint64_t>{1, 2, 2}));
    EXPECT_EQ(list()[0].text, "edited");
    ASSERT_EQ(list()[0].reactions.size(), 1u);
    EXPECT_EQ(list()[0].reactions[0].user_ids, (std::vector<uint32_t>{8}));
    // The edit is what drops the view, since reactions alone keep it.
    EXPECT_EQ(s.message_views.count(1), 0u);

    // A removal in a change list withdraws the user from every reaction that bears the emoji.
    list()[0].reactions = {{"+", 1, {8}}, {"-", 1, {8}}, {"+", 2, {8, 9}}};
    ChannelChangesBroadcast removal;
    removal.channel_id = 5;
    // User 8 is listed in three reactions, two of them "+". The first "+" loses its only user and
    // disappears, the second keeps user 9 with a count of 1, and "-" is untouched although 8 is in
    // it.
    removal.reactions_removed = {{1, 8, "+", 0}};
    deliver(s, 0x0326, removal);
    ASSERT_EQ(list()[0].reactions.size(), 2u);
    EXPECT_EQ(list()[0].reactions[0].emoji, "-");
    EXPECT_EQ(list()[0].reactions[1].user_ids, (std::vector<uint32_t>{9}));
    EXPECT_EQ(list()[0].reactions[1].count, 1);
}

TEST(MessageChanges, PurgeResultLine) {
    AppState s;
    // The count is put into a fixed sentence, and a refusal shows the server's text in its place.
    deliver(s, 0x0983, PurgeChannelResponse{true, 1, ""});
    EXPECT_EQ(s.admin_status_text, "Purged 1 messages");
    deliver(s, 0x0983, PurgeChannelResponse{false, 0, "Not allowed"});
    EXPECT_EQ(s.admin_status_text, "Not allowed");
}

// ---------------------------------------------------------------- permissions and moderation lists

TEST(PermissionHandlers, OwnPermissionsAndTheirLogLine) {
    AppState s;
    PermissionsBroadcast p;
    p.permissions = 0x1F;
    p.role_ids = {4, 6};
    p.text_muted = true;
    p.muted_until = 123456;
    const std::string out = capture_stdout([&] { deliver(s, 0x090D, p); });
    // Permissions are logged in hexadecimal with capital digits and no padding, followed by the
    // number of roles, here the two ids 4 and 6.
    EXPECT_EQ(out, "[State] Permissions updated: 0x1F (2 roles) owner=no\n");
    EXPECT_EQ(s.own_permissions, 0x1Fu);
    EXPECT_EQ(s.own_role_ids, (std::vector<uint32_t>{4, 6}));
    EXPECT_TRUE(s.text_muted);
    EXPECT_EQ(s.muted_until, 123456u);
    // The shift gives 0x800000000, a value that needs 36 bits. Printed or stored as 32 bits it
    // would come out as 0, so this catches a permission set that is cut short.
    p.permissions = 0x80000000ull << 4;
    p.is_owner = true;
    EXPECT_EQ(capture_stdout([&] { deliver(s, 0x090D, p); }),
              "[State] Permissions updated: 0x800000000 (2 roles) owner=yes\n");
}

TEST(PermissionHandlers, ModerationKeepsOnlyRestrictionsWithAnEnd) {
    struct Row {
        bool enabled;
        uint64_t expires;
        bool kept;
    };
    // A mute with an end is stored with that time. One with 0 has no end to show, and one that is
    // switched off is over, so in both cases the entry is removed.
    const Row rows[] = {{true, 5000, true}, {true, 0, false}, {false, 5000, false}};
    for (const Row& r : rows) {
        AppState s;
        // An entry is already there, so the rows that keep nothing show a removal, and the row
        // that keeps one shows that 1 was overwritten with 5000.
        s.user_mutes[3] = 1;
        ModerationBroadcast m;
        m.user_id = 3;
        m.enabled = r.enabled;
        m.expires_at = r.expires;
        deliver(s, 0x090A, m);
        EXPECT_EQ(s.user_mutes.count(3), r.kept ? 1u : 0u);
        if (r.kept) {
            EXPECT_EQ(s.user_mutes[3], r.expires);
        }
    }
}

TEST(PermissionHandlers, ListRepliesReplaceTheirListAndClearTheirStaleFlag) {
    AppState s;
    RoleListResponse roles;
    roles.roles = {{1, "Mod", 0x40, "#ff0000", 3, {}}};
    roles.user_roles = {{9, {1}}};
    deliver(s, 0x0902, roles);
    EXPECT_EQ(s.roles.size(), 1u);
    EXPECT_EQ(s.role_members.size(), 1u);
    EXPECT_TRUE(s.role_icons_dirty);

    // The reply is about channel 7, so the overrides held for channel 8 must stay.
    s.channel_overrides[8] = {{8, 1, 1, 0}};
    deliver(s, 0x0953, ChannelOverridesResponse{7, {}});
    // Checked before the index operator is used, which would create the entry. An empty reply
    // still files an empty list for the channel, which differs from a channel that has no answer
    // yet.
    EXPECT_TRUE(s.channel_overrides.count(7));
    EXPECT_TRUE(s.channel_overrides[7].empty());
    EXPECT_EQ(s.channel_overrides[8].size(), 1u);
    EXPECT_FALSE(s.channel_overrides_stale);

    PendingApprovalsResponse pending;
    pending.pending = {{5, "newbie", 0}};
    pending.approval_enabled = true;
    deliver(s, 0x098B, pending);
    EXPECT_EQ(s.pending_members.size(), 1u);
    EXPECT_TRUE(s.approval_enabled);
    EXPECT_FALSE(s.pending_members_stale);

    // The server's empty list must remove the ban held here, as an empty answer is an answer and
    // not a missing one.
    s.bans = {BanEntry{}};
    deliver(s, 0x091E, BanListResponse{});
    EXPECT_TRUE(s.bans.empty());
    EXPECT_FALSE(s.bans_stale);
    deliver(s, 0x0945, IpBanListResponse{{IpBanEntry{}}});
    EXPECT_EQ(s.ip_bans.size(), 1u);
    EXPECT_FALSE(s.ip_bans_stale);
    deliver(s, 0x0971, ConnectionLogResponse{{ConnectionLogEntry{}, ConnectionLogEntry{}}});
    EXPECT_EQ(s.connection_log.size(), 2u);
    EXPECT_FALSE(s.connection_log_stale);
}

TEST(PermissionHandlers, ATruncatedListChangesNothing) {
    AppState s;
    s.bans = {BanEntry{}};
    BanListResponse list;
    list.bans = {BanEntry{}, BanEntry{}};
    ByteWriter w;
    list.encode(w);
    // The list is encoded in full and handed over one byte short, so the fault lies at the very
    // end. A decoder that stored entries as it went would already have changed the bans.
    s.handle_message(0x091E, w.buffer.data(), w.buffer.size() - 1);
    EXPECT_EQ(s.bans.size(), 1u);
    // The mark is still up, so the list will be asked for again.
    EXPECT_TRUE(s.bans_stale);
}

// ---------------------------------------------------------------- users, friends and keys

FriendInfo friend_of(uint32_t id, uint8_t status, std::vector<uint8_t> key = {}) {
    // Status 2 is a friend in these tests, and an empty key means that the list brought none.
    FriendInfo f;
    f.user_id = id;
    f.username = "u" + std::to_string(id);
    f.status = status;
    f.public_key = std::move(key);
    return f;
}

// The owner matters for groups, whose key comes from that member; a one-to-one conversation leaves
// it at 0.
DmConversation conversation(uint64_t id, std::vector<uint32_t> members, bool group = false, uint32_t owner = 0) {
    DmConversation c;
    c.conversation_id = id;
    c.member_ids = std::move(members);
    c.is_group = group;
    c.owner_id = owner;
    return c;
}

// One state runs through the steps, so the later ones build on the friends delivered before. The
// stale mark is lowered by hand ahead of each step that may raise it.
TEST(UserHandlers, MemberListRequestsAndPresence) {
    AppState s;
    UserListBroadcast list;
    list.users = {UserInfo{}, UserInfo{}};
    list.users[0].user_id = 4;
    list.users[1].user_id = 5;
    deliver(s, 0x0601, list);
    ASSERT_NE(s.find_user(5), nullptr);

    s.friends_stale = false;
    // A request is shown at once and also marks the friend list, which is then fetched again. The
    // list that arrives clears the requests held here.
    deliver(s, 0x0701, FriendRequestBroadcast{6, "carol", "hi"});
    EXPECT_EQ(s.friend_requests.size(), 1u);
    EXPECT_TRUE(s.friends_stale);

    FriendListResponse friends;
    // Four cases decide whether a key is asked for. User 2 is a friend without a key and is asked
    // for. User 3 has status 1, user 4 brings a key with the list, and the key of user 7 is
    // already known.
    friends.friends = {friend_of(2, 2), friend_of(3, 1), friend_of(4, 2, bytes(32, 4))};
    s.user_keys[7] = bytes(32, 7);
    friends.friends.push_back(friend_of(7, 2));
    deliver(s, 0x0706, friends);
    EXPECT_TRUE(s.friend_requests.empty());
    EXPECT_FALSE(s.friends_stale);
    // Friends (status 2) without a key and without a known key are asked for, once per list.
    EXPECT_EQ(s.public_key_requests, (std::vector<uint32_t>{2}));

    deliver(s, 0x0707, FriendPresenceBroadcast{3, true});
    EXPECT_TRUE(s.find_friend(3)->online);
    deliver(s, 0x0707, FriendPresenceBroadcast{99, true});  // not a friend: nothing

    s.friends_stale = false;
    // A refused action has changed nothing on the server, so the list need not be fetched again.
    deliver(s, 0x0708, FriendActionResponse{false, "x", "y"});
    EXPECT_FALSE(s.friends_stale);
    deliver(s, 0x0708, FriendActionResponse{true, "", ""});
    EXPECT_TRUE(s.friends_stale);

    deliver(s, 0x070B, PublicKeyUploadResponse{{true, ""}});
    EXPECT_TRUE(s.public_keys_loaded);
}

// The logged number is the size of the set, so 5, 5, 7 is reported as two users. User 1 was
// blocked before and is missing from the broadcast, so the set is replaced and not added to.
TEST(UserHandlers, BlockListCollapsesDuplicatesAndLogsTheCount) {
    AppState s;
    s.blocked_users = {1};
    BlockListBroadcast b;
    b.blocked_ids = {5, 5, 7};
    EXPECT_EQ(capture_stdout([&] { deliver(s, 0x0710, b); }), "[State] Block list: 2 user(s) blocked\n");
    EXPECT_EQ(s.blocked_users, (std::unordered_set<uint32_t>{5, 7}));
}

// Sets up three conversations: 100 with the peer alone, 200 a group that includes the peer but is
// owned by user 30, and 300 with somebody else. A key from the peer may affect 100 and must leave
// the other two alone. The peer's private keys are held too, so that expected keys can be worked
// out from the peer's side.
struct PeerKeys : testing::Test {
    AppState s;
    KeyPair own = generate_x25519_key_pair();
    KeyPair peer = generate_x25519_key_pair();
    KeyPair peer_new = generate_x25519_key_pair();
    static constexpr uint32_t kPeer = 20;
    // A test below calls this again after resetting the state, so it has to set everything the
    // state needs. The key pairs are members of the fixture and stay the same.
    void SetUp() override {
        s.own_user_id = 1;
        s.identity_keys = own;
        s.friends = {friend_of(kPeer, 2)};
        s.dm_conversations = {conversation(100, {1, kPeer}), conversation(200, {1, kPeer, 30}, true, 30),
                              conversation(300, {1, 31})};
    }
    void key_arrives(const std::vector<uint8_t>& key, uint32_t user = kPeer) {
        deliver(s, 0x070D, PublicKeyResponse{user, key});
    }
};

TEST_F(PeerKeys, DerivesTheOneToOneKeyBothSidesAgreeOn) {
    key_arrives(peer.public_key);
    EXPECT_EQ(s.user_keys[kPeer], peer.public_key);
    EXPECT_EQ(s.find_friend(kPeer)->public_key, peer.public_key);
    ASSERT_EQ(s.dm_keys.count(100), 1u);
    // The expected key is derived from the peer's private and this user's public key, while the
    // client has the opposite halves. X25519 gives both sides the same secret, so equality shows
    // that the peer could read the messages.
    EXPECT_EQ(s.dm_keys[100], derive_direct_message_key(peer.private_key, own.public_key));
    EXPECT_EQ(s.dm_keys.count(200), 0u);  // groups get their key from their owner
    EXPECT_EQ(s.dm_keys.count(300), 0u);
    // Conversations are appended to this list when a key is derived for them, so a size that stays
    // at 1 shows that nothing was derived a second time.
    EXPECT_EQ(s.dm_keys_established, (std::vector<uint64_t>{100}));
    // An existing key is not derived again.
    key_arrives(peer.public_key);
    EXPECT_EQ(s.dm_keys_established.size(), 1u);
}

TEST_F(PeerKeys, EmptyKeyIsStoredOnTheFriendOnly) {
    s.friends[0].public_key = bytes(32, 1);
    // An empty answer means that the peer has no key. The one shown on the friend is cleared, but
    // an empty key must not be filed for use or go into a derivation.
    key_arrives({});
    EXPECT_TRUE(s.find_friend(kPeer)->public_key.empty());
    EXPECT_EQ(s.user_keys.count(kPeer), 0u);
    EXPECT_TRUE(s.dm_keys.empty());
}

TEST_F(PeerKeys, WithPinningAChangedKeyWaitsUntilAccepted) {
    s.adv_pin_dm_keys = true;
    // The first key is accepted as it comes, since there is nothing to compare it with. Pinning
    // takes effect with the second one, which is held back in dm_key_pins while the old key and
    // the conversation key stay in use.
    key_arrives(peer.public_key);
    const std::vector<uint8_t> first_dm_key = s.dm_keys[100];
    key_arrives(peer_new.public_key);
    EXPECT_EQ(s.user_keys[kPeer], peer.public_key);
    ASSERT_NE(s.dm_key_pins.find(kPeer), nullptr);
    EXPECT_EQ(s.dm_key_pins.find(kPeer)->new_key, peer_new.public_key);
    EXPECT_EQ(s.dm_keys[100], first_dm_key);

    s.accept_changed_key(kPeer);
    EXPECT_EQ(s.user_keys[kPeer], peer_new.public_key);
    EXPECT_EQ(s.find_friend(kPeer)->public_key, peer_new.public_key);
    // Accepting drops the conversation key built on the old public key. It is not replaced on the
    // spot, so the entry is absent here.
    EXPECT_EQ(s.dm_keys.count(100), 0u);
    // Nothing pending any more: a second accept changes nothing.
    s.dm_keys[100] = bytes(32, 9);
    // The key filed just above would be dropped if accepting acted without a waiting key.
    s.accept_changed_key(kPeer);
    EXPECT_EQ(s.dm_keys.count(100), 1u);
}

TEST_F(PeerKeys, AcceptingDropsGroupKeysOwnedByThePeer) {
    s.adv_pin_dm_keys = true;
    // Group 400 is owned by the peer and group 200 by user 30. A group key comes from its owner,
    // so the owner's change of key makes the one for 400 obsolete and leaves the one for 200
    // valid.
    s.dm_conversations.push_back(conversation(400, {1, 5, kPeer}, true, kPeer));
    key_arrives(peer.public_key);
    key_arrives(peer_new.public_key);
    s.dm_keys[200] = bytes(32, 2);
    s.dm_keys[400] = bytes(32, 4);
    s.accept_changed_key(kPeer);
    EXPECT_EQ(s.dm_keys.count(400), 0u);
    EXPECT_EQ(s.dm_keys.count(200), 1u);  // a group owned by someone else keeps its key
}

// The peer seals with the new key from now on: the one-to-one conversation key follows it at once,
// while a group's key (its owner's, wrapped) is left alone.
TEST_F(PeerKeys, WithoutPinningAChangedKeyIsUsedAtOnceForTheOneToOneConversation) {
    key_arrives(peer.public_key);
    s.dm_keys[200] = bytes(32, 2);
    // Emptied so that the check below sees the second derivation alone.
    s.dm_keys_established.clear();
    key_arrives(peer_new.public_key);
    EXPECT_EQ(s.user_keys[kPeer], peer_new.public_key);
    EXPECT_EQ(s.find_friend(kPeer)->public_key, peer_new.public_key);
    // The new conversation key must match the peer's new private key; keeping the old one would
    // make the peer's next message unreadable.
    EXPECT_EQ(s.dm_keys[100], derive_direct_message_key(peer_new.private_key, own.public_key));
    EXPECT_EQ(s.dm_keys_established, (std::vector<uint64_t>{100}));
    EXPECT_EQ(s.dm_keys[200], bytes(32, 2));
    // The same key again changes nothing.
    key_arrives(peer_new.public_key);
    EXPECT_EQ(s.dm_keys_established.size(), 1u);
}

TEST_F(PeerKeys, OwnKeyIsNeverPinned) {
    s.adv_pin_dm_keys = true;
    // The answer is for id 1, this user. Pinning guards against a change in somebody else's key,
    // so the own key is stored without an entry among the pins.
    key_arrives(own.public_key, 1);
    EXPECT_EQ(s.dm_key_pins.find(1), nullptr);
    EXPECT_EQ(s.user_keys[1], own.public_key);
}

// A friend list is a second way for a key to arrive and has to pass the same check. Otherwise a
// changed key could get past the pin without being accepted.
TEST_F(PeerKeys, FriendListKeysArePinned) {
    s.adv_pin_dm_keys = true;
    key_arrives(peer.public_key);
    FriendListResponse list;
    list.friends = {friend_of(kPeer, 2, peer_new.public_key)};
    deliver(s, 0x0706, list);
    EXPECT_EQ(s.find_friend(kPeer)->public_key, peer.public_key);
    // The old key is still known for the peer, so there is no reason to ask for one.
    EXPECT_TRUE(s.public_key_requests.empty());
}

// However a peer's new key arrives (a friend list, a key answer, or a friend list and then the answer
// to the key request, which then brings no change of its own), with pinning off it takes the place
// of the old one: the one-to-one conversation key built on the old key goes, and the key of the
// conversation is the new key's. With pinning on the old key stays in use and the new one waits.
TEST_F(PeerKeys, ANewKeyReplacesTheConversationKeyWhicheverWayItArrives) {
    enum class Way { FriendList, KeyAnswer, FriendListThenKeyAnswer };
    const struct {
        const char* what;
        Way way;
    } ways[] = {{"a friend list", Way::FriendList},
                {"a key answer", Way::KeyAnswer},
                {"a friend list, then the key answer", Way::FriendListThenKeyAnswer}};
    for (const bool pinning : {false, true}) {
        for (const auto& w : ways) {
            const std::string what = std::string(w.what) + (pinning ? ", pinning on" : ", pinning off");
            // The fixture is shared by all six combinations, so the state is emptied and filled
            // again for each. Pins or keys left from the combination before would decide the
            // result.
            s = AppState{};
            SetUp();
            s.adv_pin_dm_keys = pinning;
            key_arrives(peer.public_key);
            ASSERT_EQ(s.dm_keys.count(100), 1u) << what;
            // The list goes first where both are sent. The answer then repeats a key that is
            // already known, so the old conversation key has to be dealt with when the list
            // arrives.
            if (w.way != Way::KeyAnswer) {
                FriendListResponse list;
                list.friends = {friend_of(kPeer, 2, peer_new.public_key)};
                deliver(s, 0x0706, list);
            }
            if (w.way != Way::FriendList) key_arrives(peer_new.public_key);
            const KeyPair& in_use = pinning ? peer : peer_new;
            // Asked through the function and not read from dm_keys, because what matters is the
            // key the conversation would use now, whether it is already stored or has yet to be
            // derived.
            EXPECT_EQ(dm_conversation_key(s, 100), derive_direct_message_key(in_use.private_key, own.public_key))
                << what;
            if (pinning) {
                ASSERT_NE(s.dm_key_pins.find(kPeer), nullptr) << what;
                // The new key has to be waiting as well, since keeping the old one without
                // recording the change would leave nothing to accept.
                EXPECT_EQ(s.dm_key_pins.find(kPeer)->new_key, peer_new.public_key) << what;
            }
        }
    }
}

TEST(StateHandlers, UndecodableMessagesChangeNothing) {
    // A one-byte payload decodes as none of these structures.
    const uint16_t types[] = {0x0201, 0x0203, 0x0301, 0x0303, 0x0324, 0x0321, 0x0322, 0x090F, 0x0906,
                              0x0B02, 0x0326, 0x0983, 0x090D, 0x0902, 0x090A, 0x0953, 0x0601, 0x0706,
                              0x070D, 0x0710};
    for (uint16_t type : types) {
        // A fresh state for each type keeps a change made by one of them from being blamed on
        // another.
        AppState s;
        const uint8_t one = 1;
        s.handle_message(type, &one, 1);
        // No message may count as decoded. This tells a payload rejected by the decoder from one
        // that was decoded and then ignored by its handler.
        EXPECT_EQ(s.dispatch_stats.decoded_count, 0u) << std::hex << type;
        // The flag starts raised and a channel list that was accepted would lower it, so it must
        // still be up.
        EXPECT_TRUE(s.need_channel_list);
        EXPECT_TRUE(s.channels.empty() && s.channel_messages.empty() && s.users.empty() && s.friends.empty());
        EXPECT_TRUE(s.admin_status_text.empty());
    }
}

}  // namespace
}  // namespace zenth::client
