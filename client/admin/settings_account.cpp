// The My Account page: avatar, bio, presence and custom status, two-factor authentication and the
// password change. Every typed password leaves the client only as a login proof, and the fields
// that held it are zeroed right after the request is queued.
#include <imgui.h>
#include <imgui_internal.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "client/admin/settings_panel.hpp"
#include "client/app/network_client.hpp"
#include "client/media/image_policy.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Draws the My Account page and turns its buttons into requests, with AppState holding what is
// known about the account and SettingsPanel holding the text being edited. On each frame the page
// first checks whether the login changed, so that the bio and status edits are filled once per
// login. Avatar files are checked locally before they are sent. Password actions follow a fixed
// order: compute the proofs, send the request, then wipe the fields and the copies Dear ImGui
// holds. Results are read back from the state on later frames.
const ImVec4 GREEN(0.2f, 0.8f, 0.3f, 1.0f);
const ImVec4 RED(1.0f, 0.4f, 0.4f, 1.0f);
const ImVec4 YELLOW(0.8f, 0.8f, 0.2f, 1.0f);

// A longer path from the file chooser is ignored without a message.
constexpr size_t MAX_CHOOSER_PATH = 1024;

// The position in this list is the presence value that is stored and sent, so reordering the names
// would change their meaning. The page's bound and loop use a literal 5, which has to match the
// list's length.
const char* const PRESENCE_NAMES[] = {"Online", "Idle", "Do Not Disturb", "Invisible", "Lurking"};

struct ClearAfter {
    const char* label;
    int minutes;  // 0 = never
};
// `status_clear_choice` is an index into this table, and the combo's loop counts to a literal 5,
// so a new entry needs that loop changed too.
const ClearAfter CLEAR_AFTER[] = {
    {"Don't clear", 0}, {"30 minutes", 30}, {"1 hour", 60}, {"4 hours", 240}, {"Today", 1440}};

// A code field as a number: its leading decimal digits; 0 without any.
uint32_t code_value(const char* text) {
    // Reading stops at the first character that is not a digit, since the decimal filter also lets
    // signs and points through: "12.5" gives 12. Leading zeros vanish, so "012345" gives 12345.
    // Code fields hold at most seven digits, which cannot overflow 32 bits.
    uint32_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
    return value;
}

// Copies at most `max_bytes` of `text`, cut at a character boundary, and terminates.
void fill_field(char* field, size_t max_bytes, const std::string& text) {
    // The box's size includes the terminator, hence the one added: a limit of 256 needs a field of
    // at least 257 bytes.
    fill_box_buffer(field, max_bytes + 1, text);
}

void password_field(const char* label, char* buffer, size_t size, float width) {
    ImGui::SetNextItemWidth(width);
    input_text(label, buffer, size, ImGuiInputTextFlags_Password);
}

void code_field(const char* label, char* buffer, float width) {
    ImGui::SetNextItemWidth(width);
    // The size is fixed at 8, seven characters and the terminator, so each buffer passed in must
    // have at least 8 bytes.
    input_text(label, buffer, 8, ImGuiInputTextFlags_CharsDecimal);
}

// Dear ImGui keeps its own copies of the text box being edited (and of the text it held when the edit
// began) until another box is edited; after a password was sent they are zeroed too.
void wipe_edit_copies() {
    ImGuiInputTextState& edit = GImGui->InputTextState;
    // TextW holds wide characters and its Size counts elements, so it is multiplied up to bytes;
    // the other two are byte buffers. The emptiness tests avoid passing a null pointer.
    if (!edit.TextW.empty()) OPENSSL_cleanse(edit.TextW.Data, static_cast<size_t>(edit.TextW.Size) * sizeof(ImWchar));
    if (!edit.TextA.empty()) OPENSSL_cleanse(edit.TextA.Data, static_cast<size_t>(edit.TextA.Size));
    if (!edit.InitialTextA.empty()) OPENSSL_cleanse(edit.InitialTextA.Data, static_cast<size_t>(edit.InitialTextA.Size));
    // With the id cleared, Dear ImGui no longer ties this state to a text box, so the next edit
    // starts from the box's own buffer instead of resuming with the wiped contents.
    edit.ID = 0;
    edit.CurLenW = edit.CurLenA = 0;
}

}  // namespace

