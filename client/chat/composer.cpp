#include "client/chat/composer.hpp"

#include <SDL_scancode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "client/app/clipboard.hpp"
#include "client/app/imgui_compat.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/chat_effects_parse.hpp"
#include "client/chat/composer_completion.hpp"
#include "client/chat/message_submission.hpp"
#include "client/media/uploads.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/server_numbers.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

constexpr size_t MAX_TEXT = MessageInput::BUFFER_SIZE - 1;  // bytes the box holds

// Cuts UTF-8 text to at most `max` bytes without splitting a character.
std::string cut_utf8(std::string text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

ImVec4 theme_colour(const AppState& state, ThemeColor c) { return state.theme.color(c); }

const char* const EFFECT_NAMES[] = {"red",    "blue",   "green",  "yellow", "cyan",   "purple",
                                    "orange", "pink",   "gold",   "white",  "flash1", "flash2",
                                    "flash3", "glow1",  "glow2",  "glow3",  "rainbow"};

}  // namespace

// ---- AstralMap ----

std::string AstralMap::to_box(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        pos += d.length;
        char32_t cp = d.valid ? d.code_point : UTF8_REPLACEMENT_CHARACTER;
        if (cp == 0) cp = UTF8_REPLACEMENT_CHARACTER;
        const bool needs_stand_in = cp > 0xFFFF || (cp >= BASE && cp < BASE + MAX_ENTRIES);
        if (needs_stand_in) {
            auto it = std::find(originals_.begin(), originals_.end(), cp);
            if (it != originals_.end()) {
                cp = BASE + static_cast<char32_t>(it - originals_.begin());
            } else if (originals_.size() < MAX_ENTRIES) {
                originals_.push_back(cp);
                cp = BASE + static_cast<char32_t>(originals_.size() - 1);
            } else {
                std::fprintf(stderr, "[Composer] Too many distinct characters above U+FFFF; U+%X replaced\n",
                             static_cast<unsigned>(cp));
                cp = UTF8_REPLACEMENT_CHARACTER;
            }
        }
        append_utf8(out, cp);
    }
    return out;
}

std::string AstralMap::from_box(const std::string& text) const {
    std::string out;
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        if (d.valid && d.code_point >= BASE && d.code_point < BASE + originals_.size()) {
            append_utf8(out, originals_[d.code_point - BASE]);
        } else {
            out.append(text, pos, d.length);
        }
        pos += d.length;
    }
    return out;
}

// ---- small texts ----

std::string timeout_text(uint64_t muted_until, int64_t now) {
    char text[96];
    if (muted_until == 0) return "You are muted on this server.";
    // The server sends any u64: the distance saturates instead of overflowing.
    const long long r = ms_until(muted_until, now);
    if (r > 3599999) {
        std::snprintf(text, sizeof text, "You are timed out for %lldh %lldm.", r / 3600000, (r / 1000 % 3600) / 60);
    } else if (r > 0) {
        std::snprintf(text, sizeof text, "You are timed out for %lldm %llds.", r / 60000, r / 1000 % 60);
    } else {
        std::snprintf(text, sizeof text, "You are timed out for %lldm %llds.", 0LL, 0LL);
    }
    return text;
}

std::string reply_bar_preview(const std::string& text) {
    if (text.size() > 60) return cut_utf8(text, 57) + "...";
    return text;
}

std::string format_upload_size(uint64_t bytes) {
    char text[32];
    if (bytes <= 1023) {
        std::snprintf(text, sizeof text, "%zu B", static_cast<size_t>(bytes));
    } else if (bytes <= 1048575) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    }
    return text;
}

float composer_box_height(const char* buffer, float font_size, float frame_padding_y, float user_height,
                          float frame_height, float viewport_height) {
    int lines = 1;
    for (const char* p = buffer; *p; ++p)
        if (*p == '\n') ++lines;
    lines = std::min(lines, 5);
    const float wanted = std::max(user_height, font_size * static_cast<float>(lines) + 2.0f * frame_padding_y);
    return std::max(frame_height, std::min(0.35f * viewport_height, wanted));
}

