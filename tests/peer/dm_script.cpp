/*
 * Plays one user of direct messages over a raw connection, one blocking step at a time. A request
 * is encoded, sent, and its answer awaited for up to three seconds; a missing or unreadable answer
 * ends up as the same empty result as a refusal. Login has to come first, since it opens the
 * connection and sets the user id that is sealed into every message.
 */
#include "tests/peer/dm_script.hpp"

#include "shared/crypto/sealed_box.hpp"

namespace zenth::peer {

namespace {

using namespace std::chrono_literals;

template <class T>
std::vector<uint8_t> payload_of(const T& message) {
    ByteWriter w;
    message.encode(w);
    return w.buffer;
}

// No frame and a frame that does not decode both give nothing, so callers check once.
template <class T>
std::optional<T> read_as(const std::optional<ClientFrame>& frame) {
    if (!frame) return std::nullopt;
    T out;
    ByteReader r(frame->payload);
    if (!out.decode(r)) return std::nullopt;
    return out;
}

}  // namespace

DmScriptUser::DmScriptUser() : identity_(generate_x25519_key_pair()) {}

bool DmScriptUser::login(uint16_t port, const std::string& name, const std::string& password) {
    // Lets the same object log in again, as after a lost connection.
    client_.close();
    if (!client_.connect(port)) return false;
    auto res = read_as<LoginResponse>(client_.login(name, password));
    if (!res || !res->success) return false;
    user_id_ = res->user_id;
    // The result of sending is not looked at: if it fails, no answer comes and the login returns
    // false.
    client_.send(to_u16(MessageType::PublicKeyUploadRequest), payload_of(PublicKeyUploadRequest{identity_.public_key}));
    auto up = read_as<PublicKeyUploadResponse>(client_.wait_for(to_u16(MessageType::PublicKeyUploadResponse), 3s));
    return up && up->success;
}

std::vector<uint8_t> DmScriptUser::public_key_of(uint32_t user_id) {
    PublicKeyRequest req;
    req.user_id = user_id;
    client_.send(to_u16(MessageType::PublicKeyRequest), payload_of(req));
    auto res = read_as<PublicKeyResponse>(client_.wait_for(to_u16(MessageType::PublicKeyResponse), 3s));
    return res ? res->public_key : std::vector<uint8_t>{};
}

std::optional<uint64_t> DmScriptUser::open(const std::vector<uint32_t>& member_ids,
                                           const std::vector<std::vector<uint8_t>>& wrapped_keys) {
    OpenDmRequest req;
    req.member_ids = member_ids;
    req.wrapped_keys = wrapped_keys;
    client_.send(to_u16(MessageType::OpenDmRequest), payload_of(req));
    auto res = read_as<OpenDmResponse>(client_.wait_for(to_u16(MessageType::OpenDmResponse), 3s));
    if (!res || !res->success) return std::nullopt;
    return res->conversation_id;
}

std::vector<DmConversation> DmScriptUser::conversations(bool ask) {
    if (ask) client_.send(to_u16(MessageType::DmListRequest), {});
    auto res = read_as<DmListResponse>(client_.wait_for(to_u16(MessageType::DmListResponse), 3s));
    return res ? res->conversations : std::vector<DmConversation>{};
}

bool DmScriptUser::send(uint64_t conversation_id, const std::vector<uint8_t>& key, const std::string& text,
                        int64_t sent_at) {
    SendDmRequest req;
    req.conversation_id = conversation_id;
    // The associated data ties the text to this conversation and sender; the reader must rebuild
    // it from the same two ids.
    req.ciphertext = aead_seal(key, std::vector<uint8_t>(text.begin(), text.end()),
                               dm_message_aad(conversation_id, user_id_));
    req.sent_at = sent_at;
    // An empty ciphertext counts as a failed seal and is not sent. True means sent, not accepted
    // by the server.
    return !req.ciphertext.empty() && client_.send(to_u16(MessageType::SendDmRequest), payload_of(req));
}

std::optional<DmMessageBroadcast> DmScriptUser::next_message(std::chrono::milliseconds timeout) {
    return read_as<DmMessageBroadcast>(client_.wait_for(to_u16(MessageType::DmMessageBroadcast), timeout));
}

}  // namespace zenth::peer
