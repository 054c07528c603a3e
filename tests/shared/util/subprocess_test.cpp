#include "shared/util/subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "shared/util/udp_socket.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using test::FakePrograms;

// Polls is_running() until the child has been reaped; bounded so a stuck child fails the test.
bool wait_until_exited(Subprocess& process) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (process.is_running()) {
        // Checked only after is_running() has said yes, so a child found ended by the last poll
        // still counts as exited.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// True when `pid` is no child of ours any more, i.e. it has been reaped (no zombie left).
bool reaped(pid_t pid) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 for a child still running and its pid for a zombie, so only
    // an error with ECHILD means it is gone. The call itself collects a zombie it finds: ask once
    // per pid, as a second call could return true after a first false.
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Reads a pipe of the child to its end.
std::string read_all_stdout(Subprocess& process) {
    // Blocks until every write end of the pipe is closed, normally when the child exits. Both end
    // of file (0) and a failed read (-1) end the loop, so a failure looks like short output here.
    std::string out;
    char buffer[512];
    int n;
    while ((n = process.read_stdout(buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

// Covers a normal exit and death by signal. The second is reported the way shells do it, as 128
// plus the signal number: SIGKILL is 9, so the third case expects 137.
TEST(Subprocess, DetachedChildReportsItsExitCodeAndIsReaped) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {"/bin/sh", {"-c", "exit 3"}, 3},  // a path that exists
        {"sh", {"-c", "exit 0"}, 0},       // a bare name found only through PATH
        {"/bin/sh", {"-c", "kill -9 $$"}, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        // The last argument is the shell script, which tells the cases apart; args must therefore
        // not be empty.
        SCOPED_TRACE(c.program + " " + c.args.back());
        Subprocess process;
        ASSERT_TRUE(process.spawn_detached(c.program, c.args));
        const pid_t pid = process.pid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_until_exited(process));
        EXPECT_EQ(process.pid(), 0);
        // The exit code has to outlive the pid, which was already reset to 0 when the child was
        // reaped.
        EXPECT_EQ(process.exit_code(), c.code);
        EXPECT_TRUE(reaped(pid));
        EXPECT_FALSE(process.is_running()) << "stays not running once reaped";
        process.terminate();  // no child: must not signal anything
    }
}

// The start fails in three ways: an absolute path that does not exist, a bare name not found on
// PATH, and an existing file that cannot be executed. The outcome must be known when
// spawn_detached returns, because pid() is checked at once without any polling.
TEST(Subprocess, MissingProgramIsReportedAsAFailedStart) {
    test::TempDir dir;
    const std::string not_executable = dir.file("plain.txt");
    test::write_file(not_executable, "not a program");
    for (const std::string& program : {std::string("/nonexistent/vyn_video_player"),
                                       std::string("vyn-no-such-program"), not_executable}) {
        SCOPED_TRACE(program);
        Subprocess process;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(process.spawn_detached(program, {}));
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 matches only at the very start, so this is a prefix test; the
        // reason after the colon differs between the cases.
        EXPECT_EQ(err.rfind("[Subprocess] exec() failed: ", 0), 0u) << err;
        EXPECT_EQ(process.pid(), 0);
        EXPECT_FALSE(process.is_running());
    }
}

TEST(Subprocess, SecondSpawnIsRefusedUntilStopped) {
    Subprocess process;
    ASSERT_TRUE(process.spawn_detached("/bin/sleep", {"30"}));
    const pid_t first = process.pid();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(process.spawn_detached("/bin/sleep", {"30"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Subprocess] Already spawned\n");
    // A refused spawn must leave the running child in place, otherwise its pid would be lost and
    // nobody could reap it.
    EXPECT_EQ(process.pid(), first);

    // Unlike terminate(), stop() returns only after the child is reaped, so the checks below need
    // no polling.
    process.stop();
    EXPECT_EQ(process.pid(), 0);
    // SIGTERM is 15, giving 143; the fallback would show up as 137.
    EXPECT_EQ(process.exit_code(), 128 + SIGTERM) << "ended by SIGTERM, not by the SIGKILL fallback";
    EXPECT_TRUE(reaped(first));

    // The same object can be used again after stop(), and the new exit code replaces the old 143.
    ASSERT_TRUE(process.spawn_detached("/bin/sh", {"-c", "exit 7"}));
    ASSERT_TRUE(wait_until_exited(process));
    EXPECT_EQ(process.exit_code(), 7);
}

TEST(Subprocess, TerminateSendsSigtermAndIsRunningReapsTheChild) {
    Subprocess process;
    // The sleep is far longer than the 5 s limit of wait_until_exited, so a signal that never
    // arrives fails the test instead of being hidden by a natural exit.
    ASSERT_TRUE(process.spawn_detached("/bin/sleep", {"30"}));
    const pid_t pid = process.pid();
    EXPECT_TRUE(process.is_running());
    // Only sends the signal; the child is collected by the is_running() polls that follow.
    process.terminate();
    ASSERT_TRUE(wait_until_exited(process));
    EXPECT_EQ(process.exit_code(), 128 + SIGTERM);
    EXPECT_TRUE(reaped(pid));
}

TEST(Subprocess, ChildIgnoringSigtermIsKilledAndReapedWithoutBlocking) {
    pid_t pid = 0;
    const auto before = std::chrono::steady_clock::now();
    {
        // The inner scope makes the destructor run before the elapsed time and the pid are
        // checked.
        Subprocess process;
        // The ignored disposition survives the exec, so `sleep` itself ignores SIGTERM.
        ASSERT_TRUE(process.spawn_capture_output("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 30"}));
        pid = process.pid();
        // Zeroed and read with one byte to spare, so the text is terminated for the string
        // comparison.
        char buffer[16] = {};
        // Blocks until the shell has printed. Without this step SIGTERM could arrive before the
        // trap is set and end the child.
        ASSERT_GT(process.read_stdout(buffer, sizeof buffer - 1), 0);  // the trap is in place
        EXPECT_STREQ(buffer, "ready\n");
        process.terminate();
        // Gives the signal time to act, so that a child which does not ignore it would be seen as
        // ended.
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(process.is_running()) << "SIGTERM is ignored";
    }  // destructor: SIGTERM, grace period, SIGKILL, reap
    // Far below the 30 s sleep, so the destructor cannot have just waited for the child to finish
    // by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(reaped(pid));
    // Signal 0 delivers nothing and only checks whether the pid still exists.
    EXPECT_NE(::kill(pid, 0), 0) << "the child must not keep running";
}

TEST(Subprocess, MovedChildIsOwnedAndEndedByTheTarget) {
    Subprocess source;
    // `cat` sends its input back, so one round trip shows that both pipes work after the move.
    ASSERT_TRUE(source.spawn("/bin/cat", {}));
    const pid_t pid = source.pid();
    Subprocess target(std::move(source));
    // A moved-from object must behave like one that never had a child, or both objects would try
    // to end the same process.
    EXPECT_EQ(source.pid(), 0);
    EXPECT_FALSE(source.is_running());
    EXPECT_EQ(source.write_stdin("x", 1), -1) << "the pipes moved too";
    EXPECT_EQ(target.pid(), pid);
    EXPECT_EQ(target.write_stdin("echo\n", 5), 5);
    char buffer[8] = {};
    EXPECT_EQ(target.read_stdout(buffer, sizeof buffer - 1), 5);

    Subprocess other;
    ASSERT_TRUE(other.spawn_detached("/bin/sleep", {"30"}));
    const pid_t replaced = other.pid();
    other = std::move(target);  // the sleeping child is ended and reaped first
    EXPECT_TRUE(reaped(replaced));
    EXPECT_EQ(other.pid(), pid);
    // The child started through `source` has now passed through two moves, and its last owner can
    // still end and reap it.
    other.stop();
    EXPECT_TRUE(reaped(pid));
}

TEST(Subprocess, PipesCarryStandardInputOutputAndError) {
    Subprocess process;
    ASSERT_TRUE(process.spawn("sh", {"-c", "read line; echo \"got $line\"; echo oops >&2"}));
    const char text[] = "hello world\n";
    // Leaves out the terminating zero of the literal: 12 bytes, of which the newline completes the
    // shell's `read`.
    EXPECT_EQ(process.write_stdin(text, sizeof text - 1), static_cast<int>(sizeof text - 1));
    process.close_stdin();
    EXPECT_EQ(process.write_stdin("x", 1), -1) << "closed stdin";
    // Reading to the end means the shell has exited, so its error text is already complete. Those
    // 5 bytes fit in the pipe's buffer, so the child cannot block on them meanwhile.
    EXPECT_EQ(read_all_stdout(process), "got hello world\n");
    char err[64] = {};
    EXPECT_EQ(process.read_stderr(err, sizeof err - 1), 5);
    EXPECT_STREQ(err, "oops\n");
    EXPECT_EQ(process.read_stderr(err, sizeof err), 0) << "end of file";
    ASSERT_TRUE(wait_until_exited(process));
    EXPECT_EQ(process.exit_code(), 0);
    process.close_pipes();
    // Callers can tell the two states apart: 0 means the child closed its end, -1 means our own
    // end is closed.
    EXPECT_EQ(process.read_stdout(err, sizeof err), -1);
}

TEST(Subprocess, WritingToAnEndedChildFailsInsteadOfKillingUs) {
    struct sigaction old_action;
    struct sigaction ignore {};
    // With the default disposition, writing to a pipe without a reader would kill the test
    // program; when ignored, the write fails with EPIPE.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_action);  // as the client does
    Subprocess process;
    ASSERT_TRUE(process.spawn("/bin/true", {}));
    // The read end closes only when the child ends. An earlier write could succeed by landing in
    // the pipe's buffer.
    ASSERT_TRUE(wait_until_exited(process));
    EXPECT_EQ(process.write_stdin("data", 4), -1);
    ::sigaction(SIGPIPE, &old_action, nullptr);
}

// The signal masks of /proc/<pid>/status as numbers.
uint64_t status_mask(const std::string& status, const std::string& key) {
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        // The key must start the line and be followed by a colon. The value is hexadecimal without
        // a prefix, and stoull skips the tab before it: "SigIgn:", a tab and "0000000000001000"
        // give 0x1000.
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
    }
    ADD_FAILURE() << key << " missing in " << status;
    // All bits set, so callers that expect cleared bits fail as well.
    return ~0ull;
}

TEST(Subprocess, ChildGetsDefaultSigpipeAndAnEmptySignalMask) {
    struct sigaction old_action;
    struct sigaction ignore {};
    // An ignored disposition and a blocked signal both survive fork and exec, so the child would
    // show them if they were not reset for it.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_action);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigset_t old_mask;
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

    Subprocess process;
    // Kept in a variable instead of asserted here, because a failed ASSERT leaves the test and
    // would skip restoring the mask and the disposition.
    const bool spawned = process.spawn_capture_output("cat", {"/proc/self/status"});
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_action, nullptr);
    ASSERT_TRUE(spawned);
    const std::string status = read_all_stdout(process);
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13, so its bit is 1 << 12, or 0x1000.
    const uint64_t pipe_bit = 1ull << (SIGPIPE - 1);
    EXPECT_EQ(status_mask(status, "SigIgn") & pipe_bit, 0u) << "SIGPIPE must not stay ignored";
    EXPECT_EQ(status_mask(status, "SigBlk"), 0u);
}

// Descriptor numbers a child `ls` sees in its own /proc/self/fd, and what they point at.
std::string child_descriptors(Subprocess& process) {
    // EXPECT rather than ASSERT, as ASSERT uses a plain return and cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(process.spawn_capture_output("ls", {"-l", "/proc/self/fd"}));
    // Read before waiting: a child blocked on a full pipe would never exit.
    std::string listing = read_all_stdout(process);
    EXPECT_TRUE(wait_until_exited(process));
    return listing;
}

// Takes the word just before the arrow of each symlink line of `ls -l`, so a line ending in "10:00
// 3 -> pipe:[42]" yields 3. Lines without an arrow, such as the total, are skipped.
std::set<int> descriptor_numbers(const std::string& listing) {
    std::set<int> numbers;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        // Searches backwards from the last character of the name, which finds the space in front
        // of it rather than the one belonging to the arrow.
        const size_t space = line.rfind(' ', arrow - 1);
        numbers.insert(std::stoi(line.substr(space + 1, arrow - space - 1)));
    }
    return numbers;
}

TEST(Subprocess, ChildSeesOnlyItsStandardDescriptors) {
    // A socket made the careless way (no close-on-exec), one of ours, and a plain pipe.
    const int careless = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(careless, 0);
    UDPSocket ours;
    ASSERT_TRUE(ours.bind(0));
    EXPECT_NE(::fcntl(ours.fd(), F_GETFD) & FD_CLOEXEC, 0) << "our sockets are close-on-exec";
    int plain_pipe[2];
    ASSERT_EQ(::pipe(plain_pipe), 0);

    struct stat careless_stat {};
    struct stat ours_stat {};
    ::fstat(careless, &careless_stat);
    ::fstat(ours.fd(), &ours_stat);

    Subprocess process;
    const std::string listing = child_descriptors(process);
    // A socket is listed as "socket:[inode]", and fstat gives the same inode here. This identifies
    // it even if it had another number in the child.
    EXPECT_EQ(listing.find("socket:[" + std::to_string(careless_stat.st_ino) + "]"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("socket:[" + std::to_string(ours_stat.st_ino) + "]"), std::string::npos) << listing;
    // 0, 1 and 2, plus the one `ls` opens itself to read the folder.
    const std::set<int> numbers = descriptor_numbers(listing);
    EXPECT_TRUE(numbers.count(0) && numbers.count(1) && numbers.count(2)) << listing;
    EXPECT_LE(numbers.size(), 4u) << listing;
    // `ls` gets the lowest free number for the folder, which is 3 when nothing else is open. The
    // plain pipe is covered by this limit and the count above, not by its inode.
    for (int fd : numbers) EXPECT_LE(fd, 3) << listing;

    ::close(careless);
    ::close(plain_pipe[0]);
    ::close(plain_pipe[1]);
}

// An empty first line, no output at all and a program that cannot be found all give an empty
// string, so callers cannot tell them apart. A carriage return before the newline is dropped as
// well.
TEST(RunCommandFirstLine, ReturnsTheFirstLineOfStandardOutput) {
    struct Case {
        std::vector<std::string> argv;
        std::string expected;
    };
    const Case cases[] = {
        {{"printf", "first\r\nsecond\n"}, "first"},
        {{"printf", "no newline"}, "no newline"},
        {{"printf", "\n"}, ""},
        {{"true"}, ""},
        {{"vyn-no-such-program"}, ""},
        {{"sh", "-c", "echo noise >&2; echo out"}, "out"},  // standard error is discarded
        // Arguments are passed as they are, never through a shell.
        {{"printf", "%s", "$(touch pwned); `id` | ls ; 'q'"}, "$(touch pwned); `id` | ls ; 'q'"},
        // A command that keeps writing after its first line ends on SIGPIPE once we stop reading.
        {{"yes", "line"}, "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        EXPECT_EQ(run_command_first_line(c.argv), c.expected);
    }
    EXPECT_EQ(run_command_first_line({}), "");
}

TEST(RunCommandFirstLine, LongFirstLineIsReadAcrossChunks) {
    const std::string long_line(10000, 'x');
    // The doubled backslashes reach `printf` as \n, and it turns them into newlines itself; only
    // the 10000 characters before the first one may come back.
    EXPECT_EQ(run_command_first_line({"printf", "%s\\nrest\\n", long_line}), long_line);
}

TEST(RunCommandFirstLine, CommandThatOnlyWaitsForInputStillEnds) {
    // Standard input is inherited; with /dev/null as input `cat` ends at once. Run it with our
    // standard input pointed at /dev/null to keep the test independent of the runner.
    const int saved = ::dup(0);
    // The command inherits descriptor 0, so replacing it here is enough to reach `cat`; `saved`
    // keeps the old input open until it is restored.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    EXPECT_EQ(run_command_first_line({"cat"}), "");
    ::dup2(saved, 0);
    ::close(saved);
    ::close(null_fd);
}

TEST(FileDialogs, OpenDialogPassesTheFilterAndReturnsTheChosenPath) {
    FakePrograms fakes;
    fakes.add_recording("zenity", "/home/ana/fonts/Inter Regular.ttf\n");
    EXPECT_EQ(open_file_dialog("Font files", "*.ttf;*.otf"), "/home/ana/fonts/Inter Regular.ttf");
    const auto calls = fakes.calls("zenity");
    ASSERT_EQ(calls.size(), 1u);
    // The patterns are separated by semicolons for the caller but by spaces for zenity, after the
    // label and a bar: "*.ttf;*.otf" becomes "*.ttf *.otf".
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--file-selection", "--file-filter=Font files|*.ttf *.otf"}));
}

TEST(FileDialogs, SaveDialogArguments) {
    FakePrograms fakes;
    fakes.add_recording("zenity", "/tmp/out.json\n");
    EXPECT_EQ(save_file_dialog("Theme files", "*.json", "my theme.json"), "/tmp/out.json");
    EXPECT_EQ(save_file_dialog("Theme files", "*.json", ""), "/tmp/out.json");
    EXPECT_EQ(save_file_dialog("Theme files", "*.json", nullptr), "/tmp/out.json");
    const auto calls = fakes.calls("zenity");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                  "--filename=my theme.json", "--file-filter=Theme files|*.json"}));
    // An empty and a null default name both leave out the --filename argument instead of passing
    // an empty one.
    const std::vector<std::string> without_name = {"--file-selection", "--save", "--confirm-overwrite",
                                                   "--file-filter=Theme files|*.json"};
    EXPECT_EQ(calls[1], without_name);
    EXPECT_EQ(calls[2], without_name);
}

