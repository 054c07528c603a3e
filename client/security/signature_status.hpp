// What evaluating the signature of one received channel message found. Every field starts at zero.
#pragma once

#include <cstdint>

namespace zenth::client {

// SignatureStatus::state
enum SignatureState : int {
    Unsigned = 0,      // no signature, or the text shown is a decryption placeholder
    Invalid = 1,       // the signature does not verify
    TrustedKey = 2,    // valid, by a trusted key
    UntrustedKey = 3,  // valid, by a key not trusted
};

// Signatures whose time differs from the message's time by more than this are flagged (ms).
inline constexpr int64_t SIGNING_CLOCK_SKEW_MS = 600000;

struct SignatureStatus {
    int state = Unsigned;
    int64_t key_first_seen = 0;    // ms; states 2 and 3
    uint32_t key_messages = 0;     // messages counted with the key, this one included
    bool first_with_key = false;   // state 2: the key was first recorded with this message
    bool key_verified = false;
    bool user_has_verified_key = false;  // state 3: another key of the author is verified
    bool far_from_server_time = false;
    uint32_t attachment_count = 0;
    uint32_t attachments_matching = 0;     // content hash known and equal to the signed digest
    uint32_t attachments_mismatching = 0;  // content hash known and different
};

}  // namespace zenth::client
