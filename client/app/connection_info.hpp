// Naming a server from outside the login screen: the command line of vyn_client, ".vyn" connection
// files and zenth://host:port[/name][?fp=<fingerprint>] links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zenth::client {

class ClientConfig;

// What a link or a connection file names.
struct ConnectionInfo {
    std::string server_name;   // display name, "" when not given
    std::string host;          // as written
    uint16_t port = 7770;
    std::string fingerprint;   // expected server key, "" when not given (taken as written)
    std::string description;   // connection files only
    std::string created_at;    // connection files only
};

// Reads a ".vyn" connection file (key=value lines, '#' comments). Absent when the file cannot be
// read, has no non-empty host, or names a port outside 1..65535.
std::optional<ConnectionInfo> parse_connection_file(const std::string& path);
// Parses "zenth://host:port[/name][?fp=...]" (the scheme may be left out; surrounding blanks are
// removed). Absent without a host, or when a port is given that is not 1..65535.
std::optional<ConnectionInfo> parse_connect_url(const std::string& text);
// The invite link that parse_connect_url reads back: "zenth://" host ":" port, then "/" and the server
// name when it is not empty, then "?fp=" and the fingerprint when that is not empty. Nothing is
// escaped. The name is the server's own text (even an unauthenticated probe's), and a '?' in it would
// begin the link's query: "Home?fp=<key>&" would hand every reader of the link a key to pin for this
// address. '?' characters are therefore left out of the name, and so are control bytes: a line break
// would put a second line into a copied link. Everything else is written as it is.
std::string format_connect_url(const std::string& host, uint16_t port, const std::string& server_name,
                               const std::string& fingerprint);
// The text of a connection file naming info, in the layout readers expect.
std::string format_connection_file(const ConnectionInfo& info);

// A port as written in a link, a file or on the command line: optional blanks, decimal digits, optional
// trailing blanks (a '\r' of a Windows line end included). Absent for anything else or outside 1..65535.
std::optional<uint16_t> parse_port(const std::string& text);

// Prints the usage text of vyn_client to standard output.
void print_usage();

enum class CommandLineResult { Continue, HelpShown };

// Applies the arguments (argv[1..argc-1]) to config: "--host", "--port", "--connect <file.vyn>" and a
// zenth:// link; later arguments override earlier ones. "--help" or "-h" prints the usage and returns
// HelpShown at once (the caller ends the process with exit code 0). An argument ignored, whole or in
// part, is reported to the log and to the terminal the program was started from: a bad value, an
// option without its value, an unknown option or a stray argument; the arguments after it still count.
CommandLineResult apply_command_line(ClientConfig& config, int argc, char** argv);

}  // namespace zenth::client
