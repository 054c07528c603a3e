/*
 * Turns a message text into blocks and spans, then answers how those spans are laid out, drawn and
 * clicked. The text is cut at each '\n' by parse_markdown; an ordinary line goes to
 * parse_inline_line, which cuts out marked spans and hands the runs between them to
 * parse_inline_tokens, where MdLookup decides whether a name is a token or plain text. Later,
 * md_flow_line cuts the spans into positioned pieces that refer back to them by index and byte
 * range, so the span vector must stay unchanged while its pieces are in use. The functions keep
 * their state in locals, so calls don't depend on one another. The searches move forward only, and
 * the caches that keep them linear rely on that.
 */
#include "client/chat/markdown.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "client/ui/emoji_atlas.hpp"

namespace zenth::client {

namespace {

// As the largest size_t, a miss compares as farther away than any real position, so std::min and <
// can pick the nearest hit without a separate test for misses.
constexpr size_t NPOS = std::string_view::npos;

// Compares plain char values, so it doesn't depend on the locale, and bytes of multi-byte UTF-8
// characters never match.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool has_space(std::string_view s) { return std::any_of(s.begin(), s.end(), is_space); }

bool ask(const std::function<bool(const std::string&)>& f, std::string_view name) {
    // The test of f comes first because calling an empty std::function throws
    // std::bad_function_call.
    return f && f(std::string(name));
}

// Adjacent unwrapped plain pieces look the same drawn as one piece, so they are merged; a wrapped
// piece stays on its own because it wraps differently from text glued in front of it.
void push_text(std::vector<MdSpan>& out, std::string_view s, bool wrap) {
    // Callers can pass the gap between two adjacent tokens without checking whether it is empty.
    if (s.empty()) return;
    // "1:2" arrives as "1", ":" and a wrapped "2"; the first two merge into "1:", while "2"
    // remains its own piece.
    if (!wrap && !out.empty() && out.back().kind == MdSpanKind::Text && !out.back().wrap) {
        out.back().text.append(s);
        return;
    }
    MdSpan span;
    span.text = std::string(s);
    span.wrap = wrap;
    out.push_back(std::move(span));
}

void push_span(std::vector<MdSpan>& out, MdSpanKind kind, std::string_view s) {
    MdSpan span;
    span.kind = kind;
    span.text = std::string(s);
    out.push_back(std::move(span));
}

// Parses the decimal digits at the start of s; nullopt when there are none or they overflow u64.
std::optional<uint64_t> leading_number(std::string_view s) {
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const auto d = static_cast<uint64_t>(s[i] - '0');
        // Checked before multiplying, since unsigned overflow would wrap silently. With v =
        // 1844674407370955161, a digit 5 gives exactly the u64 maximum and passes; a digit 6
        // lowers the limit to ...160 and is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    // Tells a text without digits apart from a real "0".
    if (i == 0) return std::nullopt;
    return v;
}

// The next position at or after `from` in a cached forward search. A cached hit at or after `pos`
// is still the earliest one, and a miss stays a miss, so each search kind scans every byte of the
// text at most once in total: long runs of markers or signs stay linear.
template <typename Finder>
size_t cached_find(size_t& cache, size_t pos, Finder&& finder) {
    // Valid only while pos never decreases between calls on one cache; with a smaller pos, hits
    // lying before the cached one would be missed. The cache must also be seeded with a real first
    // search.
    if (cache != NPOS && cache < pos) cache = finder(pos);
    return cache;
}


// The values index MARKER_TEXT, MARKER_KIND and the per-kind arrays in parse_inline_line, so the
// lists must keep one order. MarkerCount stays last: it is the array size and also means that no
// marker was picked.
enum Marker : size_t { Bold, Italic, Code, Strike, Spoiler, Underline, MarkerCount };
constexpr std::array<std::string_view, MarkerCount> MARKER_TEXT{"**", "*", "`", "~~", "||", "__"};
constexpr std::array<MdSpanKind, MarkerCount> MARKER_KIND{MdSpanKind::Bold,   MdSpanKind::Italic,
                                                          MdSpanKind::InlineCode, MdSpanKind::Strike,
                                                          MdSpanKind::Spoiler, MdSpanKind::Underline};

// A '*' with no '*' directly before or after it (looking at the whole line).
size_t find_lone_star(std::string_view line, size_t from) {
    size_t i = line.find('*', from);
    while (i != NPOS) {
        // The neighbour is read even when it lies before `from`, so a search starting between the
        // two stars of a "**" doesn't take the second for a lone one. In "**a*b" the stars at 0
        // and 1 are rejected and 3 is returned.
        const bool before = i > 0 && line[i - 1] == '*';
        const bool after = i + 1 < line.size() && line[i + 1] == '*';
        if (!before && !after) return i;
        i = line.find('*', i + 1);
    }
    return NPOS;
}

size_t find_opening(std::string_view line, size_t k, size_t from) {
    // A plain search for "*" would also stop at each half of a "**", so Italic needs its own
    // search.
    return k == Italic ? find_lone_star(line, from) : line.find(MARKER_TEXT[k], from);
}

}  // namespace

void parse_inline_tokens(std::string_view run, const MdLookup& lookup, std::vector<MdSpan>& out) {
    if (run.empty()) {
        MdSpan space;
        space.text = " ";
        space.wrap = true;
        out.push_back(std::move(space));
        return;
    }
    static constexpr std::string_view LINK_SCHEME = "zenth://";
    // Each entry is seeded with the first hit from 0. The indices 0 to 3 must match the
    // cached_find calls below.
    std::array<size_t, 4> cache{run.find('@'), run.find('#'), run.find(':'), run.find(LINK_SCHEME)};
    size_t pos = 0;
    while (pos < run.size()) {
        const size_t at = cached_find(cache[0], pos, [&](size_t p) { return run.find('@', p); });
        const size_t hash = cached_find(cache[1], pos, [&](size_t p) { return run.find('#', p); });
        const size_t colon = cached_find(cache[2], pos, [&](size_t p) { return run.find(':', p); });
        const size_t link = cached_find(cache[3], pos, [&](size_t p) { return run.find(LINK_SCHEME, p); });
        // The four signs begin with different characters, so real hits can't tie. A link starts
        // five bytes before its own ':', so it is taken as a link before the emoji branch can see
        // that colon.
        const size_t a = std::min({at, hash, colon, link});
        if (a == NPOS) break;
        push_text(out, run.substr(pos, a - pos), false);

        if (a == link) {
            size_t end = a;
            while (end < run.size() && !is_space(run[end])) ++end;
            MdSpan span;
            span.kind = MdSpanKind::MessageLink;
            span.text = std::string(run.substr(a, end - a));
            // Ids that can't be read stay 0. The span is still a MessageLink, but md_span_click
            // refuses it.
            const MdLinkTarget target = parse_message_link(span.text);
            span.link_channel_id = target.channel_id;
            span.link_message_id = target.message_id;
            out.push_back(std::move(span));
            pos = end;
            continue;
        }

        if (run[a] == ':') {
            const size_t j = run.find(':', a + 1);
            if (j != NPOS) {
                const std::string_view name = run.substr(a + 1, j - a - 1);
                // In "10:30 and 11:00" the text between the colons is "30 and 11"; the spaces rule
                // it out as a name, so the times stay plain text.
                if (!name.empty() && !has_space(name)) {
                    // A custom emoji has three colons: ":custom:wave:" is looked up as
                    // "custom:wave", and the span's text covers the whole source. If that fails,
                    // control falls through and "custom" itself is tried as an ordinary name.
                    if (name == "custom") {
                        const size_t k = run.find(':', j + 1);
                        if (k != NPOS) {
                            const std::string_view custom = run.substr(j + 1, k - j - 1);
                            const std::string full = "custom:" + std::string(custom);
                            if (!custom.empty() && !has_space(custom) && ask(lookup.has_emoji, full)) {
                                MdSpan span;
                                span.kind = MdSpanKind::Emoji;
                                span.text = std::string(run.substr(a, k + 1 - a));
                                span.emoji_name = full;
                                out.push_back(std::move(span));
                                pos = k + 1;
                                continue;
                            }
                        }
                    }
                    if (ask(lookup.has_emoji, name)) {
                        MdSpan span;
                        span.kind = MdSpanKind::Emoji;
                        span.text = std::string(run.substr(a, j + 1 - a));
                        span.emoji_name = std::string(name);
                        out.push_back(std::move(span));
                        pos = j + 1;
                        continue;
                    }
                }
            }
            // Only the opening colon is used up, so the colon that ended a failed name may open
            // the next one. With "x" unknown and "smile" known, ":x:smile:" gives the text ":x"
            // and then the emoji ":smile:".
            push_text(out, ":", false);
            pos = a + 1;
            continue;
        }

        // '@' mention or '#' channel: the word ends at whitespace or one of ! , . ?
        size_t end = a + 1;
        while (end < run.size() && !is_space(run[end]) && std::strchr("!,.?", run[end]) == nullptr) ++end;
        // Lookups get the name without its sign, while the span shows the sign too. For "@ann, hi"
        // word is "ann", whole is "@ann", and the comma is left for the next piece.
        const std::string_view word = run.substr(a + 1, end - a - 1);
        const std::string_view whole = run.substr(a, end - a);
        // Tested before the user lookup, so "@everyone" keeps its meaning even if a user has that
        // name.
        if (run[a] == '@' && word == "everyone") {
            push_span(out, MdSpanKind::Everyone, whole);
        } else if (!word.empty() && run[a] == '@' && ask(lookup.has_user, word)) {
            push_span(out, MdSpanKind::Mention, whole);
        } else if (!word.empty() && run[a] == '#' && ask(lookup.has_channel, word)) {
            push_span(out, MdSpanKind::ChannelRef, whole);
        } else {
            // An unknown name is used up whole, so signs inside it are not looked at again: "#a#b"
            // is one lookup for "a#b" and, if that fails, one piece of text.
            push_text(out, whole, false);
        }
        pos = end;
    }
    // Only the last piece of a run wraps; a run that ends in a token has nothing left to wrap.
    if (pos < run.size()) push_text(out, run.substr(pos), true);
}

std::vector<MdSpan> parse_inline_line(std::string_view line, const MdLookup& lookup) {
    std::vector<MdSpan> out;
    std::array<size_t, MarkerCount> open_cache{};
    // The caches need real first hits: cached_find would take the zeros from the initialiser as
    // markers found at position 0.
    for (size_t k = 0; k < MarkerCount; ++k) open_cache[k] = find_opening(line, k, 0);
    // Where a closing search of each kind already failed: no closer exists at or after it, so later
    // searches of that kind return at once instead of rescanning the rest of the line.
    std::array<size_t, MarkerCount> no_close_from;
    // NPOS here means that no closing search of that kind has failed yet.
    no_close_from.fill(NPOS);

    size_t pos = 0;
    for (;;) {
        size_t best = NPOS;
        size_t kind = MarkerCount;
        for (size_t k = 0; k < MarkerCount; ++k) {
            const size_t p = cached_find(open_cache[k], pos, [&](size_t from) { return find_opening(line, k, from); });
            if (p < best) {  // strict: on a tie the earlier marker of the list wins
                best = p;
                kind = k;
            }
        }
        if (best == NPOS) {
            // The tail is passed on even when empty, and an empty run becomes a wrapped space. So
            // "**a**" gives Bold "a" followed by a Text span " ".
            parse_inline_tokens(line.substr(pos), lookup, out);
            break;
        }
        // The guard keeps an empty gap from becoming a space: in "**a**`b`" nothing may appear
        // between the two spans.
        if (best > pos) parse_inline_tokens(line.substr(pos, best - pos), lookup, out);

        const std::string_view marker = MARKER_TEXT[kind];
        const size_t open_end = best + marker.size();
        size_t close = NPOS;
        if (no_close_from[kind] == NPOS || open_end < no_close_from[kind]) {
            // The italic closer may be half of a "**". In "*a**b" the star at 2 closes Italic "a";
            // the star at 3 has a star before it, so it can't open a new span and "*b" is plain
            // text.
            close = kind == Italic ? line.find('*', open_end) : line.find(marker, open_end);
            if (close == NPOS) no_close_from[kind] = std::min(no_close_from[kind], open_end);
        }
        // Only the opening marker becomes text, so what follows may still open a span. In
        // "****a**" the pair at 0 has nothing before its closer at 2 and is plain; the pair at 2
        // then opens Bold "a".
        if (close == NPOS || close == open_end) {
            push_text(out, marker, false);
            pos = open_end;
            continue;
        }
        push_span(out, MARKER_KIND[kind], line.substr(open_end, close - open_end));
        pos = close + (kind == Italic ? 1 : marker.size());
    }
    return out;
}

std::vector<MdBlock> parse_markdown(std::string_view text, const MdLookup& lookup) {
    std::vector<MdBlock> blocks;
    if (text.empty()) {
        MdBlock block;
        parse_inline_tokens({}, lookup, block.spans);
        blocks.push_back(std::move(block));
        return blocks;
    }
    bool in_code = false;
    bool code_first_line = true;
    std::string code;
    // A fenced block with one blank line leaves code empty and is dropped like a block with no
    // lines; two blank lines give "\n" and are kept.
    auto flush_code = [&] {
        if (!code.empty()) {
            MdBlock block;
            block.kind = MdBlockKind::CodeBlock;
            block.text = std::move(code);
            blocks.push_back(std::move(block));
        }
        // A moved-from string has an unspecified value, so it is cleared explicitly before the
        // next block can use it.
        code.clear();
    };

    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        // After a final '\n', start equals text.size(), which substr accepts; the loop then sees
        // one last empty line and ends.
        const std::string_view line = text.substr(start, nl == NPOS ? NPOS : nl - start);
        // The fence is tested before in_code so that the closing one is recognised inside a block.
        // Only a fence at the very start of the line counts, and a line shorter than three bytes
        // simply compares unequal.
        if (line.substr(0, 3) == "```") {
            if (!in_code) {
                in_code = true;
                code_first_line = true;
                code.clear();
            } else {
                in_code = false;
                flush_code();
            }
        } else if (in_code) {
            // A flag is needed because code.empty() is also true after a blank first line. The
            // lines "" and "x" must join to "\nx", not to "x".
            if (!code_first_line) code.push_back('\n');
            code.append(line);
            code_first_line = false;
        } else if (line.empty()) {
            // Blank lines add no vertical gap.
        } else if (line.substr(0, 2) == "> ") {
            MdBlock block;
            block.kind = MdBlockKind::Quote;
            block.text = std::string(line.substr(2));
            blocks.push_back(std::move(block));
        } else {
            MdBlock block;
            block.spans = parse_inline_line(line, lookup);
            blocks.push_back(std::move(block));
        }
        if (nl == NPOS) break;
        start = nl + 1;
    }
    // Shows a block whose closing fence never came.
    if (in_code) flush_code();
    return blocks;
}

