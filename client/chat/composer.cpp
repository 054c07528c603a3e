/*
 * Draws the channel composer and turns its input into edits, replies, uploads and sends, one frame
 * at a time. render first passes a chain of states that replace the box, such as no channel, a
 * mute or a voice recording, and returns at the first that holds. After that it settles channel
 * switches and edit requests, draws the bars and the box, and only then handles keys, completion,
 * menus and sending. Edit, reply and upload state lives in AppState, while the unsent text lives
 * in the box's buffer and is handed to the drafts store at the end of each full frame.
 */
#include "client/chat/composer.hpp"

#include <SDL_scancode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "client/app/clipboard.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/chat_effects_parse.hpp"
#include "client/chat/composer_completion.hpp"
#include "client/chat/message_submission.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/server_numbers.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

ImVec4 theme_colour(const AppState& state, ThemeColor c) { return state.theme.color(c); }

// Dear ImGui does not draw the part of a label from ## on but still uses it for the widget's ID,
// so the cancel button shows only "x" and the spoiler toggle only "S".
const ComposerLabels CHANNEL_COMPOSER_LABELS{
    .box = "##input",
    .attach_button = "+",
    .attach_tooltip = "Attach file (PNG, GIF, JPEG, MP4, WebM)",
    .rules_button = "Read the Rules",
    .reply_bar = "##reply_bar",
    .cancel_reply = "x##cancel_reply",
    .resize_handle = "##input_resize",
    .spoiler_toggle = "S##spoiler_upload",
    .emoji_button = ":)",
    .emoji_image_button = "##emoji_btn",
    .emoji_popup = "InputEmojiPicker",
    .emoji_filter = "##emoji_filter",
    .recent_emoji_scope = "r_",
    .recent_emoji_button = "##recent_emoji",
};

}  // namespace

// ---- small texts ----

std::string timeout_text(uint64_t muted_until, int64_t now) {
    char text[96];
    if (muted_until == 0) return "You are muted on this server.";
    // The server sends any u64: the distance saturates instead of overflowing.
    const long long r = ms_until(muted_until, now);
    // 3599999 is the last millisecond below one hour. From there on seconds are dropped: 5400000
    // gives "1h 30m", while 3599999 still gives "59m 59s".
    if (r > 3599999) {
        std::snprintf(text, sizeof text, "You are timed out for %lldh %lldm.", r / 3600000, (r / 1000 % 3600) / 60);
    } else if (r > 0) {
        // Division rounds down, so 90500 gives "1m 30s" and the last 999 ms read "0m 0s".
        std::snprintf(text, sizeof text, "You are timed out for %lldm %llds.", r / 60000, r / 1000 % 60);
    } else {
        // A deadline that has passed still needs a text, because render shows this line for as
        // long as text_muted is set, whatever the clock says.
        std::snprintf(text, sizeof text, "You are timed out for %lldm %llds.", 0LL, 0LL);
    }
    return text;
}

std::string format_upload_size(uint64_t bytes) {
    char text[32];
    // The unit is chosen from the exact byte count, before rounding: 1536 gives "1.5 KB", and
    // 1048575 gives "1024.0 KB" rather than "1.0 MB".
    if (bytes <= 1023) {
        std::snprintf(text, sizeof text, "%zu B", static_cast<size_t>(bytes));
    } else if (bytes <= 1048575) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    }
    return text;
}

// ---- MessageInput ----

MessageInput::MessageInput()
    : ComposerCore(buffer, BUFFER_SIZE, CHANNEL_COMPOSER_LABELS),
      upload_bytes([](const std::string& name, const std::string& mime, std::vector<uint8_t> bytes, AppState& state,
                      NetworkClient&) { return upload_bytes_to_channel(name, mime, std::move(bytes), state); }),
      clipboard_offers_image(clipboard_has_image),
      clipboard_png(clipboard_read_png) {
    // upload_file belongs to ComposerCore, so it cannot stand in this class's initializer list and
    // is assigned here instead.
    upload_file = [](const std::string& path, AppState& state, NetworkClient& net, bool spoiler) {
        return upload_file_to_channel(path, state, net, spoiler);
    };
}

