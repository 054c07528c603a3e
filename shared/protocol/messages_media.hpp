// Media transfer (uploads and downloads of whole files over the connection), voice (joining,
// participant states, invitations, whispering, the channel's media key) and screen-sharing streams.
//
// Voice and video themselves travel as UDP datagrams under the 16-byte tokens these messages hand
// out; the messages here set those sessions up and tear them down.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/message_type.hpp"

namespace zenth {

// Names a voice session or a stream in the UDP datagrams.
using SessionToken = std::array<uint8_t, 16>;

// Largest piece an upload chunk carries.
constexpr uint32_t MAX_UPLOAD_CHUNK = 65536;

enum class StreamCodec : uint8_t { VP8 = 0, H264 = 1 };

// ---- category 0x04: media transfer ----

struct UploadBeginRequest {
    std::string file_name;  // a spoiler carries the prefix "SPOILER_"
    uint32_t size = 0;      // bytes that will be uploaded (the sealed size for an encrypted upload)
    std::string mime_type;
    uint32_t channel_id = 0;  // 0 when not for a channel
    bool is_encrypted = false;
    uint64_t conversation_id = 0;  // optional; 0 when not for a direct-message conversation

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UploadBeginRequest&) const = default;
};

struct UploadAckResponse {
    bool accepted = false;
    uint64_t upload_id = 0;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UploadAckResponse&) const = default;
};

struct UploadChunkRequest {
    uint64_t upload_id = 0;
    uint32_t offset = 0;        // sum of the lengths of the pieces sent before
    std::vector<uint8_t> data;  // at most MAX_UPLOAD_CHUNK bytes

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UploadChunkRequest&) const = default;
};

struct UploadFinishRequest {
    uint64_t upload_id = 0;
    std::string extra_text;          // sent empty
    std::vector<uint8_t> thumbnail;  // JPEG of a video upload, else empty

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UploadFinishRequest&) const = default;
};

struct UploadCompleteResponse {
    bool success = false;
    uint64_t media_id = 0;  // equals the upload's upload_id
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UploadCompleteResponse&) const = default;
};

struct MediaDownloadRequest {
    uint64_t media_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MediaDownloadRequest&) const = default;
};

struct MediaDownloadBeginResponse {
    uint64_t media_id = 0;
    uint32_t size = 0;  // total bytes the chunks will carry
    std::string mime_type;
    std::string file_name;
    bool is_encrypted = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MediaDownloadBeginResponse&) const = default;
};

struct MediaDownloadChunkBroadcast {
    uint64_t media_id = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> data;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MediaDownloadChunkBroadcast&) const = default;
};

struct MediaDownloadEndBroadcast {
    uint64_t media_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MediaDownloadEndBroadcast&) const = default;
};

struct MediaDownloadErrorResponse {
    uint64_t media_id = 0;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MediaDownloadErrorResponse&) const = default;
};

struct MediaReceiptRequest {
    uint64_t media_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MediaReceiptRequest&) const = default;
};

struct MediaDeliveredBroadcast {
    uint64_t media_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MediaDeliveredBroadcast&) const = default;
};

// ---- category 0x05: voice ----

// One participant of a voice channel.
struct VoiceState {
    uint32_t user_id = 0;
    uint32_t channel_id = 0;
    std::string username;
    bool muted = false;
    bool deafened = false;
    bool speaking = false;
    SessionToken voice_token{};  // all zero in what the client sends

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceState&) const = default;
};

struct VoiceJoinRequest {
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceJoinRequest&) const = default;
};

struct VoiceJoinResponse {
    static constexpr uint32_t DEFAULT_MAX_BITRATE_KBPS = 128;

    bool accepted = false;
    uint16_t udp_port = 0;
    SessionToken voice_token{};
    std::string error;
    uint32_t max_bitrate_kbps = DEFAULT_MAX_BITRATE_KBPS;  // optional

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceJoinResponse&) const = default;
};

struct VoiceLeaveRequest {
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceLeaveRequest&) const = default;
};

// The payload is exactly one VoiceState.
struct VoiceStateRequest {
    VoiceState state;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceStateRequest&) const = default;
};

struct VoiceChannelStateBroadcast {
    uint32_t channel_id = 0;
    std::vector<VoiceState> participants;  // replaces what is known of the channel

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceChannelStateBroadcast&) const = default;
};

struct VoiceInviteRequest {
    uint32_t channel_id = 0;
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceInviteRequest&) const = default;
};

struct VoiceInviteBroadcast {
    uint32_t inviter_id = 0;
    std::string inviter_name;
    uint32_t channel_id = 0;
    std::string channel_name;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceInviteBroadcast&) const = default;
};

struct WhisperTargetsRequest {
    std::vector<uint32_t> target_ids;  // empty = stop whispering

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const WhisperTargetsRequest&) const = default;
};

struct WhisperStateBroadcast {
    uint32_t user_id = 0;
    std::vector<uint32_t> target_ids;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const WhisperStateBroadcast&) const = default;
};

struct VoiceKeyBroadcast {
    uint32_t channel_id = 0;
    uint32_t key_epoch = 0;  // larger = newer
    SessionToken voice_token{};
    std::vector<uint8_t> sealed_key;  // u16 length on the wire, not the u32 of a byte field

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VoiceKeyBroadcast&) const = default;
};

// ---- category 0x0A: streams ----

struct StartVideoStreamRequest {
    uint32_t voice_channel_id = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t fps = 0;
    bool has_audio = false;  // optional
    uint8_t codec = 0;       // StreamCodec; optional

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const StartVideoStreamRequest&) const = default;
};

struct StartVideoStreamResponse {
    bool accepted = false;
    SessionToken stream_token{};
    uint16_t extra_value = 0;
    std::string error;
    uint32_t max_bitrate_kbps = 0;  // optional

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const StartVideoStreamResponse&) const = default;
};

struct StopVideoStreamRequest {
    uint32_t voice_channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const StopVideoStreamRequest&) const = default;
};

struct VideoStreamStartedBroadcast {
    uint32_t channel_id = 0;
    uint32_t user_id = 0;
    std::string username;
    SessionToken stream_token{};
    uint16_t width = 0;
    uint16_t height = 0;
    bool has_audio = false;  // optional
    uint8_t codec = 0;       // StreamCodec; optional

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VideoStreamStartedBroadcast&) const = default;
};

struct VideoStreamStoppedBroadcast {
    uint32_t channel_id = 0;
    uint32_t user_id = 0;  // the own id: the own stream has ended

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VideoStreamStoppedBroadcast&) const = default;
};

struct WatchVideoStreamRequest {
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const WatchVideoStreamRequest&) const = default;
};

struct WatchVideoStreamResponse {
    bool accepted = false;
    uint32_t user_id = 0;
    SessionToken stream_token{};
    uint16_t width = 0;
    uint16_t height = 0;
    std::string error;
    bool has_audio = false;  // optional
    uint8_t codec = 0;       // StreamCodec; optional

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const WatchVideoStreamResponse&) const = default;
};

struct UnwatchVideoStreamRequest {
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UnwatchVideoStreamRequest&) const = default;
};

struct KeyframeRequestedBroadcast {
    uint32_t extra_value = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const KeyframeRequestedBroadcast&) const = default;
};

struct VideoStreamLossReportBroadcast {
    uint32_t user_id = 0;
    uint8_t loss_percent = 0;  // 0 to 100
    uint16_t incomplete_frames = 0;
    uint16_t complete_frames = 0;
    uint16_t extra_value = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VideoStreamLossReportBroadcast&) const = default;
};

}  // namespace zenth
