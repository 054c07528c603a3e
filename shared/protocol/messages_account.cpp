/*
 * Turns the account and session messages into bytes and back. An encode passes its fields to
 * put_all in wire order, and the matching decode passes the same fields in the same order to
 * get_all, whose result tells the caller whether the message was read. The two argument lists
 * therefore have to change together, on both ends of the connection. The registration messages
 * differ: their encoders write the last field each time, but their decoders accept a message that
 * ends before it.
 */
#include "shared/protocol/messages_account.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using field_codec::get_all;
using field_codec::put_all;

// The hash is written even when it is empty, because decode has no branch for a message that stops
// after the proof.
void LoginRequest::encode(ByteWriter& w) const { put_all(w, username, password_proof, password_hash); }
bool LoginRequest::decode(ByteReader& r) { return get_all(r, username, password_proof, password_hash); }

void LoginResponse::encode(ByteWriter& w) const {
    put_all(w, success, session_token, user_id, username, error, server_name, server_fingerprint,
            edit_window_seconds, password_hash_required);
}
bool LoginResponse::decode(ByteReader& r) {
    return get_all(r, success, session_token, user_id, username, error, server_name, server_fingerprint,
                   edit_window_seconds, password_hash_required);
}

void RegisterRequest::encode(ByteWriter& w) const { put_all(w, username, password_proof, server_password); }
bool RegisterRequest::decode(ByteReader& r) {
    // The name and proof are mandatory, so failing here rejects the request before the optional
    // part is considered.
    if (!get_all(r, username, password_proof)) return false;
    // Older clients leave the server password out; a cut-off one reads as empty and the request
    // still counts, since the server decides whether it needed one.
    if (r.remaining() == 0) return true;
    server_password = r.read_string();
    return true;
}

void RegisterResponse::encode(ByteWriter& w) const { put_all(w, success, error, server_password_required); }
bool RegisterResponse::decode(ByteReader& r) {
    if (!get_all(r, success, error)) return false;
    // A message that ends here leaves the flag as it was: false in a freshly made object, but the
    // old value in a reused one.
    if (r.remaining() == 0) return true;
    server_password_required = r.read_bool();
    // Unlike the optional password in RegisterRequest, a flag that is present but cannot be read
    // fails the whole message.
    return !r.error;
}

void TwoFactorRequiredResponse::encode(ByteWriter& w) const { put_all(w, challenge); }
bool TwoFactorRequiredResponse::decode(ByteReader& r) { return get_all(r, challenge); }

void TwoFactorVerifyRequest::encode(ByteWriter& w) const { put_all(w, challenge, code); }
bool TwoFactorVerifyRequest::decode(ByteReader& r) { return get_all(r, challenge, code); }

// Keeps the field order of LoginResponse but stops before password_hash_required, so the bytes of
// one type do not fit the decoder of the other.
void TwoFactorVerifyResponse::encode(ByteWriter& w) const {
    put_all(w, success, session_token, user_id, username, error, server_name, server_fingerprint,
            edit_window_seconds);
}
bool TwoFactorVerifyResponse::decode(ByteReader& r) {
    return get_all(r, success, session_token, user_id, username, error, server_name, server_fingerprint,
                   edit_window_seconds);
}

void TwoFactorSetupResponse::encode(ByteWriter& w) const { put_all(w, secret, otpauth_uri); }
bool TwoFactorSetupResponse::decode(ByteReader& r) { return get_all(r, secret, otpauth_uri); }

void TwoFactorEnableRequest::encode(ByteWriter& w) const { put_all(w, code); }
bool TwoFactorEnableRequest::decode(ByteReader& r) { return get_all(r, code); }

void TwoFactorDisableRequest::encode(ByteWriter& w) const { put_all(w, code, password_proof); }
bool TwoFactorDisableRequest::decode(ByteReader& r) { return get_all(r, code, password_proof); }

void TwoFactorResetRequest::encode(ByteWriter& w) const { put_all(w, user_id); }
bool TwoFactorResetRequest::decode(ByteReader& r) { return get_all(r, user_id); }

void LoginSaltBroadcast::encode(ByteWriter& w) const { put_all(w, aux_value, salt); }
bool LoginSaltBroadcast::decode(ByteReader& r) { return get_all(r, aux_value, salt); }

// Both proofs are strings, so swapping them on one side would still decode and would silently
// exchange the old and the new proof.
void ChangePasswordRequest::encode(ByteWriter& w) const { put_all(w, current_proof, new_proof, code); }
bool ChangePasswordRequest::decode(ByteReader& r) { return get_all(r, current_proof, new_proof, code); }

void UserListBroadcast::encode(ByteWriter& w) const { put_all(w, users); }
bool UserListBroadcast::decode(ByteReader& r) { return get_all(r, users); }

void PingRequest::encode(ByteWriter& w) const { put_all(w, client_time); }
bool PingRequest::decode(ByteReader& r) { return get_all(r, client_time); }

void PongResponse::encode(ByteWriter& w) const { put_all(w, first_time, second_time); }
bool PongResponse::decode(ByteReader& r) { return get_all(r, first_time, second_time); }

// The presence is a plain byte here, so decode does not compare it with the known Presence values;
// the code that uses it has to.
void SetStatusRequest::encode(ByteWriter& w) const { put_all(w, presence, custom_status); }
bool SetStatusRequest::decode(ByteReader& r) { return get_all(r, presence, custom_status); }

void ProtocolMismatchBroadcast::encode(ByteWriter& w) const { put_all(w, server_version, client_version, message); }
bool ProtocolMismatchBroadcast::decode(ByteReader& r) { return get_all(r, server_version, client_version, message); }

void ServerNoticeBroadcast::encode(ByteWriter& w) const { put_all(w, text); }
bool ServerNoticeBroadcast::decode(ByteReader& r) { return get_all(r, text); }

}  // namespace zenth
