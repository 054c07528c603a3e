// The decisions of the message actions: menu items and their effects, reaction tooltips, poll bars,
// poll requests, forward targets, the viewer's fit and the report request. No drawing here.
#include "client/chat/message_actions.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/chat_effects_parse.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/signature_badge.hpp"
#include "client/security/security_window.hpp"
#include "client/state/app_state.hpp"
#include "shared/protocol/messages_permission.hpp"

namespace zenth::client {

namespace {

// Reactors past this many are left out of the tooltip with no count or ellipsis, so twelve
// reactors show as ten names.
constexpr size_t MAX_TOOLTIP_REACTORS = 10;

// The question is about the channel open in the view, looked up afresh at each call. An id that
// find_channel does not know counts as not encrypted.
bool current_channel_encrypted(AppState& state) {
    const ChannelInfo* c = state.find_channel(state.current_channel_id);
    return c != nullptr && c->is_encrypted;
}

// Either bit is enough: Administrator stands in for whichever permission is asked about, so
// callers need no separate administrator check.
bool has_any(uint64_t mask, Permission p) {
    return (mask & (permission_bit(Permission::Administrator) | permission_bit(p))) != 0;
}

}  // namespace

// ---- Emoji ----

const char* builtin_emoji_label(const std::string& code) {
    // The comparison is exact and the scan stops at the first match. The returned pointer is the
    // table's own label and must not be freed; callers have to handle null for codes outside the
    // table.
    for (const BuiltinEmoji& e : BUILTIN_EMOJIS)
        if (code == e.code) return e.label;
    return nullptr;
}

std::string quick_react_code(const std::string& setting) { return setting.empty() ? "thumbs_up" : setting; }

std::string quick_react_item_label(const std::string& setting) {
    // The empty setting is resolved first, so the label names the same code that the QuickReact
    // case of apply_menu_item sends. A code outside the built-in table ends up as "Quick React:
    // Quick".
    const char* label = builtin_emoji_label(quick_react_code(setting));
    return std::string("Quick React: ") + (label ? label : "Quick");
}

// ---- Menu ----

MessageMenuFacts message_menu_facts(AppState& state, const ClientConfig& config, const TextMessageBroadcast& m,
                                    int64_t now) {
    MessageMenuFacts f;
    f.own = m.author_id == state.own_user_id;
    f.encrypted = current_channel_encrypted(state);
    f.permissions = state.own_permissions;
    f.message_id = m.message_id;
    f.pinned = m.pinned;
    f.has_signature = !m.signature.signature.empty();
    f.show_signature_badges = state.show_signature_badges;
    // The status callback may be unset, so it is tested before the call. When any of these tests
    // fails, signature_state stays 0 and the menu offers no key to trust.
    if (f.show_signature_badges && f.has_signature && signature_services().status)
        f.signature_state = signature_services().status(state, m).state;
    f.atlas_loaded = state.emoji_atlas.loaded;
    f.now_ms = now;
    f.timestamp_ms = m.timestamp;
    f.edit_window_seconds = state.edit_window_seconds;
    f.quick_react_setting = config.quick_react_emoji;
    return f;
}

// Works on the facts alone, without state or clock, so equal facts give equal menus. The order of
// the add calls is the order on screen.
std::vector<MessageMenuEntry> message_menu_items(const MessageMenuFacts& f) {
    std::vector<MessageMenuEntry> out;
    auto add = [&](MenuItem item, std::string label) { out.push_back(MessageMenuEntry{item, std::move(label)}); };
    add(MenuItem::Reply, "Reply");
    add(MenuItem::Forward, "Forward");
    // The comparison is strict: with a window of 900 seconds, an age of 899999 ms still allows
    // editing and 900000 ms does not. The cast comes before the multiplication because a 32-bit
    // product would wrap from 4294968 seconds on. A timestamp ahead of the local clock gives a
    // negative age and counts as inside the window.
    const bool in_window = f.edit_window_seconds == 0 ||
                           f.now_ms - f.timestamp_ms < static_cast<int64_t>(f.edit_window_seconds) * 1000;
    if (f.own && !f.encrypted && in_window) add(MenuItem::Edit, "Edit");
    add(MenuItem::CopyText, "Copy Text");
    if (f.show_signature_badges && f.signature_state == 3) add(MenuItem::TrustSigningKey, "Trust This Signing Key");
    if (f.show_signature_badges && f.has_signature) add(MenuItem::SigningKeyHistory, "Signing Key History");
    if (!f.own) add(MenuItem::Report, "Report Message");
    add(MenuItem::CopyLink, "Copy Link");
    // Marking unread stores the id before this one as last read, so ids 0 and 1 have no usable
    // predecessor. apply_menu_item keeps the same limit.
    if (f.message_id > 1) add(MenuItem::MarkUnread, "Mark Unread");
    if (f.atlas_loaded && !f.encrypted) {
        add(MenuItem::QuickReact, quick_react_item_label(f.quick_react_setting));
        add(MenuItem::AddReaction, "Add Reaction");
    }
    if (has_any(f.permissions, Permission::PinMessages) && !f.encrypted)
        add(MenuItem::PinToggle, f.pinned ? "Unpin Message" : "Pin Message");
    if (has_any(f.permissions, Permission::CreateThread) && !f.encrypted) add(MenuItem::CreateThread, "Create Thread");
    add(MenuItem::Separator, "");
    if (f.own || has_any(f.permissions, Permission::DeleteMessages)) add(MenuItem::Delete, "Delete");
    return out;
}

std::string message_link(const std::string& host, uint16_t port, uint32_t channel_id, uint64_t message_id) {
    char buf[256];
    // The casts make the arguments match %u and %llu, since variadic arguments are not converted
    // to the format's types. snprintf terminates the buffer even when it has to cut a long host,
    // and the cut then falls on the end of the link.
    std::snprintf(buf, sizeof buf, "zenth://%s:%u/c/%u/m/%llu", host.c_str(), static_cast<unsigned>(port), channel_id,
                  static_cast<unsigned long long>(message_id));
    return buf;
}

// Takes the item as already offered: ownership, permissions, encryption and the edit window are
// decided in message_menu_items and not tested again here. Some items only leave a request in the
// state or the panel for other code to pick up, others send to the server directly.
void apply_menu_item(MenuItem item, AppState& state, NetworkClient& net, ClientConfig& config, MessagePanel& panel,
                     const TextMessageBroadcast& m, int64_t now,
                     const std::function<void(const std::string&)>& set_clipboard) {
    switch (item) {
    case MenuItem::Reply:
        state.replying_to_id = m.message_id;
        state.replying_to_author = m.author_name;
        // The effect is parsed out before cutting, so the byte limit applies to the parsed text
        // alone.
        state.replying_to_text = shorten_utf8(parse_chat_effect(m.text).text, REPLY_TARGET_BYTES);
        return;
    case MenuItem::Forward:
        panel.forward_open_request = true;
        panel.forward_message_id = m.message_id;
        panel.forward_channel_id = m.channel_id;
        panel.forward_author = m.author_name;
        panel.forward_text = parse_chat_effect(m.text).text;
        // The ids are appended below, so without this the attachments of an earlier forward would
        // go out with the new one.
        panel.forward_media_ids.clear();
        for (const MessageAttachment& a : m.attachments) panel.forward_media_ids.push_back(a.media_id);
        // Reset for each forward, so that a silent choice made for one message does not carry over
        // to the next.
        panel.forward_silent = false;
        return;
    case MenuItem::Edit:
        state.edit_request_id = m.message_id;
        // The text goes in unparsed, unlike in Reply and Forward, so the user edits the message
        // exactly as it is stored.
        state.edit_request_text = m.text;
        return;
    case MenuItem::CopyText:
        // Calling an empty std::function throws, so without a clipboard callback the item does
        // nothing.
        if (set_clipboard) set_clipboard(m.text);
        return;
    case MenuItem::TrustSigningKey:
        state.key_book.set_trusted(m.author_id, m.signature.signing_key, true, now, m.message_id, m.channel_id);
        return;
    case MenuItem::SigningKeyHistory:
        open_security_window_at_user(state, m.author_id);
        return;
    case MenuItem::Report:
        state.report_message_id = m.message_id;
        state.report_channel_id = m.channel_id;
        // Zero marks this as a channel report. build_report chooses its branch by this field, and
        // an id left from a direct-message report would send it down the wrong one.
        state.report_conversation_id = 0;
        state.report_author_id = m.author_id;
        // The author's name and the ": " count toward the byte limit, so a long name leaves less
        // room for the text.
        state.report_text = shorten_utf8(m.author_name + ": " + parse_chat_effect(m.text).text, REPORT_PREVIEW_BYTES);
        state.report_dialog_open = true;
        return;
    case MenuItem::CopyLink:
        if (set_clipboard) set_clipboard(message_link(config.server_host, config.server_port, m.channel_id, m.message_id));
        return;
    case MenuItem::MarkUnread: {
        // The ids are unsigned, so subtracting 1 from 0 below would wrap to the largest value and
        // mark everything read.
        if (m.message_id <= 1) return;
        ReadMarkerRequest req;
        req.channel_id = m.channel_id;
        // For message 42 the last read id becomes 41, which makes 42 itself the first unread
        // message.
        req.last_read_id = m.message_id - 1;
        req.mark_unread = true;
        net.send(MessageType::ReadMarkerRequest, req);
        // The read position and the divider move at once; unread counts wait for the server.
        state.channel_read_positions[m.channel_id] = m.message_id - 1;
        state.unread_divider_after[m.channel_id] = m.message_id - 1;
        // The open view must not read the channel again on the next frame.
        state.read_hold_channel = m.channel_id;
        return;
    }
    case MenuItem::QuickReact: {
        AddReactionRequest req;
        req.message_id = m.message_id;
        req.emoji = quick_react_code(config.quick_react_emoji);
        net.send(MessageType::AddReactionRequest, req);
        return;
    }
    case MenuItem::AddReaction:
        panel.emoji_picker_message_id = m.message_id;
        panel.emoji_picker_pending = true;
        return;
    case MenuItem::PinToggle:
        // The same flag chose the menu label, so the request matches what the user saw. The flag
        // is not changed here; only the request goes out.
        if (m.pinned) {
            UnpinMessageRequest req;
            req.channel_id = m.channel_id;
            req.message_id = m.message_id;
            net.send(MessageType::UnpinMessageRequest, req);
        } else {
            PinMessageRequest req;
            req.channel_id = m.channel_id;
            req.message_id = m.message_id;
            net.send(MessageType::PinMessageRequest, req);
        }
        return;
    case MenuItem::CreateThread:
        state.create_thread_open = true;
        state.create_thread_message_id = m.message_id;
        state.create_thread_channel_id = m.channel_id;
        return;
    case MenuItem::Delete: {
        // Only the request is sent; the message is not removed from the local list here.
        DeleteMessageRequest req;
        req.channel_id = m.channel_id;
        req.message_id = m.message_id;
        net.send(MessageType::DeleteMessageRequest, req);
        return;
    }
    // Listed although it does nothing: the switch covers every MenuItem and has no default, so
    // compilers can warn when a new item lacks a case.
    case MenuItem::Separator:
        return;
    }
}

// ---- Reactions ----

bool reactions_shown(AppState& state) { return state.emoji_atlas.loaded && !current_channel_encrypted(state); }

std::string reaction_tooltip(AppState& state, const MessageReaction& reaction) {
    const char* label = builtin_emoji_label(reaction.emoji);
    // A reaction that is not built in is shown under its raw code, with any prefix it carries.
    std::string out = (label ? std::string(label) : reaction.emoji) + ": ";
    const size_t shown = std::min(reaction.user_ids.size(), MAX_TOOLTIP_REACTORS);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) out += ", ";
        const UserInfo* u = state.find_user(reaction.user_ids[i]);
        out += u ? u->username : "user#" + std::to_string(reaction.user_ids[i]);
    }
    return out;
}

