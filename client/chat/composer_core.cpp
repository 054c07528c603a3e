/*
 * Draws a message composer (attach button, text box, formatting menu, emoji picker, reply bar) and
 * edits its text. An active ImGui text box works on its own copy of the text, so changes are
 * stored as requests for a newline, a wrap, a replacement or a cursor position, and
 * apply_box_requests carries them out inside the box's callback. That callback also records the
 * cursor and selection which later insertions use. A row is drawn by begin_row, then render_box,
 * with next_in_row before each item that follows. The character buffer comes from the creator and
 * must outlive the composer.
 */
#include "client/chat/composer_core.hpp"

#include <SDL_scancode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

// The spelling matters beyond the menu: the chosen name plus a colon is written in front of the
// message text.
const char* const EFFECT_NAMES[] = {"red",    "blue",   "green",  "yellow", "cyan",   "purple",
                                    "orange", "pink",   "gold",   "white",  "flash1", "flash2",
                                    "flash3", "glow1",  "glow2",  "glow3",  "rainbow"};

std::string lower_case(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of UTF-8 text can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

// ---- small texts ----

std::string choose_attachment_path() {
    // The desktop's file chooser as an argument vector: no shell reads the title or the path.
    std::string path = run_command_first_line({"zenity", "--file-selection", "--title=Attach File"});
    if (path.size() > 1023) path.resize(1023);
    return path;
}

// An error text is shown as it is. Otherwise only the part after the last slash is named, so
// "/tmp/cat.png" as a spoiler gives "Uploading spoiler cat.png...".
std::string attach_status_text(const std::string& path, const std::string& error, bool spoiler) {
    if (!error.empty()) return error;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::string(spoiler ? "Uploading spoiler " : "Uploading ") + name + "...";
}

std::string reply_bar_preview(const std::string& text) { return shorten_utf8(text, 60); }

// Grows the box with its line breaks, up to five lines; long lines that merely wrap do not count.
// A user_height of 0 leaves the size to the text. With font size 16, padding 4, two line breaks
// and a tall window, the result is 3 * 16 + 8 = 56.
float composer_box_height(const char* buffer, float font_size, float frame_padding_y, float user_height,
                          float frame_height, float viewport_height) {
    int lines = 1;
    for (const char* p = buffer; *p; ++p)
        if (*p == '\n') ++lines;
    lines = std::min(lines, 5);
    const float wanted = std::max(user_height, font_size * static_cast<float>(lines) + 2.0f * frame_padding_y);
    // The frame height is applied last, so in a very low window it wins over the 35 percent cap
    // and one line stays visible.
    return std::max(frame_height, std::min(0.35f * viewport_height, wanted));
}

// ---- ComposerCore: text and requests ----

ComposerCore::ComposerCore(char* buffer, int size, const ComposerLabels& labels)
    : choose_file(choose_attachment_path), box_(buffer), box_size_(size), labels_(labels) {}

std::string ComposerCore::text() const { return box_; }

// Fills the buffer at once, so text() is right immediately, and asks for the same replacement in
// the active box. The request is read back from the buffer, so both hold the same text even if the
// new one had to be shortened to fit.
void ComposerCore::set_text(const std::string& text) {
    fill_box_buffer(box_, static_cast<size_t>(box_size_), text);
    replace_text = box_;
    replace_pending = true;
}

// Only notes the wish, because the selection is known inside the callback. The focus request
// brings the keyboard back to the box after a click in a menu. A second call before the first is
// carried out replaces it.
void ComposerCore::wrap_selection(const std::string& prefix, const std::string& suffix) {
    wrap_pending = true;
    wrap_prefix = prefix;
    wrap_suffix = suffix;
    focus_request = true;
}

// The callback stamps the frame number while the box is active. One frame of slack is allowed
// because this may be asked before the box has been drawn in the current frame.
bool ComposerCore::is_active() const { return last_active_frame >= ImGui::GetFrameCount() - 1; }

// Carries out at most one request per call, in the order newline, wrap, replacement; without any
// of these it records the cursor and selection. Positions kept in the members count bytes of the
// real text and must pass through box_position before they are used on data, and through
// real_position on the way back.
int ComposerCore::apply_box_requests(ImGuiInputTextCallbackData* data) {
    last_active_frame = ImGui::GetFrameCount();
    // The callback sees box text; the composer's positions and limits are those of the real text.
    const auto real_length = [data] { return real_position(data, data->BufTextLen); };
    bool changed = false;
    if (newline_pending) {
        const int start = box_position(data, newline_start);
        const int end = std::max(start, box_position(data, newline_end));
        if (end > start) data->DeleteChars(start, end - start);
        // The strict comparison keeps one byte for the terminating NUL; in a full box the newline
        // is dropped.
        if (real_length() + 1 < data->BufSize) data->InsertChars(start, "\n");
        data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(start + 1, data->BufTextLen);
        newline_pending = false;
        changed = true;
    } else if (wrap_pending) {
        int start = data->SelectionStart, end = data->SelectionEnd;
        // ImGui reports a selection made backwards with its start behind its end.
        if (start > end) std::swap(start, end);
        const bool has_selection = start != end;
        if (!has_selection) start = end = data->CursorPos;
        end = std::min(end, data->BufTextLen);
        start = std::min(start, end);
        const int prefix = static_cast<int>(wrap_prefix.size());
        const int suffix = static_cast<int>(wrap_suffix.size());
        // A wrap that would not fit is dropped whole rather than leaving half a marker pair.
        if (real_length() + prefix + suffix < data->BufSize) {
            // The suffix goes in first, since inserting the prefix would shift the end position.
            data->InsertChars(end, wrap_suffix.c_str());
            data->InsertChars(start, wrap_prefix.c_str());
            // With a selection the cursor lands behind the suffix, without one between the
            // markers. Wrapping bytes 4 to 9 of "say hello" in "**" gives 9 + 2 + 2 = 13; with
            // only a cursor at 4 it becomes 6.
            const int pos = has_selection ? end + prefix + suffix : start + prefix;
            data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(pos, data->BufTextLen);
        }
        // Cleared even when the wrap did not fit, so it is not tried again on each frame.
        wrap_prefix.clear();
        wrap_suffix.clear();
        wrap_pending = false;
        changed = true;
    } else if (replace_pending) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, box_text_of(replace_text).c_str());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        replace_text.clear();
        replace_pending = false;
        changed = true;
    } else {
        cursor = real_position(data, data->CursorPos);
        selection_start = real_position(data, data->SelectionStart);
        selection_end = real_position(data, data->SelectionEnd);
        if (pending_cursor >= 0) {
            const int pos = box_position(data, pending_cursor);
            data->CursorPos = data->SelectionStart = data->SelectionEnd = pos;
            pending_cursor = -1;
        }
    }
    // An edit collapses the selection, and the recorded positions must follow, or the next
    // insertion would use offsets from the old text.
    if (changed) cursor = selection_start = selection_end = real_position(data, data->CursorPos);
    return 0;
}

