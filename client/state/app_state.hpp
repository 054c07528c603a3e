// The client's model of the session and the server it is connected to. A plain aggregate of public
// members with a handful of operations: handlers write it from server messages, panels read it and
// keep their view state and request flags in it, and App mirrors settings into it and drains its
// request flags and queues every frame. Touched only on the user-interface thread: nothing is locked.
//
// Members are declared in a fixed order that matters for construction and destruction: the texture
// store comes before the media cache and the emoji atlas that make textures in it.
#pragma once

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/chat/chat_effects.hpp"
#include "client/chat/dm_message.hpp"
#include "client/chat/draft_store.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/pending_upload.hpp"
#include "client/media/texture_store.hpp"
#include "client/security/signature_status.hpp"
#include "client/security/trust_stores.hpp"
#include "client/state/clock.hpp"
#include "client/state/state_records.hpp"
#include "client/ui/emoji_atlas.hpp"
#include "client/ui/theme.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/work_pool.hpp"

namespace zenth::client {



// Bounds of the stores (see the operations that keep them).
inline constexpr size_t MAX_LOADED_MESSAGES = 500;    // per channel and per conversation
inline constexpr size_t MAX_NOTIFICATIONS = 200;
inline constexpr size_t MAX_VIEW_CACHE_ENTRIES = 20000;
inline constexpr size_t NOTIFICATION_PREVIEW_BYTES = 100;
inline constexpr size_t MAX_SEALED_DM_MESSAGES = 500;
inline constexpr size_t MAX_SEALED_DM_BYTES = 8u << 20;  // all kept sealed messages together
inline constexpr int64_t TYPING_EXPIRY_MS = 5000;
// Lists that other users can grow; each is capped, and all but the sound plays hold no duplicates.
inline constexpr size_t MAX_TOASTS = 8;
inline constexpr size_t MAX_VOICE_INVITES = 20;
inline constexpr size_t MAX_USER_WARNINGS = 20;
inline constexpr size_t MAX_QUEUED_SOUND_PLAYS = 32;
inline constexpr size_t MAX_EPHEMERAL_REPLIES = 20;
inline constexpr size_t MAX_RECENT_EMOJIS = 12;

// The first `max_bytes` bytes of a text, shortened further to end on a whole UTF-8 character.
std::string utf8_prefix(const std::string& text, size_t max_bytes);
// The text itself when it has at most `max_bytes` bytes, else its first max_bytes - 3 bytes (fewer
// when that would cut a character) followed by "...".
std::string shorten_utf8(const std::string& text, size_t max_bytes);

// The sentence under a message list: "" / "A is typing..." / "A and B are typing..." /
// "A, B and C are typing..." / "A, B and N others are typing...".
std::string typing_indicator_text(const std::vector<std::string>& names);

class AppState {
public:
    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    AppState(AppState&&) noexcept;
    AppState& operator=(AppState&&) noexcept;

    // ---- Dispatcher and handlers ----
    // Routes one received message (payload without the frame header) to the handler of its type;
    // unknown types are ignored. Exceptions from decoding propagate to the caller.
    void handle_message(uint16_t type, const uint8_t* data, size_t size);

#define ZENTH_STATE_HANDLER(code, Struct, handler) void handler(ByteReader& r);
#include "client/state/routes.def"
#undef ZENTH_STATE_HANDLER

    // ---- Message store and display caches ----
    void add_channel_message(const TextMessageBroadcast& message, bool from_history);
    // Opens the sealed messages of a channel that arrived before its key was held (they show
    // "[encrypted - no key]"); called once the key is known.
    void open_messages_held_without_key(uint32_t channel_id);
    void prepend_channel_history(uint32_t channel_id, const std::vector<TextMessageBroadcast>& older,
                                 uint16_t requested);
    void append_dm_message(const DmMessage& message);
    void prepend_dm_history(uint64_t conversation_id, const std::vector<DmMessage>& older, uint16_t requested);
    // The returned references stay valid until the end of the frame: caches are only emptied and
    // evicted entries only erased by begin_frame().
    const MessageView& message_view(const TextMessageBroadcast& message);
    const BasicMessageView& thread_message_view(const ThreadMessageBroadcast& message);
    const BasicMessageView& dm_message_view(const DmMessage& message);

