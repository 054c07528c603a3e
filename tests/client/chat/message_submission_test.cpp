/*
 * Puts text into the composer's buffer, calls send, and checks three outcomes: the frames on the
 * NetworkClient, what stays in the buffer, and what changes in AppState. sent_frames collects what
 * send produced, and decode_sent turns a frame back into its request. Sealed text is opened with
 * the key the fixture stored, and signatures are verified over a broadcast rebuilt with the plain
 * text. No test moves the settable clock, so times can be compared exactly. Current channel, reply
 * and signing settings live in the state and must be set before send.
 */
#include "client/chat/message_submission.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "client/chat/composer.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

constexpr uint32_t OWN_ID = 7;
constexpr uint32_t PLAIN = 3;
constexpr uint32_t SEALED = 4;
constexpr uint32_t SEALED_NO_KEY = 5;

// Holds all that send needs: a state with three channels, a client and the input. Members are
// built in the order written, so the ImGui context and the clock exist before the state and the
// input, and are destroyed after them. The table test makes a new one for each row, so no draft,
// toast or frame carries over.
struct Composer {
    zenth::test::HeadlessImGui gui;  // celebrations size their particles to the main viewport
    // Time stands still at this value in milliseconds, so a later now_ms() gives exactly the time
    // that send stamped.
    ManualClock clock{1'700'000'000'000};
    AppState state;
    NetworkClient net;
    MessageInput input;
    std::vector<uint8_t> key = std::vector<uint8_t>(32, 0x42);

    Composer() {
        // One empty frame runs before anything else, so Dear ImGui has set up its main viewport by
        // the time an effect asks for its size.
        gui.frame([] {});
        state.own_user_id = OWN_ID;
        state.own_username = "me";
        state.current_channel_id = PLAIN;
        ChannelInfo plain;
        plain.id = PLAIN;
        plain.name = "general";
        ChannelInfo sealed;
        sealed.id = SEALED;
        sealed.name = "secret";
        sealed.is_encrypted = true;
        // Copied after name and is_encrypted are set, so it is encrypted too. Only SEALED gets an
        // entry in channel_keys, which makes this the channel whose text cannot be sealed.
        ChannelInfo no_key = sealed;
        no_key.id = SEALED_NO_KEY;
        state.channels = {plain, sealed, no_key};
        state.channel_keys[SEALED] = key;
        SlashCommandInfo roll;
        roll.name = "roll";
        roll.description = "Roll dice";
        roll.provider = "dicebot";
        state.slash_commands = {roll};
    }
    // Writes straight into the buffer as if the user had typed it, replacing what was there. Text
    // longer than the buffer is cut to its size less one byte for the terminator.
    void type(const std::string& text) { std::snprintf(input.buffer, sizeof input.buffer, "%s", text.c_str()); }
};