void MessageInput::store_draft(AppState& state) {
    // Channel 0 means no draft has been loaded yet. A different scope means the text was typed in
    // another session; storing it now would file it under the new one, so it waits until
    // sync_channel has caught up.
    if (draft_channel_id == 0 || draft_scope != state.drafts.scope()) return;
    const bool editing_here = state.editing_message_id != 0 && state.editing_channel_id == draft_channel_id;
    // While an edit is shown, the draft is what the user had typed before the edit began.
    const std::string current = editing_here ? saved_text : text();
    // This runs on every full frame, so the store is only touched when the text differs from what
    // was last handed over.
    if (current == last_stored_draft) return;
    state.drafts.set_channel_draft(draft_channel_id, current);
    last_stored_draft = current;
}

// Must run before the box is drawn and before store_draft, since it decides which channel the
// buffer belongs to.
void MessageInput::sync_channel(AppState& state) {
    const bool scope_changed = state.drafts.scope() != draft_scope;
    if (state.current_channel_id != draft_channel_id || scope_changed) {
        if (!scope_changed) {
            // The edit ends before text() is read on the next line; otherwise the half-edited
            // message would be filed as the channel's draft.
            if (state.editing_message_id != 0 && state.editing_channel_id == draft_channel_id) cancel_edit(state);
            if (draft_channel_id != 0) state.drafts.set_channel_draft(draft_channel_id, text());
        } else {
            // The session changed under the composer: the old text was filed under the old scope
            // on the frame it was typed, and an edit of the old session means nothing here.
            saved_text.clear();
        }
        // Channel and scope are both recorded before the load, so the store_draft at the end of
        // this frame files the text under the pair it was loaded from.
        draft_channel_id = state.current_channel_id;
        draft_scope = state.drafts.scope();
        load_draft(state.drafts.channel_draft(draft_channel_id));
    }
    // Edit requests come after the channel switch, so the edit begins on top of the draft of the
    // channel now shown.
    if (state.edit_request_id != 0) {
        const uint64_t id = state.edit_request_id;
        const std::string request_text = state.edit_request_text;
        // The request is copied and cleared before it is acted on, so it starts one edit and is
        // not repeated on the next frame.
        state.edit_request_id = 0;
        state.edit_request_text.clear();
        begin_edit(state, id, request_text);
    }
}

void MessageInput::typing_step(AppState& state, NetworkClient& net) {
    send_typing_notice(state, net, state.current_channel_id, 0);
}

// Static because Dear ImGui calls a plain function pointer; the composer comes back through
// UserData. Tab is only noted here, and handle_keys acts on it later in the same frame, when the
// box has finished with its text.
int MessageInput::input_callback(ImGuiInputTextCallbackData* data) {
    auto* self = static_cast<MessageInput*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) self->tab_pressed = true;
    return self->apply_box_requests(data);
}

// Runs after handle_keys in a frame, so the keys act on the offers the user saw drawn, not on a
// list rebuilt beneath them.
void MessageInput::update_completion(AppState& state) {
    const CompletionTrigger t = find_completion_trigger(buffer);
    if (!t.found) {
        completion_open = false;
        return;
    }
    // A trigger without a single match closes the popup too, which gives Enter, Escape and the
    // arrows back to the composer.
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
    // The selection survives further typing while it still fits. With row 3 selected and the list
    // shrunk to two offers, it goes back to row 0.
    if (completion_selected >= static_cast<int>(completion_names.size()) || completion_selected < 0)
        completion_selected = 0;
}

// Reached by Tab, Enter or a click on a row. An index outside the list, or a replacement that
// fails, leaves the text as it is and only closes the popup.
void MessageInput::take_completion(int index) {
    if (index >= 0 && index < static_cast<int>(completion_names.size())) {
        const CompletionResult r =
            apply_completion(buffer, completion_start, completion_trigger, completion_names[static_cast<size_t>(index)]);
        if (r.ok) {
            // The box may be active: the replace request carries the text to it, cursor at the end.
            put_text(r.text, static_cast<int>(r.text.size()));
        }
    }
    completion_open = false;
    // A click on a popup row takes the keyboard away from the box, so focus is asked for again.
    focus_request = true;
}