TEST(FileDialogs, CancelledDialogGivesAnEmptyPath) {
    FakePrograms fakes;
    fakes.add_recording("zenity", "", 1);  // zenity prints nothing and exits 1 on cancel
    EXPECT_EQ(open_file_dialog("Theme files", "*.json"), "");
    EXPECT_EQ(save_file_dialog("Theme files", "*.json", "theme.json"), "");
    // Both dialogs did start the program, so the empty paths come from the cancel and not from a
    // failed launch.
    EXPECT_EQ(fakes.calls("zenity").size(), 2u);
}

TEST(FileDialogs, MissingZenityGivesAnEmptyPath) {
    FakePrograms fakes(FakePrograms::PathMode::OnlyFakes);  // the real zenity is out of reach
    EXPECT_EQ(open_file_dialog("Theme files", "*.json"), "");
    EXPECT_EQ(save_file_dialog("Theme files", "*.json", "theme.json"), "");
}

TEST(FileDialogs, DefaultNameIsOneArgumentEvenWithShellCharacters) {
    FakePrograms fakes;
    fakes.add_recording("zenity", "/x\n");
    // If a shell parsed this text, the quote after the "a" would end the quoting and `touch` would
    // create the file checked for below.
    const std::string hostile = "a'; touch " + fakes.dir() + "/pwned; echo '";
    save_file_dialog("T", "*.json", hostile.c_str());
    const auto calls = fakes.calls("zenity");
    ASSERT_EQ(calls.size(), 1u);
    // Index 3 follows --file-selection, --save and --confirm-overwrite.
    EXPECT_EQ(calls[0][3], "--filename=" + hostile);
    EXPECT_FALSE(std::filesystem::exists(fakes.dir() + "/pwned"));
}

// The path is cut at its last slash. A program directly under the root gives an empty string, a
// name without a slash gives ".", and a trailing slash only loses that slash.
TEST(ExecutableDir, FolderOfTheProgramPath) {
    EXPECT_EQ(executable_dir_of("/opt/app/bin/client"), "/opt/app/bin");
    EXPECT_EQ(executable_dir_of("/client"), "");
    EXPECT_EQ(executable_dir_of("client"), ".");
    EXPECT_EQ(executable_dir_of("/a b/c/"), "/a b/c");

    // readlink does not terminate its result, so the buffer is zeroed and its last byte kept free.
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string expected = std::filesystem::path(exe).parent_path().string();
    EXPECT_EQ(executable_dir(), expected);
    EXPECT_EQ(get_executable_dir(), expected);
}

}  // namespace
}  // namespace zenth
