#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "shared/util/logger.hpp"
#include "tests/support/temp_dir.hpp"

using namespace zenth;
using zenth::test::read_file;
using zenth::test::TempDir;
using zenth::test::write_file;

namespace {

// Points standard error at a file for the life of the object, so tests can read what was printed.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) {
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() {
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_ = -1;
};

size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override {
        shutdown_logging();
        set_log_level(2);
    }
    TempDir dir;
};


TEST_F(LoggerTest, LineFormatAndLevels) {
    std::string log = dir.file("a.log");
    std::string err = dir.file("err.txt");
    {
        StderrCapture cap(err);
        init_logging(log, static_cast<int>(LogLevel::Warn));
        log_message(2, "App", "hidden %d", 1);
        log_message(0, "Perf", "%s: %llu ms", "update", 61ULL);
        log_message(1, "Net", "warned");
    }
    std::string file = read_file(log);
    EXPECT_EQ(count(file, "Logging initialized (level=WARN )"), 1u);
    EXPECT_EQ(file.find("hidden"), std::string::npos);
    std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[ERROR\] \[Perf\] update: 61 ms\n)");
    EXPECT_TRUE(std::regex_search(file, line)) << file;
    EXPECT_NE(file.find("[WARN ] [Net] warned\n"), std::string::npos);
    // The start line goes to the file only; messages go to both.
    std::string printed = read_file(err);
    EXPECT_EQ(printed.find("Logging initialized"), std::string::npos);
    EXPECT_EQ(count(printed, "update: 61 ms"), 1u);
}

TEST_F(LoggerTest, UnknownLevelNameAndEverythingWritten) {
    std::string log = dir.file("b.log");
    StderrCapture cap(dir.file("err.txt"));
    init_logging(log, 7);
    for (int lv = 0; lv <= 7; ++lv) log_message(lv, "T", "level %d", lv);
    std::string file = read_file(log);
    EXPECT_NE(file.find("(level=?\?\?\?\?)"), std::string::npos);
    for (int lv = 0; lv <= 7; ++lv) EXPECT_NE(file.find("level " + std::to_string(lv) + "\n"), std::string::npos);
    EXPECT_NE(file.find("[?????] [T] level 5"), std::string::npos);
}

TEST_F(LoggerTest, LongMessagesAreCut) {
    std::string log = dir.file("c.log");
    StderrCapture cap(dir.file("err.txt"));
    init_logging(log, 3);
    log_message(2, "T", "%s", std::string(2000, 'm').c_str());
    log_message(2, std::string(1500, 't').c_str(), "x");
    std::string file = read_file(log);
    EXPECT_NE(file.find(std::string(1023, 'm') + "\n"), std::string::npos);
    EXPECT_EQ(file.find(std::string(1024, 'm')), std::string::npos);
    // The second line is cut at 1279 bytes and loses its newline: the file ends without one.
    ASSERT_FALSE(file.empty());
    EXPECT_NE(file.back(), '\n');
}

TEST_F(LoggerTest, RotatesBeforeTheLineThatWouldExceedTheLimit) {
    std::string log = dir.file("d.log");
    write_file(log, std::string(10485700, 'x'));
    write_file(log + ".1", "old one");
    write_file(log + ".2", "old two");
    StderrCapture cap(dir.file("err.txt"));
    init_logging(log, 3);  // start line: file now a little over 10485700 bytes
    log_message(2, "T", "%s", std::string(100, 'y').c_str());
    EXPECT_EQ(read_file(log + ".2"), "old one");
    EXPECT_EQ(read_file(log + ".1").substr(0, 10), std::string(10, 'x'));
    std::string fresh = read_file(log);
    EXPECT_EQ(fresh.find("[INFO ] [T] yyyy"), 15u);  // first line of the new file
}

TEST_F(LoggerTest, RotationWithoutOldFilesRenamesOnlyTheLog) {
    std::string log = dir.file("e.log");
    write_file(log, std::string(10485760, 'x'));
    StderrCapture cap(dir.file("err.txt"));
    init_logging(log, 3);
    log_message(2, "T", "after");
    EXPECT_TRUE(std::filesystem::exists(log + ".1"));
    EXPECT_FALSE(std::filesystem::exists(log + ".2"));
    EXPECT_NE(read_file(log).find("after"), std::string::npos);
}

// Standard error redirected into the log file (as the client does at start): each line reaches the
// file once, and after a rotation new lines, the logger's and other stderr output, go to the new file.
TEST_F(LoggerTest, RedirectedStderrIsOneWriter) {
    std::string log = dir.file("f.log");
    {
        StderrCapture cap(log);
        init_logging(log, 3);
        log_message(2, "T", "once");
        EXPECT_EQ(count(read_file(log), "once"), 1u);

        // Fill the file through stderr behind the logger's back, then log: it must rotate.
        std::string filler(1 << 20, 'z');
        for (int i = 0; i < 11; ++i) fputs(filler.c_str(), stderr);
        fflush(stderr);
        log_message(2, "T", "rotated line");
        fprintf(stderr, "plain stderr after rotation\n");
        fflush(stderr);
    }
    std::string fresh = read_file(log);
    EXPECT_LT(fresh.size(), 4096u);
    EXPECT_EQ(count(fresh, "rotated line"), 1u);
    EXPECT_NE(fresh.find("plain stderr after rotation"), std::string::npos);
    EXPECT_EQ(read_file(log + ".1").find("rotated line"), std::string::npos);
}

TEST_F(LoggerTest, AfterShutdownOnlyStderr) {
    std::string log = dir.file("g.log");
    std::string err = dir.file("err.txt");
    StderrCapture cap(err);
    init_logging(log, 3);
    shutdown_logging();
    log_message(2, "T", "late");
    std::string file = read_file(log);
    EXPECT_NE(file.find("[Log] Shutdown\n"), std::string::npos);
    EXPECT_EQ(file.find("late"), std::string::npos);
    fflush(stderr);
    EXPECT_NE(read_file(err).find("late"), std::string::npos);
}

}  // namespace
