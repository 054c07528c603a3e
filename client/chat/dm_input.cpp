#include "client/chat/dm_input.hpp"

#include <SDL_scancode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "client/app/imgui_compat.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/chat_effects_render.hpp"
#include "client/chat/dm_history.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/dm_keys.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

constexpr size_t MAX_TEXT = DmInput::BUFFER_SIZE - 1;      // bytes the box holds
constexpr size_t MAX_INSERTED = DmInput::BUFFER_SIZE - 2;  // longest text an insertion may make

std::string cut_utf8(std::string text, size_t max) {
    if (text.size() <= max) return text;
    text.resize(utf8_prefix(text, max).size());
    return text;
}

const char* const EFFECT_NAMES[] = {"red",    "blue",   "green",  "yellow", "cyan",   "purple",
                                    "orange", "pink",   "gold",   "white",  "flash1", "flash2",
                                    "flash3", "glow1",  "glow2",  "glow3",  "rainbow"};

std::string last_path_component(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<const PendingUpload*> ready_dm_uploads(const AppState& state, uint64_t conversation_id) {
    std::vector<const PendingUpload*> out;
    if (conversation_id == 0) return out;
    for (const auto& [key, u] : state.pending_uploads)
        if (u.channel_id == 0 && u.conversation_id == conversation_id && u.complete && u.media_id != 0)
            out.push_back(&u);
    // pending_uploads is unordered: the order of the uploads is the order of their local keys.
    std::sort(out.begin(), out.end(), [&](const PendingUpload* a, const PendingUpload* b) {
        return a->upload_id < b->upload_id;
    });
    return out;
}

DmInput::DmInput()
    : choose_file([] {
          std::string path = run_command_first_line({"zenity", "--file-selection", "--title=Attach File"});
          return path.size() > 1023 ? path.substr(0, 1023) : path;
      }),
      upload_file([](const std::string& path, AppState& state, NetworkClient& net, bool spoiler) {
          return upload_file_to_dm(path, state, net, spoiler);
      }) {}

std::string DmInput::text() const { return astral.from_box(buffer); }

void DmInput::set_text(const std::string& text) {
    replace_text = cut_utf8(astral.to_box(text), MAX_TEXT);
    std::memcpy(buffer, replace_text.c_str(), replace_text.size() + 1);
    replace_pending = true;
}

bool DmInput::is_active() const { return last_active_frame >= ImGui::GetFrameCount() - 1; }

void DmInput::wrap_selection(const std::string& prefix, const std::string& suffix) {
    wrap_pending = true;
    wrap_prefix = prefix;
    wrap_suffix = suffix;
    focus_request = true;
}

void DmInput::sync_conversation(AppState& state) {
    const bool scope_changed = state.drafts.scope() != draft_scope;
    if (state.open_dm_id == draft_conversation_id && !scope_changed) return;
    // The text of the conversation left behind was filed as it was typed (store_draft); after a
    // session change it belongs to the old scope, where it already is.
    if (!scope_changed && draft_conversation_id != 0) state.drafts.set_dm_draft(draft_conversation_id, text());
    draft_conversation_id = state.open_dm_id;
    draft_scope = state.drafts.scope();
    const std::string draft = state.drafts.dm_draft(draft_conversation_id);
    set_text(draft);
    last_stored_draft = draft;
    // A loaded draft is not typing.
    last_text_length = std::strlen(buffer);
}

void DmInput::store_draft(AppState& state) {
    if (draft_conversation_id == 0 || draft_scope != state.drafts.scope()) return;
    const std::string current = text();
    if (current == last_stored_draft) return;
    state.drafts.set_dm_draft(draft_conversation_id, current);
    last_stored_draft = current;
}

void DmInput::typing_step(AppState& state, NetworkClient& net) {
    const uint64_t length = std::strlen(buffer);
    const int64_t now = now_ms();
    if (length != last_text_length && length != 0 && state.send_typing_indicators && now - last_typing_sent_ms > 3000) {
        TypingRequest typing;
        typing.channel_id = 0;
        typing.conversation_id = state.open_dm_id;
        net.send(MessageType::TypingRequest, typing);
        last_typing_sent_ms = now;
    }
    last_text_length = length;
}

int DmInput::input_callback(ImGuiInputTextCallbackData* data) {
    auto* self = static_cast<DmInput*>(data->UserData);
    self->last_active_frame = ImGui::GetFrameCount();
    bool changed = false;
    if (self->newline_pending) {
        const int len = data->BufTextLen;
        const int start = std::clamp(self->newline_start, 0, len);
        const int end = std::clamp(self->newline_end, start, len);
        if (end > start) data->DeleteChars(start, end - start);
        if (data->BufTextLen + 1 < data->BufSize) data->InsertChars(start, "\n");
        data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(start + 1, data->BufTextLen);
        self->newline_pending = false;
        changed = true;
    } else if (self->wrap_pending) {
        int start = data->SelectionStart, end = data->SelectionEnd;
        if (start > end) std::swap(start, end);
        const bool has_selection = start != end;
        if (!has_selection) start = end = data->CursorPos;
        end = std::min(end, data->BufTextLen);
        start = std::min(start, end);
        const int prefix = static_cast<int>(self->wrap_prefix.size());
        const int suffix = static_cast<int>(self->wrap_suffix.size());
        // A wrap that would not fit is dropped whole rather than leaving half a marker pair.
        if (data->BufTextLen + prefix + suffix < data->BufSize) {
            data->InsertChars(end, self->wrap_suffix.c_str());
            data->InsertChars(start, self->wrap_prefix.c_str());
            const int pos = has_selection ? end + prefix + suffix : start + prefix;
            data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(pos, data->BufTextLen);
        }
        self->wrap_prefix.clear();
        self->wrap_suffix.clear();
        self->wrap_pending = false;
        changed = true;
    } else if (self->replace_pending) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, self->replace_text.c_str());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        self->replace_text.clear();
        self->replace_pending = false;
        changed = true;
    } else {
        self->cursor = data->CursorPos;
        self->selection_start = data->SelectionStart;
        self->selection_end = data->SelectionEnd;
        if (self->pending_cursor >= 0) {
            const int pos = std::min(self->pending_cursor, data->BufTextLen);
            data->CursorPos = data->SelectionStart = data->SelectionEnd = pos;
            self->pending_cursor = -1;
        }
    }
    if (changed) self->cursor = self->selection_start = self->selection_end = data->CursorPos;
    return 0;
}