    float cached_row_height(uint64_t message_id, float width, float font_size) const;
    float cached_row_estimate(uint64_t message_id, float width, float font_size) const;
    void store_row_height(const TextMessageBroadcast& message, float width, float font_size, float height);
    void store_row_estimate(const TextMessageBroadcast& message, float width, float font_size, float height);
    float cached_thread_row_height(uint64_t message_id, float width, float font_size) const;
    float cached_thread_row_estimate(uint64_t message_id, float width, float font_size) const;
    void store_thread_row_height(const ThreadMessageBroadcast& message, float width, float font_size, float height);
    void store_thread_row_estimate(const ThreadMessageBroadcast& message, float width, float font_size,
                                   float height);
    float cached_dm_row_height(uint64_t message_id, float width, float font_size) const;
    float cached_dm_row_estimate(uint64_t message_id, float width, float font_size) const;
    void store_dm_row_height(const DmMessage& message, float width, float font_size, float height);
    void store_dm_row_estimate(const DmMessage& message, float width, float font_size, float height);

    // The message id after which App asks for a channel's newer messages (MessagesSinceRequest):
    // the last message before a gap left by trimming the newest messages while paging back, else
    // the largest loaded id, else the channel's read position, else 0.
    uint64_t catch_up_after_id(uint32_t channel_id) const;
    // A catch-up page for the channel was stored; `has_more` says the server holds newer ones. The
    // gap left by trimming is closed once the server has nothing newer.
    void note_catch_up_page(uint32_t channel_id, const std::vector<TextMessageBroadcast>& page, bool has_more);

    // Frame boundary, called by App once per frame before the messages are taken: empties the
    // display caches that grew past their bound, erases the views of evicted messages, and asks for
    // the newer messages of the current channel once its view is back at the bottom after paging
    // back trimmed them. A channel held unread is let go once the view shows anything else.
    void begin_frame();

    // ---- Read state, notifications and typing ----
    void mark_channel_read(uint32_t channel_id);
    // The message view shows the channel's newest loaded message (its list is at the bottom): the
    // channel is read, as a click on its row would make it, and its read position is queued for the
    // server. Nothing happens while no message is loaded (the newest one is not known to be on
    // screen) or while the channel is already read up to its newest message, so a view resting at
    // the bottom costs a comparison a frame. Nor while the channel is held unread (read_hold_channel).
    void mark_channel_seen(uint32_t channel_id);
    void mark_dm_read(uint64_t conversation_id);
    // The conversation view had the message's row in view while the window was in view: the reader
    // was shown it, and every older message of the conversation counts as shown with it (a read
    // position is a mark in the list, not a set). Only ever moves forward.
    void note_dm_shown(uint64_t conversation_id, uint64_t message_id);
    // The newest message of the conversation the reader was shown (0: none). The read position
    // App reports never passes it.
    uint64_t dm_shown_through(uint64_t conversation_id) const;
    uint32_t unread_notification_count() const;
    void open_thread(uint64_t thread_id, uint32_t channel_id);
    void close_thread();
    void note_typing(std::vector<TypingEntry>& list, uint32_t user_id, const std::string& username);
    void expire_typing();
    // Appends a notification (its id taken from next_notification_id) and drops the oldest beyond 200.
    void push_notification(NotificationItem item);

    // ---- Message signatures (UI thread) ----
    // Fills the request's signature block, or leaves it empty when signing is off, there is no
    // usable signing key, the digests do not cover the attachments (32 bytes each) or signing fails.
    // `text` is the plain text (before sealing for an encrypted channel).
    void sign_outgoing_message(SendMessageRequest& request, const std::string& text,
                               const std::vector<uint8_t>& file_hashes) const;
    // Signs an edit after its channel, message id and new text are filled; unsigned when the edited
    // message is not loaded, or has attachments that another key signed.
    void sign_edited_message(EditMessageRequest& request) const;
    // The verdict on a received message, verified once per message view; feeds the key book.
    SignatureStatus signature_status(const TextMessageBroadcast& message);
    // True when an unsigned message from a user who signs is to be flagged.
    bool note_unsigned_message(const TextMessageBroadcast& message);
    // The name of another known user whose name has the same skeleton as `name`; empty when there is
    // none or the check is off. The skeleton index is rebuilt when a user list changes size.
    std::string lookalike_name(uint32_t user_id, const std::string& name);

