/*
 * Turns command-line arguments, links and connection files into the server settings of a
 * ClientConfig, and writes links and connection files in the form its own parsers read.
 * apply_command_line goes through the arguments in order and passes a file to
 * parse_connection_file or a link to parse_connect_url; both check ports with parse_port. A
 * successful result goes through offer_server, which copies it into the configuration and checks
 * its fingerprint. Refused input is reported with report_start_problem and the remaining arguments
 * are still handled.
 */
#include "client/app/connection_info.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "client/app/client_config.hpp"
#include "client/app/start_terminal.hpp"
#include "client/app/version.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/util/control_bytes.hpp"

namespace zenth::client {

namespace {

constexpr const char* LINK_SCHEME = "zenth://";
// Has to equal the length of LINK_SCHEME, since it sets how much of a link is compared and then
// cut off.
constexpr size_t LINK_SCHEME_LENGTH = 8;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Accepts decimal digits with optional blanks around them, for 1 to 65535. " 7770 " gives 7770;
// "", "-5", "0" and "7770x" give nothing.
std::optional<uint16_t> parse_port(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    size_t first_digit = i;
    unsigned long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        // Checked after each digit, so value cannot overflow however long the text is: "70000"
        // stops at its fifth digit.
        if (value > 65535) return std::nullopt;
        ++i;
    }
    if (i == first_digit) return std::nullopt;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i != text.size() || value == 0) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Reads key=value lines. Unknown keys are skipped, a repeated key takes its last value, and an
// empty host line does not replace an earlier host. Gives nothing when the file cannot be opened,
// no host is named or the port is bad.
std::optional<ConnectionInfo> parse_connection_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    ConnectionInfo info;
    bool has_host = false;
    // Optional, to tell a missing port line, which leaves info.port at its initial value, from an
    // empty one ("port="), which is refused.
    std::optional<std::string> port_text;
    std::string line;
    while (std::getline(in, line)) {
        // Connection files travel between systems; a Windows line end must not end up in the host name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first '=', so a value may contain further ones. Blanks are not trimmed:
        // "host =box" has the key "host " and is skipped.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "host") {
            if (!value.empty()) {
                info.host = std::move(value);
                has_host = true;
            }
        } else if (key == "port") {
            port_text = std::move(value);
        } else if (key == "server_name") {
            info.server_name = std::move(value);
        } else if (key == "fingerprint") {
            info.fingerprint = std::move(value);
        } else if (key == "description") {
            info.description = std::move(value);
        } else if (key == "created_at") {
            info.created_at = std::move(value);
        }
    }
    if (!has_host) return std::nullopt;
    // A port that is given must name a real port; cutting it to 16 bits would name another server.
    if (port_text) {
        auto port = parse_port(*port_text);
        if (!port) {
            report_start_problem("[Config] Connection file %s: port %s is not a number from 1 to 65535", path.c_str(),
                                 port_text->c_str());
            return std::nullopt;
        }
        info.port = *port;
    }
    return info;
}

// Takes the text apart from the outside in: blanks, scheme, query, name, then host and port.
// "box:7770/Den/2?fp=K" gives host "box", port 7770, name "Den/2" and fingerprint "K". The scheme
// may be missing, and the fingerprint is not validated here; offer_server does that.
std::optional<ConnectionInfo> parse_connect_url(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    if (begin == end) return std::nullopt;
    std::string rest = text.substr(begin, end - begin);

    ConnectionInfo info;
    // The text must be longer than the scheme to be stripped. A bare scheme stays whole, is read
    // as host "zenth" with an empty port, and is refused by parse_port.
    if (rest.size() > LINK_SCHEME_LENGTH && rest.compare(0, LINK_SCHEME_LENGTH, LINK_SCHEME) == 0)
        rest.erase(0, LINK_SCHEME_LENGTH);

    std::string query;
    // The query is cut off first, so a '/' or ':' inside it cannot be taken for the start of the
    // name or the port.
    if (size_t q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.erase(q);
    }
    std::string authority = rest;
    if (size_t slash = rest.find('/'); slash != std::string::npos) {
        authority = rest.substr(0, slash);
        info.server_name = rest.substr(slash + 1);  // further '/' characters belong to the name
    }
    // Looks only at the part before the first '/', so a colon in the server name does not count.
    // Without a colon, info.port keeps its initial value; with nothing after the colon, the link
    // is refused.
    if (size_t colon = authority.rfind(':'); colon != std::string::npos) {
        info.host = authority.substr(0, colon);
        const std::string port_text = authority.substr(colon + 1);
        auto port = parse_port(port_text);
        if (!port) {
            // Falling back to the default port would connect to a server the link did not name.
            report_start_problem("[Config] Link port %s is not a number from 1 to 65535", port_text.c_str());
            return std::nullopt;
        }
        info.port = *port;
    } else {
        info.host = authority;
    }
    if (!query.empty()) {
        if (size_t fp = query.find("fp="); fp != std::string::npos) {
            // Skips the three characters of "fp="; the value ends at the next '&' or at the end,
            // so "fp=K&x=1" gives "K".
            size_t start = fp + 3;
            size_t amp = query.find('&', start);
            info.fingerprint = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        }
    }
    if (info.host.empty()) return std::nullopt;
    return info;
}