MdLinkTarget parse_message_link(std::string_view link) {
    MdLinkTarget target;
    const size_t c = link.find("/c/");
    if (c == NPOS) return target;
    const std::optional<uint64_t> channel = leading_number(link.substr(c + 3));
    // The range is checked before the cast, which would otherwise wrap: channel 4294967297 would
    // become 1. A refused channel stays 0, and the message id is still read.
    if (channel && *channel <= std::numeric_limits<uint32_t>::max()) {
        target.channel_id = static_cast<uint32_t>(*channel);
    }
    // Starts after the whole "/c/", so its last slash can't also serve as the first slash of
    // "/m/": "/c/m/7" has no message id.
    const size_t m = link.find("/m/", c + 3);
    if (m == NPOS) return target;
    target.message_id = leading_number(link.substr(m + 3)).value_or(0);
    return target;
}

std::vector<std::string> extract_message_urls(std::string_view text) {
    // Spoiler spans [begin, end): from a "||" to the end of the next "||" after it.
    std::vector<std::pair<size_t, size_t>> spoilers;
    // Works on the raw text, not on parsed blocks, so a spoiler pair here may span several lines
    // and links inside code blocks count as well. An unpaired "||" opens nothing: "||a|| b ||c"
    // gives just [0, 5). The ranges come out sorted and disjoint, which the forward-only
    // spoiler_index relies on.
    for (size_t p = text.find("||"); p != NPOS;) {
        const size_t q = text.find("||", p + 2);
        if (q == NPOS) break;
        spoilers.emplace_back(p, q + 2);
        p = text.find("||", q + 2);
    }
    std::vector<std::string> urls;
    size_t spoiler_index = 0;
    size_t http_cache = text.find("http://");
    size_t https_cache = text.find("https://");
    size_t pos = 0;
    while (urls.size() < 3 && pos < text.size()) {
        const size_t h1 = cached_find(http_cache, pos, [&](size_t p) { return text.find("http://", p); });
        const size_t h2 = cached_find(https_cache, pos, [&](size_t p) { return text.find("https://", p); });
        const size_t begin = std::min(h1, h2);
        if (begin == NPOS) break;
        size_t end = begin;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        pos = end;
        while (spoiler_index < spoilers.size() && spoilers[spoiler_index].second <= begin) ++spoiler_index;
        // The skipped ranges end at or before the link, so this one covers it exactly when it
        // starts no later. A link that begins before a spoiler and runs into it is kept.
        if (spoiler_index < spoilers.size() && spoilers[spoiler_index].first <= begin) continue;
        std::string_view url = text.substr(begin, end - begin);
        while (!url.empty() && std::strchr(".,)]>", url.back()) != nullptr) url.remove_suffix(1);
        if (url.size() >= 10) urls.emplace_back(url);
    }
    return urls;
}