std::string picker_tooltip(const BuiltinEmoji& emoji, const std::string& quick_setting) {
    return std::string(emoji.label) + (quick_setting == emoji.code ? "  (quick reaction)" : "  [right-click: set quick]");
}

std::string custom_emoji_tooltip(const std::string& name) {
    // "custom:party" becomes "party", a bare "custom:" becomes empty, and a name without the
    // prefix comes back unchanged.
    return name.size() >= 7 && name.compare(0, 7, "custom:") == 0 ? name.substr(7) : name;
}

// ---- Poll box ----

PollBoxPlan plan_poll_box(const AppState& state, uint64_t message_id, float available_width) {
    // Two lookups lead to the poll: message to poll id, then poll id to poll. If either misses,
    // the untouched plan goes back with draw still false, so callers must test draw before using
    // the other fields.
    PollBoxPlan plan;
    auto link = state.message_polls.find(message_id);
    if (link == state.message_polls.end()) return plan;
    auto found = state.polls.find(link->second);
    if (found == state.polls.end() || found->second.options.empty()) return plan;
    const PollState& poll = found->second;
    plan.draw = true;
    plan.poll_id = link->second;
    plan.closed = poll.closed;
    plan.question = poll.question;
    // With 300 px available the box is 280 px wide; from 420 px on it stays at 400.
    plan.width = std::min(available_width - 20.0f, 400.0f);
    // Each option takes 32 px. Three options give 96 + 40 + 30 = 166 px while the poll is open and
    // 174 px once it is closed.
    plan.height = static_cast<float>(poll.options.size()) * 32.0f + 40.0f + (poll.closed ? 38.0f : 30.0f);
    // The sum needs its own pass, because every bar's fraction divides by the finished total. It
    // counts votes, not voters, so in a multiple-choice poll the bars show shares of all votes
    // cast.
    for (const PollOption& o : poll.options) plan.total += o.votes;
    for (const PollOption& o : poll.options) {
        PollBarPlan bar;
        bar.index = o.index;
        bar.fraction = plan.total == 0 ? 0.0f : static_cast<float>(o.votes) / static_cast<float>(plan.total);
        bar.own = poll.own_votes.count(o.index) != 0;
        bar.label = o.text + "  " + std::to_string(o.votes);
        // Percentages appear only after closing. Adding 0.5 before the cast rounds to nearest: 3
        // of 8 votes is 37.5 and shows as 38%. Each bar rounds on its own, so three options with
        // one vote each show 33% and add up to 99.
        if (poll.closed && plan.total > 0)
            bar.label += " (" + std::to_string(static_cast<int>(bar.fraction * 100.0f + 0.5f)) + "%)";
        // Dear ImGui hides the text after "##" but hashes it into the id. The poll and option
        // numbers keep the buttons of several polls in one window apart.
        bar.button_id = "##poll_opt_" + std::to_string(plan.poll_id) + "_" + std::to_string(o.index);
        plan.bars.push_back(std::move(bar));
    }
    plan.show_close = !poll.closed && poll.author_id == state.own_user_id;
    return plan;
}

