// What the Raid Protection and New Members sections read from the server's settings and roles, kept
// apart from drawing so it can be checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;

// The lockdown is on only for the exact value "true" ("1" or "TRUE" count as off).
bool lockdown_on(const AppState& state);
// "auto_role_id" as a role id; absent, not a number or negative: 0 (none).
uint32_t auto_role_id(const AppState& state);
// Roles offered for "Give new accounts": never ids 0 to 2 (the built-in roles) and never a role
// with Administrator, which the server refuses to hand out by itself.
bool role_offered_on_join(const RoleInfo& role);
// The combo's preview: the name of the role the setting names (also one not offered), else "None".
std::string auto_role_preview(const AppState& state);
// The rules editor follows the server's text while the administrator has not changed it: when the
// server's text moved on and the editor still holds what it was last filled from (or saved as), the
// editor takes the new text (cut to the buffer on a character boundary) and `seen` becomes it.
void sync_rules_editor(char* edit, size_t size, std::string& seen, const std::string& server_text);

}  // namespace zenth::client
