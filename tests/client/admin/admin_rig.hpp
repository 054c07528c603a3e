// The administration panel on the headless Dear ImGui fixture: a tall host window, a frozen clock, a
// chooser that answers what the test says, the text of the last frame, and widgets pressed by their
// ID (Dear ImGui's remote activation, as keyboard navigation presses them), so a test acts on the
// panel as a user would without hunting for pixels.
#pragma once

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/admin/admin_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client::test {

// An ID as Dear ImGui forms it: a seed (a window's ID) and the scopes pushed on top of it.
struct IdPath {
    ImGuiID seed = 0;
    IdPath in(const char* scope) const { return {ImHashStr(scope, 0, seed)}; }
    IdPath in(int scope) const { return {ImHashData(&scope, sizeof scope, seed)}; }
    // A table's cells sit under the table's own ID.
    IdPath table(const char* name) const { return {ImHashStr(name, 0, seed)}; }
    ImGuiID id(const char* label) const { return ImHashStr(label, 0, seed); }
};

inline IdPath window_path(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return {w ? w->ID : 0};
}

// The window of a popup opened under that ID.
inline IdPath popup_path(ImGuiID popup_id) {
    char name[20];
    std::snprintf(name, sizeof name, "##Popup_%08x", popup_id);
    return window_path(name);
}

struct AdminRig {
    static constexpr const char* HOST = "AdminHost";
    zenth::test::HeadlessImGui ui{1400, 7000};
    ManualClock clock{1'700'000'000'000};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    AdminPanel panel;
    std::string drawn;
    std::string modal_drawn;  // the text of the dialogs of the last frame
    // Windows the main window draws after the panel (the members' moderation popups), and their text.
    std::function<void()> windows;
    std::string windows_drawn;
    std::vector<std::vector<std::string>> chooser_calls;
    std::string chooser_answer;
    // The host window's size: wide enough for every row by default; a test of the layout gives it the
    // width the panel has in the client's window.
    ImVec2 host_size{1400, 7000};

    AdminRig() {
        state.own_user_id = 1;
        state.connection_state = ConnectionState::LoggedIn;
        panel.run_chooser = [this](const std::vector<std::string>& argv) {
            chooser_calls.push_back(argv);
            return chooser_answer;
        };
    }

    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(host_size);
            ImGui::Begin(HOST, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::SetClipboardText("");
            ImGui::LogToClipboard();
            panel.render(state, net, config);
            // A popup ends the log where it ends; what it held is in the clipboard then.
            if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
            drawn = ImGui::GetClipboardText();
            ImGui::End();
            // The dialogs after every other window, as the main window begins them; what they
            // show is logged on its own.
            ImGui::SetClipboardText("");
            ImGui::LogToClipboard();
            panel.render_modals(state, net);
            if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
            modal_drawn = ImGui::GetClipboardText();
            if (windows) {
                ImGui::SetClipboardText("");
                ImGui::LogToClipboard();
                windows();
                if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
                windows_drawn = ImGui::GetClipboardText();
            }
        };
    }
    void frame() { ui.frame(body()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    IdPath host() const { return window_path(HOST); }
    // Opens a section's header as a click would (its open state lives in the host's storage).
    void open(const char* title) {
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(HOST);
        w->StateStorage.SetInt(host().id(title), 1);
        frame();
    }
    // Presses the widget of that ID on the next frame, then lets one more frame settle.
    void press(ImGuiID id) {
        ImGui::ActivateItem(id);
        frame();
        frame();
    }
    void press(const IdPath& scope, const char* label) { press(scope.id(label)); }
    // Puts the keyboard into the text field of that ID, as Tab or a click would.
    void focus(ImGuiID id) {
        ImGui::ActivateItem(id);
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        frame();
        frame();
    }
    // Selects all of a focused text field and types over it, as a user selecting all and typing
    // would; the field keeps the keyboard.
    void type_over(ImGuiID field, const std::string& text) {
        focus(field);
        ImGuiIO& io = ui.io();
        io.KeyCtrl = true;
        io.KeysDown[SDL_SCANCODE_A] = true;
        frame();
        io.KeysDown[SDL_SCANCODE_A] = false;
        io.KeyCtrl = false;
        ui.type_text(text, body());
        frame();
    }
    // Picks an entry of an open combo popup (the first combo level), by its ID scope and label.
    void pick(const char* combo_label, const std::function<ImGuiID(const IdPath&)>& item,
              const IdPath& combo_scope) {
        press(combo_scope.id(combo_label));
        const IdPath popup = window_path("##Combo_00");
        press(item(popup));
    }

    std::vector<SentFrame> sent() const { return sent_frames(net); }
    void clear_sent() { net.disconnect(); }
};

// The last frame of that type on the queue; fails the test when there is none.
inline SentFrame last_of(const AdminRig& rig, MessageType type) {
    const std::vector<SentFrame> frames = rig.sent();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->type == to_u16(type)) return *it;
    ADD_FAILURE() << "no frame of type " << to_u16(type);
    return {};
}

inline int count_type(const AdminRig& rig, MessageType type) {
    int n = 0;
    for (const SentFrame& f : rig.sent()) n += f.type == to_u16(type);
    return n;
}

inline UserInfo user(uint32_t id, const char* name) {
    UserInfo u;
    u.user_id = id;
    u.username = name;
    return u;
}

inline ChannelInfo channel(uint32_t id, uint8_t kind, const char* name, bool is_private = false,
                           bool is_encrypted = false) {
    ChannelInfo c;
    c.id = id;
    c.kind = kind;
    c.name = name;
    c.is_private = is_private;
    c.is_encrypted = is_encrypted;
    return c;
}

inline RoleInfo role(uint32_t id, const char* name, const char* colour = "#FFFFFF", uint64_t permissions = 0) {
    RoleInfo r;
    r.role_id = id;
    r.name = name;
    r.color = colour;
    r.permissions = permissions;
    return r;
}

inline int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace zenth::client::test
