// A stand-in for vyn_video_player, the outside program the client starts for each watched stream.
// Copied into a test's folder under that name, it records what the client gives it and does what
// the test tells it:
//   - its argument vector, written once its port is bound, to "player-<port>.args" beside itself
//     (every argument followed by a NUL byte);
//   - every datagram it receives on --port, appended to "player-<port>.datagrams" as a u32
//     little-endian length and the bytes;
//   - datagrams beginning "CTL " are commands from the test instead: "CTL KFRQ" sends "KFRQ" to the
//     parent port, "CTL AUDS <muted> <volume>" sends the 9-byte sound report, "CTL EXIT <code>" exits.
// SIGTERM ends it with the default action, as the real player.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string own_dir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool write_all(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int port = -1, parent_port = -1;
    std::string args;
    for (int i = 1; i < argc; ++i) {
        args += argv[i];
        args.push_back('\0');
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--parent-port") == 0 && i + 1 < argc) parent_port = std::atoi(argv[i + 1]);
    }
    if (port <= 0 || parent_port <= 0) return 2;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(static_cast<uint16_t>(port));
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) return 3;
    int buffer_size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
    sockaddr_in parent = self;
    parent.sin_port = htons(static_cast<uint16_t>(parent_port));

    const std::string dir = own_dir();
    const std::string base = dir + "/player-" + std::to_string(port);
    if (!write_all(base + ".args", args)) return 4;
    FILE* log = std::fopen((base + ".datagrams").c_str(), "ab");
    if (!log) return 5;

    std::vector<uint8_t> datagram(65536);
    for (;;) {
        const ssize_t n = ::recv(fd, datagram.data(), datagram.size(), 0);
        if (n < 0) continue;
        if (n >= 4 && std::memcmp(datagram.data(), "CTL ", 4) == 0) {
            const std::string command(reinterpret_cast<const char*>(datagram.data()) + 4, static_cast<size_t>(n) - 4);
            if (command == "KFRQ") {
                ::sendto(fd, "KFRQ", 4, 0, reinterpret_cast<sockaddr*>(&parent), sizeof parent);
            } else if (command.rfind("AUDS ", 0) == 0) {
                int muted = 0;
                float volume = 0;
                std::sscanf(command.c_str() + 5, "%d %f", &muted, &volume);
                uint8_t report[9] = {'A', 'U', 'D', 'S', static_cast<uint8_t>(muted)};
                std::memcpy(report + 5, &volume, 4);
                ::sendto(fd, report, sizeof report, 0, reinterpret_cast<sockaddr*>(&parent), sizeof parent);
            } else if (command.rfind("EXIT ", 0) == 0) {
                std::fclose(log);
                return std::atoi(command.c_str() + 5);
            }
            continue;
        }
        const uint32_t size = static_cast<uint32_t>(n);
        uint8_t prefix[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        std::fwrite(prefix, 1, 4, log);
        std::fwrite(datagram.data(), 1, size, log);
        std::fflush(log);
    }
}
