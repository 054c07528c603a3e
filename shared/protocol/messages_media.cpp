/*
 * Converts the upload, download, voice and stream messages between structs and payload bytes.
 * Fields are identified by position alone, so encode and decode of a struct must keep the same
 * order. Some messages end in optional fields: encode writes them regardless, while decode takes
 * them only if enough bytes remain and otherwise leaves the member as it was. Decoding therefore
 * belongs in a fresh object, where the member still holds its default. Failures show in the
 * reader's error flag and in the false result.
 */
#include "shared/protocol/messages_media.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using field_codec::get_all;
using field_codec::put_all;

namespace {

// The stream messages end in two optional fields that newer peers add: the audio flag, then the
// codec, each read only while a byte remains.
bool read_stream_tail(ByteReader& r, bool& has_audio, uint8_t& codec) {
    // With nothing left, both outputs keep their defaults, no audio and codec 0 (VP8). A tail of
    // one byte 1 sets only has_audio; the bytes 1, 1 also select H264. The codec cannot be sent
    // without the audio flag before it, and its value is not checked against StreamCodec here.
    if (r.remaining() == 0) return true;
    has_audio = r.read_bool();
    if (r.remaining() == 0) return true;
    codec = r.read_u8();
    return !r.error;
}

}  // namespace

// ---- media transfer ----

void UploadBeginRequest::encode(ByteWriter& w) const {
    put_all(w, file_name, size, mime_type, channel_id, is_encrypted, conversation_id);
}
bool UploadBeginRequest::decode(ByteReader& r) {
    if (!get_all(r, file_name, size, mime_type, channel_id, is_encrypted)) return false;
    // A u64 needs 8 bytes. With 1 to 7 left the field counts as absent, conversation_id stays as
    // it was and decoding still succeeds.
    if (r.remaining() > 7) conversation_id = r.read_u64();
    return !r.error;
}

void UploadAckResponse::encode(ByteWriter& w) const { put_all(w, accepted, upload_id, error); }
bool UploadAckResponse::decode(ByteReader& r) { return get_all(r, accepted, upload_id, error); }

// Splitting is left to the caller: 150000 bytes become pieces of 65536, 65536 and 18928 at offsets
// 0, 65536 and 131072.
void UploadChunkRequest::encode(ByteWriter& w) const { put_all(w, upload_id, offset, data); }
bool UploadChunkRequest::decode(ByteReader& r) { return get_all(r, upload_id, offset, data); }

void UploadFinishRequest::encode(ByteWriter& w) const { put_all(w, upload_id, extra_text, thumbnail); }
bool UploadFinishRequest::decode(ByteReader& r) { return get_all(r, upload_id, extra_text, thumbnail); }

void UploadCompleteResponse::encode(ByteWriter& w) const { put_all(w, success, media_id, error); }
bool UploadCompleteResponse::decode(ByteReader& r) { return get_all(r, success, media_id, error); }

void MediaDownloadRequest::encode(ByteWriter& w) const { put_all(w, media_id); }
bool MediaDownloadRequest::decode(ByteReader& r) { return get_all(r, media_id); }

void MediaDownloadBeginResponse::encode(ByteWriter& w) const {
    // mime_type comes before file_name here, the reverse of UploadBeginRequest. Both are strings,
    // so a mix-up would decode without an error and merely swap the values.
    put_all(w, media_id, size, mime_type, file_name, is_encrypted);
}
bool MediaDownloadBeginResponse::decode(ByteReader& r) {
    return get_all(r, media_id, size, mime_type, file_name, is_encrypted);
}

void MediaDownloadChunkBroadcast::encode(ByteWriter& w) const { put_all(w, media_id, offset, data); }
bool MediaDownloadChunkBroadcast::decode(ByteReader& r) { return get_all(r, media_id, offset, data); }

void MediaDownloadEndBroadcast::encode(ByteWriter& w) const { put_all(w, media_id); }
bool MediaDownloadEndBroadcast::decode(ByteReader& r) { return get_all(r, media_id); }

void MediaDownloadErrorResponse::encode(ByteWriter& w) const { put_all(w, media_id, error); }
bool MediaDownloadErrorResponse::decode(ByteReader& r) { return get_all(r, media_id, error); }

