/*
 * Swaps the process's PATH for a private script folder while an object lives, then puts the saved
 * value back. Recording scripts append each call to a NUL-separated log beside them, and the
 * reader splits that log into argument lists. PATH is shared by the whole process, so overlapping
 * objects must end in reverse order.
 */
#include "tests/support/fake_programs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zenth::test {
namespace {

// Single-quoted for /bin/sh: ' becomes '\''.
std::string shell_quote(const std::string& text) {
    // Closing the quote, adding an escaped one and reopening keeps the text one shell word: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

FakePrograms::FakePrograms(PathMode mode) : dir_((temp_.path() / "bin").string()) {
    std::filesystem::create_directories(dir_);
    const char* path = std::getenv("PATH");
    had_path_ = path != nullptr;
    if (path) saved_path_ = path;
    std::string new_path = dir_;
    // An empty PATH is not appended, since the trailing colon would make the shell search the
    // current directory.
    if (mode == PathMode::Prepend && path && *path) new_path += ":" + saved_path_;
    ::setenv("PATH", new_path.c_str(), 1);
}

FakePrograms::~FakePrograms() {
    if (had_path_)
        ::setenv("PATH", saved_path_.c_str(), 1);
    else
        ::unsetenv("PATH");
}

void FakePrograms::add_script(const std::string& name, const std::string& body) {
    const std::string file = dir_ + "/" + name;
    // Written and made executable under a temporary name, then renamed, so a caller never meets a
    // half-written script.
    const std::string temp = file + ".tmp";
    write_file(temp, "#!/bin/sh\n" + body + "\n");
    ::chmod(temp.c_str(), 0755);
    std::filesystem::rename(temp, file);
}

void FakePrograms::add_recording(const std::string& name, const std::string& output, int exit_code) {
    // Log format: every argument as "A<text>\0", every call closed by "E\0". printf is a
    // built-in of /bin/sh, so the fake needs nothing from PATH.
    const std::string log = shell_quote(dir_ + "/" + name + ".calls");
    std::string body;
    body += "{ for a in \"$@\"; do printf 'A%s\\0' \"$a\"; done; printf 'E\\0'; } >> " + log + "\n";
    body += "printf '%s' " + shell_quote(output) + "\n";
    body += "exit " + std::to_string(exit_code);
    add_script(name, body);
}

void FakePrograms::remove(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(dir_ + "/" + name, ec);
}

std::vector<std::vector<std::string>> FakePrograms::calls(const std::string& name) const {
    const std::string log = read_file(dir_ + "/" + name + ".calls");
    std::vector<std::vector<std::string>> result;
    std::vector<std::string> current;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\0', start);
        if (end == std::string::npos) end = log.size();
        const std::string token = log.substr(start, end - start);
        // Arguments carry a leading A, so an argument "E" is logged as "AE" and cannot end a call
        // early; an empty argument is just "A".
        if (token == "E") {
            result.push_back(current);
            current.clear();
        } else if (!token.empty() && token[0] == 'A') {
            current.push_back(token.substr(1));
        }
        start = end + 1;
    }
    return result;
}

}  // namespace zenth::test