MdSpanLook md_span_look(const MdSpan& span, ImVec2 pos, ImVec2 size, bool hovered, ImVec4 text_colour,
                        float font_size) {
    // Decorations start switched off and each case turns on what its kind needs. The switch has no
    // default label, so compilers can warn when a new MdSpanKind is not handled.
    MdSpanLook look;
    look.text_colour = text_colour;
    switch (span.kind) {
    case MdSpanKind::Text:
        break;
    case MdSpanKind::Bold:
        look.text_colour = md_colours::bold;
        break;
    case MdSpanKind::Italic:
        look.text_colour = md_colours::italic;
        break;
    case MdSpanKind::InlineCode:
        look.mono_font = true;
        look.background = true;
        // The box is larger than the text by 2 px at the sides and 1 px above and below. Text at
        // (10, 20) of size (30, 14) gets a box from (8, 19) to (42, 35).
        look.background_min = ImVec2(pos.x - 2, pos.y - 1);
        look.background_max = ImVec2(pos.x + size.x + 2, pos.y + size.y + 1);
        look.background_colour = md_colours::inline_code_bg;
        look.background_rounding = MD_SPAN_ROUNDING;
        look.text_colour = md_colours::inline_code;
        break;
    case MdSpanKind::Strike:
        look.text_colour = md_colours::strike;
        look.line = true;
        look.line_from = ImVec2(pos.x, pos.y + size.y * 0.5f);
        look.line_to = ImVec2(pos.x + size.x, pos.y + size.y * 0.5f);
        look.line_colour = md_colours::strike_line;
        break;
    case MdSpanKind::Spoiler:
        // Set whether or not the text is revealed, so the button doesn't vanish once the pointer
        // is over it.
        look.invisible_button = true;
        if (hovered) {
            look.text_colour = md_colours::spoiler_text;
        } else {
            // Text over a cover of the very same colour: it takes its place but cannot be read.
            look.background = true;
            look.background_min = pos;
            look.background_max = ImVec2(pos.x + size.x, pos.y + size.y);
            look.background_colour = md_colours::spoiler_cover;
            look.background_rounding = MD_SPAN_ROUNDING;
            // Derived from the cover's own constant, so a change to that colour can't make the
            // hidden text readable.
            look.text_colour = ImGui::ColorConvertU32ToFloat4(md_colours::spoiler_cover);
        }
        break;
    case MdSpanKind::Underline:
        look.line = true;
        // One pixel above the bottom edge, so the line stays within the text's box: y = 20 with
        // height 14 puts it at 33.
        look.line_from = ImVec2(pos.x, pos.y + size.y - 1);
        look.line_to = ImVec2(pos.x + size.x, pos.y + size.y - 1);
        look.line_colour = ImGui::ColorConvertFloat4ToU32(text_colour);
        break;
    case MdSpanKind::Everyone:
        look.text_colour = md_colours::everyone;
        break;
    case MdSpanKind::Mention:
    case MdSpanKind::ChannelRef:
        look.text_colour = md_colours::mention;
        break;
    case MdSpanKind::Emoji:
        look.image = true;
        // Depends on the font size alone, not on the size passed in: a 16 px font gives a 24 px
        // square.
        look.image_size = ImVec2(1.5f * font_size, 1.5f * font_size);
        break;
    case MdSpanKind::MessageLink:
        look.text_colour = md_colours::link;
        look.line = true;
        look.line_from = ImVec2(pos.x, pos.y + size.y - 1);
        look.line_to = ImVec2(pos.x + size.x, pos.y + size.y - 1);
        look.line_colour = md_colours::link_underline;
        look.hand_cursor = true;
        break;
    }
    return look;
}

