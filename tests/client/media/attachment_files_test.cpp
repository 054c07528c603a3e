// Opening and saving received attachments: the name-cleaning table, the types that can run code, the
// save dialog through a fake zenity (argument vector, cancel, answer's first line, write), and opening
// through a fake xdg-open (private folders and file modes, two opens in two folders, nothing left
// to reap, refusals of a shared folder planted by another user or replaced by a link).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/media/attachment_files.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

namespace fs = std::filesystem;
using zenth::test::FakePrograms;
using zenth::test::TempDir;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Children of this process that have ended and were not reaped.
int zombie_children() {
    int n = 0;
    const std::string me = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line, state;
        bool mine = false;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0) state = line;
            if (line.rfind("PPid:", 0) == 0) mine = line.substr(line.find_first_not_of(" \t", 5)) == me;
        }
        if (mine && state.find('Z') != std::string::npos) ++n;
    }
    return n;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Points the temporary folder (TMPDIR) somewhere of the test's own while it lives.
class TempFolder {
public:
    TempFolder() {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~TempFolder() {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    fs::path root() const { return dir_.path() / "vyn_attachments"; }
    const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> saved_;
};

TEST(AttachmentFiles, SafeNames) {
    const std::string rlo = "\xE2\x80\xAE";
    const std::string long_stem(296, 'a');
    std::string long_utf8;
    while (long_utf8.size() < 300) long_utf8 += "\xC3\xA9";  // é, two bytes each
    const std::pair<std::string, std::string> table[] = {
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\evil.txt", "evil.txt"},
        {"dir/", "attachment"},
        {"x<y>.txt", "xy.txt"},
        {"what?.txt", "what.txt"},
        {"a|b*c", "abc"},
        {"quote\"d:.txt", "quoted.txt"},
        {std::string("tab\there\x7f\x01.txt"), "tabhere.txt"},
        {"inv" + rlo + "txt.exe", "invtxt.exe"},
        {"\xE2\x80" + std::string(".txt"), "\xE2\x80.txt"},  // not a whole control: kept
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"...", "attachment"},
        {"   ", "attachment"},
        {" .report.pdf. ", "report.pdf"},
        {"con", "_con"},
        {"CON.txt", "_CON.txt"},
        {"lpt9.tar.gz", "_lpt9.tar.gz"},
        {"Aux", "_Aux"},
        {"console.txt", "console.txt"},
        {"com10", "com10"},
        {"lpt0", "lpt0"},
        {long_stem + ".PDF", std::string(176, 'a') + ".PDF"},
        {"", "attachment"},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(safe_attachment_name(in), out) << in;

    // Long names without a short extension are cut at a character boundary.
    for (const std::string& name : {std::string(300, 'b'), std::string(200, 'c') + "." + std::string(20, 'e'), long_utf8}) {
        const std::string safe = safe_attachment_name(name);
        EXPECT_LE(safe.size(), MAX_SAFE_NAME_BYTES);
        EXPECT_GE(safe.size(), MAX_SAFE_NAME_BYTES - 1);
        EXPECT_NE(static_cast<unsigned char>(safe.back()) & 0xC0, 0xC0) << "no half character at the end";
        EXPECT_EQ(name.compare(0, safe.size(), safe), 0);
    }
    // A multi-byte character straddling the cut of a stem goes whole.
    const std::string straddle = std::string(175, 'a') + "\xC3\xA9" + std::string(100, 'z') + ".png";
    EXPECT_EQ(safe_attachment_name(straddle), std::string(175, 'a') + ".png");

    for (const char* name : {"setup.exe", "SETUP.EXE", "x.desktop", "y.AppImage", "z.sh", "run.EXE. ", "a.js",
                             "macro.docm", "p.PS1", "w.settingcontent-ms"})
        EXPECT_TRUE(is_dangerous_file_type(name)) << name;
    for (const char* name : {"notes.txt", "photo.jpg", ".bashrc", "archive.", "exe", "a.exe/", "shell.shx"})
        EXPECT_FALSE(is_dangerous_file_type(name)) << name;
    EXPECT_EQ(random_hex_name().size(), 16u);
    EXPECT_NE(random_hex_name(), random_hex_name());
}

TEST(AttachmentFiles, SaveThroughTheDialog) {
    TempDir dir;
    FakePrograms fakes;
    const std::string target = dir.file("chosen.txt");
    struct Case {
        const char* what;
        std::string output;
        int exit_code;
        bool saved;
    } cases[] = {
        {"answer with a line feed", target + "\n", 0, true},
        {"answer with a carriage return and more", target + "\r\nignored\n", 0, true},
        {"cancelled", "", 1, false},
        {"an answer but a failing exit", target + "\n", 1, false},
        {"empty answer", "\n", 0, false},
        {"unwritable", dir.file("missing/folder/x.txt") + "\n", 0, false},
    };
    for (const Case& c : cases) {
        fs::remove(target);
        fakes.add_recording("zenity", c.output, c.exit_code);
        EXPECT_EQ(save_attachment_as("../a/rep<o>rt.exe", bytes("payload")), c.saved) << c.what;
        EXPECT_EQ(fs::exists(target), c.saved) << c.what;
        if (c.saved) {
            EXPECT_EQ(zenth::test::read_file(target), "payload");
        }
    }
    const auto calls = fakes.calls("zenity");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                  "--filename=report.exe", "--title=Save File As"}))
        << "saving offers the safe name and does not refuse a type that runs code";
    // zenity missing: nothing written.
    FakePrograms only(FakePrograms::PathMode::OnlyFakes);
    EXPECT_FALSE(save_attachment_as("a.txt", bytes("x")));
    // An empty vector is an empty file.
    EXPECT_TRUE(write_file(dir.file("empty.bin"), {}));
    EXPECT_TRUE(fs::exists(dir.file("empty.bin")));
    EXPECT_EQ(fs::file_size(dir.file("empty.bin")), 0u);
    EXPECT_EQ(zombie_children(), 0);
}