// Offers each key to the popup first, then to sending, then to the composer's own shortcuts.
// Sending is only reported through send_now, and render does it once the widgets are drawn.
void MessageInput::handle_keys(AppState& state, NetworkClient& net, bool enter_pressed, bool escape_kept,
                               bool& send_now) {
    ImGuiIO& io = ImGui::GetIO();
    const bool active = is_active();
    send_now = false;

    // Completion keys come first: Enter and Escape belong to the popup while it is open.
    bool enter_taken = false;
    bool escape_taken = false;
    if (completion_open) {
        // Only the rows that are drawn can be selected, so the arrows wrap at n and not at the
        // full number of offers. With n = 3, Down from row 2 gives 0, and Up from row 0 gives (3 +
        // 0 - 1) % 3 = 2.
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
            // Drops the trigger character so the rest can be compared with the offer. With
            // "confetti" selected, "/confetti" is already complete, so the popup closes and this
            // Enter goes on to send; "/conf" is completed first and needs a second Enter.
            const std::string typed = std::string(buffer).substr(1);
            const bool exact_command = completion_trigger == '/' &&
                                       completion_selected < static_cast<int>(completion_names.size()) &&
                                       typed == completion_names[static_cast<size_t>(completion_selected)];
            if (exact_command) {
                completion_open = false;
            } else {
                take_completion(completion_selected);
                // Marks the Enter as used, otherwise the same key press would also send the text.
                enter_taken = true;
            }
        } else if (imgui_compat::escape_pressed(false)) {
            completion_open = false;
            // Without this mark the same Escape would go on to cancel the edit or the reply
            // further down.
            escape_taken = true;
        }
    }
    // Cleared even when the popup is closed, so an old Tab cannot take an offer in a popup that
    // opens later.
    tab_pressed = false;

    if (enter_pressed && !enter_taken) send_now = enter_sends();

    // Escape makes the 1.86 box put back the text it had when it was activated; the composer keeps
    // what the user typed instead.
    const bool escape = imgui_compat::escape_pressed(false);
    // Nothing is put back when the box was told to keep its text, or when another widget is active
    // and the Escape was meant for that one.
    if (escape && !escape_kept && text_before_escape != buffer && (active || !ImGui::IsAnyItemActive())) {
        set_text(text_before_escape);
    }
    // The copy is skipped on a frame with Escape, so it still holds the text from before the box
    // reverted it.
    if (!escape) text_before_escape = buffer;

    // The shortcuts below belong to typing in the box and must not fire while the keyboard is
    // elsewhere.
    if (!active) return;

    handle_formatting_keys();
    // Ctrl+V with an image on the clipboard attaches the image (text is pasted by the box itself).
    // Asking the clipboard blocks for up to 200 ms, so it is asked only while no upload is moving,
    // which also keeps a held Ctrl+V from starting the same upload again on every repeat.
    if (io.KeyCtrl && imgui_compat::scancode_pressed(SDL_SCANCODE_V, true) && !uploads_in_flight(state) &&
        clipboard_offers_image && clipboard_offers_image()) {
        paste_clipboard_image(state, net);
    }

    const uint32_t channel_id = state.current_channel_id;
    // Up alone in an empty box edits the user's newest message, and Shift+Up replies to the
    // channel's newest one. While the popup is open, the arrows move its selection instead.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true) && !completion_open) {
        if (!io.KeyShift && buffer[0] == '\0' && state.editing_message_id == 0 &&
            !channel_is_encrypted(state, channel_id)) {
            // Edit the newest own message of the channel, within the server's edit window.
            auto list = state.channel_messages.find(channel_id);
            if (list != state.channel_messages.end()) {
                for (auto it = list->second.rbegin(); it != list->second.rend(); ++it) {
                    // The list is walked from its end, and the first own message decides: if it is
                    // too old, the loop still stops, and no older one is tried.
                    if (it->author_id != state.own_user_id) continue;
                    // A window of 0 means no limit. With 900 seconds, a message 899999 ms old can
                    // be edited and one 900000 ms old cannot. The seconds are widened before the
                    // multiplication so the product is computed in 64 bits, and the subtraction
                    // saturates because a timestamp may hold an extreme value.
                    if (state.edit_window_seconds == 0 ||
                        saturating_sub(now_ms(), it->timestamp) < static_cast<int64_t>(state.edit_window_seconds) * 1000)
                        begin_edit(state, it->message_id, it->text);
                    break;
                }
            }
        } else if (io.KeyShift && std::strchr(buffer, '\n') == nullptr && state.editing_message_id == 0) {
            // Shift+Up is left to the box when the text has several lines, where it extends the
            // selection to the line above.
            auto list = state.channel_messages.find(channel_id);
            if (list != state.channel_messages.end() && !list->second.empty()) {
                const TextMessageBroadcast& newest = list->second.back();
                state.replying_to_id = newest.message_id;
                state.replying_to_author = newest.author_name;
                // The effect prefix is removed before shortening, so it neither shows in the reply
                // bar nor uses up part of the 100.
                state.replying_to_text = shorten_utf8(parse_chat_effect(newest.text).text, 100);
            }
        }
    }

    // One press undoes one layer: first the popup, then the edit, then the reply. With both an
    // edit and a reply open, it takes two presses to clear them.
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
    // NoFocusOnAppearing and NoNav keep the keyboard in the text box, so the user can go on typing
    // while the popup is shown.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##autocomplete", nullptr, flags)) {
        const int shown = std::min(static_cast<int>(completion_names.size()), COMPLETION_VISIBLE_ROWS);
        int clicked = -1;
        for (int i = 0; i < shown; ++i) {
            // Hints are matched to names by index, and an offer without one gets an empty hint.
            const std::string hint = i < static_cast<int>(completion_hints.size()) ? completion_hints[static_cast<size_t>(i)] : "";
            std::string label = bounded_display_text(completion_row_label(completion_trigger, completion_names[static_cast<size_t>(i)], hint));
            // The row number goes into the hidden part of the label, so two rows with the same
            // visible text still have different IDs.
            label += "##ac";
            label.push_back(static_cast<char>('0' + i));
            if (ImGui::Selectable(label.c_str(), i == completion_selected)) clicked = i;
        }
        if (clicked >= 0) take_completion(clicked);
    }
    // End must follow Begin even when Begin returned false, unlike EndPopup, which is only called
    // after a BeginPopup that returned true.
    ImGui::End();
}