    // ---- Bounded lists that other users can grow ----
    // A toast with the same text as one still listed only refreshes that one; at most MAX_TOASTS,
    // the oldest dropped first.
    void push_toast(const std::string& text, float r, float g, float b);
    // An invitation to a channel already listed replaces the older one; at most MAX_VOICE_INVITES.
    void add_voice_invite(const VoiceInviteBroadcast& invite);
    // A warning equal to one not yet acknowledged is not added again; at most MAX_USER_WARNINGS.
    void add_user_warning(const UserWarning& warning);
    // Every announced play is queued, a repeat of one still waiting too (both are heard); at most
    // MAX_QUEUED_SOUND_PLAYS, the oldest dropped first.
    void queue_sound_play(uint32_t sound_id, uint32_t user_id);
    // At most MAX_EPHEMERAL_REPLIES, the oldest dropped first.
    void add_ephemeral_reply(const EphemeralReply& reply);
    // An emoji the user inserted with a composer's picker goes to the front of recent_emojis (moved
    // there when already listed); at most MAX_RECENT_EMOJIS, the oldest dropped.
    void push_recent_emoji(const std::string& name);

    // ---- Media ----
    // Whether a received image or video may be fetched without a click: always in mode 0, own files,
    // files the user chose to load, and in mode 1 files from accepted friends or where `force` (a
    // direct message). Reads only.
    bool may_autoload_media(uint64_t media_id, uint32_t sender_id, bool force) const;

    // ---- Posting rules ----
    // Why the user may not post now, or "" when posting is allowed; the composers show it instead
    // of their input. Computed from the wall clock on every call.
    std::string posting_block_text() const;

    // ---- Peer keys ----
    // Replaces key, in place, by the key to use for that user: with pinning on, a changed 32-byte key
    // of another user is held back by the pin store and the pinned one is returned.
    void pin_dm_key(uint32_t user_id, std::vector<uint8_t>& key);
    // The user accepted a peer's changed key: it becomes the pinned key and the conversation keys
    // built on the old one are dropped (App derives or unwraps them again).
    void accept_changed_key(uint32_t user_id);

    // ---- Lookups and the upload pool ----
    ChannelInfo* find_channel(uint32_t channel_id);
    UserInfo* find_user(uint32_t user_id);
    FriendInfo* find_friend(uint32_t user_id);
    bool has_channel_named(const std::string& name);
    bool has_user_named(const std::string& name);
    WorkPool& upload_pool();

    // Decoded structure type of the last handler that decoded successfully, and how many did; the
    // dispatcher tests read them. Not used by the client itself.
    struct DispatchStats {
        uint16_t last_decoded_type = 0;
        uint64_t decoded_count = 0;
    };
    DispatchStats dispatch_stats;

    // ---- Session, login and account ----
    ConnectionState connection_state = ConnectionState::Disconnected;
    int64_t auth_sent_at = 0;  // steady-clock ns
    std::array<uint8_t, 16> totp_challenge{};
    std::unordered_set<uint32_t> blocked_users;
    bool send_typing_indicators = true;
    std::string totp_secret, totp_uri, totp_error;
    bool totp_setup_pending = false;
    bool totp_enabled = false;
    std::string password_change_error;
    bool password_changed = false;
    uint32_t own_user_id = 0;
    std::array<uint8_t, 16> session_token{};
    std::string own_username;
    std::string session_password;
    std::string login_salt;
    AuthMode pending_auth_mode{};  // None
    std::string auth_username, auth_password, auth_server_password;
    bool auth_send_password_hash = false;
    AuthMode last_auth_mode{};  // None
    std::string last_auth_username, last_auth_password, last_auth_server_password;
    bool last_auth_send_password_hash = false;
    std::string pending_new_password;
    std::string mention_token;
    std::string server_name;
    std::string server_fingerprint;
    std::string expected_fingerprint;
    uint32_t edit_window_seconds = 0;
    uint64_t edit_request_id = 0;
    std::string edit_request_text;
    uint64_t editing_message_id = 0;
    uint32_t editing_channel_id = 0;
    std::string status_text;
    bool server_password_required = false;
    bool connection_plaintext = false;
    uint8_t own_presence = 0;  // 0 Online, 1 Idle, 2 Do Not Disturb, 3 Invisible, 4 Lurking
    std::string custom_status;
    int64_t custom_status_expires_at = 0;  // steady-clock ns, 0 = no expiry

