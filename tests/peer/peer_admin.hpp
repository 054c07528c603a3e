// What the test server holds for administration: roles and who holds them, rights set per user by
// a test, bans, address bans, channel overrides, the message of the day, and a record of the
// administrative requests it carried out or refused. Plain data under TestServer's one mutex.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

inline constexpr uint32_t ADMIN_ROLE_ID = 1;
inline constexpr uint32_t MEMBER_ROLE_ID = 2;
inline constexpr uint64_t ALL_PERMISSIONS = 0xFFFFFFFFFFFull;  // every bit up to RegisterCommands

// What every member may do unless a test says otherwise.
inline uint64_t member_permissions() {
    using P = Permission;
    uint64_t mask = 0;
    for (P p : {P::SendText, P::SendMedia, P::VoiceConnect, P::VoiceSpeak, P::CreateChannel, P::SendFiles, P::CreateThread,
                P::AddReactions, P::MentionEveryone, P::EmbedLinks, P::ReadHistory, P::VoiceVideo, P::CreateDm,
                P::ChangeNickname, P::ViewChannels, P::ViewProfiles, P::PinMessages})
        mask |= permission_bit(p);
    return mask;
}

inline std::vector<RoleInfo> default_roles() {
    return {RoleInfo{ADMIN_ROLE_ID, "Admin", ALL_PERMISSIONS, "#E74C3C", 1, {}},
            RoleInfo{MEMBER_ROLE_ID, "Member", member_permissions(), "#99AAB5", 0, {}}};
}

// Rights a test gave a user instead of the defaults (everything for administrators, the member
// rights for the rest; administrators own the server).
struct PeerRights {
    uint64_t permissions = 0;
    bool owner = false;
};

struct PeerAdminState {
    std::vector<RoleInfo> roles = default_roles();   // in list order; icons come from the image state
    std::map<uint32_t, std::set<uint32_t>> holders;   // user -> role ids given beyond the defaults
    std::map<uint32_t, std::set<uint32_t>> removed;   // user -> default role ids taken away
    uint32_t next_role_id = 3;
    std::map<uint32_t, PeerRights> rights;            // user -> rights set by the test
    std::vector<BanEntry> bans;
    std::vector<IpBanEntry> ip_bans;
    std::map<uint32_t, std::vector<PermissionOverride>> overrides;  // channel -> overrides
    std::string motd;
    std::vector<ServerBroadcastRequest> broadcasts;   // as received
    std::set<uint32_t> disabled;                      // accounts that can no longer log in
    std::vector<uint32_t> purged_channels;
    std::vector<std::pair<uint32_t, uint32_t>> transfers;  // (from, to)
    // Request types refused with the given error text, and the refusals sent, oldest first.
    std::map<uint16_t, std::string> refusals;
    std::vector<uint16_t> refused;
};

}  // namespace zenth::peer