void MessageInput::render_tools_menu(AppState& state, NetworkClient& net) {
    if (!ImGui::BeginPopup("##input_tools")) return;
    render_formatting_items();
    ImGui::Separator();
    // The last argument enables the item, so recording cannot be started from here while the user
    // is in a voice channel.
    if (ImGui::MenuItem("Record voice message", nullptr, false, state.voice_channel_id == 0)) start_recording();
    // Only a flag is set, because a popup's ID depends on the window that opens it; render opens
    // the picker in the composer's own window, where it is also drawn.
    if (ImGui::MenuItem("Schedule message...")) schedule_popup_request = true;
    // The list of what is scheduled stands right under the item that schedules, before the poll.
    if (!state.scheduled_messages.empty()) {
        char label[64];
        std::snprintf(label, sizeof label, "Scheduled messages (%zu)...", state.scheduled_messages.size());
        if (ImGui::MenuItem(label)) {
            state.scheduled_window_open = true;
            // The window opens at once with the list already held, and the server is asked for the
            // current one.
            net.send(MessageType::ScheduledMessageListRequest, ScheduledMessageListRequest{});
        }
    }
    if (ImGui::MenuItem("Create poll...")) open_poll_window();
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
        // A countdown has to be redrawn as time passes, while a mute without an end has a fixed
        // text and needs no extra frames.
        if (state.muted_until != 0) state.redraw_requested = true;
        ImGui::TextColored(theme_colour(state, ThemeSectionLabel), "%s", timeout_text(state.muted_until, now_ms()).c_str());
        last_height = ImGui::GetCursorPosY();
        return;
    }
    // 4. Posting rules of the server.
    if (render_posting_gate(state)) return;
    // 5. Announcements need Manage Channels or Administrator.
    if (channel && channel->kind == 3 && (state.own_permissions & 0x100) == 0 &&
        (state.own_permissions & 0x80000000ull) == 0) {
        // Reached only when both permission bits are clear; either one is enough to post.
        ImGui::TextColored(theme_colour(state, ThemeSectionLabel),
                           "Only users with Manage Channels permission can post in announcements.");
        last_height = ImGui::GetCursorPosY();
        return;
    }

    // 6. Voice messages: the recording or preview bar stands in place of the composer.
    if (render_voice_bars(state, net)) {
        // This return comes before sync_channel, so a channel switched while a voice bar is shown
        // is picked up when the composer comes back.
        last_height = ImGui::GetCursorPosY();
        return;
    }

    // 7./8. Channel switch and edit requests.
    sync_channel(state);

    // 9. Edit bar.
    if (state.editing_message_id != 0) {
        if (state.editing_channel_id != state.current_channel_id) {
            // sync_channel does not cancel an edit when the session changed, so one that still
            // names another channel is ended here.
            cancel_edit(state);
        } else {
            ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_colour(state, ThemeInputBarBg));
            ImGui::BeginChild("##edit_bar", ImVec2(0, 24.0f * scale), false);
            ImGui::TextColored(theme_colour(state, ThemeInfo), "Editing message");
            ImGui::SameLine();
            // The escapes are the UTF-8 bytes of a dash and a middle dot. The space after each is
            // needed: "e" is a hex digit and would otherwise be read as part of the escape.
            ImGui::TextColored(theme_colour(state, ThemeTimestampText), "\xE2\x80\x94 escape to cancel \xC2\xB7 enter to save");
            ImGui::SameLine(ImGui::GetWindowWidth() - 25.0f);
            if (ImGui::SmallButton("x##cancel_edit")) cancel_edit(state);
            ImGui::EndChild();
            ImGui::PopStyleColor();
        }
    }
    // 10. Reply bar.
    if (state.replying_to_id != 0 && render_reply_bar(state, state.replying_to_author, state.replying_to_text)) {
        // The bar returns true when its cancel button was used. The three fields describe one
        // reply and are cleared together.
        state.replying_to_id = 0;
        state.replying_to_author.clear();
        state.replying_to_text.clear();
    }
    // 11. Slow mode.
    for (const ChannelInfo& c : state.channels)
        if (c.id == state.current_channel_id && c.slowmode_seconds != 0)
            ImGui::TextColored(theme_colour(state, ThemeWarning), "Slow mode: %us", c.slowmode_seconds);
    // 12. Upload progress of this channel, else the status line.
    const PendingUpload* shown = nullptr;
    // With several uploads in this channel, the last one that still has bytes to send is shown. If
    // all have sent everything but none is complete, the first one stays.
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

    // 13.-15. Resize handle, the box's height, and the row: "+", the box, the emoji button.
    const Row row = begin_row(state, net);
    // Leaves room in the row for the emoji button (26), the GIF button (34) and the two gaps
    // before them. At scale 1 with 600 available and a spacing of 8, the box gets 600 - 26 - 34 -
    // 16 = 524.
    const float box_width =
        ImGui::GetContentRegionAvail().x - 26.0f * scale - 34.0f * scale - 2.0f * ImGui::GetStyle().ItemSpacing.x;
    // Enter submits and Ctrl+Enter adds a line. CallbackAlways lets waiting text requests reach
    // the box while it is active, and CallbackCompletion reports Tab.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine |
                                ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCompletion;
    // Escape ends an edit: the draft comes back into the box, which keeps the keyboard.
    if (state.editing_message_id != 0) flags |= BOX_ESCAPE_KEEPS_ACTIVE;
    const bool enter = render_box(row, box_width, flags, &MessageInput::input_callback, this);
    // These two calls ask about the last item drawn, so they must stay directly after the box.
    const ImVec2 box_min = ImGui::GetItemRectMin();
    const bool box_hovered = ImGui::IsItemHovered();

    // 16. Keys, the typing notice, completion.
    bool send_now = false;
    // Keys come before update_completion, so Enter and the arrows apply to the popup as it was
    // last drawn.
    handle_keys(state, net, enter, (flags & BOX_ESCAPE_KEEPS_ACTIVE) != 0, send_now);
    typing_step(state, net);
    update_completion(state);
    render_completion_popup(state, box_min);

    // 17. Tools menu and schedule picker.
    if (box_hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("##input_tools");
    // Drawn before the flag below is tested, so choosing "Schedule message..." opens the picker in
    // the same frame.
    render_tools_menu(state, net);
    if (schedule_popup_request) {
        schedule_popup_request = false;
        ImGui::OpenPopup("##schedule_picker");
    }
    render_schedule_picker(state, net);

    // 18. Emoji button.
    next_in_row(row);
    render_emoji_button(state);

    // 19. GIF button and picker.
    next_in_row(row);
    if (ImGui::Button("GIF##gif_btn", ImVec2(34.0f * scale, 0))) {
        gif_picker.open_request = true;
        state.gif_library_stale = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Insert a GIF from the server library");
    // Called every frame, open or not; a result other than 0 is the GIF the user picked.
    const uint64_t gif = gif_picker.render(state, net);
    if (gif != 0) send_gif(state, net, gif);

    // 20. Scheduled list, sending.
    if (state.scheduled_window_open) render_scheduled_list(state, net);
    if (poll_open) render_poll_window(state, net);
    // Sending waits until everything is drawn, so the box and the bars show one consistent state
    // for the whole frame.
    if (send_now) send(state, net);
    // Comes after sending, completion and the menus, so requests made by any of them in this frame
    // are included.
    carry_out_requests();

    // The text on screen is a draft at every moment, not only when the user switches away.
    store_draft(state);

    // 21.
    last_height = ImGui::GetCursorPosY();
}

}  // namespace zenth::client