    // ---- Channels and channel messages ----
    std::vector<ChannelInfo> channels;
    uint32_t current_channel_id = 1;
    DraftStore drafts;
    uint32_t voice_channel_id = 0;
    std::unordered_map<uint32_t, VoiceKeyEntry> voice_keys;
    std::unordered_map<uint32_t, size_t> channel_index;
    std::unordered_map<uint32_t, size_t> user_index;
    std::unordered_map<uint32_t, size_t> friend_index;
    std::unordered_set<std::string> user_names;
    std::unordered_set<std::string> channel_names;
    bool channel_index_dirty = true;
    bool user_index_dirty = true;
    bool friend_index_dirty = true;
    std::unordered_map<uint32_t, std::deque<TextMessageBroadcast>> channel_messages;
    std::unordered_map<uint64_t, MessageView> message_views;
    bool channel_at_bottom = true;
    uint32_t channel_new_below = 0;
    // The window is focused and shown, so what the views draw is before the user's eyes (App sets it
    // every turn before the server messages are handled). While it is false the open channel and the
    // open conversation count, list and alert new messages like any other.
    bool window_in_view = true;

    // ---- Threads, polls, GIF library, saved notes and direct-message threads ----
    std::unordered_map<uint32_t, std::vector<ThreadInfo>> threads_by_channel;
    std::unordered_map<uint64_t, std::deque<ThreadMessageBroadcast>> thread_messages;
    std::unordered_map<uint64_t, BasicMessageView> thread_message_views;
    std::unordered_map<uint64_t, PollState> polls;
    std::unordered_map<uint64_t, uint64_t> message_polls;
    std::vector<GifEntry> gif_library;
    bool gif_library_can_edit = false;
    bool gif_library_loaded = false;
    bool gif_library_stale = false;
    bool show_saved_notes = false;
    std::deque<SavedNote> saved_notes;
    bool saved_notes_loaded = false;
    std::vector<DmThreadInfo> dm_threads;
    uint64_t open_dm_thread_id = 0;
    uint64_t open_dm_thread_conversation_id = 0;
    std::deque<DmThreadMessage> dm_thread_messages;
    std::vector<DmThreadMessageBroadcast> pending_dm_thread_messages;
    uint64_t dm_thread_parent_message_id = 0;
    uint64_t dm_thread_parent_conversation_id = 0;
    char dm_thread_title_input[128] = {};
    std::unordered_map<uint64_t, uint32_t> dm_thread_counts;
    // The conversation whose thread list was last asked for (0 = none, or the list held is stale).
    // Held here, not process-wide, so that a new session asks again; the conversation view asks
    // whenever the open conversation is another one, since a list answer replaces the threads of
    // every conversation. The thread handlers set it to 0 when a thread arrives that the list held
    // does not account for.
    uint64_t dm_thread_list_conversation = 0;
    uint64_t open_thread_id = 0;
    uint32_t open_thread_channel_id = 0;
    std::unordered_map<uint64_t, uint32_t> thread_unread_counts;
    std::unordered_map<uint64_t, uint32_t> thread_mention_counts;
    std::unordered_set<uint64_t> muted_threads;
    std::unordered_set<uint64_t> thread_history_requested;
    std::unordered_set<uint64_t> thread_history_pending;
    std::unordered_set<uint64_t> thread_history_complete;
    std::unordered_map<uint64_t, int64_t> thread_history_cursors;
    bool thread_load_older_requested = false;
    uint64_t thread_scroll_to_message_id = 0;
    std::unordered_set<uint32_t> expanded_thread_lists;
    bool create_thread_open = false;
    uint64_t create_thread_message_id = 0;
    uint32_t create_thread_channel_id = 0;
    std::unordered_map<uint32_t, std::vector<TextMessageBroadcast>> pinned_messages;
    bool pinned_loaded = false;

    // ---- Users, voice, scheduled messages, typing and fonts ----
    std::vector<UserInfo> users;
    std::array<uint8_t, 16> voice_token{};
    uint16_t voice_udp_port = 0;
    uint32_t voice_max_bitrate_kbps = 128;
    std::unordered_map<uint32_t, std::vector<VoiceParticipant>> voice_participants;
    std::vector<VoiceInviteBroadcast> voice_invites;
    std::unordered_set<uint32_t> whisper_targets;
    std::unordered_map<uint32_t, std::vector<uint32_t>> whisper_states;
    std::vector<ScheduledMessage> scheduled_messages;
    bool scheduled_window_open = false;
    std::unordered_map<uint32_t, std::vector<TypingEntry>> channel_typing;
    std::unordered_map<uint64_t, std::vector<TypingEntry>> dm_typing;
    std::unordered_map<uint64_t, std::vector<TypingEntry>> thread_typing;
    ImFont* font_mono = nullptr;
    ImFont* font_custom = nullptr;
    ImFont* font_bold = nullptr;
    ImFont* font_italic = nullptr;
    bool fonts_dirty = false;

