/*
 * Decides whether a message gets a signature badge, and draws it with its tooltip. The work is
 * split in two: plan_signature_badge turns a status into colour, fill and tooltip lines without
 * touching ImGui or AppState, and the drawing half collects its inputs and follows the plan. The
 * status and the note about unsigned messages come through a replaceable set of functions. Both
 * halves run for a message each time it is drawn, as a good signature may show only while its row
 * is pointed at.
 */
#include "client/chat/signature_badge.hpp"

#include <cstdio>

#include "client/state/app_state.hpp"
#include "shared/crypto/message_signature.hpp"

namespace zenth::client {

namespace {

// The pattern must hold exactly one %s. The value is an argument and not part of the pattern, so
// percent signs in a name print as they are. Results over 511 bytes are cut.
std::string format(const char* fmt, const std::string& a) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

// The casts match the %d in the patterns. A pattern may use just the first number, since printf
// ignores surplus arguments.
std::string format_counts(const char* fmt, uint32_t a, uint32_t b) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, static_cast<int>(a), static_cast<int>(b));
    return buf;
}

}  // namespace

// One set for the whole program, created at the first call. It is returned by reference, so a
// caller can replace an entry, and the drawing code tests each one for being empty.
SignatureServices& signature_services() {
    static SignatureServices services{
        [](AppState& state, const TextMessageBroadcast& m) { return state.signature_status(m); },
        [](AppState& state, const TextMessageBroadcast& m) { return state.note_unsigned_message(m); }};
    return services;
}

// The result depends on the arguments alone; time formatting is passed in as well. An early return
// leaves plan.draw untouched, and the caller then draws nothing.
SignatureBadgePlan plan_signature_badge(const SignatureStatus& s, bool row_hovered, bool noted_unsigned,
                                        const std::string& author, const std::string& fingerprint,
                                        int64_t signed_at,
                                        const std::function<std::string(int64_t)>& format_time) {
    SignatureBadgePlan plan;
    auto line = [&](std::string text, BadgeLineColour colour = BadgeLineColour::Normal) {
        plan.tooltip.push_back({std::move(text), colour});
    };
    // State 0 is an unsigned message. It gets a badge only if noted_unsigned is set, and it
    // returns before the closing lines on what a signature covers.
    if (s.state == 0) {
        if (!noted_unsigned) return plan;
        plan.draw = true;
        plan.colour = SIGNATURE_ORANGE;
        line("Not signed", BadgeLineColour::Badge);
        line(format("%s signed their earlier messages, but not this one.", author));
        line("Someone may have sent it in their name, or they turned off signing.");
        return plan;
    }

    // Files that neither matched nor failed: with 3 files, 1 matching and 1 mismatching, 3 > 2 and
    // one is still open. Without files this is false.
    const bool unchecked_files = s.attachment_count > s.attachments_matching + s.attachments_mismatching;
    // The first true test wins, so the order is the order of severity. State 3 alone is orange,
    // but with user_has_verified_key it is red, and one mismatching file turns an otherwise good
    // signature red.
    if (s.attachments_mismatching > 0 || s.state == 1 || s.user_has_verified_key) {
        plan.colour = SIGNATURE_RED;
    } else if (s.state == 3 || s.far_from_server_time) {
        plan.colour = SIGNATURE_ORANGE;
    } else {
        // A good signature only shows on the first message of a key, or while pointed at.
        if (!s.first_with_key && !row_hovered) return plan;
        plan.colour = s.key_verified ? SIGNATURE_BLUE : SIGNATURE_GREEN;
        // Only a good signature sets this, and only when no file is left unchecked; the red and
        // orange badges keep the plan's default.
        plan.filled = !unchecked_files;
    }
    plan.draw = true;

    // A failed signature names no signer, key or signing time, since those lines would present its
    // claims as fact.
    if (s.state == 1) {
        line("Signature does not match", BadgeLineColour::Badge);
        line("The text, the reply or the file list is not what the sender signed.");
    } else {
        line(format("Signed by %s", author), BadgeLineColour::Badge);
        line(format("Key: %s", fingerprint));
        // A new key has no history worth showing, so the tooltip explains how to trust it in place
        // of the first-seen date and the message count.
        if (s.state == 3) {
            if (s.user_has_verified_key)
                line(format("New key, and you had verified a different key for %s.", author), BadgeLineColour::Badge);
            else
                line(format("New key: you have not seen this key for %s before.", author), BadgeLineColour::Badge);
            line("Right-click the message to trust it or to see the key history.");
        } else {
            if (s.key_verified) line("You verified this key.", BadgeLineColour::Badge);
            line(format("Key first seen: %s", format_time(s.key_first_seen)));
            char count[96];
            // The fixed text is 39 characters and a 32-bit number adds at most ten, so the buffer
            // is not filled.
            std::snprintf(count, sizeof count, "Signed messages checked with this key: %u", s.key_messages);
            line(count);
            if (s.first_with_key) {
                line(format("This is the first signed message you saw from %s.", author), BadgeLineColour::Disabled);
                line("Later good signatures show only when you point at the message.", BadgeLineColour::Disabled);
            }
        }
        line(format("Signed at: %s", format_time(signed_at)));
        if (s.far_from_server_time) line("This is far from the time the server gives.", BadgeLineColour::Badge);
        if (s.attachment_count > 0) {
            // A mismatch hides the open files: with 1 of 3 mismatching and 2 unchecked, the line
            // says only "1 of 3 do not match". With 2 matching and 1 unchecked it says "2 of 3
            // match" and mentions the rest.
            if (s.attachments_mismatching > 0)
                line(format_counts("Files: %d of %d do not match", s.attachments_mismatching, s.attachment_count),
                     BadgeLineColour::Badge);
            else if (unchecked_files)
                line(format_counts("Files: %d of %d match, the others are not checked yet", s.attachments_matching,
                                   s.attachment_count));
            else
                line(format_counts("Files: all %d match", s.attachment_count, 0));
        }
    }
    line("Covers the text, the reply target and the files.", BadgeLineColour::Disabled);
    line("Not covered: embeds and link previews.", BadgeLineColour::Disabled);
    return plan;
}

}  // namespace zenth::client