void MediaReceiptRequest::encode(ByteWriter& w) const { put_all(w, media_id); }
bool MediaReceiptRequest::decode(ByteReader& r) { return get_all(r, media_id); }

void MediaDeliveredBroadcast::encode(ByteWriter& w) const { put_all(w, media_id); }
bool MediaDeliveredBroadcast::decode(ByteReader& r) { return get_all(r, media_id); }

// ---- voice ----

void VoiceState::encode(ByteWriter& w) const {
    // This layout is also the whole of VoiceStateRequest and the element of
    // VoiceChannelStateBroadcast, so a change here alters all three.
    put_all(w, user_id, channel_id, username, muted, deafened, speaking, voice_token);
}
bool VoiceState::decode(ByteReader& r) {
    return get_all(r, user_id, channel_id, username, muted, deafened, speaking, voice_token);
}

void VoiceJoinRequest::encode(ByteWriter& w) const { put_all(w, channel_id); }
bool VoiceJoinRequest::decode(ByteReader& r) { return get_all(r, channel_id); }

void VoiceJoinResponse::encode(ByteWriter& w) const {
    put_all(w, accepted, udp_port, voice_token, error, max_bitrate_kbps);
}
// max_bitrate_kbps starts at 128, so a reply that ends after error keeps that cap, whereas a
// transmitted 0 replaces it.
bool VoiceJoinResponse::decode(ByteReader& r) {
    if (!get_all(r, accepted, udp_port, voice_token, error)) return false;
    // Older servers send no cap; 1 to 3 stray bytes are ignored as well.
    if (r.remaining() > 3) max_bitrate_kbps = r.read_u32();
    return !r.error;
}

void VoiceLeaveRequest::encode(ByteWriter& w) const { put_all(w, channel_id); }
bool VoiceLeaveRequest::decode(ByteReader& r) { return get_all(r, channel_id); }

void VoiceStateRequest::encode(ByteWriter& w) const { put_all(w, state); }
bool VoiceStateRequest::decode(ByteReader& r) { return get_all(r, state); }

void VoiceChannelStateBroadcast::encode(ByteWriter& w) const { put_all(w, channel_id, participants); }
bool VoiceChannelStateBroadcast::decode(ByteReader& r) { return get_all(r, channel_id, participants); }

void VoiceInviteRequest::encode(ByteWriter& w) const { put_all(w, channel_id, user_id); }
bool VoiceInviteRequest::decode(ByteReader& r) { return get_all(r, channel_id, user_id); }

void VoiceInviteBroadcast::encode(ByteWriter& w) const { put_all(w, inviter_id, inviter_name, channel_id, channel_name); }
bool VoiceInviteBroadcast::decode(ByteReader& r) { return get_all(r, inviter_id, inviter_name, channel_id, channel_name); }

// An empty list is a meaningful message, so it is encoded like any other.
void WhisperTargetsRequest::encode(ByteWriter& w) const { put_all(w, target_ids); }
bool WhisperTargetsRequest::decode(ByteReader& r) { return get_all(r, target_ids); }

void WhisperStateBroadcast::encode(ByteWriter& w) const { put_all(w, user_id, target_ids); }
bool WhisperStateBroadcast::decode(ByteReader& r) { return get_all(r, user_id, target_ids); }

void VoiceKeyBroadcast::encode(ByteWriter& w) const {
    put_all(w, channel_id, key_epoch, voice_token);
    // The box is 60 bytes for a 32-byte key; anything that does not fit the u16 length is cut so the
    // frame stays well formed (the receiver then fails to open it).
    size_t n = sealed_key.size();
    // The test runs on the full size_t, before narrowing: 70000 cast straight to u16 would become
    // 4464. Here it is cut to 65535 instead.
    if (n > 0xFFFF) {
        warn_list_cut(n, 0xFFFF);
        n = 0xFFFF;
    }
    // Prefix and data must use the same n, or the reader would take the wrong number of bytes for
    // the box.
    w.write_u16(static_cast<uint16_t>(n));
    w.write_raw(sealed_key.data(), n);
}
bool VoiceKeyBroadcast::decode(ByteReader& r) {
    if (!get_all(r, channel_id, key_epoch, voice_token)) return false;
    uint16_t n = r.read_u16();
    // n means nothing if its own two bytes were missing, so the error is tested before n is used.
    if (r.error) return false;
    // The length is compared with what is really there before the vector is resized. A prefix of
    // 60 with 40 bytes left fails here and leaves sealed_key untouched. The flag is set by hand
    // because no read has failed yet, and callers may look at r.error.
    if (n > r.remaining()) {
        r.error = true;
        return false;
    }
    sealed_key.resize(n);
    return r.read_raw(sealed_key.data(), n);
}

