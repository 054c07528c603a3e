// Small records that AppState keeps beside the wire structures: typing entries, notifications,
// display caches, and the per-feature records that several parts of the client read.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/media/texture_store.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

enum class ConnectionState : int {
    Disconnected = 0,
    Connecting = 1,
    LoggingIn = 2,
    Registering = 3,
    AwaitingTotp = 4,
    LoggedIn = 5,
    ReconnectWait = 6,
};

// Xlib defines None as a macro; the enumerator keeps its name whatever was included before.
#pragma push_macro("None")
#undef None
enum class AuthMode : uint8_t { None = 0, Login = 1, Register = 2 };
#pragma pop_macro("None")

// A short notice in the window; shown 6 s when green < 0.7 (errors, warnings), else 3 s.
struct Toast {
    std::string text;
    int64_t created_ms = 0;  // now_ms at creation
    float r = 1, g = 1, b = 1;
};

// One user typing in a channel, conversation or thread.
struct TypingEntry {
    uint32_t user_id = 0;
    std::string username;
    int64_t last_seen_ms = 0;  // now_ms of the latest typing notice
};

struct NotificationItem {
    uint64_t id = 0;
    uint64_t message_id = 0;         // channel message, else 0
    uint64_t dm_message_id = 0;      // direct message, else 0
    uint32_t channel_id = 0;         // channel of a channel or thread message
    uint64_t conversation_id = 0;    // conversation of a direct message
    uint64_t thread_id = 0;          // thread of a thread message
    uint64_t thread_message_id = 0;  // thread message, else 0
    uint32_t author_id = 0;
    std::string author_name;
    std::string text;   // the first 100 bytes (whole characters) of the display text
    std::string title;  // empty for channel messages
    int64_t timestamp = 0;
    bool is_mention = false;
    bool read = false;
};

// What the channel message view needs of one message every frame, computed once.
struct MessageView {
    int effect = 0;
    std::string display_text;
    std::array<float, 4> effect_color{1, 1, 1, 1};
    bool mentions_me = false;
    std::string reply_preview;
    std::vector<std::string> links;  // at most 3, outside spoilers
    float row_height = 0, row_width = 0, row_font_size = 0;
    float estimate_height = 0, estimate_width = 0, estimate_font_size = 0;
    int8_t signature_check = -1;  // -1 until checked
};

// The same for thread messages and direct messages: no mention flag, links or signature cache.
struct BasicMessageView {
    int effect = 0;
    std::string display_text;
    std::array<float, 4> effect_color{1, 1, 1, 1};
    std::string reply_preview;
    float row_height = 0, row_width = 0, row_font_size = 0;
    float estimate_height = 0, estimate_width = 0, estimate_font_size = 0;
};

struct SavedNote {
    int64_t id = 0;
    std::string content;
    int64_t timestamp = 0;  // ms
};

struct VoiceKeyEntry {
    uint32_t key_epoch = 0;
    std::vector<uint8_t> key;           // current 32-byte voice key
    std::vector<uint8_t> previous_key;  // the key it replaced
};

struct VoiceParticipant {
    uint32_t user_id = 0;
    std::string username;
    bool muted = false;
    bool deafened = false;
    bool speaking = false;
    float level = 0;  // 0..1, refreshed by the voice step
    // The participant's voice session token, as the server sent it: the voice client names each
    // remote speaker by it.
    std::array<uint8_t, 16> voice_token{};
};

// A direct message whose box did not open with the conversation key at hand (shown and stored as
// "[decryption failed]", with the never-opened mark), kept with the key it was last tried with (none
// for one taken back from the history at login), so that it can be opened once the conversation's
// key changes (after the user accepts a peer's new key).
struct SealedDmMessage {
    DmMessageBroadcast message;
    std::vector<uint8_t> tried_key;
};

// A group key made by "Create Group DM", waiting for the server's answer.
struct PendingDmKey {
    std::vector<uint32_t> member_ids;
    std::vector<uint8_t> key;
};

struct DmCallState {
    uint32_t call_id = 0;
    uint64_t conversation_id = 0;
    uint8_t state = 0;  // 0 no call, 1 ringing, 2 in call
    bool outgoing = false;
    uint32_t caller_id = 0;
    std::string caller_name;
    std::vector<uint32_t> participant_ids;
    std::array<uint8_t, 16> voice_token{};
    uint16_t udp_port = 0;
    int64_t ring_started_at = 0;  // steady-clock ns
};

