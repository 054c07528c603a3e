// The steps of ./test.sh (scripts/steps.sh): a failed step names itself and prints the lines of its
// log that show why (a sanitizer report whole, a compiler error under ninja's FAILED line, GoogleTest's
// failed assertions), not the noise around them; a log with nothing recognisable shows its end. The
// closing summary lists every step and fails when one failed or was skipped.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command_output.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::test {
namespace {

// What one generated script printed, stdout and stderr together, and the status its closing
// summary returned. The status stays -1 when the script ends before its last echo, which matches
// neither the 0 nor the 1 the tests expect.
struct StepRun {
    std::string output;
    int summary_status = -1;
};

// Runs one step whose command prints `log_text` and exits with `status`, then the summary.
StepRun run_step(const TempDir& dir, const std::string& name, const std::string& log_text, int status) {
    // The log text travels through a file because it holds newlines and quotes, such as 'foo' in
    // the compiler error, that would break the single-quoted shell words below.
    const std::string text = dir.file("command_output.txt");
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before bash reads it. The script below relies on the same.
    std::ofstream(text) << log_text;
    const std::string script = dir.file("run.sh");
    // With bash -c, the first word after the command string becomes $0, so cat prints the text
    // file and the step then exits with the given status. The name and paths sit in single quotes
    // and must not contain one. The echo has to follow steps_summary directly, or $? would hold
    // another command's status.
    std::ofstream(script) << "source '" << VYN_SOURCE_DIR << "/scripts/steps.sh'\n"
                          << "step '" << name << "' '" << dir.file("logs/step.log") << "' bash -c 'cat \"$0\"; exit "
                          << status << "' '" << text << "'\n"
                          << "steps_summary\n"
                          << "echo \"summary status $?\"\n";
    StepRun run;
    run.output = command_output("bash " + script + " 2>&1");
    // The search runs from the end because the script's own echo comes last; 15 is the length of
    // "summary status ", so "summary status 1" yields 1.
    const auto at = run.output.rfind("summary status ");
    if (at != std::string::npos) run.summary_status = std::stoi(run.output.substr(at + 15));
    return run;
}

std::string noise(int lines, const std::string& word) {
    std::string out;
    for (int i = 1; i <= lines; ++i) out += word + " line " + std::to_string(i) + "\n";
    return out;
}

// The case using this report looks for its heading, a stack frame from its middle and its summary,
// so output that drops the inside of the report fails.
const std::string kTsanReport =
    "==================\n"
    "WARNING: ThreadSanitizer: data race (pid=4623)\n"
    "  Atomic read of size 1 at 0x7b0c00003000 by main thread:\n"
    "    #0 pthread_mutex_lock sanitizer_common_interceptors.inc:4324 (libtsan.so.2+0x558e1)\n"
    "  Previous write of size 8 at 0x7b0c00003000 by thread T11:\n"
    "    #0 malloc tsan_interceptors_posix.cpp:647 (libtsan.so.2+0x3ebb8)\n"
    "SUMMARY: ThreadSanitizer: data race in pa_mutex_lock\n"
    "==================\n";

TEST(TestSteps, AFailedStepNamesItselfAndShowsOnlyTheLinesThatSayWhy) {
    struct Case {
        const char* what;
        std::string log;
        int status;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    const std::vector<Case> cases = {
        {"ThreadSanitizer report amid passing tests", noise(30, "[       OK ] passing") + kTsanReport + noise(30, "after"),
         66,
         {"WARNING: ThreadSanitizer: data race (pid=4623)", "#0 malloc tsan_interceptors_posix.cpp:647",
          "SUMMARY: ThreadSanitizer: data race in pa_mutex_lock"},
         {"passing line 1", "after line 30"}},
        {"compiler error under ninja",
         noise(20, "[1/500] Building") + "FAILED: CMakeFiles/x.dir/client/a.cpp.o\n/usr/bin/c++ -c client/a.cpp\n"
             "client/a.cpp:3:1: error: 'foo' was not declared in this scope\n[21/500] Building more\n"
             "ninja: build stopped: subcommand failed.\n",
         1,
         {"FAILED: CMakeFiles/x.dir/client/a.cpp.o", "client/a.cpp:3:1: error: 'foo' was not declared"},
         {"Building line 1"}},
        {"failed GoogleTest assertion",
         noise(20, "[ RUN      ] other") + "../tests/a_test.cpp:175: Failure\nExpected equality of these values:\n"
             "  count\n    Which is: 2\n  3u\n[  FAILED  ] Suite.Case (10060 ms)\n" + noise(10, "later"),
         1,
         {"../tests/a_test.cpp:175: Failure", "    Which is: 2", "[  FAILED  ] Suite.Case (10060 ms)"},
         {"other line 1", "later line 10"}},
        {"AddressSanitizer report", noise(10, "start") + "==77==ERROR: AddressSanitizer: heap-use-after-free on 0x1\n"
             "    #0 0x1 in f client/b.cpp:9\nSUMMARY: AddressSanitizer: heap-use-after-free client/b.cpp:9 in f\n" +
             noise(10, "exit"),
         1,
         {"==77==ERROR: AddressSanitizer: heap-use-after-free", "#0 0x1 in f client/b.cpp:9", "SUMMARY: AddressSanitizer"},
         {"start line 1", "exit line 10"}},
        {"nothing recognisable", noise(100, "plain") + "the program could not open its port\n", 3,
         {"the program could not open its port", "plain line 100"}, {"plain line 1\n"}},
    };
    for (const auto& c : cases) {
        // A new folder for each case, since run_step uses fixed file names and an earlier case's
        // log must not be found here.
        TempDir dir;
        const StepRun run = run_step(dir, "The step", c.log, c.status);
        EXPECT_NE(run.output.find("FAILED: The step (exit status " + std::to_string(c.status)), std::string::npos)
            << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(dir.file("logs/step.log")), std::string::npos) << c.what << ": the log's place";
        for (const auto& line : c.shown) EXPECT_NE(run.output.find(line), std::string::npos) << c.what << ": " << line;
        for (const auto& line : c.hidden) EXPECT_EQ(run.output.find(line), std::string::npos) << c.what << ": " << line;
        // The summary reports 1 whatever the step's own status was, 66 and 3 included.
        EXPECT_EQ(run.summary_status, 1) << c.what;
    }
}

TEST(TestSteps, PassedStepsSayHowLongTheyTookAndSkippedStepsFailTheSummary) {
    TempDir dir;
    const StepRun passed = run_step(dir, "Building", noise(5, "built"), 0);
    // The match stops at the first 0 of the seconds, because the exact duration varies between
    // runs.
    EXPECT_NE(passed.output.find("Building: passed in 0m 0"), std::string::npos) << passed.output;
    EXPECT_EQ(passed.output.find("built line"), std::string::npos) << "a passed step's output stays in its log";
    EXPECT_EQ(passed.summary_status, 0);

    // This script holds a skipped step and no other, so a failing summary can only come from the
    // skip.
    const std::string script = dir.file("skip.sh");
    std::ofstream(script) << "source '" << VYN_SOURCE_DIR << "/scripts/steps.sh'\n"
                          << "skip_step 'Test suite' 'the sanitizer build failed'\n"
                          << "steps_summary; echo \"summary status $?\"\n";
    const std::string out = command_output("bash " + script + " 2>&1");
    // The run of spaces is part of the match, so changing the summary's column width means
    // changing this text too.
    EXPECT_NE(out.find("skipped           Test suite (the sanitizer build failed)"), std::string::npos) << out;
    EXPECT_NE(out.find("summary status 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace zenth::test
