// Fixed purpose labels of the end-to-end layer, the key derivation and the login proof.
//
// Every value here is part of the protocol: a box sealed, a key derived or a proof computed with one
// value only opens, matches or verifies with the same value. They must be identical in every client,
// the key files and the test server (the login label also in the real server). Change nothing here
// without a protocol version change. The lengths are fixed by the formats and checked below.
#pragma once

#include <string_view>

namespace zenth::labels {

// Associated-data labels of sealed boxes; each ends with the separator "|".
inline constexpr std::string_view kDirectMessageAad = "zenth-dm1|";    // 10 bytes
inline constexpr std::string_view kChannelMessageAad = "zenth-ch1|";   // 10 bytes
inline constexpr std::string_view kVoiceKeyAad = "zenth-vkey1|";       // 12 bytes
inline constexpr std::string_view kMediaAad = "zenth-med1|";           // 11 bytes

// HKDF salt (17 bytes). It is assembled at run time from the 16-byte stem and one more character,
// so the whole salt never sits in the binary as one string.
inline constexpr std::string_view kHkdfSaltStem = "zenth-hkdf-salt-";  // 16 bytes
inline constexpr char kHkdfSaltTail = '1';
inline constexpr size_t kHkdfSaltLength = 17;

// HKDF info labels: words joined by "-", ending in a version mark.
inline constexpr std::string_view kVoiceTransportInfo = "zenth-voice-transport-v1";  // 24 bytes
inline constexpr std::string_view kGroupKeyInfo = "zenth-group-key-v1";              // 18 bytes
inline constexpr std::string_view kDirectMessageInfo = "zenth-dm-v1";                // 11 bytes

// Prefix of the login proof's PBKDF2 salt; must equal the server's.
inline constexpr std::string_view kLogin = "zenth-login1|";  // 13 bytes

// First field of the signed payload of a channel message.
inline constexpr std::string_view kMessageSignature = "zenth-msgsig-1";  // 14 bytes

// First input of the safety-number digest; the numbers two users compare match only when both
// clients hash the same 13 bytes.
inline constexpr std::string_view SAFETY_NUMBER_LABEL = "zenth-safety1";  // 13 bytes

static_assert(kDirectMessageAad.size() == 10 && kDirectMessageAad.back() == '|');
static_assert(kChannelMessageAad.size() == 10 && kChannelMessageAad.back() == '|');
static_assert(kVoiceKeyAad.size() == 12 && kVoiceKeyAad.back() == '|');
static_assert(kMediaAad.size() == 11 && kMediaAad.back() == '|');
static_assert(kHkdfSaltStem.size() + 1 == kHkdfSaltLength);
static_assert(kVoiceTransportInfo.size() == 24);
static_assert(kGroupKeyInfo.size() == 18);
static_assert(kDirectMessageInfo.size() == 11);
static_assert(kLogin.size() == 13 && kLogin.back() == '|');
static_assert(kMessageSignature.size() == 14);
static_assert(SAFETY_NUMBER_LABEL.size() == 13);

}  // namespace zenth::labels
