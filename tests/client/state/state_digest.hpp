// A text summary of an AppState's observable contents (container sizes, counters, flags and key
// scalars), for tests that must show that an operation changed nothing.
#pragma once

#include <sstream>
#include <string>

#include "client/state/app_state.hpp"

namespace zenth::client::test {

// Builds one string from an AppState so that a test can take it before and after an operation and
// compare the two. Scalars are written with their values and containers with their sizes alone, so
// replacing an element by another does not alter the text. Only the fields named here take part; a
// new field has to be added before a comparison can notice it. The state is taken by const
// reference, so making the digest cannot change what is being compared. The function is inline
// because several test files may include this header.
inline std::string state_digest(const AppState& s) {
    std::ostringstream o;
// Writes the expression as spelled, then its value: a false s.is_owner becomes "s.is_owner=0;".
// The label shows which field differs when two digests do not match. The value must have a stream
// output operator. Both macros are undefined after use, so their short names do not reach the
// files that include this header.
#define D(member) o << #member << '=' << (member) << ';'
// Writes the element count after '#': three entries in s.toasts give "s.toasts#3;". Maps, sets and
// lists all fit, since size() is the one thing asked of them.
#define N(member) o << #member << '#' << (member).size() << ';'
    // The enum is cast to int so that it can be streamed; its label therefore contains the cast as
    // well. The call state further down is treated the same way.
    D(static_cast<int>(s.connection_state));
    D(s.own_user_id); D(s.own_username); D(s.mention_token); D(s.server_name); D(s.status_text);
    D(s.totp_error); D(s.totp_secret); D(s.password_changed); D(s.login_salt); D(s.edit_window_seconds);
    D(s.current_channel_id); D(s.voice_channel_id); D(s.voice_udp_port); D(s.voice_max_bitrate_kbps);
    D(s.channel_index_dirty); D(s.user_index_dirty); D(s.friend_index_dirty);
    D(s.channel_at_bottom); D(s.channel_new_below); D(s.scroll_to_bottom); D(s.dm_at_bottom); D(s.dm_new_below);
    D(s.need_channel_list); D(s.dm_list_stale); D(s.friends_stale); D(s.sounds_stale); D(s.sounds_loaded);
    D(s.pending_members_stale); D(s.bans_stale); D(s.ip_bans_stale); D(s.connection_log_stale);
    D(s.channel_overrides_stale); D(s.reports_stale); D(s.audit_log_stale); D(s.gif_library_stale);
    D(s.gif_library_loaded); D(s.pinned_loaded); D(s.search_results_ready); D(s.dm_list_loaded);
    D(s.server_settings_loaded); D(s.storage_stats_loaded); D(s.automod_loaded); D(s.webhooks_loaded);
    D(s.account_security_loaded); D(s.session_replaced); D(s.motd_pending); D(s.motd_text);
    D(s.own_permissions); D(s.text_muted); D(s.is_owner); D(s.open_report_count); D(s.admin_status_text);
    D(s.posting_lockdown); D(s.rules_accepted); D(s.rules_version); D(s.custom_emojis_changed);
    D(s.server_theme_pending); D(s.role_icons_dirty); D(s.own_stream_active); D(s.own_stream_start_pending);
    D(s.keyframe_requested); D(s.watch_user_id); D(s.loss_report_present); D(s.notify_pending);
    D(s.notify_mention); D(s.notify_author); D(s.notify_text); D(s.next_notification_id);
    D(s.user_settings_loaded); D(s.public_keys_loaded); D(s.open_dm_id); D(s.created_webhook_id);
    D(static_cast<int>(s.dm_call.state)); D(s.dm_call.call_id); D(s.server_health_at);
    D(s.file_whitelist.loaded); D(s.file_whitelist.max_file_size_mb); D(s.avatar_upload_pending);
    // From here on the contents are reduced to counts, which also avoids the need for an output
    // operator on the element types.
    N(s.channels); N(s.users); N(s.friends); N(s.friend_requests); N(s.blocked_users); N(s.channel_messages);
    N(s.message_views); N(s.threads_by_channel); N(s.thread_messages); N(s.polls); N(s.message_polls);
    N(s.gif_library); N(s.dm_threads); N(s.pending_dm_thread_messages); N(s.pinned_messages);
    N(s.voice_participants); N(s.voice_invites); N(s.whisper_states); N(s.voice_keys); N(s.scheduled_messages);
    N(s.channel_typing); N(s.dm_typing); N(s.thread_typing); N(s.pending_uploads); N(s.pending_sound_uploads);
    N(s.dm_conversations); N(s.dm_messages); N(s.pending_dm_messages); N(s.dm_keys); N(s.channel_keys);
    N(s.channels_needing_key); N(s.user_keys); N(s.user_mutes); N(s.own_role_ids); N(s.roles);
    N(s.role_members); N(s.server_settings); N(s.streams); N(s.loss_reports); N(s.toasts); N(s.pending_members);
    N(s.bans); N(s.user_warnings); N(s.automod_rules); N(s.reports); N(s.webhooks); N(s.slash_commands);
    N(s.ephemeral_replies); N(s.audit_log); N(s.history_loaded_channels); N(s.history_cursors);
    N(s.history_complete_channels); N(s.history_requests_pending); N(s.dm_read_positions); N(s.user_settings);
    N(s.unread_counts); N(s.mention_counts); N(s.dm_unread_counts); N(s.channel_read_positions);
    N(s.pending_read_markers); N(s.catch_up_channels); N(s.channel_change_cursors); N(s.notifications);
    N(s.media_deliveries); N(s.custom_emojis); N(s.pending_avatars); N(s.sounds); N(s.sound_play_queue);
    N(s.search_results); N(s.link_previews); N(s.link_preview_failures); N(s.link_preview_images);
    N(s.connection_log); N(s.ip_bans); N(s.channel_overrides); N(s.key_holders); N(s.login_history);
    N(s.thread_unread_counts); N(s.thread_mention_counts); N(s.dm_thread_counts); N(s.file_whitelist.extensions);
#undef D
#undef N
    return o.str();
}

}  // namespace zenth::client::test
