/*
 * Draws the Security window with Dear ImGui, along with the safety number dialog and some helpers
 * that turn key records into text and sort order. render_security_window is the entry point for
 * each frame: it draws the dialog, then the window, and hands the open tab to its render function.
 * The tabs read their data from AppState and pass requests on through fields there, such as the
 * chosen user or the dialog to open. Server data is asked for through NetworkClient and drawn once
 * AppState holds it. Clicks that trust, verify or accept a key are noted in the table and carried
 * out after it.
 */
#include "client/security/security_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "client/app/network_client.hpp"
#include "client/security/security_labels.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Serves as both the title of the dialog and its ImGui id, so OpenPopup and BeginPopupModal must
// be given the same text or the dialog never appears.
constexpr const char* SAFETY_NUMBER_POPUP = "Safety number";
// Columns fit their contents: squeezed to equal widths, a fingerprint or a date would be cut. In the
// wide tables one column (named where it is set up) gives way when the window is narrow, so the
// buttons at the end of a row stay in view.
constexpr ImGuiTableFlags LIST_FLAGS =
    ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit;

// Texts that hold names or addresses from other users are assembled here and drawn unformatted.
std::string joined(std::initializer_list<std::string_view> parts) {
    // The views may point at temporaries, such as the port text in render_server_tab. Those live
    // until the end of the calling expression, and their text is copied here before that.
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

// The id scope of a table row. Not a bare number: the table's header cells are scoped by their
// column numbers, and a row scoped by the same number would share ids with them (a header named
// "Trust" swallowed the clicks of the "Trust" button in row 1).
std::string row_id(const char* kind, size_t n) { return kind + std::to_string(n); }

void copy_to_clipboard(const std::string& text) { ImGui::SetClipboardText(text.c_str()); }

// A public key of 32 bytes is taken as the sign that this device has a signing key; any other size
// gives the hint where signing is set up.
void render_own_key_line(AppState& state) {
    if (state.signing_keys.public_key.size() == 32) {
        const std::string fingerprint = public_key_fingerprint(state.signing_keys.public_key);
        ImGui::Text("Your key on this device: %s", fingerprint.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Copy##own_fp")) copy_to_clipboard(fingerprint);
    } else {
        ImGui::TextDisabled("You do not sign messages on this device (Settings > Privacy & Safety).");
    }
}

// One tab with two views, chosen by security_window_user_id: 0 lists all users, any other id shows
// that user's keys. The History button sets the id and the back button in render_user_signing_keys
// resets it, so the view changes with the next frame.
void render_signing_keys_tab(AppState& state) {
    render_own_key_line(state);
    ImGui::TextWrapped(
        "To be sure that a key belongs to a person, compare its fingerprint with that person through a different "
        "channel, for example in person or by phone. Then trust it here.");
    ImGui::Separator();
    if (state.security_window_user_id != 0) {
        render_user_signing_keys(state, state.security_window_user_id);
        return;
    }
    if (state.key_book.users.empty()) {
        ImGui::TextDisabled("No signed messages seen yet.");
        return;
    }
    // EndTable may be called only after BeginTable returned true, so a table that is clipped away
    // leaves here without it.
    if (!ImGui::BeginTable("##sk_users", 5, LIST_FLAGS | ImGuiTableFlags_ScrollY)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("User", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Keys");
    ImGui::TableSetupColumn("Signed messages");
    ImGui::TableSetupColumn("Problems");
    ImGui::TableSetupColumn("");
    ImGui::TableHeadersRow();
    // The order is built from the key book in each frame and nothing in this loop changes the
    // book, so at() finds every id.
    for (uint32_t user_id : key_book_user_order(state)) {
        const KeyBookUser& entry = state.key_book.users.at(user_id);
        ImGui::PushID(row_id("u", user_id).c_str());
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        bounded_text(key_book_user_name(entry, user_id));
        // One verified key is enough to mark the user, and the message counts add up over all
        // keys: two keys with 5 and 3 messages, the second one verified, show 8 and the mark.
        bool verified = false;
        uint32_t messages = 0;
        for (const SigningKeyRecord& k : entry.keys) {
            verified = verified || k.verified;
            messages += k.messages;
        }
        if (verified) {
            ImGui::SameLine();
            ImGui::TextColored(readable_here(SECURITY_VERIFIED), "(verified)");
        }
        ImGui::TableNextColumn();
        ImGui::Text("%zu", entry.keys.size());
        ImGui::TableNextColumn();
        ImGui::Text("%u", messages);
        ImGui::TableNextColumn();
        const uint32_t problems = signing_key_problems(entry);
        if (problems > 0)
            ImGui::TextColored(readable_here(SECURITY_WARNING), "%u", problems);
        else
            ImGui::TextDisabled("none");
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("History")) state.security_window_user_id = user_id;
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Draws nothing when the number does not have the length that safety_number_lines expects. The
// dialog asks for dimmed lines for the number of a key that is not accepted yet, so that it stands
// apart from the pinned one.
void render_dm_number_lines(const std::string& number, bool dimmed) {
    for (const std::string& line : safety_number_lines(number)) {
        if (dimmed)
            ImGui::TextDisabled("%s", line.c_str());
        else
            ImGui::TextUnformatted(line.c_str());
    }
}

void render_server_tab(AppState& state) {
    bounded_text(joined({"Server: ", state.server_host, ":", std::to_string(state.server_port)}));
    // Without encryption there is no key to compare, so the fingerprint, the copy button and the
    // key history are all left out.
    if (state.connection_plaintext) {
        ImGui::TextColored(readable_here(SECURITY_DANGER), "This connection is not encrypted: there is no server key to check.");
        return;
    }
    bounded_text("Server key now: " + state.server_fingerprint);
    ImGui::SameLine();
    if (ImGui::SmallButton("Copy##server_fp")) copy_to_clipboard(state.server_fingerprint);
    ImGui::TextWrapped(
        "The server admin can see this fingerprint in the server console. Compare it with the admin through a "
        "different channel to be sure that you connect to the real server.");
    ImGui::Separator();
    const std::vector<ServerKeyRecord> history = state.server_keys.history_for(state.server_host, state.server_port);
    // A single record means this client has seen no key change for this host and port; from two
    // records on the hint appears above the table.
    if (history.size() > 1)
        ImGui::TextColored(readable_here(SECURITY_WARNING),
                           "This server used %zu different keys. A change can be normal (a new server install), but "
                           "ask the admin if you did not expect it.",
                           history.size());
    if (!ImGui::BeginTable("##server_keys", 4, LIST_FLAGS)) return;
    ImGui::TableSetupColumn("Key fingerprint");
    ImGui::TableSetupColumn("First seen");
    ImGui::TableSetupColumn("Last seen");
    ImGui::TableSetupColumn("Connections");
    ImGui::TableHeadersRow();
    for (const ServerKeyRecord& r : history) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The key in use is found by comparing the fingerprint texts, so that only its row is
        // marked among the earlier keys.
        if (r.fingerprint == state.server_fingerprint)
            bounded_text_coloured(SECURITY_GOOD, r.fingerprint + " (now)");
        else
            bounded_text(r.fingerprint);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(format_key_time(r.first_seen).c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(format_key_time(r.last_seen).c_str());
        ImGui::TableNextColumn();
        ImGui::Text("%u", r.count);
    }
    ImGui::EndTable();
}

void render_account_tab(AppState& state, NetworkClient& net) {
    // This part runs in every frame until account_security_loaded is set, so the request is
    // limited by time. The first frame sends, since the stored time starts at 0, and later frames
    // send again only when more than ACCOUNT_SECURITY_RETRY_MS has passed. Without the limit a
    // request would go out with each frame.
    if (!state.account_security_loaded) {
        int64_t& last = account_security_auto_request_at();
        const int64_t now = now_ms();
        if (now - last > ACCOUNT_SECURITY_RETRY_MS) {
            net.send(MessageType::AccountSecurityRequest);
            last = now;
        }
        ImGui::TextDisabled("Loading...");
        return;
    }
    ImGui::TextUnformatted("Before this login:");
    if (state.last_login_at > 0)
        ImGui::BulletText("Your account was last used at %s", format_key_time(state.last_login_at).c_str());
    if (!state.last_login_address.empty()) {
        // Bullet draws the dot and keeps the next item on the same line. BulletText would not do
        // here, because it takes a format string and draws the text itself, past the limits of
        // bounded_text.
        ImGui::Bullet();
        bounded_text("The login before this one came from " + state.last_login_address);
    }
    if (state.failed_logins != 0) {
        ImGui::Bullet();
        ImGui::TextColored(readable_here(SECURITY_WARNING), "%u wrong password attempt(s) since then, the last at %s",
                           state.failed_logins, format_key_time(state.last_failed_at).c_str());
    } else {
        ImGui::BulletText("No wrong password attempts since then");
    }
    ImGui::Spacing();
    ImGui::TextWrapped(
        "The server allows one session per account: a new login logs out the old one, and the old one is told the "
        "new login's address.");
    ImGui::Separator();
    // The box shows the server's answer: a click asks for the change and the next answer sets it.
    bool keep = state.keep_login_history;
    // Until that answer arrives the box falls back to the old value on the next frame, as keep is
    // filled from the state again.
    if (ImGui::Checkbox("Keep a history of logins to my account on the server", &keep))
        net.send(MessageType::SetLoginHistoryRequest, SetLoginHistoryRequest{keep});
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "The server then keeps the time, address and result of each login\n(at most 50, for 90 days). Off "
            "deletes the kept history.");
    ImGui::SameLine();
    if (ImGui::SmallButton("Refresh")) net.send(MessageType::AccountSecurityRequest);
    // This tests the state and not keep, so after the box is ticked the list waits for the
    // server's answer too.
    if (!state.keep_login_history) return;
    if (state.login_history.empty()) {
        ImGui::TextDisabled("No logins kept yet.");
        return;
    }
    if (!ImGui::BeginTable("##logins", 3, LIST_FLAGS | ImGuiTableFlags_ScrollY)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Time");
    ImGui::TableSetupColumn("Address");
    ImGui::TableSetupColumn("Result");
    ImGui::TableHeadersRow();
    for (const LoginRecord& l : state.login_history) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(format_key_time(l.time).c_str());
        ImGui::TableNextColumn();
        bounded_text(l.address);
        ImGui::TableNextColumn();
        if (l.success)
            ImGui::TextUnformatted("Logged in");
        else
            ImGui::TextColored(readable_here(SECURITY_WARNING), "Wrong password");
    }
    ImGui::EndTable();
}

}  // namespace

// Time in milliseconds of the last automatic account request, with 0 for none so far. It is
// returned by reference so that a caller can write it, as render_account_tab does after sending;
// setting it to 0 lets the next frame that still waits for data send at once.
int64_t& account_security_auto_request_at() {
    static int64_t at = 0;
    return at;
}

// Sets the same id as the History button, so the Signing keys tab shows the keys of this user. An
// id of 0 would show the list of all users.
void open_security_window_at_user(AppState& state, uint32_t user_id) {
    state.security_window_open = true;
    state.security_window_user_id = user_id;
}

// Adds up the three problem counters and one for each key that is not trusted. With 2 bad
// signatures, no file mismatch, 1 far-off time and two keys of which one is not trusted, n starts
// at 3 and ends at 4. A user can therefore have problems without a single bad signature.
uint32_t signing_key_problems(const KeyBookUser& entry) {
    uint32_t n = entry.bad_signatures + entry.file_mismatches + entry.far_off_times;
    for (const SigningKeyRecord& k : entry.keys) n += k.trusted ? 0 : 1;
    return n;
}

// Sorts pairs of shown name and id, so a user whose stored name is empty takes part as "user 12"
// or the like. Upper case comes before lower case: Bob with id 9 and two users called bob with ids
// 7 and 3 come out as 9, 3, 7.
std::vector<uint32_t> key_book_user_order(const AppState& state) {
    std::vector<std::pair<std::string, uint32_t>> rows;
    rows.reserve(state.key_book.users.size());
    for (const auto& [id, entry] : state.key_book.users) rows.emplace_back(key_book_user_name(entry, id), id);
    // std::string compares as unsigned bytes (char_traits<char>::lt); the id keeps equal names stable.
    std::sort(rows.begin(), rows.end());
    std::vector<uint32_t> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(r.second);
    return out;
}

// Builds one history row from parts that may be missing: an event without a key, or with channel
// 0, just leaves that part out. The warning flag picks the colour in render_user_signing_keys.
KeyEventLine key_event_line(AppState& state, const KeyEvent& event) {
    KeyEventLine line;
    line.text = format_key_time(event.time) + "  " + key_event_name(event.kind);
    // The first 9 characters only hint at which key is meant and keep the row short; they are not
    // enough to compare keys by. A shorter fingerprint would be taken whole, as substr stops at
    // the end.
    if (!event.key.empty()) line.text += "  key " + public_key_fingerprint(event.key).substr(0, 9) + "...";
    const std::string channel = key_channel_label(state, event.channel);
    if (!channel.empty()) line.text += "  in " + channel;
    // Kinds that are not listed keep the default flag, so a new event kind that should stand out
    // has to be added here.
    switch (event.kind) {
    case KeyEventKind::NewKeySeen:
    case KeyEventKind::Untrusted:
    case KeyEventKind::BadSignature:
    case KeyEventKind::FileMismatch:
    case KeyEventKind::FarOffTime:
    case KeyEventKind::UnsignedMessage:
    case KeyEventKind::ManyUnsigned: line.warning = true; break;
    default: break;
    }
    return line;
}

// Cuts a number of 71 characters into three lines of 23. The characters at positions 23 and 47
// separate the lines and are dropped, which adds up: 3 * 23 + 2 = 71. Any other length, the empty
// string included, gives no lines, and this check also keeps the substr positions in range.
std::vector<std::string> safety_number_lines(const std::string& number) {
    if (number.size() != 71) return {};
    return {number.substr(0, 23), number.substr(24, 23), number.substr(48, 23)};
}

// The pinned key comes first, even while a different key from the server waits to be accepted, so
// the arrival of such a key does not alter the safety number. The friend list's key counts only
// when there is no pin and it is 32 bytes long. An empty result means that no key is known.
std::vector<uint8_t> safety_number_peer_key(AppState& state, uint32_t user_id) {
    if (const DmKeyPin* pin = state.dm_key_pins.find(user_id)) return pin->pinned_key;
    if (const FriendInfo* f = state.find_friend(user_id); f != nullptr && f->public_key.size() == 32)
        return f->public_key;
    return {};
}

// The name general with 2 new members becomes "#general  (2 new)"; with 0 the bracket is left out.
std::string encrypted_channel_label(const std::string& name, size_t new_members) {
    std::string label = "#" + name;
    if (new_members > 0) label += "  (" + std::to_string(new_members) + " new)";
    return label;
}

// Draws the key table and the event history of one user. At most one key change is carried out in
// a frame, and the function returns right after it, so entry is not used again once the key book
// has changed. The history is then missing for that one frame.
void render_user_signing_keys(AppState& state, uint32_t user_id) {
    if (ImGui::SmallButton("< All users")) {
        state.security_window_user_id = 0;
        return;
    }
    // The user list offers only users with a record, but open_security_window_at_user accepts any
    // id, so the entry can be null here.
    KeyBookUser* entry = state.key_book.find_user(user_id);
    if (entry == nullptr) {
        ImGui::TextDisabled("No signed messages seen from this user yet.");
        return;
    }
    ImGui::SameLine();
    bounded_text("Signing keys of " + bounded_name(key_book_user_name(*entry, user_id)));
    if (entry->bad_signatures != 0 || entry->file_mismatches != 0 || entry->far_off_times != 0)
        ImGui::TextColored(readable_here(SECURITY_WARNING), "Bad signatures: %u   File mismatches: %u   Far-off signing times: %u",
                           entry->bad_signatures, entry->file_mismatches, entry->far_off_times);

    // -1 stands for no click. Any other value is an index into entry->keys, which stays valid
    // because nothing changes that vector between the click and its use below the table.
    int trust_clicked = -1, verify_clicked = -1;
    if (ImGui::BeginTable("##sk_keys", 6, LIST_FLAGS)) {
        ImGui::TableSetupColumn("Fingerprint");
        ImGui::TableSetupColumn("Trust");
        // The one column that gives way in a narrow window, so the buttons stay in view.
        ImGui::TableSetupColumn("First seen", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Last seen");
        ImGui::TableSetupColumn("Messages");
        ImGui::TableSetupColumn("");
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < entry->keys.size(); ++i) {
            const SigningKeyRecord& k = entry->keys[i];
            const std::string fingerprint = public_key_fingerprint(k.key);
            // The buttons have the same labels in each row, so without this scope ImGui could not
            // tell which key a click belongs to.
            ImGui::PushID(row_id("k", i).c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(fingerprint.c_str());
            ImGui::TableNextColumn();
            if (k.verified)
                ImGui::TextColored(readable_here(SECURITY_VERIFIED), "Verified");
            else if (k.trusted)
                ImGui::TextColored(readable_here(SECURITY_GOOD), "Trusted");
            else
                ImGui::TextColored(readable_here(SECURITY_WARNING), "Not trusted");
            ImGui::TableNextColumn();
            // The label is empty when the stored channel is 0, and the word "in" is then left out
            // as well.
            const std::string channel = key_channel_label(state, k.first_channel);
            bounded_text(format_key_time(k.first_seen) + (channel.empty() ? "" : " in ") + channel);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(format_key_time(k.last_seen).c_str());
            ImGui::TableNextColumn();
            ImGui::Text("%u", k.messages);
            ImGui::TableNextColumn();
            // The label and the later call both go by the current state: a trusted key offers
            // "Stop trusting", and set_trusted then gets !k.trusted, which is false.
            if (ImGui::SmallButton(k.trusted ? "Stop trusting" : "Trust")) trust_clicked = static_cast<int>(i);
            // Only the button depends on advanced security; a key that was verified earlier keeps
            // its "Verified" mark in the Trust column when the setting is off.
            if (state.advanced_security) {
                ImGui::SameLine();
                if (ImGui::SmallButton(k.verified ? "Unverify" : "Verify")) verify_clicked = static_cast<int>(i);
                if (!k.verified && ImGui::IsItemHovered())
                    ImGui::SetTooltip(
                        "Mark as verified only after you compared this fingerprint\nwith the person in person or by "
                        "phone.");
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("Copy")) copy_to_clipboard(fingerprint);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    // Changed after the table, so the rows drawn this frame were not pulled from under the loop.
    if (trust_clicked >= 0) {
        // The record is copied, not referred to: set_trusted works on the key book that holds the
        // original, so a reference to k.key could change or dangle during the call. The same holds
        // for set_verified below.
        const SigningKeyRecord k = entry->keys[static_cast<size_t>(trust_clicked)];
        state.key_book.set_trusted(user_id, k.key, !k.trusted, now_ms(), 0, 0);
        return;
    }
    if (verify_clicked >= 0) {
        const SigningKeyRecord k = entry->keys[static_cast<size_t>(verify_clicked)];
        state.key_book.set_verified(user_id, k.key, !k.verified, now_ms());
        return;
    }
    ImGui::Text("What this client saw (newest first, at most %zu):", SHOWN_KEY_EVENTS);
    if (ImGui::BeginChild("##sk_events", ImVec2(0, 0), true)) {
        // Reads the events from the back, which puts the newest at the top as the heading says.
        for (auto it = entry->events.rbegin(); it != entry->events.rend(); ++it) {
            const KeyEventLine line = key_event_line(state, *it);
            if (line.warning)
                bounded_text_coloured(SECURITY_WARNING, line.text);
            else
                bounded_text(line.text);
        }
    }
    // EndChild has to be called even when BeginChild returned false, unlike EndTable or
    // EndTabItem, so it stands outside the if.
    ImGui::EndChild();
}

// Pins that are already stored stay listed when adv_pin_dm_keys is off; here the setting only adds
// the warning line.
void render_dm_key_pins_tab(AppState& state) {
    ImGui::TextWrapped(
        "DMs are encrypted to keys that the server hands out. Your client keeps the first key it sees for each user. "
        "If the server later sends a different key, your client does not use it until you accept it.");
    if (!state.adv_pin_dm_keys)
        ImGui::TextColored(readable_here(SECURITY_WARNING), "Key pins are off (Settings > Privacy & Safety > DM keys).");
    ImGui::Separator();
    if (state.dm_key_pins.pins.empty()) {
        ImGui::TextDisabled("No DM keys pinned yet.");
        return;
    }
    std::vector<std::pair<std::string, uint32_t>> rows;
    // The names are looked up before the table so that the rows can be sorted by the text they
    // show, with the id deciding between equal names.
    for (const auto& [id, pin] : state.dm_key_pins.pins) rows.emplace_back(user_display_name(state, id), id);
    std::sort(rows.begin(), rows.end());

    // Holds the user whose new key was accepted, with 0 for none. accept_changed_key runs after
    // the table, when the loop no longer holds a reference to a pin that the call may change.
    uint32_t accept_user = 0;
    if (ImGui::BeginTable("##dm_pins", 5, LIST_FLAGS | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("User", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Key");
        ImGui::TableSetupColumn("Pinned");
        ImGui::TableSetupColumn("State");
        ImGui::TableSetupColumn("");
        ImGui::TableHeadersRow();
        for (const auto& [name, user_id] : rows) {
            const DmKeyPin& pin = state.dm_key_pins.pins.at(user_id);
            ImGui::PushID(row_id("p", user_id).c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            bounded_text(name);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(public_key_fingerprint(pin.pinned_key).substr(0, 19).c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(format_key_time(pin.pinned_at).c_str());
            ImGui::TableNextColumn();
            // An empty new_key means that no other key is waiting. When one is, the change takes
            // the place of the verified state in this cell, and a pin that had been verified gets
            // the danger colour, since a key the user had checked is the more serious one to see
            // replaced.
            if (pin.new_key.empty()) {
                if (pin.verified)
                    ImGui::TextColored(readable_here(SECURITY_VERIFIED), "Verified");
                else
                    ImGui::TextDisabled("Not verified");
            } else {
                ImGui::TextColored(pin.verified ? SECURITY_DANGER : SECURITY_WARNING, "Key changed %s",
                                   format_key_time(pin.changed_at).c_str());
            }
            ImGui::TableNextColumn();
            // The click only leaves a request in the state. ImGui ties a popup to the window and
            // id scope it is opened in, and render_safety_number_dialog runs outside this table,
            // so the dialog itself must open the popup. It does so on the next frame.
            if (ImGui::SmallButton("Safety number")) {
                state.safety_number_user_id = user_id;
                state.safety_number_open = true;
            }
            if (!pin.new_key.empty()) {
                ImGui::SameLine();
                if (ImGui::SmallButton("Accept new key")) accept_user = user_id;
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (accept_user != 0) state.accept_changed_key(accept_user);
}

// Shows the safety number for safety_number_user_id. It is worked out in each frame from the own
// identity key and the key that safety_number_peer_key picks, so it follows a pin that changes
// while the dialog is open.
void render_safety_number_dialog(AppState& state) {
    // One request opens the dialog once; closing it does not bring it back.
    if (state.safety_number_open) {
        ImGui::OpenPopup(SAFETY_NUMBER_POPUP);
        state.safety_number_open = false;
    }
    if (!ImGui::BeginPopupModal(SAFETY_NUMBER_POPUP, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const uint32_t user_id = state.safety_number_user_id;
    const std::string name = bounded_name(user_display_name(state, user_id));
    const std::string number = safety_number(state.identity_keys.public_key, safety_number_peer_key(state, user_id));
    // An empty number is treated as having no usable key: the number, the verify box and Copy are
    // left out, and Close is the only button.
    if (!number.empty()) {
        bounded_text("Your safety number with " + name + ":");
        ImGui::Spacing();
        render_dm_number_lines(number, false);
        ImGui::Spacing();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380.0f * ui_scale());
        bounded_text_wrapped("Compare this number with " + name +
                             " in person or by phone. If both of you see the same number, nobody between you changed "
                             "a key, and only the two of you can read your DMs.");
        ImGui::PopTextWrapPos();
        // The verified mark is stored in the pin, so the box needs one. When the number was made
        // from the friend list's key there is no pin, and the number appears without a box.
        if (DmKeyPin* pin = state.dm_key_pins.find(user_id)) {
            bool verified = pin->verified;
            if (ImGui::Checkbox("The numbers match: mark as verified", &verified))
                state.dm_key_pins.set_verified(user_id, verified);
            // The number above still belongs to the pinned key. The one for the waiting key is
            // added below it, so that the two people can find out which of the keys the other side
            // really has.
            if (!pin->new_key.empty()) {
                bounded_text_coloured(SECURITY_WARNING, "The server sent a different key for " + name +
                                                            ". This number uses the old, pinned key.");
                ImGui::TextUnformatted("With the new key it would be:");
                render_dm_number_lines(safety_number(state.identity_keys.public_key, pin->new_key), true);
            }
        }
        if (ImGui::Button("Copy")) copy_to_clipboard(number);
        ImGui::SameLine();
    } else {
        bounded_text_disabled("No key for " + name + " yet.");
    }
    if (ImGui::Button("Close")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Joins two sources for each channel: key_holders, the list asked for with KeyHolderListRequest,
// and channel_members, the client's own record of who is new, who left and when. Either one may be
// missing for a channel, so both are checked before use.
void render_encrypted_channels_tab(AppState& state, NetworkClient& net) {
    ImGui::TextWrapped(
        "Everyone in these lists holds the channel key and can read the channel. \"New\" marks members who got the "
        "key after you last looked.");
    ImGui::Separator();
    bool any = false;
    for (const ChannelInfo& channel : state.channels) {
        // Channels whose key is not held here are passed over like unencrypted ones, and neither
        // kind sets any.
        if (!channel.is_encrypted || state.channel_keys.count(channel.id) == 0) continue;
        any = true;
        const ChannelMemberStore::Members* stored = state.channel_members.members(channel.id);
        size_t new_members = 0;
        if (stored != nullptr)
            for (const auto& [id, m] : *stored) new_members += m.is_new ? 1 : 0;
        // The header's identity is the same "###channel" for every channel, so this scope is what
        // keeps their open states and buttons apart.
        ImGui::PushID(static_cast<int>(channel.id));
        // The count is part of the label; the identity stays so the header keeps its open state.
        const std::string label =
            bounded_display_text(encrypted_channel_label(bounded_name(channel.name), new_members)) + "###channel";
        if (!ImGui::CollapsingHeader(label.c_str())) {
            // The scope is already open, so a closed header has to leave it before the next
            // channel; otherwise the ids would nest and the stack would end unbalanced.
            ImGui::PopID();
            continue;
        }
        if (ImGui::SmallButton("Refresh")) net.send(MessageType::KeyHolderListRequest, KeyHolderListRequest{channel.id});
        if (new_members > 0) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Mark all as seen")) state.channel_members.mark_all_seen(channel.id);
        }
        // No entry means that no list has been stored yet. An entry with an empty list is a
        // different case and still draws the table.
        auto holders = state.key_holders.find(channel.id);
        if (holders == state.key_holders.end()) {
            ImGui::TextDisabled("Not loaded yet.");
        } else if (ImGui::BeginTable("##members", 4, LIST_FLAGS)) {
            ImGui::TableSetupColumn("Member");
            ImGui::TableSetupColumn("Key given by");
            ImGui::TableSetupColumn("Given at");
            ImGui::TableSetupColumn("You first saw");
            ImGui::TableHeadersRow();
            for (const KeyHolder& h : holders->second) {
                // Stays null for a holder without a record of our own; the row then has no "new"
                // mark and a dash as the time first seen.
                const ChannelKeyHolder* member = nullptr;
                if (stored != nullptr)
                    if (auto it = stored->find(h.user_id); it != stored->end()) member = &it->second;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                bounded_text(h.username);
                if (member != nullptr && member->is_new) {
                    ImGui::SameLine();
                    ImGui::TextColored(readable_here(SECURITY_WARNING), "new");
                }
                ImGui::TableNextColumn();
                bounded_text(h.given_by_name.empty() ? std::string("-") : h.given_by_name);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(format_key_time(h.given_at).c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(member != nullptr ? format_key_time(member->time).c_str() : "-");
            }
            if (stored != nullptr) {
                for (const auto& [id, m] : *stored) {  // ascending user id
                    if (!m.left) continue;
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    bounded_text_disabled(bounded_name(m.user_name) + " (left; still had the key)");
                    // The name is in the first cell. The next two calls step over "Key given by"
                    // and "Given at", which stay blank, and the third reaches the last column for
                    // the time.
                    ImGui::TableNextColumn();
                    ImGui::TableNextColumn();
                    ImGui::TableNextColumn();
                    ImGui::TextDisabled("%s", format_key_time(m.time).c_str());
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopID();
    }
    if (!any) ImGui::TextDisabled("You are not in any encrypted channel.");
}

// Has to be called in every frame, also while the window is closed: the dialog comes before that
// check, so a safety number can be shown on its own and its popup is opened outside this window's
// id scope.
void render_security_window(AppState& state, NetworkClient& net) {
    render_safety_number_dialog(state);
    if (!state.security_window_open) return;
    const float s = ui_scale();
    ImGui::SetNextWindowSize(ImVec2(760.0f * s, 480.0f * s), ImGuiCond_FirstUseEver);
    // End must follow Begin even when Begin returns false, as it does for a collapsed window. This
    // return comes before security_window_tab is read, so a requested tab stays pending until the
    // window is expanded.
    if (!ImGui::Begin("Security", &state.security_window_open)) {
        ImGui::End();
        return;
    }
    // A requested tab is brought to the front once; one that is not shown is dropped.
    const int requested = state.security_window_tab;
    // -1 stands for no request. If the old value stayed, SetSelected would be passed in each frame
    // and the user could not move to another tab.
    state.security_window_tab = -1;
    auto tab = [&](const char* label, int index) {
        return ImGui::BeginTabItem(label, nullptr, requested == index ? ImGuiTabItemFlags_SetSelected : 0);
    };
    if (ImGui::BeginTabBar("##security_tabs")) {
        if (tab("Signing keys", TabSigningKeys)) {
            render_signing_keys_tab(state);
            ImGui::EndTabItem();
        }
        // With advanced security off only the Signing keys tab exists; a request for one of these
        // four matches nothing and has already been cleared above.
        if (state.advanced_security) {
            if (tab("DM keys", TabDmKeys)) {
                render_dm_key_pins_tab(state);
                ImGui::EndTabItem();
            }
            if (tab("Server", TabServer)) {
                render_server_tab(state);
                ImGui::EndTabItem();
            }
            if (tab("Account", TabAccount)) {
                render_account_tab(state, net);
                ImGui::EndTabItem();
            }
            if (tab("Encrypted channels", TabEncryptedChannels)) {
                render_encrypted_channels_tab(state, net);
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
}

}  // namespace zenth::client
