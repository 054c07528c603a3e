// Results of administration actions: the status line with whether it succeeded, and which list each
// result marks to be asked for again; a result that does not decode changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/state/app_state.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client::test {
namespace {

// Makes a step that delivers a reply of structure M with the given outcome. The capture is by
// value because the step is stored in a table and runs after the arguments, temporary strings
// among them, are gone. M and type have to be chosen as a pair, since nothing here checks that
// they belong together.
template <class M>
std::function<void(AppState&)> result(MessageType type, bool success, const std::string& error) {
    return [=](AppState& s) {
        M m;
        m.success = success;
        m.error = error;
        deliver(s, type, m);
    };
}

TEST(AdminResults, EachResultWritesItsLineAndMarksItsList) {
    // A row names the reply, the status line with its success flag, and the marks expected
    // afterwards. The last column works the other way round from the four before it: true means
    // that the settings lose their loaded flag and so are fetched again.
    struct Case {
        const char* what;
        std::function<void(AppState&)> deliver_it;
        std::string line;
        bool ok;
        bool bans, pending, ip_bans, overrides, settings_reload;
    };
    // Creating a role needs its own builder, because this reply also carries the id of the new
    // role, and the success line quotes it: 42 gives "Role created (ID 42).".
    auto create = [](bool success, uint32_t id, const std::string& error) {
        return [=](AppState& s) { deliver(s, MessageType::CreateRoleResponse, CreateRoleResponse{success, id, error}); };
    };
    using MT = MessageType;
    // A refused ban or unban still marks the ban list, because an answer such as "Already banned"
    // shows that the list held here is out of date. For the other actions a list is marked on
    // success alone. The wording differs too: refusals of ban, unban, disable and approve show the
    // server's error as it is, while the remaining refusals put their own prefix before it, so an
    // empty kick error leaves "Kick failed: " with the space at its end.
    const Case cases[] = {
        {"ban ok", result<BanUserResponse>(MT::BanUserResponse, true, ""), "User banned", true, true, false, false, false, false},
        {"ban refused reloads", result<BanUserResponse>(MT::BanUserResponse, false, "Already banned"), "Already banned", false, true, false, false, false, false},
        {"unban ok", result<UnbanUserResponse>(MT::UnbanUserResponse, true, ""), "User unbanned", true, true, false, false, false, false},
        {"unban refused reloads", result<UnbanUserResponse>(MT::UnbanUserResponse, false, "Not banned"), "Not banned", false, true, false, false, false, false},
        {"disable", result<SetAccountDisabledResponse>(MT::SetAccountDisabledResponse, true, ""), "Account status updated", true, false, false, false, false, false},
        {"disable refused", result<SetAccountDisabledResponse>(MT::SetAccountDisabledResponse, false, "No such user"), "No such user", false, false, false, false, false, false},
        {"approve", result<ApproveUserResponse>(MT::ApproveUserResponse, true, ""), "User approved", true, false, true, false, false, false},
        {"approve refused keeps the list", result<ApproveUserResponse>(MT::ApproveUserResponse, false, "Gone"), "Gone", false, false, false, false, false, false},
        {"deny", result<DenyUserResponse>(MT::DenyUserResponse, true, ""), "User denied and removed", true, false, true, false, false, false},
        {"kick", result<KickUserResponse>(MT::KickUserResponse, true, ""), "User kicked.", true, false, false, false, false, false},
        {"kick refused, empty error", result<KickUserResponse>(MT::KickUserResponse, false, ""), "Kick failed: ", false, false, false, false, false, false},
        {"role created", create(true, 42, ""), "Role created (ID 42).", true, false, false, false, false, false},
        {"role refused", create(false, 0, "Name taken"), "Role create failed: Name taken", false, false, false, false, false, false},
        {"role updated", result<UpdateRoleResponse>(MT::UpdateRoleResponse, true, ""), "Role updated.", true, false, false, false, false, false},
        {"role update refused", result<UpdateRoleResponse>(MT::UpdateRoleResponse, false, "x"), "Role update failed: x", false, false, false, false, false, false},
        {"role deleted", result<DeleteRoleResponse>(MT::DeleteRoleResponse, true, ""), "Role deleted.", true, false, false, false, false, false},
        {"role delete refused", result<DeleteRoleResponse>(MT::DeleteRoleResponse, false, "x"), "Role delete failed: x", false, false, false, false, false, false},
        {"assigned", result<AssignRoleResponse>(MT::AssignRoleResponse, true, ""), "Role assignment updated.", true, false, false, false, false, false},
        {"assign refused", result<AssignRoleResponse>(MT::AssignRoleResponse, false, "x"), "Role assign failed: x", false, false, false, false, false, false},
        {"ip ban", result<IpBanResponse>(MT::IpBanResponse, true, ""), "IP banned", true, false, false, true, false, false},
        {"ip ban refused", result<IpBanResponse>(MT::IpBanResponse, false, "Bad address"), "IP ban failed: Bad address", false, false, false, false, false, false},
        {"ip unban", result<IpUnbanResponse>(MT::IpUnbanResponse, true, ""), "IP unbanned", true, false, false, true, false, false},
        {"ip unban refused", result<IpUnbanResponse>(MT::IpUnbanResponse, false, "x"), "IP unban failed: x", false, false, false, false, false, false},
        {"override", result<SetChannelOverrideResponse>(MT::SetChannelOverrideResponse, true, ""), "Permission override updated", true, false, false, false, true, false},
        {"override refused", result<SetChannelOverrideResponse>(MT::SetChannelOverrideResponse, false, "x"), "Override failed: x", false, false, false, false, false, false},
        {"motd", result<SetMotdResponse>(MT::SetMotdResponse, true, ""), "MOTD updated", true, false, false, false, false, false},
        {"motd refused", result<SetMotdResponse>(MT::SetMotdResponse, false, "Too long"), "MOTD update failed: Too long", false, false, false, false, false, false},
        {"transfer", result<TransferOwnershipResponse>(MT::TransferOwnershipResponse, true, ""), "Ownership transferred successfully", true, false, false, false, false, true},
        {"transfer refused", result<TransferOwnershipResponse>(MT::TransferOwnershipResponse, false, "Not owner"), "Transfer failed: Not owner", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        AppState s;
        // The marks start lowered, so one that is raised afterwards was raised by the result. The
        // settings flag starts raised for the same reason, since its change is to be lowered.
        s.bans_stale = s.pending_members_stale = s.ip_bans_stale = s.channel_overrides_stale = false;
        s.server_settings_loaded = true;
        s.admin_status_ok = !c.ok;  // so the flag must be written
        c.deliver_it(s);
        EXPECT_EQ(s.admin_status_text, c.line) << c.what;
        EXPECT_EQ(s.admin_status_ok, c.ok) << c.what;
        // The marks are compared in each row, also where none is expected, so a result that
        // touches another action's list fails here.
        EXPECT_EQ(s.bans_stale, c.bans) << c.what;
        EXPECT_EQ(s.pending_members_stale, c.pending) << c.what;
        EXPECT_EQ(s.ip_bans_stale, c.ip_bans) << c.what;
        EXPECT_EQ(s.channel_overrides_stale, c.overrides) << c.what;
        // A transfer of ownership is the one result in the table that makes the settings load
        // again.
        EXPECT_EQ(s.server_settings_loaded, !c.settings_reload) << c.what;
    }
}

// The status line of an earlier action serves as the marker in both halves. The reply to a move is
// decoded but writes no line, not even when it reports a failure.
TEST(AdminResults, AMoveAndAResultThatDoesNotDecodeChangeNothing) {
    AppState s;
    s.admin_status_text = "Role updated.";
    deliver(s, MessageType::MoveUserResponse, MoveUserResponse{{.success = false, .error = "x"}});
    EXPECT_EQ(s.admin_status_text, "Role updated.");
    // Decoding has to fail as a whole before anything is applied. A handler that used the part it
    // could read would announce a failed kick with a mangled text.
    const uint8_t truncated[] = {0x00, 0x05, 0x00, 'a'};  // an error text cut short
    s.handle_message(to_u16(MessageType::KickUserResponse), truncated, sizeof truncated);
    EXPECT_EQ(s.admin_status_text, "Role updated.");
    // The flag was not set in this test, so true is the value it starts with. A refused kick that
    // had been accepted would have turned it to false.
    EXPECT_TRUE(s.admin_status_ok);
}

// Icon uploads report to the branding line, which is separate from the administration line used by
// the tests above. Server icon and role icon share it: the second reply replaces the text of the
// first and turns the flag from false to true.
TEST(AdminResults, BrandingRepliesAndSizeErrorsCarryTheirOutcome) {
    AppState s;
    UploadServerIconResponse icon;
    icon.success = false;
    icon.error = "Image too large";
    deliver(s, MessageType::UploadServerIconResponse, icon);
    EXPECT_EQ(s.branding_status_text, "Icon upload failed: Image too large");
    EXPECT_FALSE(s.branding_status_ok);
    UploadRoleIconResponse role;
    role.success = true;
    deliver(s, MessageType::UploadRoleIconResponse, role);
    EXPECT_EQ(s.branding_status_text, "Role icon updated.");
    EXPECT_TRUE(s.branding_status_ok);

    // The message of the day also reaches the administration editor.
    deliver(s, MessageType::MotdBroadcast, MotdBroadcast{"Hello"});
    EXPECT_TRUE(s.motd_changed);
}

}  // namespace
}  // namespace zenth::client::test