std::string settings_password_proof(const std::string& password, const std::string& login_salt,
                                    const std::string& username) {
    // The password is hashed to hex first, and the proof is derived from that hash with the salt
    // and the username. Salt and name must be those of the current login, or the proof belongs to
    // a different account.
    return derive_login_proof(sha256_hex(password), login_salt, username);
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
// again. A zeroed buffer is also an empty string, so the field shows empty afterwards.
void wipe_buffer(char* buffer, size_t size) { OPENSSL_cleanse(buffer, size); }

// `ok` is set only after the size, the read and the decoding have all passed, and `bytes` is
// filled only in that case. A file that cannot be opened or read returns with no status of its
// own, and the caller then leaves the page's status as it was.
AvatarCheck check_avatar_file(const std::string& path, uint32_t max_avatar_size_kb) {
    AvatarCheck out;
    std::ifstream in(path, std::ios::binary);
    if (!in) return out;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Widened before multiplying, since a large limit in KB would overflow 32 bits. A limit of 512
    // allows 524288 bytes, and one byte more is refused.
    const uint64_t limit = static_cast<uint64_t>(max_avatar_size_kb) * 1024;
    // The test for less than 1 comes first, so a failed tellg (-1) is caught before the cast would
    // turn it into a huge unsigned number.
    if (size < 1 || static_cast<uint64_t>(size) > limit) {
        out.status = "File too large (max " + std::to_string(max_avatar_size_kb) + "KB)";
        return out;
    }
    in.seekg(0, std::ios::beg);
    out.bytes.resize(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(out.bytes.data()), size)) {
        out.bytes.clear();
        return out;
    }
    int width = 0, height = 0, channels = 0;
    // Decoding is only a test that the file is an image. The pixels are released with free when
    // the function returns, and the file's original bytes are what gets uploaded.
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        load_image(out.bytes.data(), static_cast<int>(out.bytes.size()), &width, &height, &channels, 4), &std::free);
    if (!pixels) {
        out.bytes.clear();
        out.status = "Unsupported image format (use PNG or JPEG)";
        return out;
    }
    out.ok = true;
    return out;
}

void SettingsPanel::fill_account_edits(AppState& state) {
    // A new login (another account, another server, or the same one again) fills both edits anew;
    // within one login what the user types is never overwritten.
    std::string login = std::to_string(state.own_user_id) + "/" + state.own_username + "/" + state.server_fingerprint +
                        "/" + state.server_name + "/";
    // The token is what tells two logins to the same account apart. The dot after each byte keeps
    // the numbers separate: bytes 1 and 23 give "1.23.", bytes 12 and 3 give "12.3.".
    for (uint8_t b : state.session_token) login += std::to_string(b) + ".";
    if (login == account_login) return;
    account_login = std::move(login);
    // The flags only mark the edits as stale; the Bio and Status sections refill them when they
    // are next drawn. Dropping `password_change_sent` keeps one login's success message from
    // showing in the next.
    bio_loaded = false;
    status_loaded = false;
    password_change_sent = false;
}

