// vyn_test_server: the test server as a program, for trying the client by hand.
//
//   vyn_test_server [--port N] [--plain] [--user name:password]... [--totp name:base32secret]...
//                   [--admin name]... [--owner name]
//                   [--channels N] [--voice-channels N] [--seed-messages N] [--second-key]
//                   [--replace-sessions] [--verbose]
//                   [--media-relay UDP_PORT [--media-impair loss,duplicate,reorder,jitter_ms,seed]]
//                   [--server-icon FILE] [--server-banner FILE] [--custom-emoji NAME:FILE]...
//                   [--avatar user:FILE]... [--seed-text TEXT]... [--lookalike-users]
//                   [--attachment FILE]...
//
// --admin makes a user one of the server's administrators (every permission and the Admin role);
// --owner makes a user the server's owner, who is an administrator too and the one who may change the
// owner-only settings and hand the server on. Both name users given by --user.
// With --media-relay it also relays voice datagrams over UDP (0 = any free port), optionally
// dropping, duplicating, reordering and delaying them; voice channels ("Voice 1"...) are joined
// through it, and direct-message calls carry their sound through it. The image options name files the server
// pushes after login (a custom emoji's name may hold colons: the file follows the last one).
// Each --attachment file goes into the media store (MIME type by its extension) and is posted in
// the first channel as a message of its own, named by the file's name.
// --lookalike-users adds users whose names look alike ("Flight" and "FIight", "Sasha" and one with a
// Cyrillic a), each with the password of its name followed by "pass1".
//
// Prints the port and the fingerprint to pin, then serves until SIGINT or SIGTERM. Lines typed on
// standard input inject faults ("help" lists them).

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/peer/media_relay.hpp"
#include "tests/peer/test_server.hpp"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vyn_test_server [--port N] [--plain] [--user name:password]... "
                 "[--totp name:base32secret]... [--admin name]... [--owner name] [--channels N] [--voice-channels N] [--seed-messages N] [--second-key] "
                 "[--replace-sessions] [--verbose]\n"
                 "       [--media-relay UDP_PORT [--media-impair loss,duplicate,reorder,jitter_ms,seed]]\n"
                 "       [--server-icon FILE] [--server-banner FILE] [--custom-emoji NAME:FILE]... "
                 "[--avatar user:FILE]... [--seed-text TEXT]... [--lookalike-users] [--attachment FILE]...\n");
}

bool parse_count(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// "left:right" with neither side empty.
bool split_pair(const std::string& text, std::string& left, std::string& right) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    left = text.substr(0, colon);
    right = text.substr(colon + 1);
    return true;
}

// The whole file; false (with a line) when it cannot be read or is empty.
bool read_image(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    out.clear();
    if (f) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    if (out.empty()) std::fprintf(stderr, "[Peer] Cannot read image %s\n", path.c_str());
    return !out.empty();
}

// The MIME type of an attachment by its file name's extension.
std::string mime_of(const std::string& name) {
    static const std::pair<const char*, const char*> types[] = {
        {".png", "image/png"},   {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
        {".webp", "image/webp"}, {".mp4", "video/mp4"},        {".webm", "video/webm"}, {".ogg", "audio/ogg"},
        {".opus", "audio/ogg"},  {".mp3", "audio/mpeg"},       {".flac", "audio/flac"}, {".wav", "audio/wav"},
        {".pdf", "application/pdf"}, {".txt", "text/plain"}, {".zip", "application/zip"}};
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, mime] : types) {
        const std::string e = ext;
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return mime;
    }
    return "application/octet-stream";
}