// ---- Poll creation ----

bool poll_create_enabled(const char* question, const char (*options)[128], int option_count) {
    if (question[0] == '\0') return false;
    int filled = 0;
    // Rows past POLL_MAX_OPTIONS are never read, even if option_count is larger.
    // build_poll_request uses the same bound, so the answers counted here are the ones it sends.
    for (int i = 0; i < std::min(option_count, POLL_MAX_OPTIONS); ++i)
        if (options[i][0] != '\0') ++filled;
    return filled > 1;
}

CreatePollRequest build_poll_request(uint32_t channel_id, const char* question, const char (*options)[128],
                                     int option_count, bool anonymous, bool multiple, int duration_index) {
    CreatePollRequest req;
    req.channel_id = channel_id;
    req.question = question;
    // Empty rows are skipped and the rest close up: "Yes", "", "No" is sent as two options, so an
    // option's place in the request can differ from its row in the window.
    for (int i = 0; i < std::min(option_count, POLL_MAX_OPTIONS); ++i)
        if (options[i][0] != '\0') req.options.emplace_back(options[i]);
    req.anonymous = anonymous;
    req.multiple_choice = multiple;
    // An index outside the table is pulled to its nearest end: -1 gives 0, no time limit, and 9
    // gives the last entry, 604800 seconds.
    const int index = std::clamp(duration_index, 0, static_cast<int>(POLL_DURATIONS.size()) - 1);
    req.duration_seconds = POLL_DURATIONS[static_cast<size_t>(index)];
    return req;
}