// Builds a link that parse_connect_url can split again. The name and the fingerprint are left out
// when empty.
std::string format_connect_url(const std::string& host, uint16_t port, const std::string& server_name,
                               const std::string& fingerprint) {
    std::string link = LINK_SCHEME + host + ":" + std::to_string(port);
    if (!server_name.empty()) {
        link += '/';
        // A '?' is dropped because the parser starts the query at the first one: "Den?/2" is
        // written as "Den/2". A '/' can stay, since only the first one ends the host and port.
        for (char c : without_control_bytes(server_name))
            if (c != '?') link += c;
    }
    if (!fingerprint.empty()) link += "?fp=" + fingerprint;
    return link;
}

// Host and port are written in any case, the other keys only when they have a value.
// parse_connection_file skips the heading because it starts with '#'.
std::string format_connection_file(const ConnectionInfo& info) {
    std::string out = "# Vyn Server Connection\n";
    // A server's name or description is the server's own text: a line break in it would start a key
    // of its own (another host, another expected key) for whoever opens the file.
    auto line = [&](const char* key, const std::string& value) {
        out += key;
        out += '=';
        out += without_line_breaks(value);
        out += '\n';
    };
    if (!info.server_name.empty()) line("server_name", info.server_name);
    line("host", info.host);
    line("port", std::to_string(info.port));
    if (!info.fingerprint.empty()) line("fingerprint", info.fingerprint);
    if (!info.description.empty()) line("description", info.description);
    if (!info.created_at.empty()) line("created_at", info.created_at);
    return out;
}

void print_usage() {
    std::printf("Vyn Client v%s\n", CLIENT_VERSION);
    std::printf("Usage: vyn_client [options] [zenth://...]\n");
    std::printf("  --host <address>      Server address (default: 127.0.0.1)\n");
    std::printf("  --port <port>         Server port (default: %u)\n", static_cast<unsigned>(DEFAULT_SERVER_PORT));
    std::printf("  --connect <file.vyn>  Load connection details from file\n");
    std::printf("  zenth://host:port[/name][?fp=<fingerprint>]  Connect via URL scheme\n");
}

namespace {

// A link or connection file names one server completely: its name and expected key replace whatever an
// earlier argument gave, so one server's key is never expected from another.
void offer_server(ClientConfig& config, const ConnectionInfo& info, const char* source) {
    config.server_host = info.host;
    config.server_port = info.port;
    config.connect_server_name = info.server_name;
    // Cleared before the new fingerprint is looked at, so a link without one, or with a malformed
    // one, leaves no key from an earlier argument behind.
    config.connect_fingerprint.clear();
    if (!info.fingerprint.empty()) {
        if (!is_valid_fingerprint(info.fingerprint)) {
            report_start_problem("[Config] Ignoring malformed server fingerprint in %s: %s", source,
                                 info.fingerprint.c_str());
        } else {
            // Stored even when it conflicts with the remembered key. The conflict is only reported
            // here; pinned_fingerprint decides which key a connection must present.
            config.connect_fingerprint = info.fingerprint;
            if (config.fingerprint_conflicts(info.host, info.port, info.fingerprint)) {
                report_start_problem("[Config] The fingerprint in %s differs from the key remembered for %s:%u; "
                                     "the remembered key stays pinned",
                                     source, info.host.c_str(), static_cast<unsigned>(info.port));
            }
        }
    }
    config.auto_connect = true;
}

}  // namespace

// Applies the arguments from left to right, so a later one overrides what an earlier one set. Help
// stops the walk at once: arguments before it have already been applied, those after it are not
// read.
CommandLineResult apply_command_line(ClientConfig& config, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option takes the next argument whatever it looks like: in "--host --port 7770" the
        // host becomes "--port", and "7770" is then reported as unknown.
        const bool has_next = i + 1 < argc;
        if (arg == "--host" && has_next) {
            // Sets the address alone; unlike a link or a connection file, --host and --port do not
            // turn on auto_connect.
            config.server_host = argv[++i];
        } else if (arg == "--port" && has_next) {
            const std::string text = argv[++i];
            // A refused port leaves server_port as it was, from the settings file or an earlier
            // argument.
            if (auto port = parse_port(text)) {
                config.server_port = *port;
            } else {
                report_start_problem("[Config] Ignoring --port %s: a port is a number from 1 to 65535", text.c_str());
            }
        } else if (arg == "--connect" && has_next) {
            const std::string path = argv[++i];
            if (auto info = parse_connection_file(path)) {
                offer_server(config, *info, "the connection file");
                std::printf("[Config] Loaded connection file: %s:%u\n", info->host.c_str(),
                            static_cast<unsigned>(info->port));
            } else {
                report_start_problem("[Config] Failed to parse connection file: %s", path.c_str());
            }
        } else if (arg == "--host" || arg == "--port" || arg == "--connect") {
            // Reached only as the last argument: the option has nothing to take.
            report_start_problem("[Config] Ignoring %s: no value follows it", arg.c_str());
        } else if (arg == "--help" || arg == "-h") {
            print_usage();
            return CommandLineResult::HelpShown;
        } else if (arg.compare(0, LINK_SCHEME_LENGTH, LINK_SCHEME) == 0) {
            if (auto info = parse_connect_url(arg)) {
                offer_server(config, *info, "the link");
                std::printf("[Config] zenth:// URL connect: %s:%u\n", info->host.c_str(),
                            static_cast<unsigned>(info->port));
            } else {
                report_start_problem("[Config] Failed to parse zenth:// URL: %s", arg.c_str());
            }
        } else {
            // Named, so that a mistyped option ("--prot 7770") is not silently a different start.
            report_start_problem("[Config] Ignoring unknown %s %s", arg.rfind('-', 0) == 0 ? "option" : "argument",
                                 arg.c_str());
        }
    }
    return CommandLineResult::Continue;
}

}  // namespace zenth::client