TEST(AttachmentFiles, OpenInPrivateFoldersWithTheViewer) {
    TempFolder temp;
    FakePrograms fakes;
    fakes.add_recording("xdg-open", "");
    std::string error = "kept";
    ASSERT_TRUE(open_attachment("../notes:1.txt", bytes("hello"), error));
    EXPECT_EQ(error, "kept") << "only a failure sets the error";
    ASSERT_TRUE(open_attachment("notes.txt", bytes("again"), error));
    // The viewer runs detached: wait for both calls.
    ASSERT_TRUE(zenth::test::wait_until([&] { return fakes.calls("xdg-open").size() == 2; }));
    const auto calls = fakes.calls("xdg-open");
    std::vector<fs::path> opened;
    for (const auto& c : calls) {
        ASSERT_EQ(c.size(), 1u);
        opened.emplace_back(c[0]);
    }
    // Detached viewers record their calls in the order they happen to start.
    std::sort(opened.begin(), opened.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    EXPECT_EQ(opened[0].filename(), "notes1.txt");
    EXPECT_EQ(opened[1].filename(), "notes.txt");
    EXPECT_NE(opened[0].parent_path(), opened[1].parent_path()) << "a new folder for every open";
    for (const fs::path& p : opened) {
        EXPECT_EQ(p.parent_path().parent_path(), temp.root());
        EXPECT_EQ(p.parent_path().filename().string().size(), 16u);
        EXPECT_EQ(mode_of(p), 0600u);
        EXPECT_EQ(mode_of(p.parent_path()), 0700u);
    }
    EXPECT_EQ(mode_of(temp.root()), 0700u);
    EXPECT_EQ(zenth::test::read_file(opened[0].string()), "hello");
    EXPECT_EQ(zenth::test::read_file(opened[1].string()), "again");
    EXPECT_EQ(zombie_children(), 0) << "the viewer is never this process's child";

    // A type that can run code is refused and nothing is written.
    const size_t folders = std::distance(fs::directory_iterator(temp.root()), fs::directory_iterator());
    EXPECT_FALSE(open_attachment("tool.exe", bytes("MZ"), error));
    EXPECT_EQ(error, "This file type can run code, so it can't be opened directly. Use Save As.");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.root()), fs::directory_iterator()), static_cast<long>(folders));

    // A shared folder of ours that others could read is narrowed.
    fs::permissions(temp.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(open_attachment("b.txt", bytes("b"), error));
    EXPECT_EQ(mode_of(temp.root()), 0700u);
}

TEST(AttachmentFiles, PlantedOrLinkedFoldersAreRefused) {
    FakePrograms fakes;
    fakes.add_recording("xdg-open", "");
    std::string error;
    {
        // A link in place of the shared folder.
        TempFolder temp;
        TempDir elsewhere;
        fs::create_directory_symlink(elsewhere.path(), temp.root());
        EXPECT_FALSE(open_attachment("a.txt", bytes("a"), error));
        EXPECT_EQ(error, "Could not create temp folder.");
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
    if (geteuid() != 0) GTEST_SKIP() << "planting a folder as another user needs root";
    {
        // Another user made the shared folder first (the temporary folder is open to everyone).
        TempFolder temp;
        fs::permissions(temp.path(), fs::perms::all | fs::perms::sticky_bit);
        const std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups mkdir -m 0777 '" +
                                temp.root().string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        struct stat st {};
        ASSERT_EQ(stat(temp.root().c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, 65534u);
        EXPECT_FALSE(open_attachment("a.txt", bytes("a"), error));
        EXPECT_EQ(error, "Could not create temp folder.");
        EXPECT_TRUE(fs::is_empty(temp.root()));
    }
    EXPECT_TRUE(fakes.calls("xdg-open").empty());
}

}  // namespace
}  // namespace zenth::client::test