std::string md_span_tooltip(const MdSpan& span) {
    if (span.kind == MdSpanKind::MessageLink) {
        // Asks md_span_click itself, so the tooltip promises a jump exactly when a click would
        // give one.
        return md_span_click(span) ? std::string("Jump to message") : span.text;
    }
    if (span.kind != MdSpanKind::Emoji) return {};
    for (const BuiltinEmoji& e : BUILTIN_EMOJIS) {
        // Entries with a null code or label are skipped before the comparison, since comparing a
        // std::string with a null pointer is undefined.
        if (e.code != nullptr && e.label != nullptr && span.emoji_name == e.code) return std::string(":") + span.emoji_name + ": " + e.label;
    }
    static constexpr std::string_view CUSTOM = "custom:";
    // For a name shorter than the prefix, compare uses the characters there are and reports a
    // difference, so no length check is needed. "custom:wave" is shown as ":wave:".
    if (span.emoji_name.compare(0, CUSTOM.size(), CUSTOM) == 0) {
        return std::string(":") + span.emoji_name.substr(CUSTOM.size()) + ":";
    }
    return std::string(":") + span.emoji_name + ":";
}

std::optional<MdLinkTarget> md_span_click(const MdSpan& span) {
    // An id of 0 means missing or unreadable, and half a target is not enough to jump.
    if (span.kind != MdSpanKind::MessageLink || span.link_channel_id == 0 || span.link_message_id == 0) {
        return std::nullopt;
    }
    return MdLinkTarget{span.link_channel_id, span.link_message_id};
}