// One line typed at the running server: a fault to inject or a notice to send.
void run_command(zenth::peer::TestServer& server, const std::string& line) {
    using namespace zenth::peer;
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::string rest;
    std::getline(in >> std::ws, rest);
    long number = std::atol(rest.c_str());
    auto on = [&] { return rest != "off" && rest != "0"; };
    if (word.empty()) {
        return;
    } else if (word == "help") {
        std::printf("  close | eof | reset | cut | oversize | garbage [bytes] | replace [address] | notice <text>\n"
                    "  slow <ms> | salt-delay <ms> | withhold-salt on|off | release-salt\n"
                    "  second-key on|off | tls-fault none|close|garbage|stall | status\n"
                    "  tamper text|file-hash|time (the next channel message)\n"
                    "  media-fault none|fewer|more|stall|trickle [ms] (downloads from now on)\n");
    } else if (word == "close") {
        server.close_all(CloseMode::Clean);
    } else if (word == "eof") {
        server.close_all(CloseMode::Eof);
    } else if (word == "reset") {
        server.close_all(CloseMode::Abrupt);
    } else if (word == "cut") {
        server.close_all_mid_frame();
    } else if (word == "oversize") {
        server.send_oversized_frame();
    } else if (word == "garbage") {
        server.send_garbage(number > 0 && number <= 65536 ? static_cast<size_t>(number) : 64);
    } else if (word == "replace") {
        server.send_session_replaced(rest.empty() ? "198.51.100.7" : rest);
    } else if (word == "notice") {
        zenth::ServerNoticeBroadcast notice;
        notice.text = rest;
        zenth::ByteWriter w;
        notice.encode(w);
        server.send_frame_to_all(zenth::to_u16(zenth::MessageType::ServerNoticeBroadcast), w.buffer);
    } else if (word == "slow") {
        server.set_reply_delay(std::chrono::milliseconds(std::max(0L, number)));
    } else if (word == "salt-delay") {
        server.set_salt_delay(std::chrono::milliseconds(std::max(0L, number)));
    } else if (word == "withhold-salt") {
        server.set_withhold_salt(on());
    } else if (word == "release-salt") {
        server.release_salt();
    } else if (word == "second-key") {
        server.use_second_key(on());
        std::printf("[Peer] New connections see %s\n", server.fingerprint().c_str());
    } else if (word == "tls-fault") {
        TlsFault fault = rest == "close"     ? TlsFault::CloseOnAccept
                         : rest == "garbage" ? TlsFault::Garbage
                         : rest == "stall"   ? TlsFault::Stall
                                             : TlsFault::None;
        server.set_tls_fault(fault);
    } else if (word == "tamper") {
        const MessageFault fault = rest == "text"        ? MessageFault::ChangeText
                                   : rest == "file-hash" ? MessageFault::ChangeFileHash
                                   : rest == "time"      ? MessageFault::TimeFarOff
                                                         : MessageFault::None;
        server.set_next_message_fault(fault);
    } else if (word == "media-fault") {
        std::istringstream args(rest);
        std::string kind;
        int ms = 200;
        args >> kind >> ms;
        const MediaFault fault = kind == "fewer"     ? MediaFault::FewerBytes
                                 : kind == "more"    ? MediaFault::MoreBytes
                                 : kind == "stall"   ? MediaFault::Stall
                                 : kind == "trickle" ? MediaFault::Trickle
                                                     : MediaFault::None;
        server.set_media_fault(fault, std::max(1, ms));
    } else if (word == "status") {
        std::printf("[Peer] %zu connections, %zu logged in, %llu frames received\n", server.connection_count(),
                    server.logged_in_count(), static_cast<unsigned long long>(server.log().last_seq()));
    } else {
        std::printf("[Peer] Unknown command \"%s\" (try \"help\")\n", word.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using zenth::peer::ServerOptions;
    ServerOptions options;
    std::vector<std::pair<std::string, std::string>> totp;
    std::vector<std::string> admins;
    std::string owner;
    bool media_relay = false;
    unsigned long media_port = 0;
    zenth::peer::MediaImpairment impairment;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long n = 0;
        std::string left, right;
        if (arg == "--plain") {
            options.plain = true;
        } else if (arg == "--second-key") {
            options.start_with_second_key = true;
        } else if (arg == "--verbose") {
            options.print_frames = true;
        } else if (arg == "--lookalike-users") {
            for (auto& u : zenth::peer::lookalike_users()) options.users.push_back(std::move(u));
        } else if (arg == "--replace-sessions") {
            options.replace_older_sessions = true;
        } else if (arg == "--port" && value && parse_count(value, 65535, n)) {
            options.port = static_cast<uint16_t>(n);
            ++i;
        } else if (arg == "--channels" && value && parse_count(value, 500, n)) {
            options.channels = static_cast<uint32_t>(n);
            ++i;
        } else if (arg == "--voice-channels" && value && parse_count(value, 100, n)) {
            options.voice_channels = static_cast<uint32_t>(n);
            ++i;
        } else if (arg == "--seed-messages" && value && parse_count(value, 10000, n)) {
            options.seed_messages = static_cast<uint32_t>(n);
            ++i;
        } else if (arg == "--media-relay" && value && parse_count(value, 65535, media_port)) {
            media_relay = true;
            ++i;
        } else if (arg == "--media-impair" && value &&
                   std::sscanf(value, "%lf,%lf,%lf,%d,%u", &impairment.loss, &impairment.duplicate, &impairment.reorder,
                               &impairment.jitter_ms, &impairment.seed) == 5) {
            ++i;
        } else if (arg == "--user" && value && split_pair(value, left, right)) {
            options.users.emplace_back(left, right);
            ++i;
        } else if ((arg == "--server-icon" || arg == "--server-banner") && value) {
            if (!read_image(value, arg == "--server-icon" ? options.images.server_icon : options.images.server_banner))
                return 2;
            ++i;
        } else if (arg == "--custom-emoji" && value && std::strrchr(value, ':') && std::strrchr(value, ':') != value) {
            // The name may hold colons itself ("custom:party"): the file follows the last one.
            const std::string text = value;
            const size_t colon = text.rfind(':');
            zenth::CustomEmoji emoji;
            emoji.name = text.substr(0, colon);
            if (!read_image(text.substr(colon + 1), emoji.image)) return 2;
            options.images.custom_emojis.push_back(std::move(emoji));
            ++i;
        } else if (arg == "--avatar" && value && split_pair(value, left, right)) {
            if (!read_image(right, options.images.avatars[left])) return 2;
            ++i;
        } else if (arg == "--attachment" && value) {
            zenth::peer::PeerMediaFile file;
            if (!read_image(value, file.bytes)) return 2;
            const std::string path = value;
            file.file_name = path.substr(path.find_last_of('/') + 1);
            file.mime_type = mime_of(file.file_name);
            file.id = 9001 + options.media.size();
            options.attachment_posts.push_back({1, "", file.file_name, {}, {file.id}});
            options.media.push_back(std::move(file));
            ++i;
        } else if (arg == "--seed-text" && value) {
            options.seed_texts.emplace_back(value);
            ++i;
        } else if (arg == "--totp" && value && split_pair(value, left, right)) {
            totp.emplace_back(left, right);
            ++i;
        } else if (arg == "--admin" && value && *value) {
            admins.emplace_back(value);
            ++i;
        } else if (arg == "--owner" && value && *value) {
            if (!owner.empty() && owner != value) {
                std::fprintf(stderr, "[Peer] --owner names %s and %s: a server has one owner\n", owner.c_str(), value);
                return 2;
            }
            owner = value;
            ++i;
        } else {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    // The account an option names; null (with a line) when no --user gives it.
    auto named_user = [&](const char* option, const std::string& name) -> zenth::peer::TestUser* {
        for (auto& u : options.users)
            if (u.name == name) return &u;
        std::fprintf(stderr, "[Peer] %s names %s, which no --user gives\n", option, name.c_str());
        return nullptr;
    };
    for (const auto& [name, secret] : totp) {
        zenth::peer::TestUser* u = named_user("--totp", name);
        if (!u) return 2;
        u->totp_secret_base32 = secret;
    }
    // The server's administrators own it unless their rights say otherwise: the owner is made one
    // here, the other administrators get every permission without ownership once the server runs.
    for (const std::string& name : admins)
        if (!named_user("--admin", name)) return 2;
    if (!owner.empty()) {
        zenth::peer::TestUser* u = named_user("--owner", owner);
        if (!u) return 2;
        u->admin = true;
    }

    // Block the stop signals before any thread starts, so only the signalfd below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches a
    // signalfd: take the default disposition back first.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    options.voice_relay = media_relay;
    options.voice_relay_port = static_cast<uint16_t>(media_port);
    zenth::peer::TestServer server(options);
    if (!server.start()) return 1;
    for (const std::string& name : admins)
        if (name != owner) server.set_rights(name, zenth::peer::ALL_PERMISSIONS, false);
    std::printf("[Peer] Listening on %s:%u (%s)\n", options.bind_address.c_str(), server.port(),
                options.plain ? "plain TCP" : "TLS");
    if (!options.plain) std::printf("[Peer] Fingerprint: %s\n", server.fingerprint().c_str());
    for (const auto& u : options.users) {
        const bool admin = u.admin || std::find(admins.begin(), admins.end(), u.name) != admins.end();
        std::printf("[Peer] User %s%s%s\n", u.name.c_str(),
                    u.name == owner ? " (owner, administrator)" : admin ? " (administrator)" : "",
                    u.totp_secret_base32.empty() ? "" : " (one-time codes)");
    }
    std::fflush(stdout);

    if (media_relay) {
        server.media_relay()->set_impairment(impairment);
        std::printf("[Peer] Media relay on UDP %s:%u\n", options.bind_address.c_str(), server.media_relay()->port());
    }

    std::printf("[Peer] Type \"help\" for fault commands\n");
    std::fflush(stdout);

    // Serve until a stop signal; meanwhile take fault commands from standard input, if it stays open.
    int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    bool stdin_open = true;
    std::string line_buffer;
    int received = 0;
    while (received == 0) {
        // Once standard input has ended it is left out of the poll (a negative descriptor is
        // skipped): poll reports POLLHUP for a pipe whose writer has gone whatever events are
        // asked for, and would return at once on every round.
        pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received = static_cast<int>(info.ssi_signo);
        }
        if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char chunk[1024];
            ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                stdin_open = false;  // keep serving; only a signal stops the server now
                continue;
            }
            line_buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = line_buffer.find('\n')) != std::string::npos) {
                run_command(server, line_buffer.substr(0, end));
                line_buffer.erase(0, end + 1);
            }
            if (line_buffer.size() > 4096) line_buffer.clear();
        }
    }
    if (signal_fd >= 0) close(signal_fd);
    std::printf("[Peer] Stopping (signal %d)\n", received);
    server.stop();
    return 0;
}