// ---- Header ----

std::string search_result_text(const std::string& text) { return shorten_utf8(text, SEARCH_RESULT_BYTES); }

std::string search_summary(size_t count, const std::string& query) {
    if (count == 0) return "No results for \"" + query + "\"";
    return std::to_string(count) + " result(s) for \"" + query + "\"";
}

// ---- Forward ----

std::string forward_preview(const std::string& text, const std::vector<uint64_t>& media_ids) {
    // The placeholder stands in only when there is no text at all; a message with both text and
    // attachments previews its text.
    if (text.empty() && !media_ids.empty()) return "[attachment]";
    return shorten_utf8(text, FORWARD_PREVIEW_BYTES);
}

bool forward_target(const ChannelInfo& channel) {
    // Kind 1 and kinds above 6 are refused, so a newly added kind is no target until it is listed
    // here.
    const bool text_like = channel.kind == 0 || (channel.kind >= 2 && channel.kind <= 6);
    return text_like && !channel.is_encrypted;
}

// Reads the fields that the Forward menu item filled in. channel_id is where the copy goes, while
// the forwarded_ fields name where it came from. The full text is sent; forward_preview cuts only
// what is displayed.
SendMessageRequest build_forward_request(const MessagePanel& panel, uint32_t target_channel_id) {
    SendMessageRequest req;
    req.channel_id = target_channel_id;
    req.text = panel.forward_text;
    req.attachment_ids = panel.forward_media_ids;
    req.silent = panel.forward_silent;
    req.forwarded_message_id = panel.forward_message_id;
    req.forwarded_channel_id = panel.forward_channel_id;
    req.forwarded_author = panel.forward_author;
    return req;
}

