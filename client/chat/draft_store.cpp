/*
 * Keeps draft texts in memory, grouped by scope, and moves the whole set to and from a line-based
 * file. load parses lines into scopes_, the getters and setters work in the one entry that scope_
 * names, and save writes the entries back. Reading and writing rest on mirrored pairs,
 * encode_scope with decode_scope and escape_draft_text with unescape_draft_text, so a change to
 * one side needs its match in the other. Setters alter memory only: nothing reaches the disk until
 * save runs.
 */
#include "client/chat/draft_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "client/state/app_state.hpp"

namespace zenth::client {

namespace {

// '%' is outside the plain set too, so a literal percent sign in a scope is encoded and cannot be
// mistaken for an escape when read back.
bool scope_byte_plain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':' || c == '[' || c == ']';
}

// "ann@host:7000" becomes "ann%40host:7000". The loop variable is unsigned so that bytes from 0x80
// up give a hex index of 8 to 15, not a negative one.
std::string encode_scope(const std::string& scope) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : scope) {
        if (scope_byte_plain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Malformed escapes pass through unchanged: "%zz" or a trailing "%4" keeps its '%' and reading
// goes on with the next byte.
std::string decode_scope(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The key of one line after its "ch:"/"dm:" prefix: a number in the C library's reading, then
// optionally "@" and the encoded scope.
std::string scope_of_key(const char* number_end) {
    // number_end is where the number parser stopped. For "12@ann%40host:7000" that is the first
    // '@', and the rest decodes to "ann@host:7000".
    if (number_end && *number_end == '@') return decode_scope(std::string(number_end + 1));
    return std::string();
}

// The empty scope adds no "@", which is the form scope_of_key turns back into the empty scope.
std::string key_suffix(const std::string& scope) {
    return scope.empty() ? std::string() : std::string("@") + encode_scope(scope);
}

}  // namespace

// Each draft must fit on one line, as load splits the file at line feeds. Doubling the backslash
// keeps a typed backslash followed by "n" distinct from a real line break.
std::string escape_draft_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Pairs are consumed from left to right, so two backslashes and an "n" give one backslash and an
// "n", not a line feed.
std::string unescape_draft_text(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '\\') {
                out.push_back('\\');
                ++i;
                continue;
            }
            if (next == 'n') {
                out.push_back('\n');
                ++i;
                continue;
            }
            if (next == 'r') {
                out.push_back('\r');
                ++i;
                continue;
            }
        }
        // A backslash before any other byte, or at the very end, is kept as it is.
        out.push_back(c);
    }
    return out;
}

std::string DraftStore::make_scope(const std::string& account, const std::string& host, uint16_t port) {
    if (account.empty() && host.empty()) return std::string();
    return account + "@" + host + ":" + std::to_string(port);
}

// A bad line is skipped on its own and the rest still load; if a key occurs twice, the later line
// wins. The active scope is not changed.
bool DraftStore::load() {
    scopes_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // The first '=' ends the key, because an encoded scope cannot contain one; the draft
        // itself may, so "a=b" survives.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string text = unescape_draft_text(line.substr(eq + 1));
        if (text.empty()) continue;
        if (key.rfind("ch:", 0) == 0) {
            const char* start = key.c_str() + 3;
            char* end = nullptr;
            const uint32_t id = static_cast<uint32_t>(std::strtoul(start, &end, 10));
            // strtoul also gives 0 when there are no digits, so this drops both a missing number
            // and a literal 0.
            if (id == 0) continue;
            scopes_[scope_of_key(end)].channels[id] = text;
        } else if (key.rfind("dm:", 0) == 0) {
            const char* start = key.c_str() + 3;
            char* end = nullptr;
            const uint64_t id = std::strtoull(start, &end, 10);
            if (id == 0) continue;
            scopes_[scope_of_key(end)].dms[id] = text;
        }
    }
    return true;
}

bool DraftStore::save() const {
    std::string out;
    for (const auto& [scope, drafts] : scopes_) {
        for (const auto& [id, text] : drafts.channels) {
            if (text.empty()) continue;
            out += "ch:" + std::to_string(id) + key_suffix(scope) + "=" + escape_draft_text(text) + "\n";
        }
    }
    for (const auto& [scope, drafts] : scopes_) {
        for (const auto& [id, text] : drafts.dms) {
            if (text.empty()) continue;
            out += "dm:" + std::to_string(id) + key_suffix(scope) + "=" + escape_draft_text(text) + "\n";
        }
    }
    // The temporary file sits beside the target because a rename cannot cross file systems.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            std::fprintf(stderr, "[Drafts] Cannot write %s\n", tmp.c_str());
            return false;
        }
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
        // Flushing brings buffered write errors, such as a full disk, into the stream state before
        // the old file is replaced. The enclosing block then closes the stream ahead of the
        // rename.
        f.flush();
        if (!f) {
            std::fprintf(stderr, "[Drafts] Cannot write %s\n", tmp.c_str());
            f.close();
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "[Drafts] Cannot replace %s\n", path.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Uses find, not operator[], so asking for a draft adds no entries; an unknown scope and an
// unknown channel both give "".
std::string DraftStore::channel_draft(uint32_t channel_id) const {
    auto s = scopes_.find(scope_);
    if (s == scopes_.end()) return std::string();
    auto it = s->second.channels.find(channel_id);
    return it == s->second.channels.end() ? std::string() : it->second;
}

std::string DraftStore::dm_draft(uint64_t conversation_id) const {
    auto s = scopes_.find(scope_);
    if (s == scopes_.end()) return std::string();
    auto it = s->second.dms.find(conversation_id);
    return it == s->second.dms.end() ? std::string() : it->second;
}

// Clearing a draft does not create a scope. A scope whose last draft is erased stays in the map
// but adds nothing to save or size.
void DraftStore::set_channel_draft(uint32_t channel_id, const std::string& text) {
    if (text.empty()) {
        auto s = scopes_.find(scope_);
        if (s != scopes_.end()) s->second.channels.erase(channel_id);
        return;
    }
    scopes_[scope_].channels[channel_id] = text;
}

void DraftStore::set_dm_draft(uint64_t conversation_id, const std::string& text) {
    if (text.empty()) {
        auto s = scopes_.find(scope_);
        if (s != scopes_.end()) s->second.dms.erase(conversation_id);
        return;
    }
    scopes_[scope_].dms[conversation_id] = text;
}

// Matches the number of lines save writes, since neither load nor the setters store an empty text.
size_t DraftStore::size() const {
    size_t n = 0;
    for (const auto& [scope, drafts] : scopes_) n += drafts.channels.size() + drafts.dms.size();
    return n;
}

// Copies the values as they are at the call, so it has to run again after the account or server in
// the state changes.
void sync_draft_scope(AppState& state) {
    if (state.own_username.empty()) return;
    state.drafts.set_scope(DraftStore::make_scope(state.own_username, state.server_host, state.server_port));
}

}  // namespace zenth::client