bool ComposerCore::has_request() const {
    return newline_pending || wrap_pending || replace_pending || pending_cursor >= 0;
}

int ComposerCore::requests_callback(ImGuiInputTextCallbackData* data) {
    // UserData must be the ComposerCore itself, which is what carry_out_requests passes along.
    return static_cast<ComposerCore*>(data->UserData)->apply_box_requests(data);
}

void ComposerCore::carry_out_requests() {
    // One request per callback, as in the box; a replacement's cursor comes in the next one.
    for (int i = 0; i < 4 && has_request(); ++i)
        if (!edit_active_box(box_id_, box_, static_cast<size_t>(box_size_), &ComposerCore::requests_callback, this))
            return;
}

// Like set_text, but also places the cursor at a byte position in the new text. The position needs
// a request of its own because a replacement puts the cursor at the end.
void ComposerCore::put_text(const std::string& next, int at) {
    fill_box_buffer(box_, static_cast<size_t>(box_size_), next);
    replace_text = box_;
    replace_pending = true;
    pending_cursor = at;
}

bool ComposerCore::insert_at_cursor(const std::string& inserted) {
    const std::string current = box_;
    // A buffer of 4096 takes up to 4094 bytes this way. Text that does not fit is refused whole
    // and the box stays unchanged.
    if (current.size() + inserted.size() > static_cast<size_t>(box_size_ - 2)) return false;
    // The recorded cursor can lie beyond the text if the text was shortened since, hence the
    // clamp. Inserting ":ok:" at 3 in "hi you" gives "hi :ok:you" with the cursor at 7.
    const size_t at = static_cast<size_t>(std::clamp(cursor, 0, static_cast<int>(current.size())));
    put_text(current.substr(0, at) + inserted + current.substr(at), static_cast<int>(at + inserted.size()));
    return true;
}

// Tells the caller whether Enter means send. With Shift held it records a newline that replaces
// the last known selection, or goes in at the cursor when nothing is selected, and returns false.
bool ComposerCore::enter_sends() {
    if (!ImGui::GetIO().KeyShift) return true;
    int start = selection_start, end = selection_end;
    if (start > end) std::swap(start, end);
    if (start == end) start = end = cursor;
    newline_pending = true;
    newline_start = start;
    newline_end = end;
    focus_request = true;
    return false;
}

