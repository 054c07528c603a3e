/*
 * Turns the bytes of an attachment into a local file, either at a path picked in a dialog or in a
 * fresh folder below the temporary directory for a desktop viewer. Both routes clean the name
 * first, which rests on the small string helpers in the middle. The open route also checks the
 * extension against a fixed list, then goes through directory descriptors: the root, a new folder
 * in it and a new file in that, each opened relative to the one before. The only state kept is two
 * constant lookup sets, built on first use.
 */
#include "client/media/attachment_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

// Lower-case stems without extension, 22 in all with com1 to com9 and lpt1 to lpt9. A lookup must
// lower-case its stem first.
const std::unordered_set<std::string>& reserved_device_names() {
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> s = {"con", "prn", "aux", "nul"};
        for (int i = 1; i <= 9; ++i) {
            s.insert("com" + std::to_string(i));
            s.insert("lpt" + std::to_string(i));
        }
        return s;
    }();
    return names;
}

// Entries are lower case and have no dot, the form lower_extension returns; one written as ".exe"
// or "EXE" would never match.
const std::unordered_set<std::string>& dangerous_extensions() {
    static const std::unordered_set<std::string> set = {
        "exe", "com", "scr", "pif", "bat", "cmd", "msi", "msp", "mst", "msix", "msixbundle", "appx", "appxbundle",
        "appinstaller", "application", "appref-ms", "cpl", "dll", "ocx", "sys", "drv", "inf", "reg", "hta", "js",
        "jse", "vbs", "vbe", "wsf", "wsh", "wsc", "ws", "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2", "psd1",
        "psm1", "msh", "msh1", "msh2", "mshxml", "msh1xml", "msh2xml", "scf", "lnk", "url", "website", "chm", "hlp",
        "gadget", "msc", "jar", "jnlp", "settingcontent-ms", "library-ms", "search-ms", "searchconnector-ms",
        "diagcab", "xll", "xlam", "ppam", "docm", "dotm", "xlsm", "xltm", "pptm", "potm", "iso", "img", "vhd",
        "vhdx", "udl", "rdp", "sct", "shb", "shs", "pyw", "pyz", "sh", "bash", "zsh", "csh", "ksh", "run", "bin",
        "out", "appimage", "desktop", "deb", "rpm", "command", "tool", "app", "pkg", "dmg", "py", "pl", "rb", "php"};
    return set;
}

std::string ascii_lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // UTF-8 bytes become where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Bytes from 0x80 up pass, so UTF-8 text survives. The slashes are not listed because
// safe_attachment_name has already cut the name after the last one.
bool is_forbidden_byte(unsigned char c) {
    return c <= 0x1F || c == 0x7F || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
}

// U+202A..U+202E and U+2066..U+2069 in UTF-8.
bool is_bidi_control(const std::string& s, size_t i) {
    // Each of these characters takes three bytes, for example E2 80 AE for U+202E, so fewer than
    // three remaining bytes cannot hold one.
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xE2) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

// write may take fewer bytes than it is offered, so the loop resumes at `done`. A signal before
// any byte was taken just repeats the call; a return of 0 counts as failure, which keeps the loop
// from spinning.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The shared "vyn_attachments" folder, opened only when it is a real folder of this user (made here
// when missing), narrowed to 0700 so nobody else can look into or plant anything below it. -1 when it
// cannot be trusted.
int open_attachments_root(const std::filesystem::path& temp) {
    const std::string root = (temp / "vyn_attachments").string();
    // An existing folder is normal after the first open; the checks on the descriptor below decide
    // whether it is used.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // Checked through the descriptor, so the answers concern the very folder that was opened,
    // whatever happens to its path. The owner is tested before the mode: 0755 & 0077 leaves 0055,
    // so fchmod narrows it, while 0700 needs no call.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0)) {
        std::fprintf(stderr, "[Media] Refusing %s: not a private folder of this user\n", root.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// A string of only dots and spaces ends up empty, which callers must expect.
void trim_dots_and_spaces(std::string& s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && (s[lead] == '.' || s[lead] == ' ')) ++lead;
    s.erase(0, lead);
}

// Looks at the last dot only: "a.tar.GZ" gives "gz", while ".profile" and "name." give "".
std::string lower_extension(const std::string& s) {
    const size_t dot = s.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == s.size()) return "";
    return ascii_lower(s.substr(dot + 1));
}

// s[cut] is the first byte to be dropped. While it is a continuation byte the cut lies inside a
// character, so it moves back to that character's first byte: "aé" (61 C3 A9) limited to 2 bytes
// becomes "a".
void truncate_utf8(std::string& s, size_t max_bytes) {
    if (s.size() <= max_bytes) return;
    size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
}

// Eight random bytes, two digits each with the high half first, make 16 characters.
std::string random_hex_name() {
    std::random_device rd("default");
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        const unsigned v = rd() & 0xFFu;
        out += HEX[v >> 4];
        out += HEX[v & 0xF];
    }
    return out;
}

