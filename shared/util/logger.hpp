// Process-wide levelled logger: lines to standard error and to a size-rotated log file.
#pragma once

#include <cstdint>
#include <string>

namespace zenth {

enum class LogLevel : int { Error = 0, Warn = 1, Info = 2, Debug = 3 };

constexpr uint64_t LOG_ROTATE_BYTES = 10485760;  // 10 MiB

// Opens (appending) the log file and sets the level. May be called again to switch files.
void init_logging(const std::string& path, int level);
// printf-style; written when level <= the current level. Tag is the component ("App", "Perf").
void log_message(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void log_message(LogLevel level, const char* tag, const char* text) { log_message(static_cast<int>(level), tag, "%s", text); }
void set_log_level(int level);
void shutdown_logging();
// "HH:MM:SS.mmm" of the local time, NUL-terminated; at most 15 characters.
void log_timestamp(char buffer[16]);
// The five-character name of a level ("INFO "), "?????" for unknown values.
const char* log_level_name(int level);

}  // namespace zenth

#define LOG_ERROR(tag, ...) ::zenth::log_message(0, tag, __VA_ARGS__)
#define LOG_WARN(tag, ...) ::zenth::log_message(1, tag, __VA_ARGS__)
#define LOG_INFO(tag, ...) ::zenth::log_message(2, tag, __VA_ARGS__)
#define LOG_DEBUG(tag, ...) ::zenth::log_message(3, tag, __VA_ARGS__)
