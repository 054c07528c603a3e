// Drawing of the message menu "msg_ctx" and of the reaction chips with the "EmojiPicker" popup.
// The choices are made in message_actions.cpp; this file only draws them and hands clicks back.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/row_pieces.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

// Opens on a right click on the item drawn just before this call, because BeginPopupContextItem
// tests the last item; a widget drawn in between would take over the menu. The popup id is hashed
// with the caller's ID stack, so the rows have to differ there. The entries are rebuilt on every
// frame the popup is open and so follow changes of the state.
void MessagePanel::render_message_menu(AppState& state, NetworkClient& net, ClientConfig& config,
                                       const TextMessageBroadcast& m) {
    if (!ImGui::BeginPopupContextItem("msg_ctx")) return;
    // One clock reading serves both the facts that select the entries and the action of a clicked
    // entry, so both judge the message at the same moment.
    const int64_t now = now_ms();
    const std::vector<MessageMenuEntry> items = message_menu_items(message_menu_facts(state, config, m, now));
    for (const MessageMenuEntry& entry : items) {
        if (entry.item == MenuItem::Separator) {
            ImGui::Separator();
            continue;
        }
        if (ImGui::MenuItem(entry.label.c_str())) apply_menu_item(entry.item, state, net, config, *this, m, now, set_clipboard);
    }
    ImGui::EndPopup();
}

