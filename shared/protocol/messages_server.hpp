// Server appearance, settings and the server-browser probe (category 0x0F): the colour theme, the
// probe pair, the server icon, banner and role icons, the server settings and the transfer of
// ownership. No field of this category is optional or range-checked, and no count is capped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages_common.hpp"

namespace zenth {

// One colour of the server theme: a colour key of the client's theme with its components, 0.0-1.0.
struct ServerThemeColor {
    std::string key;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ServerThemeColor&) const = default;
};

struct ServerThemeBroadcast {
    std::string name;
    std::vector<ServerThemeColor> colors;  // replace the dark preset's colours; unknown keys are skipped

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// The probe: sent on a connection of its own, never logged in.
struct ServerInfoRequest : EmptyMessage {};

struct ServerInfoResponse {
    std::string server_name;
    std::string fingerprint;  // the server's key fingerprint text as the server states it
    uint32_t online_count = 0;
    uint32_t max_users = 0;  // 0 = no limit
    uint8_t extra_byte = 0;
    std::string description;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// An empty image removes the icon or banner.
struct UploadServerIconRequest : ImageMessage {};
struct UploadServerIconResponse : OperationResult {};
struct ServerIconBroadcast : ImageMessage {};
struct UploadServerBannerRequest : ImageMessage {};
struct UploadServerBannerResponse : OperationResult {};
struct ServerBannerBroadcast : ImageMessage {};

struct UploadRoleIconRequest {
    uint32_t role_id = 0;
    std::vector<uint8_t> image;  // empty removes the role's icon

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct UploadRoleIconResponse : OperationResult {};

struct ServerSettingListRequest : EmptyMessage {};

// One server setting; values are text (numbers in decimal, booleans "true" or "false").
struct ServerSetting {
    std::string key;
    std::string value;
    bool owner_only = false;
    bool read_only = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ServerSetting&) const = default;
};

struct ServerSettingListResponse {
    std::vector<ServerSetting> settings;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SetServerSettingRequest {
    std::string key;
    std::string value;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SetServerSettingResponse {
    bool success = false;
    std::string key;
    std::string value;  // the value now in force
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct TransferOwnershipRequest : UserIdMessage {};
struct TransferOwnershipResponse : OperationResult {};

}  // namespace zenth