    // ---- Owned services and uploads ----
    TextureStore textures;  // before its users
    EmojiAtlas emoji_atlas;
    MediaCache media_cache;
    std::unordered_map<uint64_t, PendingUpload> pending_uploads;
    uint64_t next_upload_key = 0xFFFFFFFFFFFF0000ull;
    std::vector<PendingSoundUpload> pending_sound_uploads;
    std::string sound_upload_status;

    // ---- Friends, own keys and trust stores ----
    std::vector<FriendInfo> friends;
    bool friends_stale = true;
    std::vector<FriendRequestBroadcast> friend_requests;
    KeyPair identity_keys;
    bool sign_messages = false;
    bool show_signature_badges = false;
    KeyPair signing_keys;
    KeyBook key_book;
    int media_autoload_mode = 0;  // 0 always, 1 from friends and in direct messages, 2 never
    std::unordered_set<uint64_t> media_autoload_allowed;
    // Spoiler attachments the user clicked open; shared by the channel and direct-message views.
    std::unordered_set<uint64_t> revealed_spoilers;
    bool advanced_security = false;
    bool adv_pin_dm_keys = false;
    bool adv_warn_unsigned = false;
    bool adv_lookalike_names = false;
    bool adv_login_alerts = false;
    DmKeyPinStore dm_key_pins;
    ServerKeyStore server_keys;
    int64_t last_login_at = 0;
    std::string last_login_address;
    uint32_t failed_logins = 0;
    int64_t last_failed_at = 0;
    bool keep_login_history = false;
    std::vector<LoginRecord> login_history;
    bool account_security_loaded = false;
    std::unordered_map<uint32_t, std::vector<KeyHolder>> key_holders;
    ChannelMemberStore channel_members;
    bool key_holders_requested = false;
    // Encrypted channels whose key holders were asked for in this session (keys arrive frames after
    // the channel list, so each channel is asked for once its key is known).
    std::unordered_set<uint32_t> key_holder_channels_asked;
    bool session_replaced = false;
    int64_t session_replaced_at = 0;
    std::string session_replaced_address;
    // The last server notice and when it came (now_ms): one that came just before the connection
    // ended (a kick's) is why the session ended.
    std::string last_server_notice;
    int64_t last_server_notice_ms = 0;
    // Why the last session's connection ended, while the automatic reconnect logs in again; shown
    // at the code prompt when the login stops there. Emptied by the next successful login.
    std::string session_end_reason;
    std::string server_host;
    uint16_t server_port = 0;
    LookalikeIndex lookalike_index;

    // ---- Direct messages, keys, permissions, roles and server settings ----
    bool public_keys_loaded = false;
    std::vector<DmConversation> dm_conversations;
    uint64_t open_dm_id = 0;
    bool dm_list_stale = true;
    bool dm_list_loaded = false;
    bool open_dm_requested = false;
    std::vector<uint32_t> public_key_requests;
    std::vector<uint64_t> dm_keys_established;
    std::unordered_map<uint64_t, std::deque<DmMessage>> dm_messages;
    std::unordered_map<uint64_t, BasicMessageView> dm_message_views;
    bool dm_at_bottom = true;
    uint32_t dm_new_below = 0;
    std::vector<DmMessageBroadcast> pending_dm_messages;
    // Received direct messages that did not open, oldest first (at most MAX_SEALED_DM_MESSAGES and
    // MAX_SEALED_DM_BYTES); App opens them again when their conversation's key changes. Emptied when
    // a session starts; App fills it again from the account's history, which keeps the same boxes.
    std::vector<SealedDmMessage> sealed_dm_messages;
    DmCallState dm_call;
    std::unordered_map<uint64_t, std::vector<uint8_t>> dm_keys;
    std::unordered_map<uint32_t, std::vector<uint8_t>> channel_keys;
    std::vector<uint32_t> channels_needing_key;
    std::vector<uint8_t> pending_channel_key;
    // Group keys of group conversations being created, each with the member ids it was made for (in
    // the order ticked, without the own user), until an OpenDmResponse for those members files it or a
    // refusal drops it. Never filed under another conversation's answer.
    std::vector<PendingDmKey> pending_dm_keys;
    // Conversations whose own group key was just filed; App keeps each wrapped for the own identity
    // key in the history database, so the creator still has it after a restart.
    std::vector<uint64_t> dm_group_keys_created;
    // A new conversation list arrived; App mirrors it into the history database and clears this.
    bool dm_conversations_changed = false;
    std::unordered_map<uint32_t, std::vector<uint8_t>> user_keys;
    uint64_t own_permissions = 0;
    bool text_muted = false;
    uint64_t muted_until = 0;  // ms, 0 = none
    std::unordered_map<uint32_t, uint64_t> user_mutes;
    std::vector<uint32_t> own_role_ids;
    std::vector<RoleInfo> roles;
    std::vector<UserRoles> role_members;
    bool is_owner = false;
    std::vector<ServerSetting> server_settings;
    bool server_settings_loaded = false;
    std::string server_settings_status;
    bool approval_enabled = false;