std::string safe_attachment_name(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string out;
    out.reserve(base.size());
    for (size_t i = 0; i < base.size(); ++i) {
        if (is_bidi_control(base, i)) {
            // Together with the loop's own ++i this skips all three bytes of the character.
            i += 2;
            continue;
        }
        if (!is_forbidden_byte(static_cast<unsigned char>(base[i]))) out += base[i];
    }
    trim_dots_and_spaces(out);
    // The stem ends at the first dot, so "CON.tar.gz" is caught as "con" and becomes
    // "_CON.tar.gz"; a name without a dot is compared whole.
    const std::string stem = ascii_lower(out.substr(0, out.find('.')));
    if (reserved_device_names().count(stem) != 0) out = "_" + out;
    if (out.size() > MAX_SAFE_NAME_BYTES) {
        const std::string ext = lower_extension(out);
        if (!ext.empty() && ext.size() <= 15) {
            // Taken from `out` because `ext` is lower-cased and the name should keep its own
            // spelling. For a 200-byte ASCII name ending in ".pdf", room is 180 - 1 - 3 = 176, and
            // 176 + 1 + 3 gives 180 again.
            std::string kept_ext = out.substr(out.size() - ext.size());
            std::string head = out.substr(0, out.size() - ext.size() - 1);
            const size_t room = MAX_SAFE_NAME_BYTES - 1 - ext.size();
            if (head.size() > room) truncate_utf8(head, room);
            out = head + "." + kept_ext;
        } else {
            truncate_utf8(out, MAX_SAFE_NAME_BYTES);
        }
        // The cut can leave a dot or space at the end that was inside the name before.
        trim_dots_and_spaces(out);
    }
    return out.empty() ? "attachment" : out;
}

bool is_dangerous_file_type(const std::string& file_name) {
    // The extension is read after cleaning, so it is the one the written file would have: "x.exe.
    // " is trimmed to "x.exe" and matches.
    const std::string ext = lower_extension(safe_attachment_name(file_name));
    return !ext.empty() && dangerous_extensions().count(ext) != 0;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        return false;
    }
    // Buffered bytes may reach the disk only in fclose, so its result counts as part of the write.
    return std::fclose(f) == 0;
}

bool save_attachment_as(const std::string& file_name, const std::vector<uint8_t>& bytes) {
    const std::string name = safe_attachment_name(file_name);
    int status = -1;
    std::string path = run_command_status_line(
        {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--filename=" + name, "--title=Save File As"},
        status);
    // Only a dialog that ended normally with 0 chose a file; a cancelled one exits non-zero.
    if (status != 0) return false;
    // Drops the line end after the printed path; without one, find_first_of returns npos and
    // substr keeps everything.
    path = path.substr(0, path.find_first_of("\r\n"));
    if (path.empty()) return false;
    return write_file(path, bytes);
}

bool open_attachment(const std::string& file_name, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string name = safe_attachment_name(file_name);
    // Tested before anything touches the disk, so a refused type leaves no folder or file behind.
    if (is_dangerous_file_type(name)) {
        error = "This file type can run code, so it can't be opened directly. Use Save As.";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "No temp folder available.";
        return false;
    }
    // Each open gets a new folder, made exclusively inside the private root, and a new file made
    // exclusively inside it: nothing another local user planted can be followed or read.
    const int root = open_attachments_root(temp);
    if (root < 0) {
        error = "Could not create temp folder.";
        return false;
    }
    std::string folder = random_hex_name();
    // mkdirat fails when the name exists, so a folder already there is never reused; there is one
    // attempt, and a clash is reported as an error.
    const bool made = ::mkdirat(root, folder.c_str(), 0700) == 0;
    const int dir = made ? ::openat(root, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    ::close(root);
    if (dir < 0) {
        error = "Could not create temp folder.";
        return false;
    }
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    const bool written = fd >= 0 && write_all(fd, bytes);
    // Runs after a failed write too, so the descriptor is released either way, and an error that
    // only shows at close is not lost.
    if (fd >= 0 && ::close(fd) != 0) {
        error = "Could not write temp file.";
        return false;
    }
    if (!written) {
        error = "Could not write temp file.";
        return false;
    }
    const std::string path = (temp / "vyn_attachments" / folder / name).string();
    // setsid -f starts the viewer in a process of its own and exits at once, so the viewer is never
    // this process's child: it is not waited for and leaves nothing to reap.
    // Absolute paths, so nothing in the working folder is run in its place; xdg-open is found on PATH.
    Subprocess launcher;
    // The second location is tried only when starting the first one fails.
    if (!launcher.spawn_detached("/usr/bin/setsid", {"-f", "xdg-open", path}) &&
        !launcher.spawn_detached("/bin/setsid", {"-f", "xdg-open", path})) {
        error = "Could not launch viewer.";
        return false;
    }
    // Gives the launcher 2000 rounds of at least 1 ms to exit. The result is true even if it is
    // still running then, and says nothing about whether a viewer appeared.
    for (int i = 0; i < 2000 && launcher.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

}  // namespace zenth::client