// ---- streams ----

void StartVideoStreamRequest::encode(ByteWriter& w) const {
    put_all(w, voice_channel_id, width, height, fps, has_audio, codec);
}
bool StartVideoStreamRequest::decode(ByteReader& r) {
    // The && guarantees that the optional tail is read only after the required fields have
    // succeeded, when the reader stands right behind fps.
    return get_all(r, voice_channel_id, width, height, fps) && read_stream_tail(r, has_audio, codec);
}

void StartVideoStreamResponse::encode(ByteWriter& w) const {
    put_all(w, accepted, stream_token, extra_value, error, max_bitrate_kbps);
}
bool StartVideoStreamResponse::decode(ByteReader& r) {
    if (!get_all(r, accepted, stream_token, extra_value, error)) return false;
    // Unlike the voice cap, the default is 0, so a missing cap and a transmitted 0 look the same
    // to the receiver.
    if (r.remaining() > 3) max_bitrate_kbps = r.read_u32();
    return !r.error;
}

void StopVideoStreamRequest::encode(ByteWriter& w) const { put_all(w, voice_channel_id); }
bool StopVideoStreamRequest::decode(ByteReader& r) { return get_all(r, voice_channel_id); }

void VideoStreamStartedBroadcast::encode(ByteWriter& w) const {
    put_all(w, channel_id, user_id, username, stream_token, width, height, has_audio, codec);
}
bool VideoStreamStartedBroadcast::decode(ByteReader& r) {
    return get_all(r, channel_id, user_id, username, stream_token, width, height) &&
           read_stream_tail(r, has_audio, codec);
}

void VideoStreamStoppedBroadcast::encode(ByteWriter& w) const { put_all(w, channel_id, user_id); }
bool VideoStreamStoppedBroadcast::decode(ByteReader& r) { return get_all(r, channel_id, user_id); }

void WatchVideoStreamRequest::encode(ByteWriter& w) const { put_all(w, user_id); }
bool WatchVideoStreamRequest::decode(ByteReader& r) { return get_all(r, user_id); }

void WatchVideoStreamResponse::encode(ByteWriter& w) const {
    // error is required and precedes the optional pair, since the tail reader decides by the bytes
    // left and works only at the end of the payload. A refusal carries the token and sizes too.
    put_all(w, accepted, user_id, stream_token, width, height, error, has_audio, codec);
}
bool WatchVideoStreamResponse::decode(ByteReader& r) {
    return get_all(r, accepted, user_id, stream_token, width, height, error) && read_stream_tail(r, has_audio, codec);
}

void UnwatchVideoStreamRequest::encode(ByteWriter& w) const { put_all(w, user_id); }
bool UnwatchVideoStreamRequest::decode(ByteReader& r) { return get_all(r, user_id); }

// extra_value is a u32 here but a u16 in StartVideoStreamResponse and in the loss report, so the
// fields are not interchangeable on the wire.
void KeyframeRequestedBroadcast::encode(ByteWriter& w) const { put_all(w, extra_value); }
bool KeyframeRequestedBroadcast::decode(ByteReader& r) { return get_all(r, extra_value); }

void VideoStreamLossReportBroadcast::encode(ByteWriter& w) const {
    put_all(w, user_id, loss_percent, incomplete_frames, complete_frames, extra_value);
}
bool VideoStreamLossReportBroadcast::decode(ByteReader& r) {
    // loss_percent is a plain byte whose 0 to 100 range is not tested here.
    return get_all(r, user_id, loss_percent, incomplete_frames, complete_frames, extra_value);
}

}  // namespace zenth