    // ---- Streams, screen sharing and view switches ----
    std::unordered_map<uint32_t, StreamInfo> streams;
    std::unordered_set<uint32_t> auto_rewatch_users;
    bool own_stream_active = false;
    std::array<uint8_t, 16> own_stream_token{};
    uint32_t own_stream_bitrate_cap_kbps = 0;
    bool own_stream_h264 = false;
    bool own_stream_start_pending = false;
    uint32_t watch_user_id = 0;
    WatchVideoStreamResponse watch_response;
    bool keyframe_requested = false;
    uint32_t auto_rewatch_user = 0;
    bool loss_report_present = false;
    VideoStreamLossReportBroadcast latest_loss_report;
    std::deque<LossReportEntry> loss_reports;
    bool stream_feedback = false;  // a loss report arrived; App's bitrate control clears it
    std::string fingerprint_previous;
    std::string fingerprint_seen;
    uint32_t stop_watching_user_id = 0;
    bool screen_share_dialog_requested = false;
    CaptureSource screen_share_source;
    uint64_t share_audio_target = 0;  // the application whose sound is shared; 0 = all
    bool preview_toggle_requested = false;
    bool preview_visible = false;
    bool show_friends = false;
    bool select_dms_tab = false;
    bool select_channels_tab = false;
    bool dm_mode = false;
    bool show_admin = false;
    bool open_settings_requested = false;
    bool file_drag_active = false;
    std::optional<ConnectRequest> connect_request;
    std::vector<Toast> toasts;
    bool redraw_requested = false;
    // A panel whose picture changes with the clock alone (a call's timer) asks for a frame this many
    // milliseconds after the one being drawn; the soonest asked for counts, -1 when none. App clears
    // it before each frame it builds.
    int64_t redraw_in_ms = -1;
    void request_redraw_in(int64_t ms) {
        if (ms >= 0 && (redraw_in_ms < 0 || ms < redraw_in_ms)) redraw_in_ms = ms;
    }

    // ---- Administration ----
    std::string admin_status_text;
    bool admin_status_ok = true;  // whether the result in admin_status_text succeeded (its colour)
    std::vector<PendingUser> pending_members;
    bool pending_members_stale = true;
    std::vector<BanEntry> bans;
    bool bans_stale = true;
    bool posting_lockdown = false;
    uint32_t lockdown_slowmode_seconds = 0;
    int64_t can_post_at = 0;
    std::string rules_text;
    uint32_t rules_version = 0;
    bool rules_accepted = true;
    bool rules_window_open = false;
    uint32_t rules_dismissed_version = 0;
    std::vector<UserWarning> user_warnings;
    uint32_t moderation_notes_user_id = 0;
    ModerationNotes moderation_notes;
    StorageStats storage_stats;
    bool storage_stats_loaded = false;
    ServerHealth server_health;
    int64_t server_health_at = 0;
    std::vector<AutomodRule> automod_rules;
    bool automod_loaded = false;
    std::string automod_error;
    std::vector<MessageReport> reports;
    std::unordered_set<uint64_t> confirmed_reports;
    uint32_t open_report_count = 0;
    bool reports_stale = true;
    uint64_t report_message_id = 0;
    uint32_t report_channel_id = 0;
    uint64_t report_conversation_id = 0;
    uint32_t report_author_id = 0;
    std::string report_text;
    bool report_dialog_open = false;
    bool security_window_open = false;
    uint32_t security_window_user_id = 0;
    int security_window_tab = -1;
    uint32_t safety_number_user_id = 0;
    bool safety_number_open = false;
    std::vector<WebhookInfo> webhooks;
    bool webhooks_loaded = false;
    bool webhook_endpoint_enabled = false;
    uint16_t webhook_endpoint_port = 0;
    bool webhook_endpoint_tls = false;
    uint32_t created_webhook_id = 0;
    std::string created_webhook_secret, created_webhook_url, webhook_error;
    std::vector<SlashCommandInfo> slash_commands;
    std::vector<EphemeralReply> ephemeral_replies;
    std::vector<AuditLogEntry> audit_log;
    bool audit_log_stale = true;
    bool audit_log_loading = false;