void ComposerCore::handle_formatting_keys() {
    const ImGuiIO& io = ImGui::GetIO();
    // Without the activity test the shortcuts would also change the message while the user is
    // typing in another field.
    if (!is_active() || !io.KeyCtrl || io.KeyShift) return;
    if (imgui_compat::scancode_pressed(SDL_SCANCODE_B, true)) wrap_selection("**", "**");
    if (imgui_compat::scancode_pressed(SDL_SCANCODE_I, true)) wrap_selection("*", "*");
    if (imgui_compat::scancode_pressed(SDL_SCANCODE_U, true)) wrap_selection("__", "__");
}

void ComposerCore::load_draft(const std::string& draft) {
    set_text(draft);
    last_stored_draft = draft;
    // The loaded length counts as already seen, so opening a draft does not announce typing.
    last_text_length = std::strlen(box_);
}

void ComposerCore::clear_box() {
    replace_text.clear();
    // The empty replacement is needed besides clearing the buffer: an active box would otherwise
    // keep the old text in its own copy.
    replace_pending = true;
    box_[0] = '\0';
    focus_request = true;
    // Lets the first change of the next message send a typing notice without waiting out the
    // interval.
    last_typing_sent_ms = 0;
    last_text_length = 0;
}

void ComposerCore::send_typing_notice(AppState& state, NetworkClient& net, uint32_t channel_id,
                                      uint64_t conversation_id) {
    const uint64_t length = std::strlen(box_);
    const int64_t now = now_ms();
    // Typing is noticed by a change of length, deletions included, so an edit that keeps the
    // length sends nothing. After one notice the next needs a further change more than 3000 ms
    // later. Emptying the box sends none.
    if (length != last_text_length && length != 0 && state.send_typing_indicators && now - last_typing_sent_ms > 3000) {
        TypingRequest typing;
        typing.channel_id = channel_id;
        typing.conversation_id = conversation_id;
        net.send(MessageType::TypingRequest, typing);
        last_typing_sent_ms = now;
    }
    // Updated even when no notice went out, so a change held back by the interval is not announced
    // later.
    last_text_length = length;
}

void ComposerCore::attach_file(AppState& state, NetworkClient& net) {
    const std::string path = choose_file ? choose_file() : std::string();
    // An empty path means nothing was chosen, and the status line stays as it was.
    if (path.empty()) return;
    const std::string error = upload_file ? upload_file(path, state, net, spoiler_next) : "Uploads are not available";
    status_text = attach_status_text(path, error, spoiler_next);
    status_time_ms = now_ms();
    // The spoiler mark applies to one attachment and is used up only by an upload that started;
    // after an error it stays set for the next try.
    if (error.empty()) spoiler_next = false;
}

// ---- ComposerCore: drawing ----

bool ComposerCore::render_posting_gate(AppState& state) {
    // An empty text means posting is allowed and nothing is drawn. Otherwise the reason is shown
    // and true tells the caller so.
    const std::string block = state.posting_block_text();
    if (block.empty()) return false;
    ImGui::AlignTextToFramePadding();
    bounded_text_coloured(state.theme.color(ThemeSectionLabel), block);
    if (!state.rules_accepted) {
        ImGui::SameLine();
        if (ImGui::Button(labels_.rules_button)) state.rules_window_open = true;
    }
    last_height = ImGui::GetCursorPosY();
    return true;
}

bool ComposerCore::render_reply_bar(AppState& state, const std::string& author, const std::string& text) {
    const Theme& theme = state.theme;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme.color(ThemeInputBarBg));
    ImGui::BeginChild(labels_.reply_bar, ImVec2(0, 24.0f * ui_scale()), false);
    bounded_text_coloured(theme.color(ThemeInfo), "Replying to @" + bounded_name(author) + ":");
    ImGui::SameLine();
    bounded_text_coloured(theme.color(ThemeTimestampText), "\"" + reply_bar_preview(text) + "\"");
    ImGui::SameLine(ImGui::GetWindowWidth() - 25.0f);
    // True only in the frame of the click; the caller has to end the reply itself.
    const bool cancelled = ImGui::SmallButton(labels_.cancel_reply);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    return cancelled;
}

