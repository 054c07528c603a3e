/*
 * Checks the markdown parser, the layout of its spans and the UTF-8 clean-up by comparing results
 * with hand-written tables, without an ImGui context or a window. Expected spans and blocks are
 * built with short helper functions, turned into text by dump and compared as strings, so a
 * mismatch prints both sides readably. One fixed set of known users, channels and emoji decides
 * which names become tokens. Beside the tables, seeded random input checks that no byte is lost,
 * and timed runs guard against quadratic scanning. The flow tests replace font metrics with a
 * fixed width per byte, so that expected positions can be worked out by hand.
 */
#include "client/chat/markdown.hpp"
#include "client/chat/text_utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zenth::client {
namespace {

// Plain text comes in two forms that differ in the wrap flag alone: T for a run that has a marker
// or token after it, W for the rest of a line after its last one.
MdSpan T(const std::string& s) { return MdSpan{MdSpanKind::Text, s, false, {}, 0, 0}; }
MdSpan W(const std::string& s) { return MdSpan{MdSpanKind::Text, s, true, {}, 0, 0}; }
// For marker kinds the text is the content without its markers, so "**bold**" is S(Bold, "bold");
// mentions and channel references keep their sign, as in "@alice".
MdSpan S(MdSpanKind k, const std::string& s) { return MdSpan{k, s, false, {}, 0, 0}; }
// The text keeps the colons as typed, so that the line can be put together again, while the name
// is the key the lookup knows: ":custom:party:" has the name "custom:party".
MdSpan E(const std::string& source, const std::string& name) {
    return MdSpan{MdSpanKind::Emoji, source, false, name, 0, 0};
}
MdSpan L(const std::string& s, uint32_t c, uint64_t m) { return MdSpan{MdSpanKind::MessageLink, s, false, {}, c, m}; }

MdBlock Line(std::vector<MdSpan> spans) { return MdBlock{MdBlockKind::Inline, std::move(spans), {}}; }
// Quotes and code blocks carry their raw text and no spans, so markup inside them stays as typed;
// an inline line is the reverse, with spans and an empty text.
MdBlock Quote(const std::string& s) { return MdBlock{MdBlockKind::Quote, {}, s}; }
MdBlock Code(const std::string& s) { return MdBlock{MdBlockKind::CodeBlock, {}, s}; }

const char* kind_name(MdSpanKind k) {
    switch (k) {
    case MdSpanKind::Text: return "Text";
    case MdSpanKind::Bold: return "Bold";
    case MdSpanKind::Italic: return "Italic";
    case MdSpanKind::InlineCode: return "Code";
    case MdSpanKind::Strike: return "Strike";
    case MdSpanKind::Spoiler: return "Spoiler";
    case MdSpanKind::Underline: return "Underline";
    case MdSpanKind::Everyone: return "Everyone";
    case MdSpanKind::Mention: return "Mention";
    case MdSpanKind::ChannelRef: return "Channel";
    case MdSpanKind::Emoji: return "Emoji";
    case MdSpanKind::MessageLink: return "Link";
    }
    // Reached when the value matches no case, so a kind without a name here shows up as "?" in a
    // dump and needs its own case to be told from others.
    return "?";
}

// Writes one bracket per span, with "~" after the kind when the wrap flag is set: W("a ") gives
// [Text~ 'a '] and T("a ") gives [Text 'a ']. Two span lists pass as equal when these strings
// match, so a field has to be printed here to be compared by the tables.
std::string dump(const std::vector<MdSpan>& spans) {
    std::string s;
    for (const MdSpan& sp : spans) {
        s += std::string("[") + kind_name(sp.kind) + (sp.wrap ? "~" : "") + " '" + sp.text + "'";
        if (!sp.emoji_name.empty()) s += " name=" + sp.emoji_name;
        // Both ids are printed even when 0, so a link to a channel alone (c=5 m=0) differs from
        // one to a message in it.
        if (sp.kind == MdSpanKind::MessageLink) {
            s += " c=" + std::to_string(sp.link_channel_id) + " m=" + std::to_string(sp.link_message_id);
        }
        s += "]";
    }
    return s;
}

// Blocks are joined in order, so a missing, extra or swapped block changes the string as well; a
// document without blocks gives an empty string.
std::string dump(const std::vector<MdBlock>& blocks) {
    std::string s;
    for (const MdBlock& b : blocks) {
        if (b.kind == MdBlockKind::Quote) s += "{quote '" + b.text + "'}";
        else if (b.kind == MdBlockKind::CodeBlock) s += "{code '" + b.text + "'}";
        else s += "{" + dump(b.spans) + "}";
    }
    return s;
}

MdLookup test_lookup() {
    // The sets are static, so the lambdas below can use them without a capture and remain valid
    // after this function has returned.
    static const std::set<std::string> users{"alice", "bob"};
    static const std::set<std::string> channels{"general"};
    // "custom:party" has a colon inside the name, which makes the parser look past the first
    // closing colon; "partyparrot" and "custom:party" also stand for emoji without a readable
    // title in the tooltip test.
    static const std::set<std::string> emoji{"thumbs_up", "smile", "custom:party", "partyparrot"};
    MdLookup l;
    l.has_user = [](const std::string& n) { return users.count(n) > 0; };
    l.has_channel = [](const std::string& n) { return channels.count(n) > 0; };
    l.has_emoji = [](const std::string& n) { return emoji.count(n) > 0; };
    return l;
}

struct LineCase {
    const char* line;
    std::vector<MdSpan> spans;
};

// Each row is a line and the spans expected for it, in order. In "a **b** c" the text before the
// marker and the rest after it both wrap, while an opener without a twin becomes an unwrapped
// piece of its own: "a **b" gives "a ", "**" and "b".
TEST(MarkdownInline, MarkersTable) {
    using K = MdSpanKind;
    const std::vector<LineCase> cases = {
        {"hello", {W("hello")}},
        // A marker at the end of the line leaves an empty rest, which is a single wrapped space.
        {"**bold**", {S(K::Bold, "bold"), W(" ")}},
        {"a **b** c", {W("a "), S(K::Bold, "b"), W(" c")}},
        {"*it* and **bo**", {S(K::Italic, "it"), W(" and "), S(K::Bold, "bo"), W(" ")}},
        {"`code` ~~s~~ ||sp|| __u__",
         {S(K::InlineCode, "code"), W(" "), S(K::Strike, "s"), W(" "), S(K::Spoiler, "sp"), W(" "),
          S(K::Underline, "u"), W(" ")}},
        // Unterminated markers are plain text and scanning goes on right after them.
        {"**x", {T("**"), W("x")}},
        {"a **b", {W("a "), T("**"), W("b")}},
        {"x ||", {W("x "), T("||"), W(" ")}},
        {"*lonely", {T("*"), W("lonely")}},
        // Three asterisks: the pair finds no closing pair, the last one is not lone.
        {"***", {T("**"), W("*")}},
        {"~~~", {T("~~"), W("~")}},
        // Empty content: the opener is plain and the closer opens again.
        {"****", {T("****"), W(" ")}},
        {"``", {T("``"), W(" ")}},
        // No nesting: the earliest marker takes everything up to its twin.
        {"`a **b** c`", {S(K::InlineCode, "a **b** c"), W(" ")}},
        {"**a `b** c`", {S(K::Bold, "a `b"), W(" c"), T("`"), W(" ")}},
        {"**a*b**", {S(K::Bold, "a*b"), W(" ")}},
        // The italic closer is any '*': the second star of "**" closes, the third is not lone.
        {"*a**b", {S(K::Italic, "a"), W("*b")}},
        {"__init__ method", {S(K::Underline, "init"), W(" method")}},
        // Plain runs inside a line keep their tokens.
        {"**hi** @alice", {S(K::Bold, "hi"), T(" "), S(K::Mention, "@alice")}},
        {"||@alice||", {S(K::Spoiler, "@alice"), W(" ")}},
    };
    const MdLookup lookup = test_lookup();
    for (const LineCase& c : cases) {
        EXPECT_EQ(dump(parse_inline_line(c.line, lookup)), dump(c.spans)) << "line: " << c.line;
    }
}

// Text in front of a token comes unwrapped and the rest after the last token wrapped: "hi @alice
// and #general!" gives T, mention, T, channel, W. A line that ends in a token gets no extra blank
// span, unlike one that ends in a marker pair: ":partyparrot:" is one span, "**bold**" is two.
TEST(MarkdownInline, TokensTable) {
    using K = MdSpanKind;
    const std::vector<LineCase> cases = {
        {"hi @alice and #general!",
         {T("hi "), S(K::Mention, "@alice"), T(" and "), S(K::ChannelRef, "#general"), W("!")}},
        {"@everyone!", {S(K::Everyone, "@everyone"), W("!")}},
        // Unknown names stay plain; the word stops at ! , . ? and whitespace.
        {"@nobody, #nowhere.", {T("@nobody, #nowhere"), W(".")}},
        {"@bob?x", {S(K::Mention, "@bob"), W("?x")}},
        {"@ alone", {T("@"), W(" alone")}},
        {"mail a@alice.org", {T("mail a"), S(K::Mention, "@alice"), W(".org")}},
        {"I :thumbs_up: it", {T("I "), E(":thumbs_up:", "thumbs_up"), W(" it")}},
        {"a:smile:b", {T("a"), E(":smile:", "smile"), W("b")}},
        {"yay :custom:party: now", {T("yay "), E(":custom:party:", "custom:party"), W(" now")}},
        {":partyparrot:", {E(":partyparrot:", "partyparrot")}},
        // Unknown names, names with spaces and lone colons are text (the last piece is then a
        // colon, so nothing is left to wrap).
        {":not an emoji:", {T(":not an emoji:")}},
        {":custom:unknown:", {T(":custom:unknown:")}},
        {"time 10:30", {T("time 10:"), W("30")}},
        {"::smile::", {T(":"), E(":smile:", "smile"), T(":")}},
        // Message links run to the next whitespace and swallow the colons inside them.
        {"see zenth://host:1234/c/5/m/77 now", {T("see "), L("zenth://host:1234/c/5/m/77", 5, 77), W(" now")}},
        {"zenth://h/c/5", {L("zenth://h/c/5", 5, 0)}},
    };
    const MdLookup lookup = test_lookup();
    for (const LineCase& c : cases) {
        EXPECT_EQ(dump(parse_inline_line(c.line, lookup)), dump(c.spans)) << "line: " << c.line;
    }
}

// With no callbacks set, names are treated as unknown instead of failing, and the pieces that stay
// plain are merged into one span. "@everyone" needs no lookup, so it is still recognised.
TEST(MarkdownInline, MissingLookupsKnowNothing) {
    const std::vector<MdSpan> spans = parse_inline_line("@alice :smile: #general @everyone", MdLookup{});
    EXPECT_EQ(dump(spans), dump({T("@alice :smile: #general "), S(MdSpanKind::Everyone, "@everyone")}));
}

struct DocCase {
    const char* text;
    std::vector<MdBlock> blocks;
};

// Blank lines and a final newline add no block, yet an empty text gives one line holding a single
// space. Inside a fence, blank lines do count: "```\n\n\n```" encloses two empty lines, joined by
// one newline, whereas "```\n```" encloses none and gives no block. What follows the opening fence
// on its line is dropped, so "``` inline fence text" leaves nothing to show.
TEST(MarkdownBlocks, Table) {
    const std::vector<DocCase> cases = {
        {"", {Line({W(" ")})}},
        {"a\n\n\nb", {Line({W("a")}), Line({W("b")})}},
        {"x\n", {Line({W("x")})}},
        {"```\nfirst\nsecond\n```", {Code("first\nsecond")}},
        {"```cpp\nint a;\n```\nafter", {Code("int a;"), Line({W("after")})}},
        // Left open: still shown at the end; its lines keep their markup.
        {"```py\nprint(1)\n**x**", {Code("print(1)\n**x**")}},
        {"```\n```", {}},
        {"```\n", {}},
        {"```\n\n\n```", {Code("\n")}},
        {"a\n```\n**x**\n```\nb", {Line({W("a")}), Code("**x**"), Line({W("b")})}},
        {"> quoted **not bold** @alice", {Quote("quoted **not bold** @alice")}},
        {">no space", {Line({W(">no space")})}},
        {"> ", {Quote("")}},
        {"x", {Line({W("x")})}},
        {"``` inline fence text", {}},
    };
    const MdLookup lookup = test_lookup();
    for (const DocCase& c : cases) {
        EXPECT_EQ(dump(parse_markdown(c.text, lookup)), dump(c.blocks)) << "text: " << c.text;
    }
}

// Parsing never loses or invents bytes: markers plus contents plus plain text give the line back
// (an empty rest at the end of a line shows as one wrapped space, which is not in the line).
std::string rebuild(const std::vector<MdSpan>& spans) {
    std::string out;
    for (const MdSpan& sp : spans) {
        switch (sp.kind) {
        case MdSpanKind::Bold: out += "**" + sp.text + "**"; break;
        case MdSpanKind::Italic: out += "*" + sp.text + "*"; break;
        case MdSpanKind::InlineCode: out += "`" + sp.text + "`"; break;
        case MdSpanKind::Strike: out += "~~" + sp.text + "~~"; break;
        case MdSpanKind::Spoiler: out += "||" + sp.text + "||"; break;
        case MdSpanKind::Underline: out += "__" + sp.text + "__"; break;
        // Plain text, mentions, channel references, emoji and links hold their source unchanged,
        // so there is no marker to add back.
        default: out += sp.text; break;
        }
    }
    return out;
}

TEST(MarkdownInline, RandomLinesKeepEveryByte) {
    // Few characters, nearly all of them markers or token signs, so that short lines often hit
    // pairs, lone markers and overlaps that a wide alphabet would rarely produce.
    const std::string alphabet = "*`~|_ a@:#z/c1m";
    const MdLookup lookup = test_lookup();
    // A fixed seed gives the same lines on every run, so a failing line can be reproduced.
    std::mt19937 rng(2024);
    for (int round = 0; round < 5000; ++round) {
        std::string line(rng() % 24, ' ');
        for (char& ch : line) ch = alphabet[rng() % alphabet.size()];
        // Whole links and emoji are inserted because random characters would hardly ever spell
        // them. The modulus is size() + 1, which allows a position at the very end and avoids a
        // division by zero when the line is empty.
        if (rng() % 4 == 0) line.insert(rng() % (line.size() + 1), "zenth://h/c/1/m/2");
        if (rng() % 4 == 0) line.insert(rng() % (line.size() + 1), ":smile:");
        const std::vector<MdSpan> spans = parse_inline_line(line, lookup);
        // Even an empty line must give a span; the call to back() below relies on it.
        ASSERT_FALSE(spans.empty()) << line;
        std::string back = rebuild(spans);
        // The last space is removed only when the result differs from the line. For "**a** " the
        // final space is real, back already equals the line and it stays; for "**a**" it is the
        // added blank and goes.
        if (back != line && spans.back() == W(" ")) back.pop_back();
        ASSERT_EQ(back, line);
        // The condition is written as i + 1 < size() so that spans[i + 1] exists in each round.
        for (size_t i = 0; i + 1 < spans.size(); ++i) {
            // Adjacent unwrapped plain pieces are always merged.
            ASSERT_FALSE(spans[i].kind == MdSpanKind::Text && !spans[i].wrap && spans[i + 1].kind == MdSpanKind::Text &&
                         !spans[i + 1].wrap)
                << line;
        }
    }
}

// An id is read up to the first character that is not a digit, so "7abc" gives 7, and "x" gives 0.
// The message id counts only behind a channel part: "/m/5" alone gives 0, and in "/m/9/c/12/m/5"
// it is 5, not 9. The largest 32-bit and 64-bit values pass, and one more gives 0 instead of
// wrapping round to a wrong id.
TEST(MarkdownLinks, MessageLinkIds) {
    struct Case {
        const char* link;
        uint32_t channel;
        uint64_t message;
    };
    const Case cases[] = {
        {"zenth://example.org:7000/c/12/m/3456", 12, 3456},
        {"zenth://h/c/12", 12, 0},
        {"zenth://h/m/5", 0, 0},
        {"zenth://h/c/x/m/5", 0, 5},
        {"zenth://h/m/9/c/12/m/5", 12, 5},
        {"zenth://h/c/4294967295/m/18446744073709551615", 4294967295u, 18446744073709551615ull},
        {"zenth://h/c/4294967296/m/18446744073709551616", 0, 0},
        {"zenth://h/c/7abc/m/8def", 7, 8},
    };
    for (const Case& c : cases) {
        const MdLinkTarget t = parse_message_link(c.link);
        EXPECT_EQ(t.channel_id, c.channel) << c.link;
        EXPECT_EQ(t.message_id, c.message) << c.link;
    }
}

TEST(MarkdownLinks, ExtractUrlsTable) {
    struct Case {
        const char* text;
        std::vector<std::string> urls;
    };
    const std::vector<Case> cases = {
        {"see https://example.com/a.", {"https://example.com/a"}},
        {"(https://x.example/y)], next", {"https://x.example/y"}},
        {"||https://secret.example|| https://open.example", {"https://open.example"}},
        {"||a|| b ||https://hidden.example||", {}},
        {"||unclosed https://x.example", {"https://x.example"}},
        {"http://a.b http://a.", {"http://a.b"}},
        {"https://a.example\thttps://b.example\nhttp://c.example\rhttp://d.example",
         {"https://a.example", "https://b.example", "http://c.example"}},
        {"xhttps://glued.example", {"https://glued.example"}},
        {"no links here", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_message_urls(c.text), c.urls) << c.text;
}

// Long lines of markers, signs or colons must parse in linear time: eight times the text may cost
// about eight times as long (a quadratic scan would cost 64 times), with an absolute cap for 128 KB.
double parse_ms(const std::string& text, const MdLookup& lookup, size_t& blocks) {
    // Starts above any realistic time, so the first run replaces it. The faster of two runs is
    // kept, which takes out a pause of the machine that hits just one of them.
    double best = 1e9;
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The block count goes back through the reference, which lets the caller check that the
        // timed text was parsed as one line and not as a fence.
        blocks = parse_markdown(text, lookup).size();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

TEST(MarkdownPerformance, LongLinesAreLinear) {
    const MdLookup lookup = test_lookup();
    // Each pattern repeats a different construct: italic markers, a mix of every sign, colons that
    // open no emoji, known mentions and links without ids.
    const std::vector<std::string> patterns = {"*a", "`*_~|:@#", ":a ", "@alice ", "zenth://x "};
    for (const std::string& p : patterns) {
        auto make = [&p](size_t n) {
            std::string line = "x";  // a line of only backticks would be a fence
            while (line.size() < n) line += p;
            return line;
        };
        size_t blocks = 0;
        const double small = parse_ms(make(16 * 1024), lookup, blocks);
        const double large = parse_ms(make(128 * 1024), lookup, blocks);
        EXPECT_EQ(blocks, 1u) << p;
        // The factor 20 lies between linear growth (8) and quadratic growth (64), and the added 20
        // ms absorbs timer noise when the small run is very short. With small = 2 ms the limit is
        // 60 ms: a linear scan takes about 16 ms, a quadratic one about 128 ms.
        EXPECT_LT(large, 20 * small + 20) << "pattern '" << p << "': " << small << " ms -> " << large << " ms";
        EXPECT_LT(large, 2000) << "pattern '" << p << "'";
    }
}

// Stars alone are the extreme case of openers with empty content. An even count ends up as one
// plain piece and the blank rest; with 100001 the pairs make a piece of 100000 and the odd star is
// the wrapped rest. Spans are compared directly here, which keeps a failure from depending on
// dump.
TEST(MarkdownPerformance, StarsKeepEveryByte) {
    for (const size_t n : {100000u, 100001u}) {
        const std::vector<MdSpan> spans = parse_inline_line(std::string(n, '*'), MdLookup{});
        ASSERT_EQ(spans.size(), 2u);
        EXPECT_EQ(spans[0], T(std::string(n - n % 2, '*')));
        EXPECT_EQ(spans[1], n % 2 ? W("*") : W(" "));
    }
}

// The expected numbers follow from a text box at (100, 50) of 40 x 14 px. The flag after the size
// says whether the mouse is over the span, and normal is the colour of ordinary text.
TEST(MarkdownLook, SpanDecorations) {
    const ImVec2 pos(100, 50);
    const ImVec2 size(40, 14);
    const ImVec4 normal(0.9f, 0.9f, 0.9f, 1);

    const MdSpanLook code = md_span_look(S(MdSpanKind::InlineCode, "x"), pos, size, false, normal, 16);
    EXPECT_TRUE(code.mono_font);
    EXPECT_TRUE(code.background);
    // The background reaches 2 px beyond the text at the sides and 1 px above and below: 100 - 2 =
    // 98 and 50 - 1 = 49, then 100 + 40 + 2 = 142 and 50 + 14 + 1 = 65.
    EXPECT_EQ(code.background_min.x, 98);
    EXPECT_EQ(code.background_min.y, 49);
    EXPECT_EQ(code.background_max.x, 142);
    EXPECT_EQ(code.background_max.y, 65);
    EXPECT_EQ(code.background_colour, IM_COL32(50, 50, 60, 200));
    EXPECT_EQ(code.text_colour.x, 0.9f);

    const MdSpanLook strike = md_span_look(S(MdSpanKind::Strike, "x"), pos, size, false, normal, 16);
    EXPECT_TRUE(strike.line);
    // The strike runs through the middle of the box, 50 + 14 / 2 = 57, and ends at its right edge,
    // 100 + 40 = 140.
    EXPECT_EQ(strike.line_from.y, 57);
    EXPECT_EQ(strike.line_to.x, 140);
    EXPECT_EQ(strike.line_colour, IM_COL32(150, 150, 150, 255));

    const MdSpanLook under = md_span_look(S(MdSpanKind::Underline, "x"), pos, size, false, normal, 16);
    // An underline sits on the last pixel row of the box, 50 + 14 - 1 = 63, and takes the text's
    // own colour; the link below uses the same row.
    EXPECT_EQ(under.line_from.y, 63);
    EXPECT_EQ(under.text_colour.x, normal.x);
    EXPECT_EQ(under.line_colour, ImGui::ColorConvertFloat4ToU32(normal));

    // A hidden spoiler is text on a cover of its own colour; hovered it is readable, uncovered.
    const MdSpanLook hidden = md_span_look(S(MdSpanKind::Spoiler, "x"), pos, size, false, normal, 16);
    EXPECT_TRUE(hidden.invisible_button);
    EXPECT_TRUE(hidden.background);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(hidden.text_colour), hidden.background_colour);
    const MdSpanLook shown = md_span_look(S(MdSpanKind::Spoiler, "x"), pos, size, true, normal, 16);
    EXPECT_FALSE(shown.background);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(shown.text_colour), IM_COL32(220, 220, 220, 255));

    const MdSpanLook link = md_span_look(L("zenth://h/c/1/m/2", 1, 2), pos, size, false, normal, 16);
    EXPECT_TRUE(link.hand_cursor);
    EXPECT_EQ(link.line_from.y, 63);
    EXPECT_EQ(link.line_colour, ImGui::ColorConvertFloat4ToU32(link.text_colour));

    const MdSpanLook emoji = md_span_look(E(":smile:", "smile"), pos, size, false, normal, 16);
    EXPECT_TRUE(emoji.image);
    // The image is 24 px square, one and a half times the 16 passed as the last argument, and so
    // taller than the 14 px text box.
    EXPECT_EQ(emoji.image_size.x, 24);
    EXPECT_EQ(emoji.image_size.y, 24);

    EXPECT_EQ(md_span_look(S(MdSpanKind::Everyone, "@everyone"), pos, size, false, normal, 16).text_colour.y, 0.85f);
    EXPECT_EQ(md_span_look(S(MdSpanKind::Mention, "@bob"), pos, size, false, normal, 16).text_colour.z, 1.0f);
    EXPECT_EQ(md_span_look(T("plain"), pos, size, false, normal, 16).text_colour.x, normal.x);
}

// A link offers the jump only with both ids; with the channel alone its tooltip shows the address
// instead and a click gives no target. The kind decides, not the text: the same address in a plain
// text span does nothing. For emoji, the "custom:" prefix is hidden, and a title is added for
// "thumbs_up" but not for "partyparrot".
TEST(MarkdownLook, TooltipsAndClicks) {
    EXPECT_EQ(md_span_tooltip(E(":thumbs_up:", "thumbs_up")), ":thumbs_up: Thumbs Up");
    EXPECT_EQ(md_span_tooltip(E(":custom:party:", "custom:party")), ":party:");
    EXPECT_EQ(md_span_tooltip(E(":partyparrot:", "partyparrot")), ":partyparrot:");
    EXPECT_EQ(md_span_tooltip(L("zenth://h/c/1/m/2", 1, 2)), "Jump to message");
    EXPECT_EQ(md_span_tooltip(L("zenth://h/c/1", 1, 0)), "zenth://h/c/1");
    EXPECT_EQ(md_span_tooltip(T("text")), "");

    const std::optional<MdLinkTarget> jump = md_span_click(L("zenth://h/c/1/m/2", 1, 2));
    ASSERT_TRUE(jump.has_value());
    EXPECT_EQ(jump->channel_id, 1u);
    EXPECT_EQ(jump->message_id, 2u);
    EXPECT_FALSE(md_span_click(L("zenth://h/c/1", 1, 0)).has_value());
    EXPECT_FALSE(md_span_click(L("zenth://h/m/2", 0, 2)).has_value());
    EXPECT_FALSE(md_span_click(T("zenth://h/c/1/m/2")).has_value());
}

// The padding is 6 px at the sides and 4 px above and below. The text wraps at 300 - 2 * 6 = 288
// and starts at (16, 24), and the box ends at 20 + 36 + 2 * 4 = 64. The box takes the full 300 px
// even though the text is 120 px wide, and the cursor returns to the left edge right below it.
TEST(MarkdownLook, CodeBlockLayout) {
    const MdCodeBlockLayout l = md_code_block_layout(ImVec2(10, 20), 300, ImVec2(120, 36));
    EXPECT_EQ(l.wrap_width, 288);
    EXPECT_EQ(l.rect_min.x, 10);
    EXPECT_EQ(l.rect_max.x, 310);
    EXPECT_EQ(l.rect_max.y, 64);
    EXPECT_EQ(l.text_pos.x, 16);
    EXPECT_EQ(l.text_pos.y, 24);
    EXPECT_EQ(l.cursor_after.x, 10);
    EXPECT_EQ(l.cursor_after.y, 64);
    // A width of 5 is less than the padding and would come out negative. It has to stay above
    // zero, because Dear ImGui measures text without wrapping when the wrap width is zero or less.
    EXPECT_GT(md_code_block_wrap_width(5), 0.0f);
}


// Every byte 10 px wide, emoji 20 px: widths in the tables below follow from the texts.
float fixed_measure(const MdSpan& span, std::string_view text) {
    // Text is counted in bytes, so a two-byte character is 20 px wide, while the emoji width
    // ignores the length of its source.
    return span.kind == MdSpanKind::Emoji ? 20.0f : 10.0f * static_cast<float>(text.size());
}

TEST(MarkdownFlow, WrapTable) {
    using K = MdSpanKind;
    // A piece lists the index of its span, the begin and end byte in that span's text, the line it
    // is on, its x and its width. So {0, 8, 11, 1, 0, 30} is "ccc" from the first span, at the
    // start of the second line.
    struct Case {
        const char* name;
        std::vector<MdSpan> spans;
        float wrap;
        std::vector<MdPiece> pieces;
    };
    // A blank at the end of a line may hang over the edge: "aaa bbb " is 80 px at a wrap of 75,
    // but its visible part is only 70. In the second row "hello " (60) plus "world" (50) exceeds
    // 100, and "world" plus the mention (60) does too, which makes three lines. At 30 px three
    // bytes would fit, yet the break comes after two, at the end of a character.
    const std::vector<Case> cases = {
        {"words break at spaces", {W("aaa bbb ccc")}, 75, {{0, 0, 8, 0, 0, 80}, {0, 8, 11, 1, 0, 30}}},
        // The text before a mention wraps too, and the mention moves down as a whole.
        {"text before a token wraps",
         {T("hello world"), S(K::Mention, "@alice")},
         100,
         {{0, 0, 6, 0, 0, 60}, {0, 6, 11, 1, 0, 50}, {1, 0, 6, 2, 0, 60}}},
        {"a word wider than the line breaks between characters",
         {W("abcdefghij")},
         35,
         {{0, 0, 3, 0, 0, 30}, {0, 3, 6, 1, 0, 30}, {0, 6, 9, 2, 0, 30}, {0, 9, 10, 3, 0, 10}}},
        {"never inside a UTF-8 character",
         {W("\xC3\xA9\xC3\xA9\xC3\xA9")},
         30,
         {{0, 0, 2, 0, 0, 20}, {0, 2, 4, 1, 0, 20}, {0, 4, 6, 2, 0, 20}}},
        {"no wrap width: one line", {T("a b"), S(K::Bold, "c")}, 0, {{0, 0, 3, 0, 0, 30}, {1, 0, 1, 0, 30, 10}}},
        {"emoji are atomic", {T("xx "), E(":smile:", "smile")}, 45, {{0, 0, 3, 0, 0, 30}, {1, 0, 7, 1, 0, 20}}},
        {"marked text breaks like plain text", {S(K::Bold, "aa bb")}, 40, {{0, 0, 3, 0, 0, 30}, {0, 3, 5, 1, 0, 20}}},
        {"inline code is atomic", {T("ab "), S(K::InlineCode, "cd ef")}, 60, {{0, 0, 3, 0, 0, 30}, {1, 0, 5, 1, 0, 50}}},
        {"an atomic piece wider than the line stays alone",
         {S(K::Spoiler, "0123456789"), T("x")},
         50,
         {{0, 0, 10, 0, 0, 100}, {1, 0, 1, 1, 0, 10}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(md_flow_line(c.spans, c.wrap, fixed_measure), c.pieces) << c.name;
    }
}

TEST(MarkdownFlow, LongParagraphIsCoveredAndFits) {
    std::string text;
    // The longest word is 100 px wide, and the bold text and the emoji are narrower still, so no
    // piece has an excuse to exceed the 300 px wrap width.
    for (int i = 0; i < 2000; ++i) text += (i % 7 == 0 ? "longerword " : "w" + std::to_string(i) + " ");
    const std::vector<MdBlock> blocks = parse_markdown(text + "**end** :smile:", test_lookup());
    ASSERT_EQ(blocks.size(), 1u);
    const std::vector<MdSpan>& spans = blocks[0].spans;
    const std::vector<MdPiece> pieces = md_flow_line(spans, 300, fixed_measure);
    // Position reached so far. Pieces must follow each other without a gap or overlap: each begins
    // where the last one ended, and a new span may start only once the one before it is used up to
    // its last byte.
    size_t span = 0, offset = 0;
    int line = 0;
    for (const MdPiece& p : pieces) {
        if (p.span != span) {
            EXPECT_EQ(offset, spans[span].text.size());
            span = p.span;
            offset = 0;
        }
        EXPECT_EQ(p.begin, offset);
        offset = p.end;
        EXPECT_GE(p.line, line);
        line = p.line;
        // Visible text (trailing blanks aside) stays inside the wrap width.
        std::string_view shown = std::string_view(spans[p.span].text).substr(p.begin, p.end - p.begin);
        while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
        EXPECT_LE(p.x + fixed_measure(spans[p.span], shown), 300.0f);
    }
    EXPECT_EQ(span, spans.size() - 1);
    // The text has about 12 000 bytes and a line shows at most 30, so a paragraph that really
    // wraps goes far beyond this bound.
    EXPECT_GT(line, 50);
}

// ---- Text from other users, made safe for 16-bit Dear ImGui glyphs ----

const std::string FFFD = "\xEF\xBF\xBD";

TEST(TextUtf8, DisplaySafeTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Broken input is counted as Unicode recommends: "\xF0\x9F\x98" is the start of a valid
    // character and gives one replacement, but after "\xE0" a "\x80" is not allowed, so
    // "\xE0\x80\xAF" gives three. U+FFFF is the last character that passes. A literal is split
    // where a letter such as "b" follows an escape, which would otherwise be read as another hex
    // digit, and the NUL row passes its length because a plain literal would end there.
    const std::vector<Case> cases = {
        {"plain ascii\ttab\nline", "plain ascii\ttab\nline"},
        {"h\xC3\xA9llo \xE2\x82\xAC \xEF\xBF\xBF", "h\xC3\xA9llo \xE2\x82\xAC \xEF\xBF\xBF"},
        // Above U+FFFF: one replacement per character, neighbours untouched.
        {"a\xF0\x9F\x98\x80" "b\xF4\x8F\xBF\xBF", "a" + FFFD + "b" + FFFD},
        // Ill-formed input: one replacement per maximal broken subpart.
        {"\xC3", FFFD},
        {"\xC3(", FFFD + "("},
        {"\xC0\xAF", FFFD + FFFD},
        {"\xE0\x80\xAF", FFFD + FFFD + FFFD},
        {"\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"\xF0\x9F\x98", FFFD},
        {"\xF0\x9F\x98" "A", FFFD + "A"},
        {"\xE2\x82\xE2\x82\xAC", FFFD + "\xE2\x82\xAC"},
        {"\xFF\xFE", FFFD + FFFD},
        {std::string("a\0b", 3), "a" + FFFD + "b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string original = c.in;
        EXPECT_EQ(display_safe_utf8(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(c.in, original);
        // The check must agree with the conversion in both directions: a text counts as
        // displayable exactly when converting it would change nothing.
        EXPECT_EQ(is_display_safe_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
    }
}

TEST(TextUtf8, AstralMapping) {
    // U+1F600 is mapped to U+E000, encoded as EE 80 80. Other characters get U+1F601, which is
    // itself above U+FFFF and therefore no use as a replacement.
    const auto to_private_use = [](char32_t cp) -> char32_t { return cp == 0x1F600 ? 0xE000 : 0x1F601; };
    // A mapped emoji becomes its private-use stand-in; an unusable answer falls back to U+FFFD.
    EXPECT_EQ(display_safe_utf8("x\xF0\x9F\x98\x80y\xF0\x9F\x98\x81", to_private_use),
              "x\xEE\x80\x80y" + FFFD);
    // A surrogate has no valid UTF-8 form, and the NUL below is not displayable either, so a
    // mapping that answers with one of them must not get it into the text.
    const auto surrogate = [](char32_t) -> char32_t { return 0xD800; };
    EXPECT_EQ(display_safe_utf8("\xF0\x9F\x98\x80", surrogate), FFFD);
    const auto nul = [](char32_t) -> char32_t { return 0; };
    EXPECT_EQ(display_safe_utf8("\xF0\x9F\x98\x80", nul), FFFD);
}

TEST(TextUtf8, CodePointsRoundTrip) {
    // Every BMP code point, then the planes above in steps, and the last one.
    std::vector<char32_t> points;
    for (char32_t cp = 0; cp < 0x10000; ++cp) points.push_back(cp);
    // A step of 251 keeps the run short while still varying the low bits of the code points. The
    // loop stops before U+10FFFF, which is added once afterwards.
    for (char32_t cp = 0x10000; cp < 0x10FFFF; cp += 251) points.push_back(cp);
    points.push_back(0x10FFFF);
    for (const char32_t cp : points) {
        std::string s;
        append_utf8(s, cp);
        const Utf8Decoded d = decode_utf8_at(s, 0);
        // Surrogates are written as U+FFFD by append_utf8, so decoding succeeds but returns U+FFFD
        // instead of the original value.
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        ASSERT_TRUE(d.valid) << std::hex << static_cast<uint32_t>(cp);
        ASSERT_EQ(d.code_point, surrogate ? 0xFFFD : cp) << std::hex << static_cast<uint32_t>(cp);
        ASSERT_EQ(d.length, s.size());
    }
    std::string s;
    // The first value beyond the Unicode range is replaced in the same way, not cut down or left
    // out.
    append_utf8(s, 0x110000);
    EXPECT_EQ(s, FFFD);
}

// Whatever bytes arrive, the result is valid UTF-8 that display_safe_utf8 leaves as it is, and valid
// BMP text passes unchanged.
TEST(TextUtf8, RandomBytesBecomeSafe) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 1020 bytes in steps of four, so the empty string can occur too.
        std::string in(static_cast<size_t>(byte(rng)) * 4, '\0');
        // About three quarters of the bytes get the high bit, more than the half that uniform
        // bytes would have. This yields many lead and continuation bytes in a row, and with them
        // truncated and ill-formed sequences.
        for (char& ch : in) ch = static_cast<char>(byte(rng) < 128 ? byte(rng) | 0x80 : byte(rng));
        const std::string out = display_safe_utf8(in);
        ASSERT_TRUE(is_display_safe_utf8(out)) << testing::PrintToString(in);
        // Converting a second time must change nothing, so text that passes through the function
        // twice is not damaged.
        ASSERT_EQ(display_safe_utf8(out), out);
    }
}

}  // namespace
}  // namespace zenth::client