// ---- MessageInput ----

MessageInput::MessageInput()
    : choose_file(choose_attachment_path),
      upload_file([](const std::string& path, AppState& state, NetworkClient& net, bool spoiler) {
          return upload_file_to_channel(path, state, net, spoiler);
      }),
      upload_bytes([](const std::string& name, const std::string& mime, std::vector<uint8_t> bytes, AppState& state,
                      NetworkClient&) { return upload_bytes_to_channel(name, mime, std::move(bytes), state); }),
      clipboard_offers_image(clipboard_has_image),
      clipboard_png(clipboard_read_png) {}

std::string MessageInput::text() const { return astral.from_box(buffer); }

void MessageInput::set_text(const std::string& text) {
    replace_text = cut_utf8(astral.to_box(text), MAX_TEXT);
    std::memcpy(buffer, replace_text.c_str(), replace_text.size() + 1);
    replace_pending = true;
}

void MessageInput::store_draft(AppState& state) {
    if (draft_channel_id == 0 || draft_scope != state.drafts.scope()) return;
    const bool editing_here = state.editing_message_id != 0 && state.editing_channel_id == draft_channel_id;
    // While an edit is shown, the draft is what the user had typed before the edit began.
    const std::string current = editing_here ? astral.from_box(saved_text) : text();
    if (current == last_stored_draft) return;
    state.drafts.set_channel_draft(draft_channel_id, current);
    last_stored_draft = current;
}

bool MessageInput::is_active() const { return last_active_frame >= ImGui::GetFrameCount() - 1; }

void MessageInput::wrap_selection(const std::string& prefix, const std::string& suffix) {
    wrap_pending = true;
    wrap_prefix = prefix;
    wrap_suffix = suffix;
    focus_request = true;
}

void MessageInput::sync_channel(AppState& state) {
    const bool scope_changed = state.drafts.scope() != draft_scope;
    if (state.current_channel_id != draft_channel_id || scope_changed) {
        if (!scope_changed) {
            if (state.editing_message_id != 0 && state.editing_channel_id == draft_channel_id) cancel_edit(state);
            if (draft_channel_id != 0) state.drafts.set_channel_draft(draft_channel_id, text());
        } else {
            // The session changed under the composer: the old text was filed under the old scope
            // on the frame it was typed, and an edit of the old session means nothing here.
            saved_text.clear();
        }
        draft_channel_id = state.current_channel_id;
        draft_scope = state.drafts.scope();
        const std::string draft = state.drafts.channel_draft(draft_channel_id);
        set_text(draft);
        last_stored_draft = draft;
        // A loaded draft is not typing.
        last_text_length = std::strlen(buffer);
    }
    if (state.edit_request_id != 0) {
        const uint64_t id = state.edit_request_id;
        const std::string request_text = state.edit_request_text;
        state.edit_request_id = 0;
        state.edit_request_text.clear();
        begin_edit(state, id, request_text);
    }
}

void MessageInput::typing_step(AppState& state, NetworkClient& net) {
    const uint64_t length = std::strlen(buffer);
    const int64_t now = now_ms();
    if (length != last_text_length && length != 0 && state.send_typing_indicators &&
        now - last_typing_sent_ms > 3000) {
        TypingRequest typing;
        typing.channel_id = state.current_channel_id;
        typing.conversation_id = 0;
        net.send(MessageType::TypingRequest, typing);
        last_typing_sent_ms = now;
    }
    last_text_length = length;
}