bool DmInput::insert_at_cursor(const std::string& inserted) {
    const std::string current = buffer;
    if (current.size() + inserted.size() > MAX_INSERTED) return false;
    const size_t at = static_cast<size_t>(std::clamp(cursor, 0, static_cast<int>(current.size())));
    const std::string next = current.substr(0, at) + inserted + current.substr(at);
    replace_text = next;
    std::memcpy(buffer, next.c_str(), next.size() + 1);
    replace_pending = true;
    pending_cursor = static_cast<int>(at + inserted.size());
    return true;
}

void DmInput::reset_after_send() {
    replace_text.clear();
    replace_pending = true;
    buffer[0] = '\0';
    focus_request = true;
    last_typing_sent_ms = 0;
    last_text_length = 0;
}

void DmInput::send(AppState& state, NetworkClient& net, DmHistory& history) {
    // 1. Trailing white space goes.
    size_t length = std::strlen(buffer);
    while (length > 0 && std::isspace(static_cast<unsigned char>(buffer[length - 1]))) buffer[--length] = '\0';
    std::string message_text = text();
    // 2. A local effect command takes the text.
    if (!message_text.empty() && apply_slash_effect(message_text, state)) {
        reset_after_send();
        last_stored_draft.clear();
        if (draft_conversation_id != 0) state.drafts.set_dm_draft(draft_conversation_id, "");
        return;
    }
    // 3. Something to send.
    const uint64_t conversation = state.open_dm_id;
    const std::vector<const PendingUpload*> ready = ready_dm_uploads(state, conversation);
    if (conversation == 0 || (message_text.empty() && ready.empty())) return;
    // 4. A message of files alone names them.
    if (message_text.empty()) {
        for (size_t i = 0; i < ready.size(); ++i) {
            if (i > 0) message_text += ", ";
            message_text += ready[i]->file_name;
        }
    }
    // 5. The conversation key.
    const std::vector<uint8_t> key = dm_conversation_key(state, conversation);
    if (key.empty()) {
        std::fprintf(stderr, "[DM] Failed to derive encryption key\n");
        state.push_toast("Waiting for encryption keys...", 1.0f, 0.8f, 0.2f);
        return;
    }
    // 6. Sealing.
    const std::vector<uint8_t> plain(message_text.begin(), message_text.end());
    std::vector<uint8_t> sealed = aead_seal(key, plain, dm_message_aad(conversation, state.own_user_id));
    if (sealed.empty()) {
        std::fprintf(stderr, "[DM] Encryption failed\n");
        return;
    }
    // 7. The attachments leave the upload list.
    SendDmRequest request;
    request.conversation_id = conversation;
    request.ciphertext = std::move(sealed);
    request.sent_at = now_ms();
    request.reply_to_id = state.dm_replying_to_id;
    for (const PendingUpload* u : ready) request.attachment_ids.push_back(u->media_id);
    std::erase_if(state.pending_uploads, [&](const auto& entry) {
        return std::find(ready.begin(), ready.end(), &entry.second) != ready.end();
    });
    // 8. The request.
    net.send(MessageType::SendDmRequest, request);
    // 9. The local copy carries the request's time: the server's copy (sent_at) replaces it by it.
    DmMessage local;
    local.message_id = 0;
    local.conversation_id = conversation;
    local.sender_id = state.own_user_id;
    local.sender_username = state.own_username;
    local.content = message_text;
    local.timestamp = request.sent_at;
    local.reply_to_id = state.dm_replying_to_id;
    local.reply_sender = state.dm_replying_to_author;
    local.reply_text = state.dm_replying_to_text;
    state.append_dm_message(local);
    history.store_message(local);
    // 10. Reply and draft.
    state.dm_replying_to_id = 0;
    state.dm_replying_to_author.clear();
    state.dm_replying_to_text.clear();
    state.drafts.set_dm_draft(conversation, "");
    last_stored_draft.clear();
    // 11. The box starts over.
    reset_after_send();
}

