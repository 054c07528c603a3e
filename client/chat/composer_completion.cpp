/*
 * Turns the text of a message box into completion offers and back into text. The trigger character
 * and query found by find_completion_trigger go to collect_completions, and the name picked from
 * its offers goes with the trigger's start position to apply_completion, which builds the new
 * text. Offers are matched by case-sensitive prefix. Nothing is remembered between calls, so start
 * must belong to the same text that is later passed to apply_completion.
 */
#include "client/chat/composer_completion.hpp"

#include "client/state/app_state.hpp"
#include "client/ui/emoji_atlas.hpp"

namespace zenth::client {

namespace {

// An empty prefix matches every string, which is why a bare "/", "@" or "#" offers its whole list.
bool starts_with(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A channel id that is not in the list counts as not encrypted.
bool channel_encrypted(const AppState& state, uint32_t channel_id) {
    for (const ChannelInfo& c : state.channels)
        if (c.id == channel_id) return c.is_encrypted;
    return false;
}

// The text box holds at most this many bytes.
constexpr size_t MAX_TEXT = 4095;

}  // namespace

const std::vector<LocalCommandHint>& local_command_hints() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<LocalCommandHint> rows = {
        {"confetti", "Celebrate with confetti", ""}, {"celebrate", "Celebrate with confetti", ""},
        {"fireworks", "Fireworks!", ""},             {"dvd", "Bouncing DVD logo", ""},
        {"matrix", "Matrix rain", "[seconds]"},      {"snow", "Let it snow", "[seconds]"},
        {"disco", "Disco lights", "[seconds]"},
    };
    return rows;
}

CompletionTrigger find_completion_trigger(const std::string& text) {
    CompletionTrigger t;
    if (text.empty()) return t;
    // A lone "/" needs its own case: the loop recognises a command when it reaches index 1, which
    // a text of one byte does not have.
    if (text == "/") {
        t.found = true;
        t.trigger = '/';
        t.start = 0;
        return t;
    }
    // Walks back over the last word. "hi @bo" stops at index 3 with the query "bo", while "hi @bo
    // " meets the space first and finds nothing.
    for (size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c == '#' || c == '@') {
            t.found = true;
            t.trigger = c;
            t.start = static_cast<int>(i);
            t.query = text.substr(i + 1);
            return t;
        }
        // A colon inside a word ends the search without an offer, so neither "10:30" nor the
        // closing colon of ":smile:" opens the popup.
        if (c == ':') {
            if (i == 0 || is_space(text[i - 1])) {
                t.found = true;
                t.trigger = ':';
                t.start = static_cast<int>(i);
                t.query = text.substr(i + 1);
            }
            return t;
        }
        if (is_space(c)) return t;
        // Getting here means no white space or other trigger follows the slash: "/co" gives start
        // 0 and the query "co".
        if (i == 1 && text[0] == '/') {
            t.found = true;
            t.trigger = '/';
            t.start = 0;
            t.query = text.substr(1);
            return t;
        }
    }
    return t;
}

// For "/" both loops push one hint with each name, so the two lists share their indices; a new
// source of commands must do the same.
CompletionOffers collect_completions(const AppState& state, char trigger, const std::string& query) {
    CompletionOffers out;
    switch (trigger) {
    case '/':
        for (const LocalCommandHint& row : local_command_hints()) {
            if (!starts_with(row.name, query)) continue;
            out.names.emplace_back(row.name);
            const std::string usage = row.usage;
            out.hints.push_back(usage.empty() ? std::string(row.description) : usage + "  " + row.description);
        }
        // Server commands are withheld in an encrypted channel, while the local effects above are
        // still offered.
        if (!channel_encrypted(state, state.current_channel_id)) {
            for (const SlashCommandInfo& cmd : state.slash_commands) {
                if (!starts_with(cmd.name, query)) continue;
                out.names.push_back(cmd.name);
                std::string hint;
                if (!cmd.usage.empty()) hint = cmd.usage + "  ";
                hint += cmd.description + "  (" + cmd.provider + ")";
                out.hints.push_back(hint);
            }
        }
        break;
    case '@':
        if (starts_with("everyone", query)) out.names.emplace_back("everyone");
        for (const UserInfo& u : state.users) {
            if (u.username == state.own_username) continue;
            if (starts_with(u.username, query)) out.names.push_back(u.username);
        }
        break;
    case '#':
        for (const ChannelInfo& c : state.channels) {
            // Voice channels (kind 1) cannot be linked; text-like kinds 0 and 2..6 can.
            if (c.kind == 1 || c.kind > 6) continue;
            if (starts_with(c.name, query)) out.names.push_back(c.name);
        }
        break;
    case ':':
        if (query.empty()) break;
        // Built-in emoji come first, and custom ones get only the places left of the 16.
        for (int i = 0; i < BUILTIN_EMOJI_COUNT && out.names.size() < COMPLETION_MAX_EMOJI; ++i)
            if (starts_with(BUILTIN_EMOJIS[i].code, query)) out.names.emplace_back(BUILTIN_EMOJIS[i].code);
        if (out.names.size() < COMPLETION_MAX_EMOJI) {
            for (const std::string& name : state.emoji_atlas.custom_names()) {
                if (out.names.size() >= COMPLETION_MAX_EMOJI) break;
                if (starts_with(name, query)) out.names.push_back(name);
            }
        }
        break;
    default:
        break;
    }
    return out;
}

CompletionResult apply_completion(const std::string& text, int start, char trigger, const std::string& name) {
    CompletionResult r;
    // A start outside the text is pulled to its nearest end. For "hi @bo" with start 3 and the
    // name "bob" the result is "hi @bob ".
    const size_t cut = std::min(text.size(), static_cast<size_t>(std::max(0, start)));
    const std::string inserted =
        trigger == ':' ? ":" + name + ": " : std::string(1, trigger) + name + " ";
    std::string next = text.substr(0, cut) + inserted;
    // The longest accepted result is 4094 bytes. A refusal leaves r.text empty, so the caller must
    // test ok before using it.
    if (next.size() >= MAX_TEXT) return r;
    r.ok = true;
    r.text = std::move(next);
    return r;
}

// For example ":smile:", or "/snow   [seconds]  Let it snow" with the hint from
// collect_completions.
std::string completion_row_label(char trigger, const std::string& name, const std::string& hint) {
    std::string label(1, trigger);
    label += name;
    if (trigger == ':') label += ":";
    if (trigger == '/' && !hint.empty()) label += "   " + hint;
    return label;
}

}  // namespace zenth::client
