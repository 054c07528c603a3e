// Runs a shell command and returns what it wrote to standard output, without trailing line breaks
// (empty when it could not be started). For tests that ask an outside program, such as a Python
// reference script, for the value to compare with.
#pragma once

#include <cstdio>
#include <string>

namespace zenth::test {

inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace zenth::test
