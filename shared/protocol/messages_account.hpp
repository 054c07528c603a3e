// Account messages (login, registration, second factor, password change) and the session messages
// that follow a login (member list, keep-alive, presence, protocol refusal, server notices).
//
// A password proof is the login-proof derivation over the hexadecimal SHA-256 of the password with
// the login salt and the user name; the plain password never travels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/message_type.hpp"
#include "shared/protocol/messages_common.hpp"
#include "shared/protocol/records.hpp"

namespace zenth {

// ---- category 0x01: account ----

struct LoginRequest {
    std::string username;
    std::string password_proof;
    std::string password_hash;  // empty, except on the one repeat the server asks for

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const LoginRequest&) const = default;
};

struct LoginResponse {
    bool success = false;
    std::array<uint8_t, 16> session_token{};
    uint32_t user_id = 0;
    std::string username;
    std::string error;
    std::string server_name;
    std::string server_fingerprint;
    uint32_t edit_window_seconds = 0;  // 0 = no limit
    bool password_hash_required = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const LoginResponse&) const = default;
};

struct RegisterRequest {
    std::string username;
    std::string password_proof;
    std::string server_password;  // optional; empty when none was entered

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const RegisterRequest&) const = default;
};

struct RegisterResponse {
    bool success = false;
    std::string error;
    bool server_password_required = false;  // optional

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const RegisterResponse&) const = default;
};

struct TwoFactorRequiredResponse {
    std::array<uint8_t, 16> challenge{};

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TwoFactorRequiredResponse&) const = default;
};

struct TwoFactorVerifyRequest {
    std::array<uint8_t, 16> challenge{};  // echoed as received
    uint32_t code = 0;                    // the six digits as a number: "012345" travels as 12345

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TwoFactorVerifyRequest&) const = default;
};

// The login result after a second factor: the first eight fields of LoginResponse.
struct TwoFactorVerifyResponse {
    bool success = false;
    std::array<uint8_t, 16> session_token{};
    uint32_t user_id = 0;
    std::string username;
    std::string error;
    std::string server_name;
    std::string server_fingerprint;
    uint32_t edit_window_seconds = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TwoFactorVerifyResponse&) const = default;
};

struct TwoFactorSetupRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const TwoFactorSetupRequest&) const = default;
};

struct TwoFactorSetupResponse {
    std::string secret;       // base32
    std::string otpauth_uri;  // the same secret as a provisioning link

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TwoFactorSetupResponse&) const = default;
};

struct TwoFactorEnableRequest {
    uint32_t code = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TwoFactorEnableRequest&) const = default;
};

struct TwoFactorEnableResponse : OperationResult {};

struct TwoFactorDisableRequest {
    uint32_t code = 0;
    std::string password_proof;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TwoFactorDisableRequest&) const = default;
};

struct TwoFactorDisableResponse : OperationResult {};

struct TwoFactorResetRequest {
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TwoFactorResetRequest&) const = default;
};

struct TwoFactorResetResponse : OperationResult {};

struct LoginSaltBroadcast {
    uint8_t aux_value = 0;
    std::string salt;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const LoginSaltBroadcast&) const = default;
};

struct ChangePasswordRequest {
    std::string current_proof;
    std::string new_proof;
    uint32_t code = 0;  // one-time code when the account has a second factor, else 0

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ChangePasswordRequest&) const = default;
};

struct ChangePasswordResponse : OperationResult {};

// ---- category 0x06: members and presence ----

struct UserListBroadcast {
    std::vector<UserInfo> users;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UserListBroadcast&) const = default;
};

struct PingRequest {
    int64_t client_time = 0;  // sender's wall clock, ms

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PingRequest&) const = default;
};

struct PongResponse {
    int64_t first_time = 0;
    int64_t second_time = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PongResponse&) const = default;
};

struct SetStatusRequest {
    uint8_t presence = 0;  // Presence, sent as is
    std::string custom_status;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SetStatusRequest&) const = default;
};

struct ProtocolMismatchBroadcast {
    uint8_t server_version = 0;
    uint8_t client_version = 0;
    std::string message;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ProtocolMismatchBroadcast&) const = default;
};

struct ServerNoticeBroadcast {
    std::string text;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ServerNoticeBroadcast&) const = default;
};

}  // namespace zenth