int MessageInput::input_callback(ImGuiInputTextCallbackData* data) {
    auto* self = static_cast<MessageInput*>(data->UserData);
    self->last_active_frame = ImGui::GetFrameCount();
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) self->tab_pressed = true;
    bool changed = false;
    if (self->newline_pending) {
        const int len = data->BufTextLen;
        const int start = std::clamp(self->newline_start, 0, len);
        const int end = std::clamp(self->newline_end, start, len);
        if (end > start) data->DeleteChars(start, end - start);
        data->InsertChars(start, "\n");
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
        data->InsertChars(end, self->wrap_suffix.c_str());
        data->InsertChars(start, self->wrap_prefix.c_str());
        const int prefix = static_cast<int>(self->wrap_prefix.size());
        const int suffix = static_cast<int>(self->wrap_suffix.size());
        int pos = has_selection ? end + prefix + suffix : start + prefix;
        pos = std::min(pos, data->BufTextLen);
        data->CursorPos = data->SelectionStart = data->SelectionEnd = pos;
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

void MessageInput::update_completion(AppState& state) {
    const CompletionTrigger t = find_completion_trigger(buffer);
    if (!t.found) {
        completion_open = false;
        return;
    }
    CompletionOffers offers = collect_completions(state, t.trigger, t.query);
    if (offers.names.empty()) {
        completion_open = false;
        return;
    }
    completion_open = true;
    completion_start = t.start;
    completion_trigger = t.trigger;
    completion_names = std::move(offers.names);
    completion_hints = std::move(offers.hints);
    if (completion_selected >= static_cast<int>(completion_names.size()) || completion_selected < 0)
        completion_selected = 0;
}

void MessageInput::take_completion(int index) {
    if (index >= 0 && index < static_cast<int>(completion_names.size())) {
        const std::string name = astral.to_box(completion_names[static_cast<size_t>(index)]);
        const CompletionResult r = apply_completion(buffer, completion_start, completion_trigger, name);
        if (r.ok) {
            // The box may be active: the replace request carries the text to it, cursor at the end.
            replace_text = r.text;
            std::memcpy(buffer, r.text.c_str(), r.text.size() + 1);
            replace_pending = true;
            pending_cursor = static_cast<int>(r.text.size());
        }
    }
    completion_open = false;
    focus_request = true;
}

void MessageInput::handle_keys(AppState& state, NetworkClient& net, bool enter_pressed, bool& send_now) {
    ImGuiIO& io = ImGui::GetIO();
    const bool active = is_active();
    send_now = false;

    // Completion keys come first: Enter and Escape belong to the popup while it is open.
    bool enter_taken = false;
    bool escape_taken = false;
    if (completion_open) {
        const int n = std::min(static_cast<int>(completion_names.size()), COMPLETION_VISIBLE_ROWS);
        if (n > 0) {
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true))
                completion_selected = (completion_selected + 1) % n;
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true))
                completion_selected = (n + completion_selected - 1) % n;
            if (completion_selected >= n) completion_selected = 0;
        }
        if (tab_pressed) {
            take_completion(completion_selected);
        } else if (enter_pressed && !io.KeyShift) {
            const std::string typed = std::string(buffer).substr(1);
            const bool exact_command = completion_trigger == '/' &&
                                       completion_selected < static_cast<int>(completion_names.size()) &&
                                       typed == completion_names[static_cast<size_t>(completion_selected)];
            if (exact_command) {
                completion_open = false;
            } else {
                take_completion(completion_selected);
                enter_taken = true;
            }
        } else if (imgui_compat::escape_pressed(false)) {
            completion_open = false;
            escape_taken = true;
        }
    }
    tab_pressed = false;

    if (enter_pressed && !enter_taken) {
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

    // Escape makes the 1.86 box put back the text it had when it was activated; the composer keeps
    // what the user typed instead.
    const bool escape = imgui_compat::escape_pressed(false);
    if (escape && text_before_escape != buffer && (active || !ImGui::IsAnyItemActive())) {
        set_text(astral.from_box(text_before_escape));
    }
    if (!escape) text_before_escape = buffer;

    if (!active) return;

    if (io.KeyCtrl && !io.KeyShift) {
        if (imgui_compat::scancode_pressed(SDL_SCANCODE_B, true)) wrap_selection("**", "**");
        if (imgui_compat::scancode_pressed(SDL_SCANCODE_I, true)) wrap_selection("*", "*");
        if (imgui_compat::scancode_pressed(SDL_SCANCODE_U, true)) wrap_selection("__", "__");
    }
    // Ctrl+V with an image on the clipboard attaches the image (text is pasted by the box itself).
    // Asking the clipboard blocks for up to 200 ms, so it is asked only while no upload is moving,
    // which also keeps a held Ctrl+V from starting the same upload again on every repeat.
    if (io.KeyCtrl && imgui_compat::scancode_pressed(SDL_SCANCODE_V, true) && !uploads_in_flight(state) &&
        clipboard_offers_image && clipboard_offers_image()) {
        paste_clipboard_image(state, net);
    }

    const uint32_t channel_id = state.current_channel_id;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true) && !completion_open) {
        if (!io.KeyShift && buffer[0] == '\0' && state.editing_message_id == 0 &&
            !channel_is_encrypted(state, channel_id)) {
            // Edit the newest own message of the channel, within the server's edit window.
            auto list = state.channel_messages.find(channel_id);
            if (list != state.channel_messages.end()) {
                for (auto it = list->second.rbegin(); it != list->second.rend(); ++it) {
                    if (it->author_id != state.own_user_id) continue;
                    if (state.edit_window_seconds == 0 ||
                        saturating_sub(now_ms(), it->timestamp) < static_cast<int64_t>(state.edit_window_seconds) * 1000)
                        begin_edit(state, it->message_id, it->text);
                    break;
                }
            }
        } else if (io.KeyShift && std::strchr(buffer, '\n') == nullptr && state.editing_message_id == 0) {
            auto list = state.channel_messages.find(channel_id);
            if (list != state.channel_messages.end() && !list->second.empty()) {
                const TextMessageBroadcast& newest = list->second.back();
                state.replying_to_id = newest.message_id;
                state.replying_to_author = newest.author_name;
                std::string preview = parse_chat_effect(newest.text).text;
                if (preview.size() > 100) preview = cut_utf8(preview, 97) + "...";
                state.replying_to_text = preview;
            }
        }
    }

    if (escape && !escape_taken && !completion_open) {
        if (state.editing_message_id != 0) {
            cancel_edit(state);
        } else if (state.replying_to_id != 0) {
            state.replying_to_id = 0;
            state.replying_to_author.clear();
            state.replying_to_text.clear();
        }
    }
}