// ---- Viewer ----

ViewerFit fit_viewer_picture(float display_width, float display_height, int width, int height) {
    ViewerFit fit;
    float w = static_cast<float>(width), h = static_cast<float>(height);
    // The tighter direction decides, which keeps the proportions. A 4000 x 2000 picture on a 1920
    // x 1080 display has the factors 0.5 and 0.46, so it becomes 1840 x 920 at x 40, y 80. A
    // factor above 1 leaves the size as it is.
    const float factor = std::min((display_height - 80.0f) / h, (display_width - 80.0f) / w);
    if (factor <= 1.0f) {
        w *= factor;
        h *= factor;
    }
    fit.width = w;
    fit.height = h;
    fit.x = (display_width - w) * 0.5f;
    fit.y = (display_height - h) * 0.5f;
    return fit;
}

// ---- Report ----

ReportSend build_report(const AppState& state, const std::string& reason, bool block_user) {
    ReportSend out;
    const bool dm = state.report_conversation_id != 0;
    // A conversation id in the state makes this a direct-message report, and the channel id is
    // then zeroed so that one left from an earlier channel report is not sent.
    out.request.channel_id = dm ? 0 : state.report_channel_id;
    out.request.message_id = state.report_message_id;
    out.request.reason = reason;
    out.request.conversation_id = state.report_conversation_id;
    if (dm) {
        // A direct message stays sealed: only who sent it and the reason reach the moderators.
        if (block_user && state.report_author_id != 0) out.block_user_id = state.report_author_id;
        // Returning here keeps the message search below from adding any text. In the channel
        // branch block_user has no effect and block_user_id stays unset.
        return out;
    }
    // Only messages held in the state can be found. If the channel or the message is not among
    // them, the report still goes out with its ids and reason.
    if (auto list = state.channel_messages.find(state.report_channel_id); list != state.channel_messages.end()) {
        for (const TextMessageBroadcast& m : list->second) {
            if (m.message_id != state.report_message_id) continue;
            // Text is attached only for an encrypted message, the ciphertext together with the
            // local plain text. For other messages both fields stay empty and the ids alone
            // identify the message.
            if (!m.encrypted_text.empty()) {
                out.request.encrypted_text = m.encrypted_text;
                out.request.text = m.text;
            }
            break;
        }
    }
    return out;
}

ReportDialogState& report_dialog_state() {
    // Created on the first call and kept until the program ends, so a half-typed reason survives
    // from frame to frame. It also survives closing the dialog unless the caller clears it.
    static ReportDialogState dialog;
    return dialog;
}

}  // namespace zenth::client
