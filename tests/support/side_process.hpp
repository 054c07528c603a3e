// A program that runs itself again as one side of a measurement between processes (the relay voice
// test, the voice latency benchmark): the side's settings travel as "key=value;" text in an
// environment variable, the side is started with this process's environment less the entries it
// must not inherit, and both read the monotonic clock, which all processes of the machine share.
// Header-only: the benchmarks link neither GoogleTest nor the test support library.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zenth::test {

inline int64_t mono_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string side_text(const std::map<std::string, std::string>& settings) {
    std::string text;
    for (const auto& [key, value] : settings) text += key + "=" + value + ";";
    return text;
}

inline std::map<std::string, std::string> parse_side(const std::string& text) {
    std::map<std::string, std::string> m;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        const auto eq = item.find('=');
        if (eq != std::string::npos) m[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return m;
}

// Starts `program` with `args` after its name, in this process's environment without the entries
// that begin with one of `drop` ("SDL_", "NAME=") and with `add`; standard output and error go to
// /dev/null when `quiet`. Returns posix_spawn's result: 0, or the error number.
inline int spawn_side(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& drop, const std::vector<std::string>& add, bool quiet) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool keep = true;
        for (const std::string& prefix : drop) keep = keep && std::strncmp(*e, prefix.c_str(), prefix.size()) != 0;
        if (keep) env.emplace_back(*e);
    }
    env.insert(env.end(), add.begin(), add.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings = {program};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

}  // namespace zenth::test
