/*
 * Detects names that imitate another known user's name and draws a tag beside them. A name becomes
 * a skeleton in two passes: each code point is folded to a lower-case Latin form, dropped or kept,
 * then shapes such as "rn" and "vv" are merged. The lookup keeps an index from skeleton to known
 * users in AppState, filled from the user list, the friend list and the own account. The drawing
 * function asks for a match on each call, so the index is reused until a list changes size or it
 * grows too old.
 */
#include "client/security/lookalike.hpp"

#include <imgui.h>

#include <algorithm>

#include "client/security/security_window.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

// U+00C0..U+00FF; nullptr for U+00F7 (dropped).
const char* fold_latin1(uint32_t cp) {
    // Example: U+00E9 becomes 0xC9 and folds to "e". U+00F7 and U+00FF are held back because
    // subtracting 0x20 would land them on U+00D7 ("x") and U+00DF ("ss").
    const uint32_t c = cp >= 0xE0 && cp != 0xF7 && cp != 0xFF ? cp - 0x20 : cp;  // small to capital
    if (cp == 0xF7) return "";
    if (cp == 0xFF) return "y";
    if (c >= 0xC0 && c <= 0xC5) return "a";
    if (c == 0xC6) return "ae";
    if (c == 0xC7) return "c";
    if (c >= 0xC8 && c <= 0xCB) return "e";
    if (c >= 0xCC && c <= 0xCF) return "i";
    if (c == 0xD0) return "d";
    if (c == 0xD1) return "n";
    if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return "o";
    if (cp == 0xD7) return "x";
    if (c >= 0xD9 && c <= 0xDC) return "u";
    if (c == 0xDD) return "y";
    if (c == 0xDE) return "p";
    if (cp == 0xDF) return "ss";
    return nullptr;
}

// `last` is inclusive and the first entry not below the code point wins, so the table must stay
// ascending: U+0106 passes 0x105 and stops at 0x10D, "c".
struct Range {
    uint32_t last;
    const char* out;
};
// Latin Extended-A by consecutive ranges, each ending at `last`, starting after the previous one.
constexpr Range EXTENDED_A[] = {
    {0x105, "a"}, {0x10D, "c"}, {0x111, "d"}, {0x11B, "e"}, {0x123, "g"}, {0x127, "h"}, {0x131, "i"},
    {0x133, "ij"}, {0x135, "j"}, {0x138, "k"}, {0x142, "l"}, {0x14B, "n"}, {0x151, "o"}, {0x153, "oe"},
    {0x159, "r"}, {0x161, "s"}, {0x167, "t"}, {0x173, "u"}, {0x175, "w"}, {0x178, "y"}, {0x17E, "z"},
    {0x17F, "s"},
};

// Found by binary search, so new entries must keep the table sorted by `cp`.
struct Fold {
    uint32_t cp;
    const char* out;
};
// Greek and Cyrillic letters shaped like Latin ones, in code point order.
constexpr Fold GREEK_CYRILLIC[] = {
    {0x391, "a"}, {0x392, "b"}, {0x395, "e"}, {0x396, "z"}, {0x397, "h"}, {0x399, "i"}, {0x39A, "k"},
    {0x39C, "m"}, {0x39D, "n"}, {0x39F, "o"}, {0x3A1, "p"}, {0x3A4, "t"}, {0x3A5, "y"}, {0x3A7, "x"},
    {0x3B1, "a"}, {0x3B9, "i"}, {0x3BA, "k"}, {0x3BD, "v"}, {0x3BF, "o"}, {0x3C1, "p"}, {0x3C4, "t"},
    {0x3C5, "u"}, {0x3C7, "x"}, {0x405, "s"}, {0x406, "i"}, {0x408, "j"}, {0x410, "a"}, {0x412, "b"},
    {0x415, "e"}, {0x41A, "k"}, {0x41C, "m"}, {0x41D, "h"}, {0x41E, "o"}, {0x420, "p"}, {0x421, "c"},
    {0x422, "t"}, {0x423, "y"}, {0x425, "x"}, {0x430, "a"}, {0x432, "b"}, {0x435, "e"}, {0x43A, "k"},
    {0x43C, "m"}, {0x43D, "h"}, {0x43E, "o"}, {0x440, "p"}, {0x441, "c"}, {0x442, "t"}, {0x443, "y"},
    {0x445, "x"}, {0x455, "s"}, {0x456, "i"}, {0x458, "j"}, {0x491, "r"}, {0x4CF, "l"}, {0x501, "d"},
};