struct StreamInfo {
    uint32_t user_id = 0;
    std::string username;
    uint32_t channel_id = 0;
    std::array<uint8_t, 16> stream_token{};
    uint16_t width = 0, height = 0;
    bool has_audio = false;
    uint8_t codec = 0;  // 0 VP8, 1 H.264
    float volume = 1.0f;
    bool muted = false;
};

struct LossReportEntry {
    uint32_t user_id = 0;
    uint8_t loss_percent = 0;
    uint16_t incomplete_frames = 0;
    uint16_t complete_frames = 0;
    uint16_t last_value = 0;
    int64_t received_at = 0;  // steady-clock ns
};

struct LoginRecord {
    int64_t time = 0;  // ms
    std::string address;
    bool success = false;
};

struct KeyHolder {
    uint32_t user_id = 0;
    std::string username;
    uint32_t given_by_id = 0;
    std::string given_by_name;
    int64_t given_at = 0;  // ms
};

struct UserWarning {
    std::string text;
    int64_t sent_at = 0;  // ms since the Unix epoch
};

struct EphemeralReply {
    uint32_t channel_id = 0;
    std::string author_name;
    std::string text;
    uint64_t extra = 0;  // the message's fourth field, kept as sent
};

using ModerationNotes = ModerationNotesResponse;
using StorageStats = StorageStatsResponse;
using ServerHealth = ServerHealthResponse;

struct PollState {
    uint64_t poll_id = 0;
    uint64_t message_id = 0;
    uint32_t channel_id = 0;
    std::string question;
    std::vector<PollOption> options;
    bool closed = false;
    uint32_t author_id = 0;
    std::set<uint8_t> own_votes;
};

struct AvatarData {
    uint32_t user_id = 0;
    std::vector<uint8_t> image;  // encoded as sent; empty = no avatar
};

struct AvatarImage {
    int width = 0, height = 0;
    AnimatedTexture animation;
};

struct CaptureSource {
    int type = 0;  // 0 none, 1 monitor, 2 window
    int monitor_kind = 0;
    int monitor_index = 0;
    std::string monitor_output;
    int monitor_x = 0, monitor_y = 0;  // the monitor's position on the root window
    uint64_t window_id = 0;
    std::string window_title;
    int width = 0, height = 0;
};

struct PendingSoundUpload {
    uint64_t key = 0;  // pending_uploads key of the sound's file, later its upload id
    std::string name;
    std::string emoji;
};

// Newest messages of a channel trimmed while paging back: the last message kept before the gap, and
// whether their catch-up has been asked for.
struct HistoryGap {
    uint64_t after_id = 0;
    bool requested = false;
};

struct ConnectRequest {
    std::string host;
    uint16_t port = 0;
    std::string server_name;
    std::string fingerprint;
};

struct ServerSwitchRequest {
    std::string host;
    uint16_t port = 0;
};

struct SoundPlay {
    uint32_t sound_id = 0;
    uint32_t user_id = 0;
    int64_t queued_ms = 0;  // steady clock when it was announced (plays that waited too long are dropped)
    // The same sound by the same player (the time is not compared).
    bool operator==(const SoundPlay& o) const { return sound_id == o.sound_id && user_id == o.user_id; }
};

struct LinkPreviewTexture {
    ImTextureID texture = nullptr;
    int width = 0, height = 0;
};

struct LinkPreviewDecodeJob {
    std::string url;
    std::vector<uint8_t> image;
};

struct ServerIconRecord {
    std::vector<uint8_t> image;
    ImTextureID texture = nullptr;
    AnimatedTexture animation;
    bool animated = false;
};

struct ServerBannerRecord {
    std::vector<uint8_t> image;
    ImTextureID texture = nullptr;
    AnimatedTexture animation;
    bool animated = false;
    int width = 0, height = 0;
};

struct RoleIconTextures {
    ImTextureID texture = nullptr;
    AnimatedTexture animation;
    bool animated = false;
};

struct FileWhitelist {
    uint8_t mode = 0;
    std::vector<std::string> extensions;
    uint32_t max_file_size_mb = 100;
    uint32_t max_avatar_size_kb = 256;
    bool loaded = false;
};

// One known user under a name skeleton.
struct LookalikeEntry {
    uint32_t user_id = 0;
    std::string name;
};

// Cache of the look-alike name check: the sizes of the user and friend lists it was built from, when
// it was built (ms), and the users per name skeleton in order of insertion, each id once per list.
struct LookalikeIndex {
    int64_t users_seen = -1;
    int64_t friends_seen = -1;
    int64_t built_at = 0;
    std::unordered_map<std::string, std::vector<LookalikeEntry>> by_skeleton;
};

}  // namespace zenth::client
