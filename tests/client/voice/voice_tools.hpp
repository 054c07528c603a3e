// Helpers shared by the voice tests: running outside tools (python3 with numpy, sox, opusdec...)
// and reading and writing raw 16-bit audio files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zenth::test::voice {

struct CommandResult {
    int status = -1;  // exit status, -1 when it could not run or was killed
    std::string output;  // standard output and standard error
};

inline CommandResult run_command(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The system's python3 (Debian's modules such as numpy live there, not in a user's own python).
inline std::string python3() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline bool have_tool(const std::string& probe) { return run_command(probe + " >/dev/null").status == 0; }

inline bool have_numpy() { return have_tool(python3() + " -c 'import numpy'"); }

inline std::vector<int16_t> read_s16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return out;
}

inline void write_s16(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

inline std::vector<int16_t> sine(double hz, double amplitude, int count, int rate = 48000, int offset = 0) {
    std::vector<int16_t> v(count);
    for (int i = 0; i < count; ++i) {
        v[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * (i + offset) / rate)));
    }
    return v;
}

// Frequency of the strongest bin of a real signal (Goertzel scan in 1 Hz steps between lo and hi).
inline double dominant_frequency(const float* x, int n, double lo, double hi, int rate = 48000) {
    double best_hz = 0, best_power = -1;
    for (double hz = lo; hz <= hi; hz += 1.0) {
        const double w = 2.0 * M_PI * hz / rate;
        const double c = 2.0 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (int i = 0; i < n; ++i) {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best_hz = hz;
        }
    }
    return best_hz;
}

// What sox reads in the last `seconds` of a speaker file (raw s16, 48 kHz, stereo) as a client
// writes it with SDL's disk driver: one channel's (1 left, 2 right) RMS amplitude and rough
// frequency. The tail is copied to `scratch` first, since the client keeps writing the file.
struct ChannelStat {
    double rms = 0;
    int hz = 0;
};
inline ChannelStat speaker_tail_stat(const std::string& speaker, const std::string& scratch, int channel,
                                     double seconds = 1.0) {
    const auto samples = read_s16(speaker);
    const size_t frames = samples.size() / 2;
    const size_t take = std::min(frames, static_cast<size_t>(seconds * 48000));
    const std::vector<int16_t> tail(samples.begin() + static_cast<long>((frames - take) * 2),
                                    samples.begin() + static_cast<long>(frames * 2));
    write_s16(scratch, tail);
    const auto r = run_command("sox -t raw -r 48000 -e signed -b 16 -c 2 " + scratch + " -n remix " +
                               std::to_string(channel) + " stat");
    ChannelStat out;
    auto field = [&](const char* name) -> const char* {
        const auto at = r.output.find(name);
        return at == std::string::npos ? nullptr : r.output.c_str() + at + std::strlen(name);
    };
    if (const char* v = field("RMS     amplitude:")) out.rms = std::atof(v);
    if (const char* v = field("Rough   frequency:")) out.hz = std::atoi(v);
    return out;
}

}  // namespace zenth::test::voice
