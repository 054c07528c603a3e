// The standard error the program was started with, kept while it starts. main sends standard output
// and error into the log file; the few lines that say why the program cannot start, why it ignores
// a command-line argument, or what it starts without, also go to that earlier standard error, so
// that a person who started the program from a terminal reads them there instead of finding only an
// exit status. Every other line goes to the log alone.
#pragma once

namespace zenth::client {

// Keeps a duplicate of the current standard error (closed in child processes). Call it before the
// standard streams are sent to the log; without an open standard error nothing is kept.
void keep_start_terminal();
// Start-up is over: the duplicate is closed, and later problems reach the log alone.
void release_start_terminal();

// Writes the line (printf format, without its line end) to standard error, which is the log, and to
// the kept standard error unless that is the same file (a freopen that failed, or a caller that sent
// standard error into the log itself): each line is written once per place.
void report_start_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An error line of the logger with this tag, and "[tag] text" on the kept standard error.
void log_start_failure(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same as a warning line: a problem the program starts in spite of.
void log_start_warning(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zenth::client
