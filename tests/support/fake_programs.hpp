// Fake desktop programs (zenity, xdg-open, ...) placed first on PATH for one test.
//
// A FakePrograms object makes a private folder, puts it in front of PATH (or, with
// PathMode::OnlyFakes, makes it the whole PATH so that real programs of the same name are
// missing) and restores PATH and removes the folder when it ends. Fakes are /bin/sh scripts.
// A recording fake writes its argument vector to a log in the folder, so a test can check exactly
// which arguments a program received, including spaces and quotes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace zenth::test {

class FakePrograms {
public:
    enum class PathMode { Prepend, OnlyFakes };

    explicit FakePrograms(PathMode mode = PathMode::Prepend);
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // An executable script `name` whose body (after "#!/bin/sh") is `body`.
    void add_script(const std::string& name, const std::string& body);
    // A fake that records its arguments, writes `output` to standard output verbatim and exits
    // with `exit_code`. It uses only shell built-ins, so it works with PathMode::OnlyFakes.
    void add_recording(const std::string& name, const std::string& output, int exit_code = 0);
    // Removes a fake; with PathMode::OnlyFakes the program is then missing.
    void remove(const std::string& name);
    // The argument vectors (without argv[0]) of every call of a recording fake, oldest first.
    std::vector<std::vector<std::string>> calls(const std::string& name) const;

    const std::string& dir() const { return dir_; }

private:
    TempDir temp_;
    std::string dir_;
    std::string saved_path_;
    bool had_path_ = false;
};

}  // namespace zenth::test
