// The Privacy & Safety page: what the client tells others, how far it trusts pictures from others,
// and the key-trust switches with the buttons that open the security window.
#include <imgui.h>

#include <string>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/widgets.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// The position in this array is the value held in config.image_autoload, so changing the order
// changes what an existing setting means. The range check and the loop in the combo below both
// count on three entries.
const char* const AUTOLOAD_CHOICES[] = {"Always", "From friends and in DMs", "Never (click to load)"};

}  // namespace

// Runs anew for each frame that shows the page: the checkboxes write straight into config, while
// the read receipt setting lives in state.user_settings and is sent to the server. The buttons
// open no window themselves; they set the security_window fields in state.
void SettingsPanel::render_privacy_safety(ClientConfig& config, AppState& state, NetworkClient& net, bool logged_in) {
    if (section_header("Privacy", "typing indicator read receipts dm seen")) {
        ImGui::Checkbox("Send typing indicators", &config.send_typing_indicators);
        imgui_compat::item_tooltip("When off, others won't see when you're composing or deleting messages.");
        if (logged_in) {
            const auto it = state.user_settings.find("dm_read_receipts");
            // A missing entry counts as on, and so does any value other than "0". The box is
            // therefore ticked until a "0" is stored.
            bool receipts = it == state.user_settings.end() || it->second != "0";
            if (ImGui::Checkbox("Send DM Read Receipts", &receipts)) {
                const std::string value = receipts ? "1" : "0";
                // The map is changed at once, without waiting for an answer. The checkbox is
                // rebuilt from the map on the next frame, so without this line it would jump back
                // to the old value.
                state.user_settings["dm_read_receipts"] = value;
                SetUserSettingRequest req;
                req.key = "dm_read_receipts";
                req.value = value;
                net.send(MessageType::SetUserSettingRequest, req);
            }
            ImGui::SameLine();
            ImGui::TextDisabled("(?)");
            imgui_compat::item_tooltip("When disabled, other users won't see when you've read their DMs");
        }
    }
    if (section_header("Images from others", "image load automatic download decode format png jpeg gif safe")) {
        ImGui::SetNextItemWidth(220.0f * ui_scale());
        // A value outside 0 to 2 would index past the array, so 7 or -1 is shown as entry 0. The
        // config keeps its odd value until the user picks an entry.
        const int autoload = config.image_autoload >= 0 && config.image_autoload <= 2 ? config.image_autoload : 0;
        if (ImGui::BeginCombo("Load images automatically", AUTOLOAD_CHOICES[autoload])) {
            for (int i = 0; i < 3; ++i)
                if (ImGui::Selectable(AUTOLOAD_CHOICES[i], i == autoload)) config.image_autoload = i;
            ImGui::EndCombo();
        }
        imgui_compat::item_tooltip(
            "Images in chat, video previews and link preview images. An image\nthat does not load shows a cover; "
            "click it to load the image.\nYour own images always load.");
        ImGui::Checkbox("Only decode PNG, JPEG and GIF", &config.safe_image_formats);
        imgui_compat::item_tooltip(
            "The image decoder knows more formats (BMP, TGA, PSD, HDR, ...).\nIt picks one from the file's bytes, not "
            "its name, so a crafted\nfile can reach code that is less tested. With this on, other\nformats are not "
            "decoded (they show as failed to load).");
    }
    // The sections above can be used before login; those below are drawn for a logged-in user
    // alone.
    if (!logged_in) return;
    if (section_header("Message signatures", "sign signature badge checksum key history")) {
        ImGui::Checkbox("Sign my messages", &config.sign_messages);
        imgui_compat::item_tooltip(
            "Your client signs your channel messages and their files with a key\nthat only this device has. Others "
            "who show signature badges can see\nthat the server did not change them.");
        ImGui::Checkbox("Show signature badges", &config.show_signature_badges);
        imgui_compat::item_tooltip(
            "Check signed messages. Red: the text or a file does not match.\nOrange: a new key for this user. Both "
            "always show. A good signature\nshows green on the first signed message from each user, and on "
            "other\nmessages when you point at them. Hover the dot for the details.");
        if (ImGui::Button("Signing key history...")) {
            // All three fields are set, so a user id or tab left from an earlier opening does not
            // carry over into the history view.
            state.security_window_open = true;
            state.security_window_user_id = 0;
            state.security_window_tab = 0;
        }
        imgui_compat::item_tooltip(
            "The signing keys this client saw for each user, and what it saw:\nnew keys, bad signatures, file "
            "mismatches. Kept on this device only.");
    }
    if (section_header("DM keys", "pin dm key encryption friend")) {
        // This switch stands outside the advanced block, so it can be changed while the advanced
        // tools are off.
        ImGui::Checkbox("Pin friends' DM keys", &config.adv_pin_dm_keys);
        imgui_compat::item_tooltip(
            "Keep the first DM key seen for each friend. If the server sends a\ndifferent key, it is not used until "
            "you accept it, and the DM warns you.");
    }
    if (section_header("Advanced security tools", "advanced security look-alike unsigned login alerts safety number")) {
        ImGui::Checkbox("Advanced security tools", &config.advanced_security);
        imgui_compat::item_tooltip(
            "Tools to check who you are talking to, for users who want them:\nDM key pins and safety numbers, more "
            "signature checks, look-alike\nname warnings, your sessions and logins, and key logs.");
        // The flag is read after its checkbox, so the extra options appear or vanish in the frame
        // of the click. Hiding them does not clear their values: ticking the box again shows them
        // as they were.
        if (config.advanced_security) {
            ImGui::Indent();
            ImGui::Checkbox("Warn about unsigned messages from users who sign", &config.adv_warn_unsigned);
            ImGui::Checkbox("Warn about look-alike names", &config.adv_lookalike_names);
            ImGui::Checkbox("Alert me about new logins to my account", &config.adv_login_alerts);
            if (ImGui::Button("Open security tools...")) {
                // Unlike the history button, this one picks tab 1 and leaves
                // security_window_user_id as it was.
                state.security_window_open = true;
                state.security_window_tab = 1;
            }
            // Balances the Indent at the top of this block; without it, whatever is drawn next
            // would stay shifted to the right.
            ImGui::Unindent();
        }
    }
}

}  // namespace zenth::client