// ---- Drawing ----

#include "client/chat/message_list.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/ui/bounded_text.hpp"
#include "shared/crypto/hashes.hpp"

namespace zenth::client {

// The badge goes on the line of the item drawn just before the call, so call it right after the
// text it belongs to.
void MessagePanel::render_signature_badge(AppState& state, const TextMessageBroadcast& message, bool row_hovered) {
    SignatureServices& services = signature_services();
    const SignatureStatus status = services.status ? services.status(state, message) : SignatureStatus{};
    bool noted = false;
    // note_unsigned is asked only for unsigned messages, whether or not the row is hovered.
    if (status.state == 0) noted = services.note_unsigned && services.note_unsigned(state, message);
    const std::string fingerprint =
        message.signature.signing_key.empty() ? std::string() : public_key_fingerprint(message.signature.signing_key);
    const SignatureBadgePlan plan = plan_signature_badge(status, row_hovered, noted, message.author_name, fingerprint,
                                                         message.signature.signed_at, format_datetime);
    // Leaving before SameLine keeps the layout of a row without a badge unchanged.
    if (!plan.draw) return;

    ImGui::SameLine(0.0f, 6.0f);
    const float L = ImGui::GetTextLineHeight();
    const ImVec2 box = ImGui::GetCursorScreenPos();
    // The circle is painted through the draw list and takes up no room, so this empty item
    // reserves it and is what the hover test below refers to. With a line height of 20 it is 14 by
    // 20, the centre at (7, 10) and the radius 4.4.
    ImGui::Dummy(ImVec2(0.7f * L, L));
    const ImVec2 centre(box.x + 0.35f * L, box.y + 0.5f * L);
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(plan.colour);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (plan.filled) {
        draw->AddCircleFilled(centre, 0.22f * L, colour);
    } else {
        // The 0 lets ImGui choose the number of segments; 1.5 is the line thickness.
        draw->AddCircle(centre, 0.22f * L, colour, 0, 1.5f);
    }
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    const ImVec4 disabled = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    for (const BadgeLine& line : plan.tooltip) {
        switch (line.colour) {
        case BadgeLineColour::Normal:
            bounded_text(line.text);
            break;
        case BadgeLineColour::Badge:
            // The plan's own colour is used again, so the lines that explain the badge match the
            // circle.
            bounded_text_coloured(plan.colour, line.text);
            break;
        case BadgeLineColour::Disabled:
            bounded_text_coloured(disabled, line.text);
            break;
        }
    }
    ImGui::EndTooltip();
}

}  // namespace zenth::client