void DmInput::attach_file(AppState& state, NetworkClient& net) {
    const std::string path = choose_file ? choose_file() : std::string();
    if (path.empty()) return;
    const std::string error = upload_file ? upload_file(path, state, net, spoiler_next) : "Uploads are not available";
    if (!error.empty()) {
        status_text = error;
    } else {
        status_text = std::string(spoiler_next ? "Uploading spoiler " : "Uploading ") + last_path_component(path) + "...";
        spoiler_next = false;
    }
    status_time_ms = now_ms();
}

void DmInput::render_tools_menu(AppState&) {
    if (!ImGui::BeginPopup("##dm_input_tools")) return;
    ImGui::TextDisabled("Formatting");
    if (ImGui::MenuItem("Bold", "Ctrl+B")) wrap_selection("**", "**");
    if (ImGui::MenuItem("Italic", "Ctrl+I")) wrap_selection("*", "*");
    if (ImGui::MenuItem("Underline", "Ctrl+U")) wrap_selection("__", "__");
    if (ImGui::MenuItem("Strikethrough")) wrap_selection("~~", "~~");
    if (ImGui::MenuItem("Spoiler Text")) wrap_selection("||", "||");
    if (ImGui::MenuItem("Inline Code")) wrap_selection("`", "`");
    if (ImGui::MenuItem("Code Block")) wrap_selection("```\n", "\n```");
    if (ImGui::MenuItem("Quote")) wrap_selection("> ", "");
    if (ImGui::BeginMenu("Chat Effects")) {
        for (const char* name : EFFECT_NAMES) {
            if (!ImGui::Selectable(name)) continue;
            const std::string prefix = std::string(name) + ":";
            const size_t length = std::strlen(buffer);
            if (length + prefix.size() <= MAX_INSERTED) {
                const std::string next = prefix + buffer;
                replace_text = next;
                std::memcpy(buffer, next.c_str(), next.size() + 1);
                replace_pending = true;
                pending_cursor = static_cast<int>(next.size());
                focus_request = true;
            }
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    ImGui::MenuItem("Spoiler next attachment", nullptr, &spoiler_next);
    ImGui::EndPopup();
}

void DmInput::render_emoji_picker(AppState& state) {
    if (!ImGui::BeginPopup("DmEmojiPicker")) return;
    ImGui::SetNextItemWidth(252.0f);
    if (focus_emoji_filter) {
        ImGui::SetKeyboardFocusHere();
        focus_emoji_filter = false;
    }
    ImGui::InputTextWithHint("##dm_emoji_filter", "Search emoji...", emoji_filter, sizeof emoji_filter);
    std::string filter = emoji_filter;
    std::transform(filter.begin(), filter.end(), filter.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    std::string chosen;
    const ImVec2 size(28.0f, 28.0f);
    const auto place = [](int& count) {
        if (count % 8 != 0) ImGui::SameLine(0, 4);
        ++count;
    };
    if (filter.empty() && !state.recent_emojis.empty()) {
        ImGui::TextUnformatted("Recent");
        ImGui::Separator();
        int count = 0;
        for (const std::string& name : state.recent_emojis) {
            ImTextureID texture = state.emoji_atlas.find(name);
            if (texture == nullptr) continue;
            place(count);
            ImGui::PushID(("dr_" + name).c_str());
            if (imgui_compat::image_button("##dm_recent_emoji", texture, size)) chosen = name;
            ImGui::PopID();
        }
        ImGui::Spacing();
        ImGui::Separator();
    }
    ImGui::TextUnformatted("Emojis");
    ImGui::Separator();
    int count = 0;
    for (int i = 0; i < BUILTIN_EMOJI_COUNT; ++i) {
        const BuiltinEmoji& e = BUILTIN_EMOJIS[i];
        ImTextureID texture = state.emoji_atlas.find(e.code);
        if (texture == nullptr || lower(e.code).find(filter) == std::string::npos) continue;
        place(count);
        ImGui::PushID(i);
        if (imgui_compat::image_button("##emoji", texture, size)) chosen = e.code;
        ImGui::PopID();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.label);
    }
    const std::vector<std::string> custom = state.emoji_atlas.custom_names();
    if (!custom.empty()) {
        ImGui::Separator();
        ImGui::TextUnformatted("Server Emojis");
        count = 0;
        for (size_t i = 0; i < custom.size(); ++i) {
            ImTextureID texture = state.emoji_atlas.find(custom[i]);
            const std::string shown = custom[i].rfind("custom:", 0) == 0 ? custom[i].substr(7) : custom[i];
            if (texture == nullptr || lower(shown).find(filter) == std::string::npos) continue;
            place(count);
            ImGui::PushID(static_cast<int>(1000 + i));
            if (imgui_compat::image_button("##custom_emoji", texture, size)) chosen = custom[i];
            ImGui::PopID();
            if (ImGui::IsItemHovered()) bounded_tooltip(shown);
        }
    }
    if (!chosen.empty()) {
        insert_at_cursor(astral.to_box(":" + chosen + ":"));
        state.push_recent_emoji(chosen);
        focus_request = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void DmInput::render(AppState& state, NetworkClient& net, DmHistory& history) {
    const float scale = ui_scale();
    const Theme& theme = state.theme;
    // 1. No conversation.
    if (state.open_dm_id == 0) {
        last_height = 0;
        return;
    }
    // 2. Conversation switch.
    sync_conversation(state);
    // 3. Posting gate.
    const std::string block = state.posting_block_text();
    if (!block.empty()) {
        ImGui::AlignTextToFramePadding();
        bounded_text_coloured(theme.color(ThemeSectionLabel), block);
        if (!state.rules_accepted) {
            ImGui::SameLine();
            if (ImGui::Button("Read the Rules##dm")) state.rules_window_open = true;
        }
        last_height = ImGui::GetCursorPosY();
        return;
    }
    // 4. Reply bar.
    if (state.dm_replying_to_id != 0) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, theme.color(ThemeInputBarBg));
        ImGui::BeginChild("##dm_reply_bar", ImVec2(0, 24.0f * scale), false);
        bounded_text_coloured(theme.color(ThemeInfo), "Replying to @" + bounded_name(state.dm_replying_to_author) + ":");
        ImGui::SameLine();
        bounded_text_coloured(theme.color(ThemeTimestampText), "\"" + reply_bar_preview(state.dm_replying_to_text) + "\"");
        ImGui::SameLine(ImGui::GetWindowWidth() - 25.0f);
        if (ImGui::SmallButton("x##cancel_dm_reply")) {
            state.dm_replying_to_id = 0;
            state.dm_replying_to_author.clear();
            state.dm_replying_to_text.clear();
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    // 5. Key line.
    auto key = state.dm_keys.find(state.open_dm_id);
    if (key != state.dm_keys.end() && !key->second.empty()) {
        ImGui::TextColored(theme.color(ThemeEncrypted), "[E2E Encrypted]");
    } else {
        ImGui::TextColored(theme.color(ThemeWarning), "[Establishing encryption...]");
    }
    // 6. Attachment status: only the open conversation's uploads count.
    if (!status_text.empty()) {
        bool any = false;
        bool finished = false;
        for (const auto& [k, u] : state.pending_uploads) {
            if (u.channel_id != 0 || u.conversation_id != state.open_dm_id) continue;
            any = true;
            finished |= u.complete;
        }
        ImGui::SameLine();
        if (finished) {
            status_text = "Attachment ready";
            bounded_text_coloured(ImVec4(0.4f, 0.9f, 0.4f, 1.0f), status_text);
        } else {
            bounded_text_coloured(ImVec4(0.5f, 0.7f, 1.0f, 1.0f), status_text);
        }
        if (!any && now_ms() - status_time_ms > 3000) status_text.clear();
    }

    // 7. Resize handle.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float frame_height = ImGui::GetFrameHeight();
    const float viewport_height = ImGui::GetMainViewport()->Size.y;
    {
        ImGui::InvisibleButton("##dm_input_resize", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 5.0f * scale));
        const bool hovered = ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        if (hovered || held) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            ImVec4 c = theme.color(ThemeInfo);
            c.w = 0.6f;
            const float y = (a.y + b.y) * 0.5f;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), ImGui::GetColorU32(c), 2.0f);
        }
        if (held) {
            if (user_height <= 0) user_height = frame_height;
            user_height -= ImGui::GetIO().MouseDelta.y;
            user_height = std::max(frame_height, std::min(user_height, 0.35f * viewport_height));
        }
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) user_height = 0;
    }
    // 8. Height of the box.
    const float height = composer_box_height(buffer, ImGui::GetFontSize(), style.FramePadding.y, user_height,
                                             frame_height, viewport_height);
    // 9. The row.
    const float y0 = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y0 + height - frame_height);
    if (ImGui::Button("+##dm_attach", ImVec2(30.0f * scale, 0))) attach_file(state, net);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Attach file");
    if (spoiler_next) {
        ImGui::SameLine(0, 2);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.45f, 0.28f, 0.55f, 1.0f));
        if (ImGui::Button("S##dm_spoiler_upload", ImVec2(26.0f * scale, 0))) spoiler_next = false;
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Next attachment will be a spoiler \xE2\x80\x94 click to cancel");
    }
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0);
    if (focus_request) {
        ImGui::SetKeyboardFocusHere();
        focus_request = false;
    }
    const float box_width = ImGui::GetContentRegionAvail().x - 26.0f * scale - style.ItemSpacing.x;
    const ImGuiInputTextFlags flags =
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine | ImGuiInputTextFlags_CallbackAlways;
    const bool enter = ImGui::InputTextMultiline("##dm_input", buffer, sizeof buffer,
                                                 ImVec2(std::max(50.0f, box_width), height), flags,
                                                 &DmInput::input_callback, this);
    buffer[BUFFER_SIZE - 1] = '\0';
    const bool box_hovered = ImGui::IsItemHovered();

    // 10. Enter.
    ImGuiIO& io = ImGui::GetIO();
    bool send_now = false;
    if (enter) {
        if (io.KeyShift) {
            int start = selection_start, end = selection_end;
            if (start > end) std::swap(start, end);
            if (start == end) start = end = cursor;
            newline_pending = true;
            newline_start = start;
            newline_end = end;
            focus_request = true;
        } else {
            send_now = true;
        }
    }
    // 11. Formatting keys (by scancode: 1.86 names no letter keys but A/C/V/X/Y/Z).
    if (is_active() && io.KeyCtrl && !io.KeyShift) {
        if (imgui_compat::scancode_pressed(SDL_SCANCODE_B, true)) wrap_selection("**", "**");
        if (imgui_compat::scancode_pressed(SDL_SCANCODE_I, true)) wrap_selection("*", "*");
        if (imgui_compat::scancode_pressed(SDL_SCANCODE_U, true)) wrap_selection("__", "__");
    }
    // 12. Tools menu.
    if (box_hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("##dm_input_tools");
    render_tools_menu(state);
    // 13. Typing notice.
    typing_step(state, net);
    // 14. Emoji button.
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0 + height - frame_height);
    bool open_picker = false;
    if (!state.emoji_atlas.loaded) {
        ImGui::BeginDisabled();
        ImGui::Button(":)##dm_emoji", ImVec2(26.0f * scale, 0));
        ImGui::EndDisabled();
    } else if (ImTextureID smile = state.emoji_atlas.find("smile")) {
        open_picker = imgui_compat::image_button("##dm_emoji_btn", smile, ImVec2(16.0f * scale, 16.0f * scale));
    } else {
        open_picker = ImGui::Button(":)##dm_emoji", ImVec2(26.0f * scale, 0));
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Insert emoji");
    if (open_picker) {
        ImGui::OpenPopup("DmEmojiPicker");
        emoji_filter[0] = '\0';
        focus_emoji_filter = true;
    }
    render_emoji_picker(state);
    // 15. Sending.
    if (send_now) send(state, net, history);
    // The text on screen is the draft at every moment, so a shutdown or a session reset keeps it.
    store_draft(state);
    // 16.
    last_height = ImGui::GetCursorPosY();
}

}  // namespace zenth::client
