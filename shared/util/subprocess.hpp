// Child processes (long-running viewers fed over loopback, ended with SIGTERM) and the desktop
// helpers built on short commands: the program's own folder and the zenity file dialogs.
//
// Children are started with posix_spawn from an argument vector prepared beforehand, so nothing
// that allocates or takes a lock runs in the child of this multi-threaded process. Every child
// gets the default disposition of SIGPIPE (the client ignores it), an empty signal mask, and only
// descriptors 0, 1 and 2: everything else is closed in the child, whatever its close-on-exec flag.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zenth {

class Subprocess {
public:
    // How long stop() and the destructor wait for a child to exit after SIGTERM before they end
    // it with SIGKILL, so that no child is left running or unreaped.
    static constexpr int kTerminateGraceMs = 250;

    Subprocess() = default;
    // Same as stop().
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    // Moving hands the child and the pipes over; the source is left without a child. Move
    // assignment first stops the target's own child.
    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;

    // Child with its standard input, output and error piped to this object; PATH is searched.
    bool spawn(const std::string& program, const std::vector<std::string>& args);
    // Child with standard output and error piped, standard input inherited; `program` is tried
    // as a path first, then searched in PATH.
    bool spawn_capture_output(const std::string& program, const std::vector<std::string>& args);
    // Child without pipes inheriting the standard streams; path first, then PATH. False (with a
    // "[Subprocess]" line) when the program cannot be started at all, so a caller can try the
    // next place it might be installed.
    bool spawn_detached(const std::string& program, const std::vector<std::string>& args);
    // The same with "NAME=value" entries added to (or replacing those of the same name in) the
    // environment the child inherits: for values that must not show on its command line, which
    // every local user can read.
    bool spawn_detached(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& extra_environment);

    int write_stdin(const void* data, int len);  // -1 when closed or on error
    void close_stdin();
    int read_stdout(void* buffer, int size);  // one read(); 0 at end of file, -1 closed/error
    int read_stderr(void* buffer, int size);
    void close_pipes();

    // Reaps the child when it has ended (pid becomes 0, exit_code() is set); true while it runs.
    bool is_running();
    // SIGTERM to the child, nothing else; a later is_running() or stop() reaps it.
    void terminate();
    int pid() const { return pid_; }
    // SIGTERM, wait up to kTerminateGraceMs, then SIGKILL and reap. Closes the pipes; the
    // object can spawn again afterwards.
    void stop();
    // Exit status of the last reaped child: its exit code, 128 + signal number when a signal
    // ended it, -1 when no child has been reaped yet.
    int exit_code() const { return exit_code_; }

private:
    bool start(const std::string& program, const std::vector<std::string>& args, int pipes,
               bool path_first, const std::vector<std::string>* extra_environment = nullptr);
    void note_status(int status);

    int pid_ = 0;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    int exit_code_ = -1;
};

// Folder of the running program (from /proc/self/exe) without a trailing "/"; "" when the
// program sits in "/", "." when the link cannot be read.
std::string executable_dir();
std::string get_executable_dir();
// The folder part of an absolute program path by the rule above ("/opt/app/bin/client" ->
// "/opt/app/bin", "/client" -> "", "client" -> ".").
std::string executable_dir_of(const std::string& program_path);

// Runs argv (argv[0] searched in PATH, standard error to /dev/null) and returns the first line
// of its standard output without trailing "\r"/"\n"; "" for every failure. Blocks until the
// command has exited.
std::string run_command_first_line(const std::vector<std::string>& argv);
// The same, and `exit_status` gets the exit code of a child that exited normally, else -1 (not
// started, or ended by a signal): a dialog that was cancelled is told from one that answered.
std::string run_command_status_line(const std::vector<std::string>& argv, int& exit_status);

// zenity file chooser. `patterns` is ";"-separated ("*.ttf;*.otf"). Returns the chosen path, or
// "" when cancelled or zenity cannot run. Blocks the calling thread while the dialog is open.
std::string open_file_dialog(const char* filter_name, const char* patterns);
std::string save_file_dialog(const char* filter_name, const char* patterns, const char* default_name);
// The argument vectors the dialogs run (argv[0] is "zenity").
std::vector<std::string> open_file_dialog_argv(const char* filter_name, const char* patterns);
std::vector<std::string> save_file_dialog_argv(const char* filter_name, const char* patterns,
                                               const char* default_name);

}  // namespace zenth