namespace {

bool breakable(MdSpanKind k) {
    return k == MdSpanKind::Text || k == MdSpanKind::Bold || k == MdSpanKind::Italic || k == MdSpanKind::Strike ||
           k == MdSpanKind::Underline;
}

// '\n' isn't needed here, as parse_markdown has already cut the text into lines.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Length of the UTF-8 character starting at text[i], never running past the end.
size_t utf8_char_length(std::string_view text, size_t i) {
    // Needs i < text.size(). The cast keeps bytes above 0x7F from being negative. A stray
    // continuation byte counts as one character, so the result is at least 1 and the caller's loop
    // advances.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    if ((lead & 0xE0) == 0xC0) len = 2;
    else if ((lead & 0xF0) == 0xE0) len = 3;
    else if ((lead & 0xF8) == 0xF0) len = 4;
    return std::min(len, text.size() - i);
}

// The cursor of one md_flow_line call: line and x say where the next piece goes. spans and measure
// are references, so a Flow must not outlive the caller's arguments.
struct Flow {
    const std::vector<MdSpan>& spans;
    float wrap;
    const MdMeasure& measure;
    std::vector<MdPiece> pieces;
    int line = 0;
    float x = 0;

    // Nothing overflows at the start of a line; otherwise an item wider than the wrap width would
    // leave an empty line behind and still not fit. With wrap 100, x = 80 and w = 30 breaks, but x
    // = 0 and w = 130 does not.
    bool overflows(float w) const { return wrap > 0 && x > 0 && x + w > wrap; }
    void new_line() {
        ++line;
        x = 0;
    }
    void place(size_t span, size_t begin, size_t end, float w) {
        if (!pieces.empty()) {
            MdPiece& last = pieces.back();
            // Merges only bytes that directly continue the last piece on the same line, so one
            // byte range can describe the result. Its width is the sum of the separately measured
            // parts.
            if (last.span == span && last.line == line && last.end == begin) {
                last.end = end;
                last.width += w;
                x += w;
                return;
            }
        }
        pieces.push_back(MdPiece{span, begin, end, line, x, w});
        x += w;
    }
};

}  // namespace

