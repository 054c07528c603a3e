// Signing of own channel messages and edits, and the verdict on received signatures. Everything runs
// on the UI thread; the only state kept here is the verification byte in each message view, and what
// a verdict teaches lands in the key book, whose updates are idempotent per message.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/server_numbers.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"

namespace zenth::client {

namespace {

constexpr size_t DIGEST_SIZE = 32;

bool can_sign(const AppState& state) {
    return state.sign_messages && state.signing_keys.private_key.size() == 32;
}

// Signs the payload and fills the block; the block stays empty when the signature is not 64 bytes.
void sign_into(const AppState& state, MessageSignature& block, uint32_t channel_id, uint64_t reply_to_id,
               uint64_t edited_message_id, const std::string& text, const std::vector<uint8_t>& file_hashes) {
    const int64_t signed_at = now_ms();
    const std::vector<uint8_t> payload = build_message_signature_payload(
        channel_id, state.own_user_id, reply_to_id, edited_message_id, signed_at, text, file_hashes);
    std::vector<uint8_t> signature = ed25519_sign(state.signing_keys.private_key, payload);
    if (signature.size() != 64) {
        std::fprintf(stderr, "[Signing] Signing failed; the message is sent unsigned\n");
        return;
    }
    block.signing_key = state.signing_keys.public_key;
    block.signature = std::move(signature);
    block.signed_at = signed_at;
    block.file_hashes = file_hashes;
}

}  // namespace

void AppState::sign_outgoing_message(SendMessageRequest& request, const std::string& text,
                                     const std::vector<uint8_t>& file_hashes) const {
    request.signature = MessageSignature{};
    if (!can_sign(*this)) return;
    if (request.attachment_ids.size() * DIGEST_SIZE != file_hashes.size()) return;
    sign_into(*this, request.signature, request.channel_id, request.reply_to_id, 0, text, file_hashes);
}

void AppState::sign_edited_message(EditMessageRequest& request) const {
    request.signature = MessageSignature{};
    if (!can_sign(*this)) return;
    auto list = channel_messages.find(request.channel_id);
    if (list == channel_messages.end()) return;
    const TextMessageBroadcast* original = nullptr;
    for (const TextMessageBroadcast& m : list->second) {
        if (m.message_id == request.message_id) {
            original = &m;
            break;
        }
    }
    if (original == nullptr) return;
    // The digests of the files cannot be recomputed here; they are taken over only from a signature
    // this device made, so an edit never vouches for files another key described.
    std::vector<uint8_t> digests;
    if (!original->attachments.empty()) {
        if (original->signature.signing_key != signing_keys.public_key) return;
        if (original->signature.file_hashes.size() != original->attachments.size() * DIGEST_SIZE) return;
        digests = original->signature.file_hashes;
    }
    sign_into(*this, request.signature, request.channel_id, original->reply_to_id, request.message_id, request.text,
              digests);
}

SignatureStatus AppState::signature_status(const TextMessageBroadcast& message) {
    SignatureStatus status;
    const MessageSignature& sig = message.signature;
    if (sig.signature.empty()) return status;
    // The shown text is a placeholder, not what was signed.
    if (!message.encrypted_text.empty() &&
        (message.text == "[decryption failed]" || message.text == "[encrypted - no key]"))
        return status;

    const int64_t now = now_ms();
    message_view(message);  // builds the view when missing
    MessageView& view = message_views[message.message_id];
    if (view.signature_check < 0) view.signature_check = verify_message_signature(message) ? 1 : 0;
    if (view.signature_check != 1) {
        status.state = Invalid;
        key_book.record_problem(message.author_id, message.author_name, KeyEventKind::BadSignature, sig.signing_key,
                                message.message_id, message.channel_id, now);
        return status;
    }

    const int64_t message_time = message.edited && message.edited_at != 0 ? message.edited_at : message.timestamp;
    const SigningKeyRecord& record =
        key_book.observe_signed_message(message.author_id, message.author_name, sig.signing_key, message.message_id,
                                        message.channel_id, now, message_time);
    status.key_first_seen = record.first_seen;
    status.key_messages = record.messages;
    status.key_verified = record.verified;
    if (record.trusted) {
        status.state = TrustedKey;
        status.first_with_key = record.first_message_id == message.message_id;
    } else {
        status.state = UntrustedKey;
        status.user_has_verified_key = key_book.has_verified_key(message.author_id);
    }

    // Both times are the server's and the sender's numbers: any int64 value, so the distance saturates.
    const int64_t skew = message_time > sig.signed_at ? saturating_sub(message_time, sig.signed_at)
                                                      : saturating_sub(sig.signed_at, message_time);
    if (skew > SIGNING_CLOCK_SKEW_MS) {
        status.far_from_server_time = true;
        key_book.record_problem(message.author_id, message.author_name, KeyEventKind::FarOffTime, sig.signing_key,
                                message.message_id, message.channel_id, now);
    }

    status.attachment_count = static_cast<uint32_t>(message.attachments.size());
    for (size_t i = 0; i < message.attachments.size(); ++i) {
        const std::vector<uint8_t>* hash = media_cache.content_hash(message.attachments[i].media_id);
        if (hash == nullptr) continue;  // not downloaded and hashed yet
        const bool equal = hash->size() == DIGEST_SIZE && sig.file_hashes.size() >= (i + 1) * DIGEST_SIZE &&
                           std::memcmp(hash->data(), sig.file_hashes.data() + i * DIGEST_SIZE, DIGEST_SIZE) == 0;
        if (equal)
            ++status.attachments_matching;
        else
            ++status.attachments_mismatching;
    }
    if (status.attachments_mismatching != 0)
        key_book.record_problem(message.author_id, message.author_name, KeyEventKind::FileMismatch, sig.signing_key,
                                message.message_id, message.channel_id, now);
    return status;
}

bool AppState::note_unsigned_message(const TextMessageBroadcast& message) {
    if (!adv_warn_unsigned || !message.signature.signature.empty() || message.from_webhook ||
        message.forwarded_message_id != 0 || message.author_id == own_user_id)
        return false;
    return key_book.note_unsigned_message(message.author_id, message.author_name, message.message_id,
                                          message.channel_id, message.timestamp, now_ms());
}

}  // namespace zenth::client