// The replacement of one code point; nullptr when it is copied unchanged.
const char* fold(uint32_t cp) {
    // An empty string drops the character while nullptr keeps its bytes. ASCII punctuation and
    // spaces are dropped, so "a_b" and "ab" coincide; digits without a letter twin need their own
    // cases or the default would drop them too.
    if (cp < 0x80) {
        static constexpr const char* LETTERS[26] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                                      "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                                      "s", "t", "u", "v", "w", "x", "y", "z"};
        if (cp >= 'A' && cp <= 'Z') return LETTERS[cp - 'A'];
        if (cp >= 'a' && cp <= 'z') return LETTERS[cp - 'a'];
        switch (cp) {
        case '0': return "o";
        case '1': case '!': case '|': return "l";
        case '3': return "e";
        case '5': case '$': return "s";
        case '7': return "t";
        case '@': return "a";
        case '2': return "2";
        case '4': return "4";
        case '6': return "6";
        case '8': return "8";
        case '9': return "9";
        default: return "";
        }
    }
    if (cp >= 0xC0 && cp <= 0xFF) return fold_latin1(cp);
    if (cp >= 0x100 && cp <= 0x17F) {
        for (const Range& r : EXTENDED_A)
            if (cp <= r.last) return r.out;
    }
    if (cp >= 0x391 && cp <= 0x501) {
        const Fold* end = std::end(GREEK_CYRILLIC);
        const Fold* it = std::lower_bound(std::begin(GREEK_CYRILLIC), end, cp,
                                          [](const Fold& f, uint32_t v) { return f.cp < v; });
        // lower_bound gives the next entry when there is no exact one: U+0393 lands on 0x395, so
        // the equality test is what leaves it unchanged.
        return it != end && it->cp == cp ? it->out : nullptr;
    }
    // Invisible characters and combining accents vanish, so "e" followed by U+0301 folds like the
    // single code point U+00E9.
    if (cp == 0xAD || cp == 0xFEFF || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x300 && cp <= 0x36F)) return "";
    return nullptr;
}

}  // namespace

// Example: "Bill" and "B1|l" both end as "blll".
std::string name_skeleton(const std::string& name) {
    std::string mid;
    mid.reserve(name.size());
    const size_t n = name.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(name[i]);
        size_t length = 1;
        uint32_t cp = b;
        if (b >= 0x80 && b < 0xC0) {  // a continuation byte where a code point should start
            mid += name[i++];
            continue;
        }
        if (b >= 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else if (b >= 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xC0) {
            length = 2;
            cp = b & 0x1F;
        }
        // Each continuation byte adds six bits: D0 B0 gives 0x10, then (0x10 << 6) | 0x30 = 0x430,
        // which folds to "a".
        size_t read = 1;
        while (read < length && i + read < n) {
            const auto c = static_cast<unsigned char>(name[i + read]);
            if (c < 0x80 || c >= 0xC0) break;
            cp = (cp << 6) | (c & 0x3F);
            ++read;
        }
        // The byte that broke the sequence is not consumed; the next round reads it as a new
        // start, so a letter after a cut sequence is still folded.
        if (read < length) {  // cut short: the bytes read stay as they are
            mid.append(name, i, read);
            i += read;
            continue;
        }
        const char* out = fold(cp);
        if (out == nullptr)
            mid.append(name, i, length);
        else
            mid += out;
        i += length;
    }

    // Pairs are merged only after folding, since dropped characters can bring them together: "r.n"
    // becomes "rn", then "m". Bytes of kept multi-byte characters are 0x80 or above and cannot
    // match these letters.
    std::string skeleton;
    skeleton.reserve(mid.size());
    for (size_t k = 0; k < mid.size(); ++k) {
        const char c = mid[k];
        const char next = k + 1 < mid.size() ? mid[k + 1] : '\0';
        if (c == 'i') {
            skeleton += 'l';
        } else if (c == 'r' && next == 'n') {
            skeleton += 'm';
            // Skips the second letter of the pair, so "rnn" gives "mn".
            ++k;
        } else if (c == 'v' && next == 'v') {
            skeleton += 'w';
            ++k;
        } else {
            skeleton += c;
        }
    }
    return skeleton;
}

// Returns the name of the first known user with the same skeleton and a different id, or an empty
// string when there is none, the name is empty or the option is off.
std::string AppState::lookalike_name(uint32_t user_id, const std::string& name) {
    if (!adv_lookalike_names || name.empty()) return {};
    LookalikeIndex& index = lookalike_index;
    const int64_t now = now_ms();
    // A size change rebuilds at once; a rename leaves the sizes alone and is picked up only
    // through the age limit.
    if (index.users_seen != static_cast<int64_t>(users.size()) ||
        index.friends_seen != static_cast<int64_t>(friends.size()) ||
        now - index.built_at > LOOKALIKE_INDEX_MAX_AGE_MS) {
        index.by_skeleton.clear();
        auto add = [&](uint32_t id, const std::string& n) {
            std::vector<LookalikeEntry>& list = index.by_skeleton[name_skeleton(n)];
            // Someone in both lists is stored once per skeleton, under the name added first.
            for (const LookalikeEntry& e : list)
                if (e.user_id == id) return;
            list.push_back({id, n});
        };
        for (const UserInfo& u : users) add(u.user_id, u.username);
        for (const FriendInfo& f : friends) add(f.user_id, f.username);
        if (own_user_id != 0) add(own_user_id, own_username);
        index.users_seen = static_cast<int64_t>(users.size());
        index.friends_seen = static_cast<int64_t>(friends.size());
        index.built_at = now;
    }
    auto it = index.by_skeleton.find(name_skeleton(name));
    if (it == index.by_skeleton.end()) return {};
    // The id test keeps users from matching themselves; entries follow the order of adding, so the
    // user list comes before friends and the own account last.
    for (const LookalikeEntry& e : it->second)
        if (e.user_id != user_id) return e.name;
    return {};
}

void render_lookalike_warning(AppState& state, uint32_t user_id, const std::string& name) {
    const std::string other = state.lookalike_name(user_id, name);
    // Leaving before SameLine keeps the layout untouched when there is no match.
    if (other.empty()) return;
    ImGui::SameLine(0.0f, 4.0f);
    ImGui::TextColored(readable_here(SECURITY_WARNING), "look-alike");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("The name \"%s\" looks like \"%s\", a different user.\nCheck who this is before you trust it.",
                          name.c_str(), other.c_str());
}

}  // namespace zenth::client
