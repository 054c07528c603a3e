// The program started by hand where it cannot open a window (no DISPLAY): the arguments it ignores
// and the reason it cannot start reach the standard error it was started with, as well as the log;
// the log's other lines do not. When that standard error is the log itself, each line is written once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/command_output.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using zenth::test::command_output;
using zenth::test::count_of;
using zenth::test::read_file;

// Runs the client in `dir` without a display; the shell's redirections follow the arguments. What
// the shell's standard output received, then "[exit N]".
std::string run_client(const std::string& dir, const std::string& args_and_redirections) {
    const std::string lsan = std::string("suppressions=") + VYN_SOURCE_DIR + "/tests/support/lsan.supp";
    return command_output("cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u APPIMAGE " +
                          "SDL_AUDIODRIVER=dummy LSAN_OPTIONS=" + lsan + " '" VYN_BINARY_DIR "/bin/vyn_client' " +
                          args_and_redirections + "; echo \"[exit $?]\"");
}

const std::vector<std::string> PROBLEMS = {
    "[Config] Ignoring --port 99999: a port is a number from 1 to 65535\n",
    "[Config] Ignoring --port abc: a port is a number from 1 to 65535\n",
    "[Config] Failed to parse connection file: missing.vyn\n",
    "[Config] Link port 99999 is not a number from 1 to 65535\n",
    "[Config] Failed to parse zenth:// URL: zenth://h.example:99999\n",
    "[Config] Ignoring unknown option --bogus\n",
    "[Config] Ignoring unknown option --prot\n",
    "[Config] Ignoring unknown argument 7770\n",
    "[Config] Ignoring --port: no value follows it\n",
    "[App] SDL_Init failed: ",
};
const std::string ARGS = "--port 99999 --port abc --connect missing.vyn zenth://h.example:99999 --bogus --prot 7770 --port";

TEST(ProgramTerminal, IgnoredArgumentsAndStartFailureReachTheStartingTerminalAndTheLog) {
    zenth::test::TempDir dir;
    // Standard error to the pipe read here; standard output, sent to the log anyway, to nowhere.
    const std::string terminal = run_client(dir.path().string(), ARGS + " 2>&1 >/dev/null");
    const std::string log = read_file(dir.file("vyn_client.log"));
    EXPECT_NE(terminal.find("[exit 1]"), std::string::npos) << terminal;
    for (const std::string& line : PROBLEMS) {
        EXPECT_EQ(count_of(terminal, line), 1u) << line << "\n" << terminal;
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // Only those: the logger's own lines stay in the log.
    EXPECT_EQ(terminal.find("[Log]"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("[INFO "), std::string::npos) << terminal;
    EXPECT_NE(log.find("[ERROR] [App] SDL_Init failed: "), std::string::npos) << log;
}

TEST(ProgramTerminal, AStandardErrorThatIsTheLogGetsEachLineOnce) {
    zenth::test::TempDir dir;
    const std::string out = run_client(dir.path().string(), ARGS + " 2>>vyn_client.log >/dev/null");
    EXPECT_NE(out.find("[exit 1]"), std::string::npos) << out;
    const std::string log = read_file(dir.file("vyn_client.log"));
    for (const std::string& line : PROBLEMS) EXPECT_EQ(count_of(log, line), 1u) << line << "\n" << log;
}

// Arguments, a connection file and a link carrying terminal control bytes (set the title, clear the
// screen, colours, a bell, DEL): the lines that name them reach the terminal and the log with those
// bytes written as "\x" escapes, so nothing in them acts on the person's terminal.
TEST(ProgramTerminal, ControlBytesInArgumentsReachTheTerminalEscaped) {
    zenth::test::TempDir dir;
    zenth::test::write_file(dir.file("bad.vyn"), std::string("host=h.example\nport=1\x1b[2J\n"));
    struct Case {
        const char* shell_argument;  // as the shell gets it: printf turns the octal escapes into bytes
        const char* line;            // the line expected on the terminal and in the log
    };
    const Case cases[] = {
        {"--port \"$(printf '1\\033]0;x\\007')\"",
         "[Config] Ignoring --port 1\\x1b]0;x\\x07: a port is a number from 1 to 65535\n"},
        {"--connect \"$(printf 'a\\033[31mb\\tc.vyn')\"", "[Config] Failed to parse connection file: a\\x1b[31mb\\x09c.vyn\n"},
        {"--connect bad.vyn", "[Config] Connection file bad.vyn: port 1\\x1b[2J is not a number from 1 to 65535\n"},
        {"\"$(printf 'zenth://h.example:9\\177')\"", "[Config] Link port 9\\x7f is not a number from 1 to 65535\n"},
        // CSI and OSC as C1 controls in UTF-8 (U+009B, U+009D), which some terminals obey like ESC [.
        {"--port \"$(printf '2\\302\\23331m\\302\\2350;x')\"",
         "[Config] Ignoring --port 2\\xc2\\x9b31m\\xc2\\x9d0;x: a port is a number from 1 to 65535\n"},
    };
    std::string args;
    for (const Case& c : cases) args += std::string(c.shell_argument) + " ";
    const std::string terminal = run_client(dir.path().string(), args + "2>&1 >/dev/null");
    const std::string log = read_file(dir.file("vyn_client.log"));
    EXPECT_NE(terminal.find("[exit 1]"), std::string::npos) << terminal;
    for (const Case& c : cases) {
        EXPECT_EQ(count_of(terminal, c.line), 1u) << c.line << "\n" << terminal;
        EXPECT_NE(log.find(c.line), std::string::npos) << c.line << "\n" << log;
    }
    for (unsigned char b : terminal) EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "byte " << int(b) << "\n" << terminal;
    for (size_t i = 0; i + 1 < terminal.size(); ++i)
        EXPECT_FALSE(terminal[i] == '\xc2' && (static_cast<unsigned char>(terminal[i + 1]) & 0xE0) == 0x80) << "C1 at " << i << "\n" << terminal;
}

}  // namespace