void MessageInput::render_completion_popup(AppState& state, ImVec2 box_min) {
    (void)state;
    if (!completion_open || completion_names.empty()) return;
    const float scale = ui_scale();
    const float width = (completion_trigger == '/' ? 420.0f : 200.0f) * scale;
    const float reserved = static_cast<float>(completion_names.size()) * ImGui::GetTextLineHeightWithSpacing() + 8.0f;
    ImGui::SetNextWindowPos(ImVec2(box_min.x, box_min.y - reserved));
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##autocomplete", nullptr, flags)) {
        const int shown = std::min(static_cast<int>(completion_names.size()), COMPLETION_VISIBLE_ROWS);
        int clicked = -1;
        for (int i = 0; i < shown; ++i) {
            const std::string hint = i < static_cast<int>(completion_hints.size()) ? completion_hints[static_cast<size_t>(i)] : "";
            std::string label = bounded_display_text(completion_row_label(completion_trigger, completion_names[static_cast<size_t>(i)], hint));
            label += "##ac";
            label.push_back(static_cast<char>('0' + i));
            if (ImGui::Selectable(label.c_str(), i == completion_selected)) clicked = i;
        }
        if (clicked >= 0) take_completion(clicked);
    }
    ImGui::End();
}

void MessageInput::render_tools_menu(AppState& state, NetworkClient& net) {
    if (!ImGui::BeginPopup("##input_tools")) return;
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
            if (!ImGui::MenuItem(name)) continue;
            const std::string prefix = std::string(name) + ":";
            const size_t length = std::strlen(buffer);
            if (length + prefix.size() < MAX_TEXT) {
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
    ImGui::Separator();
    if (ImGui::MenuItem("Record voice message", nullptr, false, state.voice_channel_id == 0)) recorder.start();
    if (ImGui::MenuItem("Schedule message...")) schedule_popup_request = true;
    if (ImGui::MenuItem("Create poll...")) open_poll_window();
    if (!state.scheduled_messages.empty()) {
        char label[64];
        std::snprintf(label, sizeof label, "Scheduled messages (%zu)...", state.scheduled_messages.size());
        if (ImGui::MenuItem(label)) {
            state.scheduled_window_open = true;
            net.send(MessageType::ScheduledMessageListRequest, ScheduledMessageListRequest{});
        }
    }
    ImGui::EndPopup();
}

void MessageInput::render(AppState& state, NetworkClient& net) {
    const float scale = ui_scale();
    // 1. No channel.
    if (state.current_channel_id == 0) {
        last_height = 0;
        return;
    }
    const ChannelInfo* channel = state.find_channel(state.current_channel_id);
    // 2. Forum channel.
    if (channel && channel->kind == 5) {
        ImGui::TextColored(theme_colour(state, ThemeSectionLabel), "This is a forum channel. Start a thread to post.");
        last_height = ImGui::GetCursorPosY();
        return;
    }
    // 3. Muted or timed out.
    if (state.text_muted) {
        if (state.muted_until != 0) state.redraw_requested = true;
        ImGui::TextColored(theme_colour(state, ThemeSectionLabel), "%s", timeout_text(state.muted_until, now_ms()).c_str());
        last_height = ImGui::GetCursorPosY();
        return;
    }
    // 4. Posting rules of the server.
    const std::string block = state.posting_block_text();
    if (!block.empty()) {
        ImGui::AlignTextToFramePadding();
        bounded_text_coloured(theme_colour(state, ThemeSectionLabel), block);
        if (!state.rules_accepted) {
            ImGui::SameLine();
            if (ImGui::Button("Read the Rules")) state.rules_window_open = true;
        }
        last_height = ImGui::GetCursorPosY();
        return;
    }
    // 5. Announcements need Manage Channels or Administrator.
    if (channel && channel->kind == 3 && (state.own_permissions & 0x100) == 0 &&
        (state.own_permissions & 0x80000000ull) == 0) {
        ImGui::TextColored(theme_colour(state, ThemeSectionLabel),
                           "Only users with Manage Channels permission can post in announcements.");
        last_height = ImGui::GetCursorPosY();
        return;
    }

    // 6. Voice messages: the recording or preview bar stands in place of the composer.
    if (render_voice_bars(state, net)) {
        last_height = ImGui::GetCursorPosY();
        return;
    }

    // 7./8. Channel switch and edit requests.
    sync_channel(state);

    // 9. Edit bar.
    if (state.editing_message_id != 0) {
        if (state.editing_channel_id != state.current_channel_id) {
            cancel_edit(state);
        } else {
            ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_colour(state, ThemeInputBarBg));
            ImGui::BeginChild("##edit_bar", ImVec2(0, 24.0f * scale), false);
            ImGui::TextColored(theme_colour(state, ThemeInfo), "Editing message");
            ImGui::SameLine();
            ImGui::TextColored(theme_colour(state, ThemeTimestampText), "\xE2\x80\x94 escape to cancel \xC2\xB7 enter to save");
            ImGui::SameLine(ImGui::GetWindowWidth() - 25.0f);
            if (ImGui::SmallButton("x##cancel_edit")) cancel_edit(state);
            ImGui::EndChild();
            ImGui::PopStyleColor();
        }
    }
    // 10. Reply bar.
    if (state.replying_to_id != 0) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_colour(state, ThemeInputBarBg));
        ImGui::BeginChild("##reply_bar", ImVec2(0, 24.0f * scale), false);
        bounded_text_coloured(theme_colour(state, ThemeInfo), "Replying to @" + bounded_name(state.replying_to_author) + ":");
        ImGui::SameLine();
        bounded_text_coloured(theme_colour(state, ThemeTimestampText), "\"" + reply_bar_preview(state.replying_to_text) + "\"");
        ImGui::SameLine(ImGui::GetWindowWidth() - 25.0f);
        if (ImGui::SmallButton("x##cancel_reply")) {
            state.replying_to_id = 0;
            state.replying_to_author.clear();
            state.replying_to_text.clear();
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    // 11. Slow mode.
    for (const ChannelInfo& c : state.channels)
        if (c.id == state.current_channel_id && c.slowmode_seconds != 0)
            ImGui::TextColored(theme_colour(state, ThemeWarning), "Slow mode: %us", c.slowmode_seconds);
    // 12. Upload progress of this channel, else the status line.
    const PendingUpload* shown = nullptr;
    for (const auto& [key, upload] : state.pending_uploads) {
        if (upload.channel_id != state.current_channel_id || upload.complete) continue;
        // The first one found, replaced by a later one that is still sending.
        if (!shown || upload.sent < upload.data.size()) shown = &upload;
    }
    if (shown) {
        const std::string line = "Uploading " + bounded_name(shown->file_name) + " (" +
                                 format_upload_size(shown->sent) + " / " + format_upload_size(shown->data.size()) + ")";
        bounded_text_coloured(theme_colour(state, ThemeInfo), line);
    } else if (!status_text.empty()) {
        bounded_text_coloured(theme_colour(state, ThemeInfo), status_text);
    }
    if (!status_text.empty() && state.pending_uploads.empty() && state.uploads_preparing <= 0 &&
        now_ms() - status_time_ms > 3000)
        status_text.clear();

    // 13. Resize handle.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float frame_height = ImGui::GetFrameHeight();
    const float viewport_height = ImGui::GetMainViewport()->Size.y;
    {
        const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        ImGui::InvisibleButton("##input_resize", ImVec2(avail, 5.0f * scale));
        const bool hovered = ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        if (hovered || held) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            ImVec4 c = theme_colour(state, ThemeInfo);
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

    // 14. Height of the box.
    const float height = composer_box_height(buffer, ImGui::GetFontSize(), style.FramePadding.y, user_height,
                                             frame_height, viewport_height);

    // 15. The row: "+", the box, the emoji button.
    const float y0 = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y0 + height - frame_height);
    const bool attach = ImGui::Button("+", ImVec2(30.0f * scale, 0));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Attach file (PNG, GIF, JPEG, MP4, WebM)");
    if (attach) attach_file(state, net);
    if (spoiler_next) {
        ImGui::SameLine(0, 2);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.45f, 0.28f, 0.55f, 1.0f));
        if (ImGui::Button("S##spoiler_upload", ImVec2(26.0f * scale, 0))) spoiler_next = false;
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Next attachment will be a spoiler \xE2\x80\x94 click to cancel");
    }
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0);
    if (focus_request) {
        ImGui::SetKeyboardFocusHere();
        focus_request = false;
    }
    const float box_width = ImGui::GetContentRegionAvail().x - 26.0f * scale - 34.0f * scale - 2.0f * style.ItemSpacing.x;
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine |
                                      ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCompletion;
    const bool enter = ImGui::InputTextMultiline("##input", buffer, sizeof buffer, ImVec2(std::max(50.0f, box_width), height),
                                                 flags, &MessageInput::input_callback, this);
    // The box keeps NUL out of the text; a stray one from the library ends it where it stands.
    buffer[BUFFER_SIZE - 1] = '\0';
    const ImVec2 box_min = ImGui::GetItemRectMin();
    const bool box_hovered = ImGui::IsItemHovered();

    // 16. Keys, the typing notice, completion.
    bool send_now = false;
    handle_keys(state, net, enter, send_now);
    typing_step(state, net);
    update_completion(state);
    render_completion_popup(state, box_min);

    // 17. Tools menu and schedule picker.
    if (box_hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("##input_tools");
    render_tools_menu(state, net);
    if (schedule_popup_request) {
        schedule_popup_request = false;
        ImGui::OpenPopup("##schedule_picker");
    }
    render_schedule_picker(state, net);

    // 18. Emoji button.
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0 + height - frame_height);
    ImTextureID smile = state.emoji_atlas.loaded ? state.emoji_atlas.find("smile") : nullptr;
    bool open_picker = false;
    if (!state.emoji_atlas.loaded) {
        ImGui::BeginDisabled();
        ImGui::Button(":)", ImVec2(26.0f * scale, 0));
        ImGui::EndDisabled();
    } else if (smile) {
        open_picker = imgui_compat::image_button("##emoji_btn", smile, ImVec2(16.0f * scale, 16.0f * scale));
    } else {
        open_picker = ImGui::Button(":)", ImVec2(26.0f * scale, 0));
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Insert emoji");
    if (open_picker) {
        ImGui::OpenPopup("InputEmojiPicker");
        emoji_filter[0] = '\0';
        focus_emoji_filter = true;
    }
    render_emoji_picker(state);

    // 19. GIF button and picker.
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0 + height - frame_height);
    if (ImGui::Button("GIF##gif_btn", ImVec2(34.0f * scale, 0))) {
        gif_picker.open_request = true;
        state.gif_library_stale = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Insert a GIF from the server library");
    const uint64_t gif = gif_picker.render(state, net);
    if (gif != 0) send_gif(state, net, gif);

    // 20. Scheduled list, sending.
    if (state.scheduled_window_open) render_scheduled_list(state, net);
    if (poll_open) render_poll_window(state, net);
    if (send_now) send(state, net);

    // The text on screen is a draft at every moment, not only when the user switches away.
    store_draft(state);

    // 21.
    last_height = ImGui::GetCursorPosY();
}

}  // namespace zenth::client