TEST(MessageSubmission, TableOfTexts) {
    enum class Sent { Nothing, Message, Command };
    struct Case {
        const char* name;
        uint32_t channel;
        const char* typed;
        Sent sent;
        const char* sent_text;  // message text (opened for a sealed one) or command args
        const char* left_in_composer;
    };
    // Trimming also applies when the key is lacking: "keep me  " is not sent, yet the buffer is
    // left as "keep me". The channel decides what a server command becomes: "/roll 2 d6" is a
    // command with args "2 d6" in PLAIN but goes out as sealed text in SEALED, so its words are
    // not sent in the clear.
    const Case cases[] = {
        {"trailing white space trimmed, leading kept", PLAIN, "  word  \n\t\r\v\f", Sent::Message, "  word", ""},
        {"only white space", PLAIN, " \n \t\n", Sent::Nothing, nullptr, ""},
        {"empty", PLAIN, "", Sent::Nothing, nullptr, ""},
        {"markdown passes unchanged", PLAIN, "**bold** _it_", Sent::Message, "**bold** _it_", ""},
        {"server command with args", PLAIN, "/roll 2 d6", Sent::Command, "2 d6", ""},
        {"server command alone", PLAIN, "/roll", Sent::Command, "", ""},
        {"command name is case-sensitive", PLAIN, "/Roll 2 d6", Sent::Message, "/Roll 2 d6", ""},
        {"unknown command is a message", PLAIN, "/nope x", Sent::Message, "/nope x", ""},
        {"encrypted channel seals", SEALED, "secret words ", Sent::Message, "secret words", ""},
        {"encrypted channel seals command text", SEALED, "/roll 2 d6", Sent::Message, "/roll 2 d6", ""},
        {"no key: nothing sent, text kept", SEALED_NO_KEY, "keep me  ", Sent::Nothing, nullptr, "keep me"},
        {"local effect runs and is not sent", PLAIN, "/confetti", Sent::Nothing, nullptr, ""},
        {"local effect in encrypted channel", SEALED, "/snow 3", Sent::Nothing, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Composer f;
        f.state.current_channel_id = c.channel;
        // A known draft lets the checks below tell a message, which erases it, from a command,
        // which leaves it.
        f.state.drafts.set_channel_draft(c.channel, "old draft");
        f.type(c.typed);
        f.input.send(f.state, f.net);
        const auto frames = sent_frames(f.net);
        EXPECT_STREQ(f.input.buffer, c.left_in_composer);
        const bool told = std::any_of(f.state.toasts.begin(), f.state.toasts.end(),
                                      [](const Toast& t) { return t.text == NO_CHANNEL_KEY_SEND_TEXT; });
        EXPECT_EQ(told, c.channel == SEALED_NO_KEY) << "a text kept for want of a key says so";
        switch (c.sent) {
        case Sent::Nothing:
            EXPECT_TRUE(frames.empty());
            break;
        case Sent::Command: {
            ASSERT_EQ(frames.size(), 1u);
            ASSERT_EQ(frames[0].type, static_cast<uint16_t>(MessageType::RunSlashCommandRequest));
            const auto run = decode_sent<RunSlashCommandRequest>(frames[0]);
            EXPECT_EQ(run.channel_id, c.channel);
            EXPECT_EQ(run.name, "roll");
            EXPECT_EQ(run.args, c.sent_text);
            EXPECT_EQ(f.state.drafts.channel_draft(c.channel), "old draft") << "commands leave the draft";
            break;
        }
        case Sent::Message: {
            ASSERT_EQ(frames.size(), 1u);
            ASSERT_EQ(frames[0].type, static_cast<uint16_t>(MessageType::SendMessageRequest));
            const auto req = decode_sent<SendMessageRequest>(frames[0]);
            EXPECT_EQ(req.channel_id, c.channel);
            EXPECT_TRUE(req.attachment_ids.empty());
            EXPECT_TRUE(req.signature.empty()) << "signing is off";
            if (c.channel == SEALED) {
                EXPECT_TRUE(req.text.empty());
                // Opening needs the same additional data that was used for sealing. It is made
                // from channel 4 and user 7, so a text sealed for another channel or author would
                // not open here.
                const auto opened = aead_open(f.key, req.encrypted_text, channel_message_aad(SEALED, OWN_ID));
                EXPECT_EQ(std::string(opened.begin(), opened.end()), c.sent_text);
            } else {
                EXPECT_TRUE(req.encrypted_text.empty());
                EXPECT_EQ(req.text, c.sent_text);
            }
            EXPECT_EQ(f.state.drafts.channel_draft(c.channel), "") << "sending erases the draft";
            break;
        }
        }
    }
}

TEST(MessageSubmission, LocalEffectsStartOnThisScreenOnly) {
    Composer f;
    f.type("/confetti");
    f.input.send(f.state, f.net);
    EXPECT_FALSE(f.state.particles.empty());
    f.type("/matrix 30");
    f.input.send(f.state, f.net);
    EXPECT_EQ(f.state.matrix_rain_started_ms, now_ms());
    EXPECT_TRUE(sent_frames(f.net).empty());
}

// The reply target is state, not part of the typed text: send puts the id into the request and
// then clears id, author and preview, or the next message would also go out as a reply to 55.
TEST(MessageSubmission, ReplyIsSentAndClearedAfterwards) {
    Composer f;
    f.state.replying_to_id = 55;
    f.state.replying_to_author = "bob";
    f.state.replying_to_text = "hi";
    f.type("answer");
    f.input.send(f.state, f.net);
    const auto frames = sent_frames(f.net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(decode_sent<SendMessageRequest>(frames[0]).reply_to_id, 55u);
    EXPECT_EQ(f.state.replying_to_id, 0u);
    EXPECT_TRUE(f.state.replying_to_author.empty());
    EXPECT_TRUE(f.state.replying_to_text.empty());
    EXPECT_TRUE(f.input.focus_request);
    EXPECT_EQ(f.input.last_typing_sent_ms, 0);
}

// begin_edit puts "half-typed" aside and fills the buffer with the old text. Sending the edit
// brings "half-typed" back and sets editing_message_id to 0, which ends the edit. The edit belongs
// to the channel that was current when it began.
TEST(MessageSubmission, EditSendsEditAndBringsBackTheEarlierText) {
    Composer f;
    f.state.replying_to_id = 9;
    f.type("half-typed");
    f.input.begin_edit(f.state, 77, "old text");
    EXPECT_STREQ(f.input.buffer, "old text");
    EXPECT_EQ(f.state.editing_message_id, 77u);
    EXPECT_EQ(f.state.editing_channel_id, PLAIN);
    EXPECT_EQ(f.state.replying_to_id, 0u) << "an edit ends the reply";
    f.type("new text  ");
    f.input.send(f.state, f.net);
    const auto frames = sent_frames(f.net);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].type, static_cast<uint16_t>(MessageType::EditMessageRequest));
    const auto edit = decode_sent<EditMessageRequest>(frames[0]);
    EXPECT_EQ(edit.channel_id, PLAIN);
    EXPECT_EQ(edit.message_id, 77u);
    EXPECT_EQ(edit.text, "new text");
    EXPECT_STREQ(f.input.buffer, "half-typed");
    EXPECT_EQ(f.state.editing_message_id, 0u);
    EXPECT_TRUE(f.input.replace_pending);
}

