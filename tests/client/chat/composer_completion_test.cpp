/*
 * Checks the three steps of completion in the composer, each as a plain function.
 * find_completion_trigger looks at the typed text and yields the trigger character, its byte
 * position and the query after it. collect_completions matches the query against the application
 * state and yields names, with hints for commands. apply_completion then puts the chosen name into
 * the text from the trigger's position on. The start found in the first step must therefore belong
 * to the same text that is changed in the last.
 */
#include "client/chat/composer_completion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"

namespace zenth::client {
namespace {

using Names = std::vector<std::string>;

TEST(ComposerCompletion, TriggerTable) {
    struct Case {
        const char* text;
        bool found;
        char trigger;
        int start;
        const char* query;
    };
    // The start is a byte offset that counts the newline too, so the colon in the "line" row is at
    // 5. The triggers differ in where they may stand: "/" only at the start, "@" even inside a
    // word, ":" not straight after a letter.
    const Case cases[] = {
        {"", false, 0, 0, ""},
        {"/", true, '/', 0, ""},
        {"/sn", true, '/', 0, "sn"},
        {"/snow 3", false, 0, 0, ""},
        {"hello /sn", false, 0, 0, ""},   // "/" only as the first byte
        {"hi @al", true, '@', 3, "al"},
        {"mail@al", true, '@', 4, "al"},   // "@" also inside a word
        {"see #gen", true, '#', 4, "gen"},
        {"@", true, '@', 0, ""},
        {"word:sm", false, 0, 0, ""},      // ":" straight after a letter
        {"hey :sm", true, ':', 4, "sm"},
        {":sm", true, ':', 0, "sm"},
        {"line\n:sm", true, ':', 5, "sm"},
        {"@bob and", false, 0, 0, ""},     // white space closes
        {"plain", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CompletionTrigger t = find_completion_trigger(c.text);
        EXPECT_EQ(t.found, c.found);
        // Without a trigger the other fields have no meaning and are not compared.
        if (!c.found) continue;
        EXPECT_EQ(t.trigger, c.trigger);
        EXPECT_EQ(t.start, c.start);
        EXPECT_EQ(t.query, c.query);
    }
}

// A small state shared by the offer tests. It holds one item for each rule: the user's own name, a
// channel of kind 1, which is not offered, an encrypted channel and two server commands.
struct World {
    AppState state;
    World() {
        state.own_username = "me";
        state.current_channel_id = 1;
        auto channel = [](uint32_t id, uint8_t kind, const char* name, bool enc = false) {
            ChannelInfo c;
            c.id = id;
            c.kind = kind;
            c.name = name;
            c.is_encrypted = enc;
            return c;
        };
        state.channels = {channel(1, 0, "general"), channel(2, 1, "gaming-voice"), channel(3, 3, "games"),
                          channel(4, 6, "spoilers"), channel(5, 0, "sealed", true)};
        for (const char* name : {"alice", "albert", "me", "bob"}) {
            UserInfo u;
            u.username = name;
            state.users.push_back(u);
        }
        SlashCommandInfo roll{"roll", "Roll dice", "<dice>", 0, "dicebot"};
        SlashCommandInfo remind{"remind", "Remind me", "", 0, "bot"};
        state.slash_commands = {roll, remind};
    }
};

TEST(ComposerCompletion, OfferTable) {
    World w;
    struct Case {
        const char* what;
        uint32_t channel;
        char trigger;
        const char* query;
        Names names;
    };
    // Offers keep the order of their source and are not sorted: "alice" stays before "albert".
    // Local commands come before those of the server, which are left out in an encrypted channel.
    // An empty query matches everything except after ":", where at least one letter is needed.
    const Case cases[] = {
        {"all local then all server commands", 1, '/', "",
         {"confetti", "celebrate", "fireworks", "dvd", "matrix", "snow", "disco", "roll", "remind"}},
        {"encrypted channel: local only", 5, '/', "",
         {"confetti", "celebrate", "fireworks", "dvd", "matrix", "snow", "disco"}},
        {"prefix, case-sensitive", 1, '/', "r", {"roll", "remind"}},
        {"no match for other case", 1, '/', "R", {}},
        {"everyone and others, not me", 1, '@', "", {"everyone", "alice", "albert", "bob"}},
        {"user prefix", 1, '@', "al", {"alice", "albert"}},
        {"voice channels left out", 1, '#', "ga", {"games"}},
        {"spoiler channel offered", 1, '#', "sp", {"spoilers"}},
        {"colon alone offers nothing", 1, ':', "", {}},
        {"built-in codes", 1, ':', "s", {"smile", "sad", "scream", "surprised", "star", "sparkles", "skull", "sunglasses"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.state.current_channel_id = c.channel;
        const CompletionOffers offers = collect_completions(w.state, c.trigger, c.query);
        EXPECT_EQ(offers.names, c.names);
        if (c.trigger == '/') {
            // Names and hints are matched by index, so for commands the two lists must have the
            // same length; other triggers give no hints at all.
            EXPECT_EQ(offers.hints.size(), offers.names.size());
        } else {
            EXPECT_TRUE(offers.hints.empty());
        }
    }
}

TEST(ComposerCompletion, HintsOfLocalAndServerCommands) {
    World w;
    const CompletionOffers offers = collect_completions(w.state, '/', "");
    // Seven local commands and two from the server, so index 7 is the first server command. Its
    // hint joins usage, description and bot name; with no usage, as for "remind", the hint starts
    // at the description.
    ASSERT_EQ(offers.hints.size(), 9u);
    EXPECT_EQ(offers.hints[0], "Celebrate with confetti");
    EXPECT_EQ(offers.hints[5], "[seconds]  Let it snow");
    EXPECT_EQ(offers.hints[7], "<dice>  Roll dice  (dicebot)");
    EXPECT_EQ(offers.hints[8], "Remind me  (bot)");
    EXPECT_EQ(completion_row_label('/', "roll", offers.hints[7]), "/roll   <dice>  Roll dice  (dicebot)");
    EXPECT_EQ(completion_row_label(':', "smile", ""), ":smile:");
    EXPECT_EQ(completion_row_label('@', "bob", ""), "@bob");
}

TEST(ComposerCompletion, EmojiOffersStopAtSixteen) {
    World w;
    EmojiTextureOps ops;
    // These replacements make no real texture, so the atlas can be filled without a renderer.
    ops.create = [](const uint8_t*, int, int) { return reinterpret_cast<ImTextureID>(1); };
    ops.destroy = [](ImTextureID) {};
    // The texture value starts at 1, because 0 would mean no texture.
    for (int i = 0; i < 30; ++i) w.state.emoji_atlas.set_custom("s" + std::to_string(i), reinterpret_cast<ImTextureID>(static_cast<intptr_t>(i + 1)), ops);
    const CompletionOffers offers = collect_completions(w.state, ':', "s");
    EXPECT_EQ(offers.names.size(), COMPLETION_MAX_EMOJI) << "built-ins first, then custom names, 16 at most";
    EXPECT_EQ(offers.names[0], "smile");
    const CompletionOffers custom = collect_completions(w.state, ':', "s1");
    // No built-in code begins with "s1", so only custom names remain; eleven are below the limit
    // and all are offered.
    EXPECT_EQ(custom.names.size(), 11u);  // s1 and s10..s19
}

TEST(ComposerCompletion, TakingAnOfferReplacesFromTheTriggerOn) {
    struct Case {
        const char* text;
        int start;
        char trigger;
        const char* name;
        const char* result;
    };
    // A space is added after the name so that typing can go on, and an emoji code also gets its
    // closing colon.
    const Case cases[] = {
        {"/sno", 0, '/', "snow", "/snow "},
        {"hi @al", 3, '@', "alice", "hi @alice "},
        {"go #ga", 3, '#', "games", "go #games "},
        {"ok :sm", 3, ':', "smile", "ok :smile: "},
    };
    for (const Case& c : cases) {
        const CompletionResult r = apply_completion(c.text, c.start, c.trigger, c.name);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text, c.result);
    }
    // A result of 4095 bytes or more is refused; 4094 fits.
    const std::string long_text = std::string(4090, 'x') + " @a";
    EXPECT_FALSE(apply_completion(long_text, 4091, '@', "ab").ok);   // 4091 + "@ab " = 4095
    EXPECT_TRUE(apply_completion(long_text, 4091, '@', "a").ok);     // 4094
}

}  // namespace
}  // namespace zenth::client