void ComposerCore::render_resize_handle(AppState& state) {
    const float frame_height = ImGui::GetFrameHeight();
    const float viewport_height = ImGui::GetMainViewport()->Size.y;
    // ImGui does not accept an invisible button of zero width, which a very narrow window could
    // ask for.
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::InvisibleButton(labels_.resize_handle, ImVec2(avail, 5.0f * ui_scale()));
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    if (hovered || held) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImVec4 c = state.theme.color(ThemeInfo);
        c.w = 0.6f;
        const float y = (a.y + b.y) * 0.5f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), ImGui::GetColorU32(c), 2.0f);
    }
    if (held) {
        // A height of 0 stands for automatic, so a drag begins from one frame height.
        if (user_height <= 0) user_height = frame_height;
        // Screen y grows downwards: moving the mouse up by 10 gives a delta of -10 and makes the
        // box 10 taller.
        user_height -= ImGui::GetIO().MouseDelta.y;
        user_height = std::max(frame_height, std::min(user_height, 0.35f * viewport_height));
    }
    // Must follow the drag code, which also runs during the double click and would set a height
    // again.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) user_height = 0;
}

ComposerCore::Row ComposerCore::begin_row(AppState& state, NetworkClient& net) {
    const float scale = ui_scale();
    render_resize_handle(state);
    Row row;
    row.frame_height = ImGui::GetFrameHeight();
    // Computed after the resize handle, so a drag takes effect in the same frame.
    row.height = composer_box_height(box_, ImGui::GetFontSize(), ImGui::GetStyle().FramePadding.y, user_height,
                                     row.frame_height, ImGui::GetMainViewport()->Size.y);
    row.y0 = ImGui::GetCursorPosY();
    // Small buttons line up with the bottom of the box: with y0 100, height 56 and frame height 24
    // they start at 132. The cursor returns to y0 below for the box itself.
    ImGui::SetCursorPosY(row.y0 + row.height - row.frame_height);
    const bool attach = ImGui::Button(labels_.attach_button, ImVec2(30.0f * scale, 0));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", labels_.attach_tooltip);
    if (attach) attach_file(state, net);
    if (spoiler_next) {
        ImGui::SameLine(0, 2);
        ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.45f, 0.28f, 0.55f, 1.0f)));
        if (ImGui::Button(labels_.spoiler_toggle, ImVec2(26.0f * scale, 0))) spoiler_next = false;
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Next attachment will be a spoiler \xE2\x80\x94 click to cancel");
    }
    ImGui::SameLine();
    ImGui::SetCursorPosY(row.y0);
    return row;
}

// Call it before each item to the right of the box; SameLine alone would leave the item at the
// wrong height.
void ComposerCore::next_in_row(const Row& row) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(row.y0 + row.height - row.frame_height);
}

bool ComposerCore::render_box(const Row& row, float width, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                              void* composer) {
    if (focus_request) {
        // Focuses the next item drawn, so no other item may come between this and the box.
        ImGui::SetKeyboardFocusHere();
        focus_request = false;
    }
    // Must be computed in the same ID scope as the box, or the requests would look for a box that
    // does not exist.
    box_id_ = ImGui::GetID(labels_.box);
    carry_out_requests();
    const bool enter = input_text_multiline(labels_.box, box_, static_cast<size_t>(box_size_),
                                            ImVec2(std::max(50.0f, width), row.height),
                                            flags | BOX_ENTER_KEEPS_ACTIVE, callback, composer);
    // The box keeps NUL out of the text; a stray one from the library ends it where it stands.
    box_[box_size_ - 1] = '\0';
    return enter;
}