void SettingsPanel::render_my_account(AppState& state, NetworkClient& net) {
    const float s = ui_scale();
    // Has to run before the sections, because they read the flags it resets.
    fill_account_edits(state);
    if (section_header("Avatar", "avatar picture upload remove profile")) {
        const auto own_avatar = state.avatars.find(state.own_user_id);
        // A texture value of 0 counts as having no avatar, the same as a missing entry, so neither
        // the picture nor the remove button is drawn.
        const bool has_avatar = own_avatar != state.avatars.end() && own_avatar->second != 0;
        if (has_avatar) {
            draw_avatar(state, state.own_user_id,
                        reinterpret_cast<ImTextureID>(static_cast<intptr_t>(own_avatar->second)), 96.0f * s);
            ImGui::SameLine();
        }
        // While a request is pending the buttons are not drawn at all, so a second upload or
        // removal cannot be started before the first is settled.
        if (state.avatar_upload_pending) {
            ImGui::TextColored(readable_here(YELLOW), "Uploading...");
        } else {
            if (ImGui::Button("Upload Avatar")) {
                const std::string path =
                    run_chooser({"zenity", "--file-selection", "--title=Select Avatar Image",
                                 "--file-filter=Images|*.png *.jpg *.jpeg *.bmp *.gif"});
                if (!path.empty() && path.size() <= MAX_CHOOSER_PATH) {
                    AvatarCheck check = check_avatar_file(path, state.file_whitelist.max_avatar_size_kb);
                    if (check.ok) {
                        // The bytes are moved into the request, so `check.bytes` must not be used
                        // after this.
                        UploadAvatarRequest req;
                        req.image = std::move(check.bytes);
                        net.send(MessageType::UploadAvatarRequest, req);
                        state.avatar_upload_pending = true;
                        state.avatar_status_text = "Uploading...";
                    } else if (!check.status.empty()) {
                        state.avatar_status_text = check.status;
                    }
                }
            }
            if (has_avatar) {
                ImGui::SameLine();
                if (ImGui::Button("Remove Avatar")) {
                    // Removal uses the upload message with a default request, one that carries no
                    // image.
                    net.send(MessageType::UploadAvatarRequest, UploadAvatarRequest{});
                    state.avatar_upload_pending = true;
                    state.avatar_status_text = "Removing...";
                }
            }
            if (!state.avatar_status_text.empty() && !state.avatar_upload_pending) {
                ImGui::SameLine();
                // Success is recognised by the word "updated" in the status text; any other
                // wording is drawn in red, including the local refusals from check_avatar_file.
                const bool good = state.avatar_status_text.find("updated") != std::string::npos;
                bounded_text_coloured(good ? ImVec4(0.4f, 1.0f, 0.4f, 1.0f) : RED, state.avatar_status_text);
            }
        }
    }
    if (section_header("Bio", "bio about me profile")) {
        // Filled once and then left alone; refilling on each frame would undo the user's typing.
        if (!bio_loaded) {
            bio_edit[0] = '\0';
            if (const UserInfo* me = state.find_user(state.own_user_id)) fill_field(bio_edit, 256, me->bio);
            bio_loaded = true;
        }
        input_text_multiline("##bio", bio_edit, sizeof(bio_edit),
                             ImVec2(-1, ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2));
        // Counts bytes, not characters: an "é" in UTF-8 adds 2. The counter turns red from 257.
        const size_t length = std::strlen(bio_edit);
        ImGui::TextColored(readable_here(length > 256 ? ImVec4(1.0f, 0.3f, 0.3f, 1.0f) : ImVec4(0.5f, 0.5f, 0.5f, 1.0f)), "%zu/256",
                           length);
        ImGui::SameLine();
        if (ImGui::Button("Save Bio")) net.send(MessageType::SetBioRequest, SetBioRequest{bio_edit});
    }
    if (section_header("Status", "presence online idle do not disturb invisible lurking custom status")) {
        // Guards the index into PRESENCE_NAMES: a value of 5 or more is shown as the first entry
        // instead of reading past the end.
        const int presence = state.own_presence < 5 ? state.own_presence : 0;
        if (ImGui::BeginCombo("Presence##status", PRESENCE_NAMES[presence])) {
            for (int i = 0; i < 5; ++i) {
                // Picking the entry already shown sends nothing.
                if (ImGui::Selectable(PRESENCE_NAMES[i], i == presence) && i != presence) {
                    state.own_presence = static_cast<uint8_t>(i);
                    // The stored status, not the text being typed: that is sent only by "Set".
                    net.send(MessageType::SetStatusRequest, SetStatusRequest{state.own_presence, state.custom_status});
                }
            }
            ImGui::EndCombo();
        }
        if (!status_loaded) {
            fill_field(status_edit, 128, state.custom_status);
            status_loaded = true;
        }
        input_text("Custom Status##status_text", status_edit, sizeof(status_edit));
        ImGui::SameLine();
        if (ImGui::Button("Set##status")) {
            // The typed text becomes the stored status first, so that the request, and any later
            // presence change, carries it.
            state.custom_status = status_edit;
            net.send(MessageType::SetStatusRequest, SetStatusRequest{state.own_presence, state.custom_status});
            // The duration is read only when "Set" is pressed; choosing another one later does not
            // move an expiry already running. The expiry stays in the client's state and is not
            // part of the request. For 30 minutes it lies 1,800,000,000,000 ns ahead, which is why
            // the product is computed in 64 bits.
            const int minutes = CLEAR_AFTER[status_clear_choice].minutes;
            state.custom_status_expires_at =
                minutes == 0 ? 0 : steady_now_ns() + static_cast<int64_t>(minutes) * 60 * 1000000000LL;
        }
        ImGui::SetNextItemWidth(140.0f * s);
        if (ImGui::BeginCombo("Clear after##status_clear", CLEAR_AFTER[status_clear_choice].label)) {
            for (int i = 0; i < 5; ++i)
                if (ImGui::Selectable(CLEAR_AFTER[i].label, i == status_clear_choice)) status_clear_choice = i;
            ImGui::EndCombo();
        }
        imgui_compat::item_tooltip("Auto-clear your custom status after this duration.");
    }
    if (section_header("Two-factor authentication", "2fa totp authenticator code security")) {
        // Three exclusive views chosen by the state: enabled, setup under way, or off. The buttons
        // only send requests; neither flag is changed here.
        if (state.totp_enabled) {
            ImGui::TextColored(readable_here(GREEN), "2FA is enabled");
            ImGui::Spacing();
            ImGui::TextUnformatted("To disable 2FA:");
            password_field("Password##dis2fa", disable_password, sizeof(disable_password), 200.0f * s);
            code_field("2FA Code##dis2fa", disable_code, 120.0f * s);
            // Both fields must be filled, otherwise the press does nothing and keeps what was
            // typed.
            if (ImGui::Button("Disable 2FA") && disable_password[0] != '\0' && disable_code[0] != '\0') {
                TwoFactorDisableRequest req;
                req.code = code_value(disable_code);
                // The proof has to be computed before the wipes below, which empty the password it
                // is made from.
                req.password_proof = settings_password_proof(disable_password, state.login_salt, state.own_username);
                net.send(MessageType::TwoFactorDisableRequest, req);
                wipe_buffer(disable_password, sizeof(disable_password));
                wipe_buffer(disable_code, sizeof(disable_code));
                wipe_edit_copies();
            }
        } else if (state.totp_setup_pending) {
            ImGui::TextUnformatted("Scan this code in your authenticator app:");
            ImGui::Spacing();
            bounded_text_wrapped("Secret: " + state.totp_secret);
            ImGui::Spacing();
            bounded_text_wrapped("URI: " + state.totp_uri);
            ImGui::Spacing();
            ImGui::TextUnformatted("Enter the 6-digit code to confirm:");
            code_field("##confirm2fa", confirm_code, 120.0f * s);
            ImGui::SameLine();
            if (ImGui::Button("Confirm") && confirm_code[0] != '\0') {
                net.send(MessageType::TwoFactorEnableRequest, TwoFactorEnableRequest{code_value(confirm_code)});
                wipe_buffer(confirm_code, sizeof(confirm_code));
            }
            if (!state.totp_error.empty()) bounded_text_coloured(RED, state.totp_error);
        } else {
            ImGui::TextUnformatted("2FA is not enabled");
            if (ImGui::Button("Enable 2FA")) net.send(MessageType::TwoFactorSetupRequest);
        }
    }
    if (section_header("Change password", "password change security")) {
        password_field("Current Password##chpw", current_password, sizeof(current_password), 200.0f * s);
        password_field("New Password##chpw", new_password, sizeof(new_password), 200.0f * s);
        password_field("Confirm New##chpw", confirm_password, sizeof(confirm_password), 200.0f * s);
        if (state.totp_enabled) code_field("2FA Code##chpw", password_code, 120.0f * s);
        if (ImGui::Button("Change Password")) {
            // Reset on every press, so that a local refusal after an earlier sent change is not
            // taken for a change under way.
            password_change_sent = false;
            if (new_password[0] == '\0') {
                state.password_change_error = "New password cannot be empty";
            } else if (std::strcmp(new_password, confirm_password) != 0) {
                // Local refusals leave the fields as they are, so the user can correct them.
                state.password_change_error = "New passwords do not match";
            } else {
                password_change_sent = true;
                ChangePasswordRequest req;
                req.current_proof = settings_password_proof(current_password, state.login_salt, state.own_username);
                req.new_proof = settings_password_proof(new_password, state.login_salt, state.own_username);
                req.code = state.totp_enabled ? code_value(password_code) : 0;
                // Keeps the new password's hash, not its text. It must be set before the
                // confirmation test below runs: a sent change with this string empty and no error
                // counts as confirmed, so leaving it empty would announce success in the same
                // frame.
                state.pending_new_password = sha256_hex(new_password);
                net.send(MessageType::ChangePasswordRequest, req);
                wipe_buffer(current_password, sizeof(current_password));
                wipe_buffer(new_password, sizeof(new_password));
                wipe_buffer(confirm_password, sizeof(confirm_password));
                wipe_buffer(password_code, sizeof(password_code));
                wipe_edit_copies();
                // An error left from an earlier attempt would stay on the page and also hold back
                // the confirmation, which requires this text to be empty.
                state.password_change_error.clear();
            }
        }
        if (!state.password_change_error.empty()) bounded_text_coloured(RED, state.password_change_error);
        // Confirmed: the flag, or (once the application has taken it) a sent change whose new password
        // was consumed without a refusal.
        const bool confirmed = state.password_changed || (password_change_sent && state.pending_new_password.empty() &&
                                                          state.password_change_error.empty());
        if (confirmed) ImGui::TextColored(readable_here(GREEN), "Password changed!");
    }
}

}  // namespace zenth::client
