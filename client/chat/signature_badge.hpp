// The signature badge of a channel message: a small dot after the text that says whether the
// author's key signed the message, and a tooltip that explains the result. The decision (colour,
// form, whether to draw, tooltip lines) is a plain function of the verification result; drawing is a
// thin layer over it in MessagePanel::render_signature_badge.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/security/signature_status.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;

// Where the badge and the message menu get their facts: AppState::signature_status and
// AppState::note_unsigned_message unless a test puts its own in.
struct SignatureServices {
    std::function<SignatureStatus(AppState&, const TextMessageBroadcast&)> status;
    std::function<bool(AppState&, const TextMessageBroadcast&)> note_unsigned;
};
SignatureServices& signature_services();


inline const ImVec4 SIGNATURE_RED{0.95f, 0.35f, 0.3f, 1};
inline const ImVec4 SIGNATURE_ORANGE{1.0f, 0.6f, 0.2f, 1};
inline const ImVec4 SIGNATURE_BLUE{0.45f, 0.65f, 1.0f, 1};
inline const ImVec4 SIGNATURE_GREEN{0.3f, 0.85f, 0.4f, 1};

// One tooltip line and how it is coloured.
enum class BadgeLineColour { Normal, Badge, Disabled };
struct BadgeLine {
    std::string text;
    BadgeLineColour colour = BadgeLineColour::Normal;
    bool operator==(const BadgeLine&) const = default;
};

struct SignatureBadgePlan {
    bool draw = false;
    ImVec4 colour{0, 0, 0, 0};
    bool filled = true;  // false: a ring (some attachments are not checked yet)
    std::vector<BadgeLine> tooltip;
};

// `noted_unsigned` is the answer of note_unsigned for an unsigned message (ignored otherwise);
// `fingerprint` the fingerprint text of the signing key; `format_time` formats ms as a date and time.
SignatureBadgePlan plan_signature_badge(const SignatureStatus& status, bool row_hovered, bool noted_unsigned,
                                        const std::string& author, const std::string& fingerprint,
                                        int64_t signed_at,
                                        const std::function<std::string(int64_t)>& format_time);

}  // namespace zenth::client