// The wrap flag of the spans plays no part here: the kind alone decides whether a span may be
// broken.
std::vector<MdPiece> md_flow_line(const std::vector<MdSpan>& spans, float wrap_width, const MdMeasure& measure) {
    Flow f{spans, wrap_width, measure, {}, 0, 0};
    for (size_t si = 0; si < spans.size(); ++si) {
        const MdSpan& span = spans[si];
        const std::string_view text = span.text;
        if (!breakable(span.kind)) {
            const float w = measure(span, text);
            // A token wider than the whole line gets a line of its own and runs past the edge,
            // since it can't be split.
            if (f.overflows(w)) f.new_line();
            f.place(si, 0, text.size(), w);
            continue;
        }
        size_t i = 0;
        while (i < text.size()) {
            // One word: its visible part, then the blanks after it (blanks never start a line break).
            size_t word_end = i;
            while (word_end < text.size() && !is_blank(text[word_end])) ++word_end;
            size_t blank_end = word_end;
            while (blank_end < text.size() && is_blank(text[blank_end])) ++blank_end;
            const std::string_view word = text.substr(i, word_end - i);
            // The word is empty when the text starts with blanks, and then nothing needs
            // measuring.
            const float w_word = word.empty() ? 0 : measure(span, word);
            if (f.overflows(w_word)) f.new_line();
            // By now the word either fits or stands at x = 0, so this holds only for a word wider
            // than a full line. With wrap 30 and characters 10 wide, "abcde" becomes bytes [0, 3)
            // on one line and [3, 5) on the next.
            if (f.wrap > 0 && f.x + w_word > f.wrap && !word.empty()) {
                // Wider than a whole line: break between characters, at least one per line.
                size_t c = i;
                while (c < word_end) {
                    const size_t len = utf8_char_length(text, c);
                    const float w = measure(span, text.substr(c, len));
                    if (f.overflows(w)) f.new_line();
                    f.place(si, c, c + len, w);
                    c += len;
                }
            } else if (!word.empty()) {
                f.place(si, i, word_end, w_word);
            }
            if (blank_end > word_end) {
                // Blanks are placed without an overflow test and may stick out past the edge. If a
                // word ends at 100 of 100 and the blank is 5 wide, x becomes 105 and the next word
                // starts a new line.
                f.place(si, word_end, blank_end, measure(span, text.substr(word_end, blank_end - word_end)));
            }
            i = blank_end;
        }
    }
    // The explicit move is needed because pieces is a member of f, and returning a member would
    // copy it.
    return std::move(f.pieces);
}

// A width of 200 leaves 188 for the text; a width of 10 would give -2 and is raised to 1.
float md_code_block_wrap_width(float width) {
    // A block narrower than its padding still wraps at a positive width; 0 would mean "never wrap".
    return std::max(1.0f, width - 2 * MD_CODE_BLOCK_PAD_X);
}

MdCodeBlockLayout md_code_block_layout(ImVec2 pos, float width, ImVec2 text_size) {
    MdCodeBlockLayout layout;
    layout.wrap_width = md_code_block_wrap_width(width);
    // text_size must have been measured at the wrap width for this same width, or the rectangle
    // won't match the text. Text 28 px high gives a block 36 px high.
    const float height = text_size.y + 2 * MD_CODE_BLOCK_PAD_Y;
    layout.rect_min = pos;
    layout.rect_max = ImVec2(pos.x + width, pos.y + height);
    layout.text_pos = ImVec2(pos.x + MD_CODE_BLOCK_PAD_X, pos.y + MD_CODE_BLOCK_PAD_Y);
    // Returns to the block's left edge, not the text's, so the padding doesn't indent what
    // follows.
    layout.cursor_after = ImVec2(pos.x, pos.y + height);
    return layout;
}

}  // namespace zenth::client
