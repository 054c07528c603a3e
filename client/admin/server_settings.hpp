// The server's key/value settings as the administration sections read and write them: which editor a
// key gets, asking for the list once, saving one value, the status line and the "(?)" marker.
#pragma once

#include <string>

namespace zenth::client {

class AppState;
class NetworkClient;

// How the Server Settings section edits a key. The kept-out keys belong to Raid Protection, New
// Members and Storage, which edit them with their own rows.
enum class SettingKind { KeptOut, OnOff, Secret, WholeNumber, Text };
SettingKind setting_kind(const std::string& key);

// A setting's text as a base-10 whole number: the whole text must be one (an optional sign and
// digits, within int); anything else is 0.
int parse_setting_int(const std::string& text);

// The on/off editor's reading of a value: ticked for "true" or "1" only.
inline bool setting_ticked(const std::string& value) { return value == "true" || value == "1"; }

// Sends the list request once per session (the flag is set at once); true once a non-empty list is
// held, false while asking or when the server listed nothing.
bool ensure_server_settings(AppState& state, NetworkClient& net);
// Sends one setting change and empties the status line for its result.
void save_server_setting(AppState& state, NetworkClient& net, const char* key, const std::string& value);
// Whether a status text reports a refusal (drawn in the error colour).
bool settings_status_is_failure(const std::string& text);
// Draws the status line when there is one: a refusal in the error colour, anything else in success.
void show_settings_status(const AppState& state);

}  // namespace zenth::client