    // ---- Connection requests, history paging and read state ----
    int reconnect_attempts = 0;
    int reconnect_countdown_ms = 0;
    bool reconnect_retry_now = false;
    std::string reconnect_status_text;
    bool scroll_to_bottom = false;
    bool need_channel_list = true;
    bool window_title_dirty = false;
    bool disconnect_requested = false;
    bool server_browser_open = false;
    bool probe_refresh_requested = false;
    std::optional<ServerSwitchRequest> server_switch_request;
    std::unordered_set<uint32_t> history_loaded_channels;
    std::unordered_map<uint32_t, int64_t> history_cursors;
    std::unordered_set<uint32_t> history_complete_channels;
    std::unordered_set<uint32_t> history_requests_pending;
    // Channels whose newest messages were trimmed while paging back: the id of the last message kept
    // before the gap. Cleared once the catch-up has fetched everything newer.
    std::unordered_map<uint32_t, HistoryGap> history_refill_after;
    bool load_older_requested = false;
    std::unordered_map<uint64_t, int64_t> dm_history_cursors;
    std::unordered_set<uint64_t> dm_history_complete;
    bool dm_load_older_requested = false;
    std::unordered_map<uint64_t, std::unordered_map<uint32_t, uint64_t>> dm_read_positions;
    std::unordered_map<uint64_t, uint64_t> dm_read_reported;
    // Per conversation, the newest message id for which App last worked out the read position to
    // report; dropped when a kept sealed message of the conversation opens.
    std::unordered_map<uint64_t, uint64_t> dm_read_checked;
    // Per conversation, the newest message id the reader was shown (note_dm_shown).
    std::unordered_map<uint64_t, uint64_t> dm_shown;
    std::unordered_map<std::string, std::string> user_settings;
    bool user_settings_loaded = false;
    uint64_t replying_to_id = 0;
    std::string replying_to_author, replying_to_text;
    uint64_t dm_replying_to_id = 0;
    std::string dm_replying_to_author, dm_replying_to_text;
    std::unordered_map<uint32_t, uint32_t> unread_counts;
    std::unordered_map<uint32_t, uint32_t> mention_counts;
    std::unordered_map<uint64_t, uint32_t> dm_unread_counts;
    std::unordered_map<uint32_t, uint64_t> channel_read_positions;
    std::unordered_map<uint32_t, uint64_t> unread_divider_after;
    // The channel the user marked unread while looking at it (0: none). Its view does not read it
    // (mark_channel_seen) until the user leaves it for another channel or conversation, sends a
    // message in it, or it is read explicitly (mark_channel_read); otherwise a view resting at the
    // bottom would read it again on the next frame and the mark would never reach the server.
    uint32_t read_hold_channel = 0;
    uint32_t scroll_to_first_unread_channel = 0;
    int64_t notifications_snoozed_until = 0;
    uint32_t jump_request_channel_id = 0;
    uint64_t jump_request_message_id = 0;
    bool shortcuts_window_open = false;
    std::deque<std::string> recent_emojis;
    std::unordered_map<uint32_t, uint64_t> pending_read_markers;
    std::unordered_set<uint32_t> catch_up_channels;
    std::unordered_map<uint32_t, int64_t> channel_change_cursors;
    std::unordered_set<uint32_t> muted_channels;
    std::unordered_set<uint32_t> spoiler_warning_accepted;
    std::unordered_set<uint64_t> dm_shown_media;
    std::unordered_set<uint32_t> mention_only_channels;
    std::unordered_set<uint64_t> muted_dms;

