// Unsent message drafts per channel and per direct-message conversation, kept in "vyn_drafts.ini".
//
// Channel and conversation ids are only unique within one server, and one machine may log in to
// several servers with several accounts, so every draft belongs to a scope: the account and the
// server it was typed for ("name@host:port"). The composers read and write through the active
// scope, which follows the session (see sync_draft_scope); drafts of other scopes are kept untouched
// and written back with the file, so they are there again when the user logs in there next time.
//
// File: one line per draft, ended by a line feed, channel lines first, then conversation lines:
//   "ch:" id ["@" scope] "=" escaped text       "dm:" id ["@" scope] "=" escaped text
// The scope is percent-encoded (anything but letters, digits and ".-_:[]" as %XX), so it never
// holds "=", "@" or a line break. A line without a scope belongs to the empty scope (files written
// before drafts were scoped). Text escaping, byte by byte: "\" -> "\\", LF -> "\n", CR -> "\r".
//
// The file is written to "<path>.tmp" and renamed over the old one, so a crash or a full disk
// while saving never leaves a cut drafts file behind. Used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace zenth::client {

class AppState;

inline constexpr const char* DRAFTS_FILE_NAME = "vyn_drafts.ini";

class DraftStore {
public:
    // The drafts file; relative paths are taken from the working directory (the data folder).
    std::string path = DRAFTS_FILE_NAME;

    // Empties every scope, then reads the file. False (silently) when there is no file.
    bool load();
    // Writes every non-empty draft of every scope; false with one "[Drafts]" line on stderr when the
    // file cannot be written (the old file then stays as it was).
    bool save() const;

    // Drafts of the active scope. An empty text removes the entry.
    std::string channel_draft(uint32_t channel_id) const;
    std::string dm_draft(uint64_t conversation_id) const;
    void set_channel_draft(uint32_t channel_id, const std::string& text);
    void set_dm_draft(uint64_t conversation_id, const std::string& text);

    // Chooses the scope the accessors above work in; drafts of other scopes stay as they are.
    void set_scope(const std::string& scope) { scope_ = scope; }
    const std::string& scope() const { return scope_; }
    // "account@host:port"; empty when nothing is known yet.
    static std::string make_scope(const std::string& account, const std::string& host, uint16_t port);

    // Number of drafts in all scopes (for tests and diagnostics).
    size_t size() const;

private:
    struct Drafts {
        std::unordered_map<uint32_t, std::string> channels;
        std::unordered_map<uint64_t, std::string> dms;
    };
    // Ordered by scope so the file comes out in a stable order.
    std::map<std::string, Drafts> scopes_;
    std::string scope_;
};

// Points the state's drafts at the logged-in account and server (state.own_username,
// state.server_host, state.server_port); leaves the scope alone while no one is logged in, so the
// text of the last session's channel is filed where it belongs.
void sync_draft_scope(AppState& state);

// Escaping of one draft text for its file line, and back (exposed for tests).
std::string escape_draft_text(const std::string& text);
std::string unescape_draft_text(const std::string& raw);

}  // namespace zenth::client
