// The program's usage reaches the terminal that asked for it (not the log file), with exit code 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace {

// Runs the client once per spelling of the help option, reads its standard output through a pipe
// to the end, then checks the exit status, two usage lines and the log.
TEST(ProgramHelp, UsageIsPrintedOnStandardOutputAndExitsZero) {
    zenth::test::TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        // The shell changes into the temporary directory first, so a log opened by relative name
        // lands where the last check reads it.
        std::string command = "cd '" + dir.path().string() + "' && '" VYN_BINARY_DIR "/bin/vyn_client' " + option;
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
        // Yields a wait status, not the exit code: WEXITSTATUS means something only once WIFEXITED
        // holds, hence the ASSERT before it.
        int status = pclose(out);
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 0) << option;
        EXPECT_NE(text.find("Usage: vyn_client [options] [zenth://...]\n"), std::string::npos) << option << text;
        EXPECT_NE(text.find("  --port <port>         Server port (default: 7770)\n"), std::string::npos) << option;
        EXPECT_EQ(zenth::test::read_file(dir.file("vyn_client.log")).find("Usage"), std::string::npos) << option;
    }
}

}  // namespace