// The signature covers the trimmed plain text: "signed words" without its newline verifies in both
// channels, even though the sealed one sends only encrypted_text. Each pass makes a new composer
// and a new key pair.
TEST(MessageSubmission, SignedMessagesVerifyWithThePublicKey) {
    for (const uint32_t channel : {PLAIN, SEALED}) {
        SCOPED_TRACE(channel);
        Composer f;
        f.state.current_channel_id = channel;
        f.state.sign_messages = true;
        f.state.signing_keys = generate_ed25519_key_pair();
        f.state.replying_to_id = 12;
        f.type("signed words\n");
        f.input.send(f.state, f.net);
        const auto frames = sent_frames(f.net);
        ASSERT_EQ(frames.size(), 1u);
        const auto req = decode_sent<SendMessageRequest>(frames[0]);
        ASSERT_EQ(req.signature.signature.size(), 64u);
        EXPECT_EQ(req.signature.signing_key, f.state.signing_keys.public_key);
        EXPECT_EQ(req.signature.signed_at, now_ms());

        // What a receiver checks: the broadcast with the plain (opened) text.
        TextMessageBroadcast received;
        received.channel_id = channel;
        received.author_id = OWN_ID;
        received.reply_to_id = 12;
        received.text = "signed words";
        received.signature = req.signature;
        EXPECT_TRUE(verify_message_signature(received));
        received.text = "signed words!";
        EXPECT_FALSE(verify_message_signature(received)) << "the signature covers the text";
    }
}

TEST(MessageSubmission, EditsWithoutAttachmentsAreSignedWhetherOrNotTheOriginalWas) {
    Composer f;
    f.state.sign_messages = true;
    f.state.signing_keys = generate_ed25519_key_pair();
    TextMessageBroadcast signed_message;
    signed_message.message_id = 100;
    signed_message.channel_id = PLAIN;
    signed_message.author_id = OWN_ID;
    signed_message.reply_to_id = 3;
    signed_message.signature.signing_key = f.state.signing_keys.public_key;
    TextMessageBroadcast unsigned_message = signed_message;
    unsigned_message.message_id = 101;
    unsigned_message.signature = {};
    f.state.channel_messages[PLAIN] = {signed_message, unsigned_message};

    for (const uint64_t id : {uint64_t{100}, uint64_t{101}}) {
        f.input.begin_edit(f.state, id, "before");
        f.type("after");
        f.input.send(f.state, f.net);
    }
    // Frames come back in the order sent, so frame 0 edits message 100 and frame 1 edits message
    // 101.
    const auto frames = sent_frames(f.net);
    ASSERT_EQ(frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto request = decode_sent<EditMessageRequest>(frames[i]);
        // Starts from the stored original, so channel, author and reply id stay as they were; only
        // the text, the edited mark and the signature change.
        TextMessageBroadcast edited = i == 0 ? signed_message : unsigned_message;
        edited.text = "after";
        edited.edited = true;
        edited.signature = request.signature;
        EXPECT_TRUE(verify_message_signature(edited)) << i;
    }
}

TEST(MessageSubmission, FirstMessageOfAnEmptyChannelIsCelebrated) {
    for (const bool has_messages : {false, true}) {
        Composer f;  // one Dear ImGui context at a time
        // Marks the history as loaded, so an empty message list means an empty channel rather than
        // one whose messages are still to come.
        f.state.history_loaded_channels.insert(PLAIN);
        if (has_messages) f.state.channel_messages[PLAIN].push_back(TextMessageBroadcast{});
        f.type("hello");
        f.input.send(f.state, f.net);
        // With no earlier message there must be particles, so empty() is false; with one there
        // must be none, so empty() is true. Both results equal has_messages.
        EXPECT_EQ(f.state.particles.empty(), has_messages);
    }
}

TEST(MessageSubmission, CharactersAboveTheBasicPlaneReachTheWireUnchanged) {
    Composer f;
    // Each escaped group is a four-byte UTF-8 sequence, which means a code point above U+FFFF.
    const std::string text = "party \xF0\x9F\x8E\x89 time \xF0\x9F\x98\x80";
    f.input.set_text(text);
    // The buffer holds the text as written; only the box itself sees stand-ins.
    EXPECT_STREQ(f.input.buffer, text.c_str());
    f.input.send(f.state, f.net);
    const auto frames = sent_frames(f.net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(decode_sent<SendMessageRequest>(frames[0]).text, text);
}

}  // namespace
}  // namespace zenth::client