void ComposerCore::render_formatting_items() {
    ImGui::TextDisabled("Formatting");
    if (ImGui::MenuItem("Bold", "Ctrl+B")) wrap_selection("**", "**");
    if (ImGui::MenuItem("Italic", "Ctrl+I")) wrap_selection("*", "*");
    if (ImGui::MenuItem("Underline", "Ctrl+U")) wrap_selection("__", "__");
    if (ImGui::MenuItem("Strikethrough")) wrap_selection("~~", "~~");
    if (ImGui::MenuItem("Spoiler Text")) wrap_selection("||", "||");
    if (ImGui::MenuItem("Inline Code")) wrap_selection("`", "`");
    if (ImGui::MenuItem("Code Block")) wrap_selection("```\n", "\n```");
    // The empty suffix makes this a plain insertion at the start of the selection or at the
    // cursor.
    if (ImGui::MenuItem("Quote")) wrap_selection("> ", "");
    if (ImGui::BeginMenu("Chat Effects")) {
        for (const char* name : EFFECT_NAMES) {
            if (!ImGui::MenuItem(name)) continue;
            // The effect's prefix goes in front of the text when the result fits, as an insertion does.
            const std::string current = box_;
            const std::string prefix = std::string(name) + ":";
            // The same limit as in insert_at_cursor; an effect that does not fit leaves the text
            // alone. "hello" with red becomes "red:hello", and the cursor goes to the end.
            if (current.size() + prefix.size() <= static_cast<size_t>(box_size_ - 2)) {
                const std::string next = prefix + current;
                put_text(next, static_cast<int>(next.size()));
                focus_request = true;
            }
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    ImGui::MenuItem("Spoiler next attachment", nullptr, &spoiler_next);
}

void ComposerCore::render_emoji_button(AppState& state) {
    const float scale = ui_scale();
    bool open_picker = false;
    // Until the atlas is loaded the button is disabled; afterwards it shows the smile picture, or
    // its text label if the atlas has none.
    if (!state.emoji_atlas.loaded) {
        ImGui::BeginDisabled();
        ImGui::Button(labels_.emoji_button, ImVec2(26.0f * scale, 0));
        ImGui::EndDisabled();
    } else if (ImTextureID smile = state.emoji_atlas.find("smile")) {
        open_picker = imgui_compat::image_button(labels_.emoji_image_button, smile, ImVec2(16.0f * scale, 16.0f * scale));
    } else {
        open_picker = ImGui::Button(labels_.emoji_button, ImVec2(26.0f * scale, 0));
    }
    // ImGui does not count a disabled item as hovered unless told to. This query and the popup
    // placement below refer to the last item, so no other item may be drawn in between.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Insert emoji");
    if (open_picker) {
        ImGui::OpenPopup(labels_.emoji_popup);
        emoji_filter[0] = '\0';
        focus_emoji_filter = true;
    }
    // The picker stands beside the button on every frame, wherever the button is now: a popup keeps
    // the screen position it opened at, off the edge once the window shrinks and far from the
    // button once it grows.
    place_popup_beside(ImGui::GetID(labels_.emoji_popup), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    render_emoji_picker(state);
}

void ComposerCore::render_emoji_picker(AppState& state) {
    // EndPopup may be called only after BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup(labels_.emoji_popup)) return;
    ImGui::SetNextItemWidth(252.0f);
    if (focus_emoji_filter) {
        ImGui::SetKeyboardFocusHere();
        focus_emoji_filter = false;
    }
    input_text_with_hint(labels_.emoji_filter, "Search emoji...", emoji_filter, sizeof emoji_filter);
    const std::string filter = lower_case(emoji_filter);
    ImGui::Separator();

    std::string chosen;
    const ImVec2 size(28.0f, 28.0f);
    // Runs of 8 buttons to a line, 4 pixels apart.
    const auto place = [](int& count) {
        // The counter covers shown buttons only, so skipped emoji leave no gaps; the ninth button,
        // at count 8, starts a new line.
        if (count % 8 != 0) ImGui::SameLine(0, 4);
        ++count;
    };
    // Recent emoji are hidden while a filter is typed.
    if (filter.empty() && !state.recent_emojis.empty()) {
        ImGui::TextUnformatted("Recent");
        ImGui::Separator();
        int count = 0;
        for (const std::string& name : state.recent_emojis) {
            ImTextureID texture = state.emoji_atlas.find(name);
            if (texture == nullptr) continue;
            place(count);
            ImGui::PushID((labels_.recent_emoji_scope + name).c_str());
            if (imgui_compat::image_button(labels_.recent_emoji_button, texture, size)) chosen = name;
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
        // An empty filter is found at position 0 of every code, so it hides nothing.
        if (texture == nullptr || lower_case(e.code).find(filter) == std::string::npos) continue;
        place(count);
        // All these buttons share one label, and ImGui needs the index to tell their ids apart.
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
            // The "custom:" prefix is 7 bytes long and is hidden from the filter and the tooltip.
            // The chosen name keeps it, so "custom:party" is inserted as ":custom:party:".
            const std::string shown = custom[i].rfind("custom:", 0) == 0 ? custom[i].substr(7) : custom[i];
            if (texture == nullptr || lower_case(shown).find(filter) == std::string::npos) continue;
            place(count);
            ImGui::PushID(static_cast<int>(1000 + i));
            if (imgui_compat::image_button("##custom_emoji", texture, size)) chosen = custom[i];
            ImGui::PopID();
            if (ImGui::IsItemHovered()) bounded_tooltip(shown);
        }
    }
    if (!chosen.empty()) {
        // Uses the cursor recorded when the box was last active, since the picker's filter may
        // hold the keyboard now. The focus request then returns the user to the message.
        insert_at_cursor(":" + chosen + ":");
        state.push_recent_emoji(chosen);
        focus_request = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace zenth::client