// Draws one chip per reaction, then the emoji picker if it belongs to this message. A click only
// sends a request: the message is const here, so count and tint change once the state has been
// updated elsewhere.
void MessagePanel::render_reactions(AppState& state, NetworkClient& net, ClientConfig& config,
                                    const TextMessageBroadcast& m) {
    // This return also skips the picker below; its message id and pending flag stay as they are.
    if (!reactions_shown(state)) return;
    const float scale = ui_scale();
    const float icon = 16.0f * scale;
    for (size_t i = 0; i < m.reactions.size(); ++i) {
        const MessageReaction& reaction = m.reactions[i];
        ImTextureID texture = state.emoji_atlas.find(reaction.emoji);
        if (!texture) continue;
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        // Being among the reaction's users decides both the tint and whether a click removes or
        // adds.
        const bool own = std::find(reaction.user_ids.begin(), reaction.user_ids.end(), state.own_user_id) !=
                         reaction.user_ids.end();
        // All chips share the label "##rxn"; the index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        if (reaction_chip("##rxn", texture, reaction.count, own, icon,
                          own ? IM_COL32(130, 180, 255, 255) : IM_COL32(200, 200, 200, 255))) {
            if (own) {
                RemoveReactionRequest req;
                req.message_id = m.message_id;
                req.emoji = reaction.emoji;
                net.send(MessageType::RemoveReactionRequest, req);
            } else {
                AddReactionRequest req;
                req.message_id = m.message_id;
                req.emoji = reaction.emoji;
                net.send(MessageType::AddReactionRequest, req);
            }
        }
        if (ImGui::IsItemHovered()) {
            // The text goes through "%s" so that a percent sign in a name is not read as a format.
            const std::string tip = display_safe_utf8(reaction_tooltip(state, reaction));
            ImGui::SetTooltip("%s", tip.c_str());
        }
        ImGui::PopID();
    }

    // The picker of this message.
    if (emoji_picker_message_id == 0 || emoji_picker_message_id != m.message_id) return;
    // OpenPopup has to run at the same ID stack level as BeginPopup, hence the flag instead of
    // opening at the request. It must also come before BeginPopup, whose false result would clear
    // the newly set message id. Clearing the flag makes it open only once.
    if (emoji_picker_pending) {
        ImGui::OpenPopup("EmojiPicker");
        emoji_picker_pending = false;
    }
    if (!ImGui::BeginPopup("EmojiPicker")) {
        emoji_picker_message_id = 0;  // closed by a click outside or Escape
        return;
    }
    const uint64_t target = emoji_picker_message_id;
    const ImVec2 button(28.0f * scale, 28.0f * scale);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // At scale 1 with a frame padding of 4 by 3 this is 36 by 34.
    const ImVec2 cell(button.x + 2.0f * pad.x, button.y + 2.0f * pad.y);  // an image button with its frame
    // Only ever adds, even when the user already has this reaction. CloseCurrentPopup acts on the
    // innermost open popup, so call this directly inside the picker and not within "##set_quick".
    auto choose = [&](const std::string& emoji) {
        AddReactionRequest req;
        req.message_id = target;
        req.emoji = emoji;
        net.send(MessageType::AddReactionRequest, req);
        emoji_picker_message_id = 0;
        ImGui::CloseCurrentPopup();
    };
    ImGui::TextUnformatted("Reactions");
    ImGui::Separator();
    for (int i = 0; i < BUILTIN_EMOJI_COUNT; ++i) {
        const BuiltinEmoji& e = BUILTIN_EMOJIS[i];
        // A missing picture keeps its cell, so the rows break where they always do.
        if (i % 8 != 0) ImGui::SameLine(0.0f, 4.0f);
        ImTextureID texture = state.emoji_atlas.find(e.code);
        if (!texture) {
            ImGui::Dummy(cell);
            continue;
        }
        ImGui::PushID(i);
        if (imgui_compat::image_button("##emoji", texture, button)) choose(e.code);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", picker_tooltip(e, config.quick_react_emoji).c_str());
        // A right click on the picture just drawn offers to store it as the quick reaction; the
        // setting is saved at once and no request is sent.
        if (ImGui::BeginPopupContextItem("##set_quick")) {
            if (ImGui::MenuItem("Set as quick reaction")) {
                config.quick_react_emoji = e.code;
                config.save();
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    std::vector<std::string> names = state.emoji_atlas.custom_names();
    if (!names.empty()) {
        ImGui::Separator();
        ImGui::TextUnformatted("Server Emojis");
        // Counts drawn pictures rather than names, so a missing one leaves no gap, unlike above.
        // With ten names and the fourth missing, names[8] ends the first row (shown is 7) and
        // names[9] starts the second (shown is 8).
        int shown = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            ImTextureID texture = state.emoji_atlas.find(names[i]);
            if (!texture) continue;
            if (shown % 8 != 0) ImGui::SameLine(0.0f, 4.0f);
            ++shown;
            // Ids from 1000 up stay apart from the built-in cells, which count from 0.
            ImGui::PushID(static_cast<int>(1000 + i));
            if (imgui_compat::image_button("##custom_emoji", texture, button)) choose(names[i]);
            if (ImGui::IsItemHovered()) {
                const std::string tip = display_safe_utf8(custom_emoji_tooltip(names[i]));
                ImGui::SetTooltip("%s", tip.c_str());
            }
            ImGui::PopID();
        }
    }
    ImGui::EndPopup();
}

// The hooks keep a raw pointer to the panel, so it must outlive them and stay at its address;
// hooks copied to another panel would still draw this one. The attachment, link preview and user
// menu hooks are left untouched.
void install_message_actions(MessagePanel& panel) {
    MessagePanel* p = &panel;
    panel.hooks.header = [p](AppState& s, NetworkClient& n, ClientConfig&) { p->render_header(s, n); };
    panel.hooks.message_menu = [p](AppState& s, NetworkClient& n, ClientConfig& c, const TextMessageBroadcast& m) {
        p->render_message_menu(s, n, c, m);
    };
    panel.hooks.poll = [p](AppState& s, NetworkClient& n, const TextMessageBroadcast& m) { p->render_poll(s, n, m); };
    panel.hooks.reactions = [p](AppState& s, NetworkClient& n, ClientConfig& c, const TextMessageBroadcast& m) {
        p->render_reactions(s, n, c, m);
    };
    panel.hooks.overlays = [p](AppState& s, NetworkClient& n, ClientConfig&) { p->render_overlays(s, n); };
}

}  // namespace zenth::client
