// What the Reports section decides for one report, kept apart from drawing so it can be checked.
#pragma once

#include <cstdint>
#include <string>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class NetworkClient;

// The buttons an open report offers; a closed report offers none. Jump and Delete only for a
// channel report (a direct message is never shared with the moderators), Timeout only for holders
// of Administrator or Mute Users.
struct ReportActions {
    bool jump = false, delete_message = false, timeout = false, resolve = false, dismiss = false;
};
ReportActions report_actions(const MessageReport& report, uint64_t own_permissions);

// "Resolved by mod, 2024-01-02 10:00: the note" (no ": " without a note); "Dismissed" for any
// status but Resolved.
std::string report_closed_line(const MessageReport& report);

void send_resolve_report(NetworkClient& net, const ResolveReportRequest& request);

}  // namespace zenth::client