    // ---- Notifications, media rules, emoji, avatars, sounds, search, previews, logs, appearance ----
    std::deque<NotificationItem> notifications;
    uint64_t next_notification_id = 1;
    bool notify_pending = false;
    bool notify_mention = false;
    std::string notify_author, notify_text, notify_channel_name;
    uint64_t scroll_to_message_id = 0;
    uint64_t dm_scroll_to_message_id = 0;
    std::unordered_set<uint64_t> media_deliveries;
    FileWhitelist file_whitelist;
    int uploads_preparing = 0;
    std::vector<PreparedUpload> prepared_uploads;
    std::unique_ptr<WorkPool> upload_pool_;  // created by upload_pool() on first use
    std::vector<CustomEmoji> custom_emojis;
    bool custom_emojis_changed = false;
    std::unordered_map<uint32_t, uint32_t> avatars;
    std::unordered_map<uint32_t, AvatarImage> avatar_images;
    std::unordered_set<uint32_t> avatar_requests;
    bool avatar_upload_pending = false;
    std::string avatar_status_text;
    std::vector<AvatarData> pending_avatars;
    std::vector<SoundInfo> sounds;
    bool sounds_stale = true;
    bool sounds_loaded = false;  // a list arrived whose files the voice step has not asked for yet
    std::vector<SoundPlay> sound_play_queue;
    float soundboard_volume = 1.0f;
    bool soundboard_mute_all = false;
    std::unordered_map<uint32_t, float> user_sound_volumes;
    std::vector<TextMessageBroadcast> search_results;
    std::string search_query;
    bool search_results_ready = false;
    std::unordered_map<std::string, LinkPreview> link_previews;
    std::unordered_set<std::string> link_preview_requests;
    std::unordered_set<std::string> link_preview_failures;
    std::unordered_map<std::string, LinkPreviewTexture> link_preview_textures;
    std::unordered_map<std::string, std::vector<uint8_t>> link_preview_images;
    std::unordered_map<std::string, int64_t> link_preview_last_drawn;
    std::unordered_set<std::string> link_preview_queued;
    std::vector<LinkPreviewDecodeJob> link_preview_decode_queue;
    std::string motd_text;
    bool motd_pending = false;
    // A new message of the day arrived; the administration panel's editor takes it and clears this.
    bool motd_changed = false;
    // App's own flag: the message of the day of this session has been shown. Kept here so that it
    // starts over with every session.
    bool motd_shown = false;
    std::vector<ConnectionLogEntry> connection_log;
    bool connection_log_stale = true;
    std::vector<IpBanEntry> ip_bans;
    bool ip_bans_stale = true;
    std::unordered_map<uint32_t, std::vector<PermissionOverride>> channel_overrides;
    bool channel_overrides_stale = true;
    std::string server_theme_name;
    Theme server_theme;
    bool server_theme_pending = false;
    Theme theme;
    ServerIconRecord server_icon;
    ServerBannerRecord server_banner;
    std::unordered_map<uint32_t, RoleIconTextures> role_icons;
    bool role_icons_dirty = false;
    std::string branding_status_text;
    bool branding_status_ok = true;  // whether the branding line reports a success
    std::chrono::system_clock::time_point voice_session_start{};  // epoch = no session
    std::vector<std::string> voice_participant_names;
    int voice_today_sessions = 0;
    int voice_today_minutes = 0;
    std::vector<Particle> particles;
    int64_t dvd_started_ms = 0;
    int64_t matrix_rain_started_ms = 0;
    uint32_t matrix_rain_duration_ms = 5000;
    int64_t snow_started_ms = 0;
    uint32_t snow_duration_ms = 8000;
    int64_t disco_started_ms = 0;
    uint32_t disco_duration_ms = 4000;
    bool quick_switcher_open = false;
    bool spatial_panel_open = false;
    bool voice_effects_panel_open = false;

private:
    template <class T>
    bool decode_message(ByteReader& r, T& message);
    void note_handled(uint16_t type);
    void rebuild_channel_index();
    void rebuild_user_index();
    void rebuild_friend_index();

    // Views of evicted messages, erased at the next frame boundary so that references handed out
    // earlier in the frame stay valid.
    std::vector<uint64_t> evicted_message_views_;
    std::vector<uint64_t> evicted_dm_views_;
};

}  // namespace zenth::client
