// AppState: construction, the session reset, the frame boundary and the bounded lists.
#include "client/state/app_state.hpp"

#include <algorithm>

namespace zenth::client {

AppState::AppState() = default;
// Members go in reverse order of declaration; the upload pool joins its workers.
AppState::~AppState() = default;
AppState::AppState(AppState&&) noexcept = default;
// The session reset: a fresh AppState is moved over the old one member by member, so every container
// is emptied, every flag returns to its default and the old upload pool is joined.
AppState& AppState::operator=(AppState&&) noexcept = default;

std::string utf8_prefix(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string shorten_utf8(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    return utf8_prefix(text, max_bytes < 3 ? 0 : max_bytes - 3) + "...";
}

void AppState::begin_frame() {
    auto trim = [](auto& cache, std::vector<uint64_t>& evicted) {
        if (cache.size() > MAX_VIEW_CACHE_ENTRIES) {
            cache.clear();
        } else {
            for (uint64_t id : evicted) cache.erase(id);
        }
        evicted.clear();
    };
    trim(message_views, evicted_message_views_);
    trim(dm_message_views, evicted_dm_views_);
    if (thread_message_views.size() > MAX_VIEW_CACHE_ENTRIES) thread_message_views.clear();
    // Toasts are pushed from many places; whatever way they came, no more than MAX_TOASTS stay.
    if (toasts.size() > MAX_TOASTS) toasts.erase(toasts.begin(), toasts.end() - MAX_TOASTS);

    const bool channel_view = !dm_mode && !show_friends && open_dm_id == 0;
    // A channel marked unread is held only while it stays in view: coming back to it reads it.
    if (read_hold_channel != 0 && (read_hold_channel != current_channel_id || !channel_view)) read_hold_channel = 0;

    // Newest messages trimmed while paging back are fetched again once the view is at the bottom.
    auto gap = history_refill_after.find(current_channel_id);
    if (gap != history_refill_after.end() && !gap->second.requested && channel_at_bottom && channel_view) {
        gap->second.requested = true;
        catch_up_channels.insert(current_channel_id);
    }
}

void AppState::push_recent_emoji(const std::string& name) {
    auto it = std::find(recent_emojis.begin(), recent_emojis.end(), name);
    if (it != recent_emojis.end()) recent_emojis.erase(it);
    recent_emojis.push_front(name);
    while (recent_emojis.size() > MAX_RECENT_EMOJIS) recent_emojis.pop_back();
}

void AppState::push_toast(const std::string& text, float r, float g, float b) {
    std::erase_if(toasts, [&](const Toast& t) { return t.text == text; });
    toasts.push_back(Toast{text, now_ms(), r, g, b});
    if (toasts.size() > MAX_TOASTS) toasts.erase(toasts.begin(), toasts.end() - MAX_TOASTS);
}

void AppState::add_voice_invite(const VoiceInviteBroadcast& invite) {
    std::erase_if(voice_invites, [&](const VoiceInviteBroadcast& v) { return v.channel_id == invite.channel_id; });
    voice_invites.push_back(invite);
    if (voice_invites.size() > MAX_VOICE_INVITES)
        voice_invites.erase(voice_invites.begin(), voice_invites.end() - MAX_VOICE_INVITES);
}

void AppState::add_user_warning(const UserWarning& warning) {
    for (const UserWarning& w : user_warnings)
        if (w.text == warning.text && w.sent_at == warning.sent_at) return;
    user_warnings.push_back(warning);
    if (user_warnings.size() > MAX_USER_WARNINGS)
        user_warnings.erase(user_warnings.begin(), user_warnings.end() - MAX_USER_WARNINGS);
}

void AppState::queue_sound_play(uint32_t sound_id, uint32_t user_id) {
    sound_play_queue.push_back(SoundPlay{sound_id, user_id, steady_now_ms()});
    if (sound_play_queue.size() > MAX_QUEUED_SOUND_PLAYS)
        sound_play_queue.erase(sound_play_queue.begin(), sound_play_queue.end() - MAX_QUEUED_SOUND_PLAYS);
}

void AppState::add_ephemeral_reply(const EphemeralReply& reply) {
    ephemeral_replies.push_back(reply);
    if (ephemeral_replies.size() > MAX_EPHEMERAL_REPLIES)
        ephemeral_replies.erase(ephemeral_replies.begin(), ephemeral_replies.end() - MAX_EPHEMERAL_REPLIES);
}

}  // namespace zenth::client