namespace zenth::client {

bool MessageInput::insert_at_cursor(const std::string& inserted) {
    const std::string current = buffer;
    if (current.size() + inserted.size() >= MAX_TEXT) return false;
    const size_t at = static_cast<size_t>(std::clamp(cursor, 0, static_cast<int>(current.size())));
    const std::string next = current.substr(0, at) + inserted + current.substr(at);
    replace_text = next;
    std::memcpy(buffer, next.c_str(), next.size() + 1);
    replace_pending = true;
    pending_cursor = static_cast<int>(at + inserted.size());
    return true;
}

void MessageInput::render_emoji_picker(AppState& state) {
    if (!ImGui::BeginPopup("InputEmojiPicker")) return;
    ImGui::SetNextItemWidth(252.0f);
    if (focus_emoji_filter) {
        ImGui::SetKeyboardFocusHere();
        focus_emoji_filter = false;
    }
    ImGui::InputTextWithHint("##emoji_filter", "Search emoji...", emoji_filter, sizeof emoji_filter);
    std::string filter = emoji_filter;
    std::transform(filter.begin(), filter.end(), filter.begin(), [](unsigned char c) { return std::tolower(c); });
    ImGui::Separator();

    std::string chosen;
    const ImVec2 size(28.0f, 28.0f);
    auto place = [](int& count) {
        if (count % 8 != 0) ImGui::SameLine(0, 4);
        ++count;
    };
    if (filter.empty() && !state.recent_emojis.empty()) {
        ImGui::TextUnformatted("Recent");
        ImGui::Separator();
        int count = 0;
        for (const std::string& name : state.recent_emojis) {
            ImTextureID tex = state.emoji_atlas.find(name);
            if (!tex) continue;
            place(count);
            ImGui::PushID(("r_" + name).c_str());
            if (imgui_compat::image_button("##recent_emoji", tex, size)) chosen = name;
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
        ImTextureID tex = state.emoji_atlas.find(e.code);
        if (!tex || std::string(e.code).find(filter) == std::string::npos) continue;
        place(count);
        ImGui::PushID(i);
        if (imgui_compat::image_button("##emoji", tex, size)) chosen = e.code;
        ImGui::PopID();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.label);
    }
    const std::vector<std::string> custom = state.emoji_atlas.custom_names();
    if (!custom.empty()) {
        ImGui::Separator();
        ImGui::TextUnformatted("Server Emojis");
        count = 0;
        for (size_t i = 0; i < custom.size(); ++i) {
            ImTextureID tex = state.emoji_atlas.find(custom[i]);
            std::string shown = custom[i].rfind("custom:", 0) == 0 ? custom[i].substr(7) : custom[i];
            std::string lower = shown;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!tex || lower.find(filter) == std::string::npos) continue;
            place(count);
            ImGui::PushID(static_cast<int>(1000 + i));
            if (imgui_compat::image_button("##custom_emoji", tex, size)) chosen = custom[i];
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

}  // namespace zenth::client
