// Completion of the word being typed in the channel composer: local effect commands and the
// server's slash commands after a leading "/", user names after "@", channel names after "#" and
// emoji names after ":". Finding the trigger, collecting the offers and taking one are plain
// functions of the text; the composer runs them every frame and draws the popup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

class AppState;

struct LocalCommandHint {
    const char* name;
    const char* description;
    const char* usage;
};
// The seven local effect commands as offered after "/".
const std::vector<LocalCommandHint>& local_command_hints();

struct CompletionTrigger {
    bool found = false;
    char trigger = 0;
    int start = 0;      // byte position of the trigger character
    std::string query;  // the text after the trigger, to the end of the text
};
// Scans the whole text from its end (not from the cursor): "#" and "@" anywhere, ":" only at the
// start or after white space, "/" only as the first byte; white space ends the search.
CompletionTrigger find_completion_trigger(const std::string& text);

struct CompletionOffers {
    std::vector<std::string> names;
    std::vector<std::string> hints;  // one per name for "/", else empty
};
// The offers for a trigger and query from the state (commands, users, channels, emoji).
CompletionOffers collect_completions(const AppState& state, char trigger, const std::string& query);

// Most offers the popup shows and the arrow keys move through.
inline constexpr int COMPLETION_VISIBLE_ROWS = 8;
// Stops collecting emoji offers at this many.
inline constexpr size_t COMPLETION_MAX_EMOJI = 16;

// The text after taking `name` for the trigger at `start`: everything from the trigger on is
// replaced by ":" name ": " (emoji) or trigger name " ". Empty optional-like result (ok false) when
// the new text would be 4095 bytes or longer.
struct CompletionResult {
    bool ok = false;
    std::string text;
};
CompletionResult apply_completion(const std::string& text, int start, char trigger, const std::string& name);

// One popup row's label: trigger + name (+ ":" for emoji) (+ three spaces and the hint for "/").
std::string completion_row_label(char trigger, const std::string& name, const std::string& hint);

}  // namespace zenth::client
