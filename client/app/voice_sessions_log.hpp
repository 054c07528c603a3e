// The local record of time spent in voice: "voice_sessions.log", one line per voice session of at
// least ten seconds, "start|end|duration|names\n" (whole seconds since the Unix epoch, whole seconds
// of the session, participant names joined by ","). Lines are only ever appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

inline constexpr const char* VOICE_SESSIONS_LOG = "voice_sessions.log";

// Where the log lives: beside the program when that folder can be written, else in the data folder
// (the working directory), so that an installed program still keeps its record.
std::string voice_sessions_log_path();

// Appends the line of a session from start_ns to now_ns (wall-clock ns). Sessions of 9 s or less
// write nothing. False when nothing was written (too short, or the file could not be opened).
bool append_voice_session(const std::string& path, int64_t start_ns, int64_t now_ns,
                          const std::vector<std::string>& names);

struct VoiceDayStats {
    int sessions = 0;
    int minutes = 0;  // sum of each session's whole minutes
};

// The sessions that started on the local day of now_s (wall-clock seconds; TZ decides the day). A
// missing file gives zeros; lines without three "|" (or with nothing after the first or second)
// are skipped.
VoiceDayStats read_voice_day_stats(const std::string& path, int64_t now_s);

}  // namespace zenth::client
