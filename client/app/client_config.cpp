#include "client/app/client_config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "client/app/connection_info.hpp"
#include "client/app/credential_store.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/util/control_bytes.hpp"

namespace zenth::client {

std::string ServerHistoryEntry::address_text() const {
    return host + ":" + std::to_string(port);
}

namespace {

// ---- number reading with the C library's rules: leading blanks skipped, reading stops at the first
// character that does not fit, text without a number gives 0 ----

long read_long(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

int read_int(const std::string& text) {
    long v = read_long(text);
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

float read_float(const std::string& text) {
    float v = std::strtof(text.c_str(), nullptr);
    // "nan" would slip through every clamp; treat it like any other text that is not a number.
    return std::isnan(v) ? 0.0f : v;
}

std::string format_float(float v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// ---- the fixed keys, in the order the writer emits them ----

enum class Kind {
    Int,
    Float,
    Bool,
    Port,
    String,
    StringIfSet,   // written only when not empty
    IdSet,         // written only when not empty
    StringList,    // written only when not empty
    SavedPassword, // the keyring reference, see ClientConfig::to_text
    UserMaps,      // uservol_, usersndvol_, spatial_enabled, userpos_, nickname_, stream_audio_
    History,       // server_history_count and the entries
};

using Member = std::variant<std::monostate, int ClientConfig::*, float ClientConfig::*, bool ClientConfig::*,
                            uint16_t ClientConfig::*, std::string ClientConfig::*,
                            std::set<uint64_t> ClientConfig::*, std::vector<std::string> ClientConfig::*>;

struct Field {
    const char* key;
    Kind kind;
    Member member;
    bool clamped = false;
    double lo = 0;
    double hi = 0;
};

using C = ClientConfig;

const std::vector<Field>& fields() {
    static const std::vector<Field> table = {
        {"server_host", Kind::String, &C::server_host},
        {"server_port", Kind::Port, &C::server_port},
        {"username", Kind::String, &C::username},
        {"input_device", Kind::String, &C::input_device},
        {"output_device", Kind::String, &C::output_device},
        {"window_width", Kind::Int, &C::window_width},
        {"window_height", Kind::Int, &C::window_height},
        {"friend_color_r", Kind::Float, &C::friend_color_r},
        {"friend_color_g", Kind::Float, &C::friend_color_g},
        {"friend_color_b", Kind::Float, &C::friend_color_b},
        {"voice_mode", Kind::Int, &C::voice_mode},
        {"ptt_key", Kind::Int, &C::ptt_key},
        {"whisper_key", Kind::Int, &C::whisper_key},
        {"mute_toggle_key", Kind::Int, &C::mute_toggle_key},
        {"deafen_toggle_key", Kind::Int, &C::deafen_toggle_key},
        {"noise_gate_threshold", Kind::Float, &C::noise_gate_threshold},
        {"noise_suppression", Kind::Bool, &C::noise_suppression},
        {"vad_threshold", Kind::Float, &C::vad_threshold, true, 0, 1},
        {"voice_bitrate", Kind::Int, &C::voice_bitrate, true, 8, 512},
        {"transmit_volume", Kind::Float, &C::transmit_volume},
        {"receive_volume", Kind::Float, &C::receive_volume},
        {"voice_effects_enabled", Kind::Bool, &C::voice_effects_enabled},
        {"fx_pitch_semitones", Kind::Float, &C::fx_pitch_semitones, true, -24, 24},
        {"fx_reverb_room", Kind::Float, &C::fx_reverb_room, true, 0, 1},
        {"fx_reverb_damping", Kind::Float, &C::fx_reverb_damping, true, 0, 1},
        {"fx_reverb_wet", Kind::Float, &C::fx_reverb_wet, true, 0, 1},
        {"fx_robot_enabled", Kind::Bool, &C::fx_robot_enabled},
        {"fx_robot_hz", Kind::Float, &C::fx_robot_hz, true, 5, 2000},
        {"fx_telephone_enabled", Kind::Bool, &C::fx_telephone_enabled},
        {"fx_distortion_drive", Kind::Float, &C::fx_distortion_drive, true, 0, 1},
        {"fx_bitcrush_bits", Kind::Int, &C::fx_bitcrush_bits, true, 2, 16},
        {"fx_bitcrush_rate_div", Kind::Int, &C::fx_bitcrush_rate_div, true, 1, 32},
        {"media_scale", Kind::Float, &C::media_scale},
        {"max_image_megapixels", Kind::Int, &C::max_image_megapixels, true, 8, 64},
        {"font_scale", Kind::Float, &C::font_scale, true, 0.5, 3},
        {"custom_font_path", Kind::StringIfSet, &C::custom_font_path},
        {"gif_speed", Kind::Float, &C::gif_speed, true, 1, 3},
        {"gif_animate", Kind::Bool, &C::gif_animate},
        {"message_group_spacing", Kind::Float, &C::message_group_spacing, true, 0, 32},
        {"jump_to_first_unread", Kind::Bool, &C::jump_to_first_unread},
        {"notification_sounds", Kind::Bool, &C::notification_sounds},
        {"notification_volume", Kind::Float, &C::notification_volume, true, 0, 1},
        {"flash_taskbar", Kind::Bool, &C::flash_taskbar},
        {"balloon_notifications", Kind::Bool, &C::balloon_notifications},
        {"notify_channel_messages", Kind::Bool, &C::notify_channel_messages},
        {"notify_mentions", Kind::Bool, &C::notify_mentions},
        {"notify_dms", Kind::Bool, &C::notify_dms},
        {"send_typing_indicators", Kind::Bool, &C::send_typing_indicators},
        {"sign_messages", Kind::Bool, &C::sign_messages},
        {"image_autoload", Kind::Int, &C::image_autoload, true, 0, 2},
        {"safe_image_formats", Kind::Bool, &C::safe_image_formats},
        {"show_signature_badges", Kind::Bool, &C::show_signature_badges},
        {"advanced_security", Kind::Bool, &C::advanced_security},
        {"adv_pin_dm_keys", Kind::Bool, &C::adv_pin_dm_keys},
        {"adv_warn_unsigned", Kind::Bool, &C::adv_warn_unsigned},
        {"adv_lookalike_names", Kind::Bool, &C::adv_lookalike_names},
        {"adv_login_alerts", Kind::Bool, &C::adv_login_alerts},
        {"confirm_dm_calls", Kind::Bool, &C::confirm_dm_calls},
        {"quick_react_emoji", Kind::StringIfSet, &C::quick_react_emoji},
        {"muted_channels", Kind::IdSet, &C::muted_channels},
        {"mention_only_channels", Kind::IdSet, &C::mention_only_channels},
        {"pinned_channels", Kind::IdSet, &C::pinned_channels},
        {"muted_dms", Kind::IdSet, &C::muted_dms},
        {"recent_emojis", Kind::StringList, &C::recent_emojis},
        {"reduce_motion", Kind::Bool, &C::reduce_motion},
        {"seen_welcome_toast", Kind::Bool, &C::seen_welcome_toast},
        {"retro_voice_style", Kind::Bool, &C::retro_voice_style},
        {"screensaver_timeout", Kind::Int, &C::screensaver_timeout, true, 0, 60},
        {"allow_plaintext", Kind::Bool, &C::allow_plaintext},
        {"minimize_to_tray", Kind::Bool, &C::minimize_to_tray},
        {"stream_width", Kind::Int, &C::stream_width, true, 640, 3840},
        {"stream_height", Kind::Int, &C::stream_height, true, 480, 2160},
        {"stream_fps", Kind::Int, &C::stream_fps, true, 5, 120},
        {"stream_bitrate_kbps", Kind::Int, &C::stream_bitrate_kbps, true, 500, 15000},
        {"theme_preset", Kind::String, &C::theme_preset},
        {"use_server_theme", Kind::Bool, &C::use_server_theme},
        {"sidebar_width", Kind::Float, &C::sidebar_width},
        {"userlist_width", Kind::Float, &C::userlist_width},
        {"key_quick_switcher", Kind::Int, &C::key_quick_switcher},
        {"key_prev_channel", Kind::Int, &C::key_prev_channel},
        {"key_next_channel", Kind::Int, &C::key_next_channel},
        {"key_prev_unread", Kind::Int, &C::key_prev_unread},
        {"key_next_unread", Kind::Int, &C::key_next_unread},
        {"key_settings", Kind::Int, &C::key_settings},
        {"key_toggle_sidebar", Kind::Int, &C::key_toggle_sidebar},
        {"key_toggle_userlist", Kind::Int, &C::key_toggle_userlist},
        {"key_fullscreen", Kind::Int, &C::key_fullscreen},
        {"key_search", Kind::Int, &C::key_search},
        {"show_sidebar", Kind::Bool, &C::show_sidebar},
        {"show_userlist", Kind::Bool, &C::show_userlist},
        {"remember_password", Kind::Bool, &C::remember_password},
        {"saved_password_encrypted", Kind::SavedPassword, std::monostate{}},
        {"", Kind::UserMaps, std::monostate{}},
        {"server_history_count", Kind::History, std::monostate{}},
    };
    return table;
}

// Keys read through the table; the map-type, password and history keys are handled by hand.
const std::unordered_map<std::string, const Field*>& simple_fields() {
    static const std::unordered_map<std::string, const Field*> index = [] {
        std::unordered_map<std::string, const Field*> m;
        for (const Field& f : fields()) {
            switch (f.kind) {
                case Kind::SavedPassword:
                case Kind::UserMaps:
                case Kind::History: break;
                default: m.emplace(f.key, &f);
            }
        }
        return m;
    }();
    return index;
}

void read_ids(std::set<uint64_t>& ids, const std::string& value) {
    ids.clear();
    for (const std::string& piece : split(value, ',')) {
        uint64_t id = std::strtoull(piece.c_str(), nullptr, 10);
        if (id != 0) ids.insert(id);
    }
}

void read_field(ClientConfig& config, const Field& f, const std::string& value) {
    auto clamp_d = [&](double v) { return f.clamped ? std::clamp(v, f.lo, f.hi) : v; };
    switch (f.kind) {
        case Kind::Int: {
            long v = read_long(value);
            if (f.clamped) v = std::clamp<long>(v, static_cast<long>(f.lo), static_cast<long>(f.hi));
            config.*std::get<int C::*>(f.member) = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
            break;
        }
        case Kind::Float:
            config.*std::get<float C::*>(f.member) = static_cast<float>(clamp_d(read_float(value)));
            break;
        case Kind::Bool: config.*std::get<bool C::*>(f.member) = read_long(value) != 0; break;
        case Kind::Port: {
            // A port that is not 1..65535 is refused rather than cut to 16 bits, which would silently
            // name another server.
            if (auto port = parse_port(value)) {
                config.*std::get<uint16_t C::*>(f.member) = *port;
            } else {
                std::fprintf(stderr, "[Config] Ignoring %s=%s: a port is a number from 1 to 65535\n", f.key,
                             value.c_str());
            }
            break;
        }
        case Kind::String:
        case Kind::StringIfSet: config.*std::get<std::string C::*>(f.member) = value; break;
        case Kind::IdSet: read_ids(config.*std::get<std::set<uint64_t> C::*>(f.member), value); break;
        case Kind::StringList: {
            auto& list = config.*std::get<std::vector<std::string> C::*>(f.member);
            list.clear();
            for (std::string& piece : split(value, ','))
                if (!piece.empty()) list.push_back(std::move(piece));
            break;
        }
        default: break;
    }
}

// Every line of the file is written here, so that no value can add a line of its own. Values come from
// the user and from servers (the own name of the login reply, a server's name from its login reply or
// from any listed server's unauthenticated probe): a value "x\nserver_host=..." would otherwise set
// server_host, a pinned key or the font file on the next start. Line feeds, carriage returns and NUL
// bytes are therefore left out of the written value; every other value is written as it is. A key
// holding one of them, or an '=' (which would move the reader's split between key and value), can only
// be a user or server name set into a key: that line is left out, so that a name never writes or
// changes another key, and its entry stays in memory for the session.
void write_line(std::string& out, std::string_view key, std::string_view value) {
    if (key.find_first_of(LINE_BREAKING_BYTES) != std::string_view::npos || key.find('=') != std::string_view::npos)
        return;
    out += key;
    out += '=';
    out += without_line_breaks(value);
    out += '\n';
}

void write_field(const ClientConfig& config, const Field& f, std::string& out) {
    switch (f.kind) {
        case Kind::Int: write_line(out, f.key, std::to_string(config.*std::get<int C::*>(f.member))); break;
        case Kind::Float: write_line(out, f.key, format_float(config.*std::get<float C::*>(f.member))); break;
        case Kind::Bool: write_line(out, f.key, (config.*std::get<bool C::*>(f.member)) ? "1" : "0"); break;
        case Kind::Port: write_line(out, f.key, std::to_string(config.*std::get<uint16_t C::*>(f.member))); break;
        case Kind::String: write_line(out, f.key, config.*std::get<std::string C::*>(f.member)); break;
        case Kind::StringIfSet: {
            const std::string& v = config.*std::get<std::string C::*>(f.member);
            if (!v.empty()) write_line(out, f.key, v);
            break;
        }
        case Kind::IdSet: {
            const auto& ids = config.*std::get<std::set<uint64_t> C::*>(f.member);
            if (ids.empty()) break;
            std::string v;
            for (uint64_t id : ids) {
                if (!v.empty()) v += ',';
                v += std::to_string(id);
            }
            write_line(out, f.key, v);
            break;
        }
        case Kind::StringList: {
            const auto& list = config.*std::get<std::vector<std::string> C::*>(f.member);
            if (list.empty()) break;
            // An entry holding the separator would come back as two entries; it is left out.
            std::string v;
            bool first = true;
            for (const std::string& e : list) {
                if (e.find(',') != std::string::npos) continue;
                if (!first) v += ',';
                v += e;
                first = false;
            }
            write_line(out, f.key, v);
            break;
        }
        default: break;
    }
}

// The settings file is replaced as a whole: the text goes to a temporary file in the same folder, is
// flushed to disk, and only then renamed over the old file. A crash or a full disk at any point leaves
// either the old or the new file, never a truncated one.
bool write_file_replacing(const std::string& path, const std::string& text) {
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    std::string temp = (folder.empty() ? std::filesystem::path(".") : folder).string() + "/." +
                       target.filename().string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // mode 0600: the file names the user's servers and keyring item
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the completed replacement.
    int dir = ::open((folder.empty() ? std::string(".") : folder.string()).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool fingerprints_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

ClientConfig::ClientConfig() = default;

ClientConfig::ClientConfig(int argc, char** argv) {
    load();
    if (apply_command_line(*this, argc, argv) == CommandLineResult::HelpShown) {
        std::fflush(stdout);
        std::exit(0);
    }
}

bool ClientConfig::load() {
    std::ifstream in(settings_path, std::ios::binary);
    if (!in) return false;

    // Companion values of history entries name their entry by position and may stand before or after
    // the entry line, so they are collected first and applied once the whole file is read.
    std::vector<bool> entry_port_ok;
    std::map<long, std::string> names, fps;
    std::map<long, int64_t> lasts;
    std::map<long, int> favorders;
    std::map<long, bool> favs;
    server_history.clear();

    const auto& table = simple_fields();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);

        if (auto it = table.find(key); it != table.end()) {
            read_field(*this, *it->second, value);
            continue;
        }
        if (key == "saved_password_encrypted") {
            saved_password = load_saved_password(value);
            keyring_id_.clear();
            keyring_secret_.clear();
            if (starts_with(value, KEYRING_REFERENCE_PREFIX)) {
                // Keep the identifier even when the lookup failed: the next store replaces that item
                // instead of leaving it behind.
                keyring_id_ = value.substr(std::strlen(KEYRING_REFERENCE_PREFIX));
                keyring_secret_ = saved_password;
            }
            continue;
        }
        if (key == "saved_password_hash") {
            if (saved_password.empty()) saved_password = value;
            continue;
        }
        if (key == "server_history_count") {
            long n = read_long(value);
            if (n >= 1 && n <= 20) server_history.reserve(static_cast<size_t>(n));
            continue;
        }
        auto name_after = [&](const char* prefix) { return key.substr(std::strlen(prefix)); };
        if (starts_with(key, "uservol_")) {
            std::string name = name_after("uservol_");
            if (!name.empty()) uservol[name] = read_float(value);
            continue;
        }
        if (starts_with(key, "usersndvol_")) {
            std::string name = name_after("usersndvol_");
            if (!name.empty()) usersndvol[name] = read_float(value);
            continue;
        }
        if (key == "spatial_enabled") {
            spatial_enabled = read_long(value) != 0;
            continue;
        }
        if (starts_with(key, "userpos_")) {
            std::string name = name_after("userpos_");
            size_t comma = value.find(',');
            if (!name.empty() && comma != std::string::npos) {
                float x = std::clamp(read_float(value.substr(0, comma)), -1.0f, 1.0f);
                float y = std::clamp(read_float(value.substr(comma + 1)), -1.0f, 1.0f);
                userpos[name] = {x, y};
            }
            continue;
        }
        if (starts_with(key, "nickname_")) {
            std::string name = name_after("nickname_");
            if (!name.empty() && !value.empty()) nickname[name] = value;
            continue;
        }
        if (starts_with(key, "stream_audio_")) {
            std::string name = name_after("stream_audio_");
            if (name.empty()) continue;
            StreamAudioSetting s;
            size_t comma = value.find(',');
            if (comma != std::string::npos) {
                s.muted = read_long(value.substr(0, comma)) != 0;
                s.volume = std::clamp(read_float(value.substr(comma + 1)), 0.0f, 1.0f);
            }
            stream_audio[name] = s;
            continue;
        }
        if (starts_with(key, "server_history_name_")) {
            if (!value.empty()) names[read_long(name_after("server_history_name_"))] = value;
            continue;
        }
        if (starts_with(key, "server_history_fp_")) {
            if (!value.empty()) fps[read_long(name_after("server_history_fp_"))] = value;
            continue;
        }
        if (starts_with(key, "server_history_last_")) {
            lasts[read_long(name_after("server_history_last_"))] = std::strtoll(value.c_str(), nullptr, 10);
            continue;
        }
        if (starts_with(key, "server_history_favorder_")) {
            favorders[read_long(name_after("server_history_favorder_"))] = read_int(value);
            continue;
        }
        if (starts_with(key, "server_history_fav_")) {
            favs[read_long(name_after("server_history_fav_"))] = read_long(value) != 0;
            continue;
        }
        if (starts_with(key, "server_history_")) {
            if (value.empty()) continue;
            ServerHistoryEntry entry;
            bool port_ok = true;
            size_t colon = value.rfind(':');
            if (colon == std::string::npos) {
                entry.host = value;
            } else {
                entry.host = value.substr(0, colon);
                if (auto port = parse_port(value.substr(colon + 1))) entry.port = *port;
                else port_ok = false;
            }
            server_history.push_back(std::move(entry));
            entry_port_ok.push_back(port_ok);
            continue;
        }
        // Any other key is ignored.
    }

    auto index_ok = [&](long i) { return i >= 0 && static_cast<size_t>(i) < server_history.size(); };
    for (auto& [i, v] : names)
        if (index_ok(i)) server_history[i].name = v;
    for (auto& [i, v] : fps)
        if (index_ok(i)) server_history[i].fingerprint = v;
    for (auto& [i, v] : lasts)
        if (index_ok(i)) server_history[i].last_connected = v;
    for (auto& [i, v] : favorders)
        if (index_ok(i)) server_history[i].favorite_order = v;
    for (auto& [i, v] : favs)
        if (index_ok(i)) server_history[i].favorite = v;
    // Entries whose port is not 1..65535 are dropped only now, so the positions that companion lines
    // refer to stay those of the file.
    std::vector<ServerHistoryEntry> kept;
    kept.reserve(server_history.size());
    for (size_t i = 0; i < server_history.size(); ++i) {
        if (entry_port_ok[i]) {
            kept.push_back(std::move(server_history[i]));
        } else {
            std::fprintf(stderr, "[Config] Dropping remembered server %s: its port is not a number from 1 to 65535\n",
                         server_history[i].host.c_str());
        }
    }
    server_history = std::move(kept);

    std::printf("[Config] Settings loaded from %s\n", settings_path.c_str());
    return true;
}

std::string ClientConfig::to_text() const {
    std::string out;
    out.reserve(4096);
    for (const Field& f : fields()) {
        switch (f.kind) {
            case Kind::SavedPassword:
                // Only a reference to the keyring item known to hold exactly this password; the password
                // itself never reaches the file. save() brings the keyring up to date first.
                if (remember_password && !saved_password.empty() && !keyring_id_.empty() &&
                    keyring_secret_ == saved_password)
                    write_line(out, f.key, KEYRING_REFERENCE_PREFIX + keyring_id_);
                break;
            case Kind::UserMaps:
                // Names the file cannot hold as part of a key are left out by write_line.
                for (const auto& [name, v] : uservol) write_line(out, "uservol_" + name, format_float(v));
                for (const auto& [name, v] : usersndvol) write_line(out, "usersndvol_" + name, format_float(v));
                write_line(out, "spatial_enabled", spatial_enabled ? "1" : "0");
                for (const auto& [name, p] : userpos)
                    write_line(out, "userpos_" + name, format_float(p.first) + "," + format_float(p.second));
                for (const auto& [name, v] : nickname) write_line(out, "nickname_" + name, v);
                for (const auto& [name, s] : stream_audio)
                    write_line(out, "stream_audio_" + name,
                               std::string(s.muted ? "1" : "0") + "," + format_float(s.volume));
                break;
            case Kind::History:
                write_line(out, "server_history_count", std::to_string(server_history.size()));
                for (size_t i = 0; i < server_history.size(); ++i) {
                    const ServerHistoryEntry& e = server_history[i];
                    const std::string n = std::to_string(i);
                    write_line(out, "server_history_" + n, e.address_text());
                    if (!e.name.empty()) write_line(out, "server_history_name_" + n, e.name);
                    if (!e.fingerprint.empty()) write_line(out, "server_history_fp_" + n, e.fingerprint);
                    if (e.last_connected > 0) write_line(out, "server_history_last_" + n, std::to_string(e.last_connected));
                    if (e.favorite) write_line(out, "server_history_fav_" + n, "1");
                    if (e.favorite_order != 0)
                        write_line(out, "server_history_favorder_" + n, std::to_string(e.favorite_order));
                }
                break;
            default: write_field(*this, f, out);
        }
    }
    return out;
}

void ClientConfig::sync_keyring() const {
    const bool remember = remember_password && !saved_password.empty();
    if (remember) {
        if (keyring_secret_ == saved_password || keyring_refused_secret_ == saved_password) return;
        // One item per remembered password slot: the identifier is drawn once and then reused, so a new
        // password replaces the old item instead of leaving it behind.
        if (keyring_id_.empty()) keyring_id_ = new_credential_id();
        if (!store_saved_password(saved_password, keyring_id_).empty()) {
            keyring_secret_ = saved_password;
            keyring_refused_secret_.clear();
        } else {
            // The file then carries no reference (and never the password); the same secret is not
            // offered again on every save.
            keyring_refused_secret_ = saved_password;
        }
        return;
    }
    // Remembering was turned off or the password forgotten: the keyring no longer keeps it either.
    if (!keyring_id_.empty() && !keyring_secret_.empty()) {
        if (clear_saved_password(KEYRING_REFERENCE_PREFIX + keyring_id_)) keyring_secret_.clear();
    }
}

bool ClientConfig::save() const {
    sync_keyring();
    if (!write_file_replacing(settings_path, to_text())) {
        std::fprintf(stderr, "[Config] Failed to save settings to %s\n", settings_path.c_str());
        return false;
    }
    std::printf("[Config] Settings saved to %s\n", settings_path.c_str());
    return true;
}

std::string ClientConfig::remembered_fingerprint(const std::string& host, uint16_t port) const {
    for (const ServerHistoryEntry& e : server_history) {
        if (e.host == host && e.port == port) return is_valid_fingerprint(e.fingerprint) ? e.fingerprint : "";
    }
    return "";
}

bool ClientConfig::fingerprint_conflicts(const std::string& host, uint16_t port, const std::string& hint) const {
    if (!is_valid_fingerprint(hint)) return false;
    std::string remembered = remembered_fingerprint(host, port);
    return !remembered.empty() && !fingerprints_equal(remembered, hint);
}

std::string ClientConfig::pinned_fingerprint(const std::string& host, uint16_t port, const std::string& hint) const {
    std::string remembered = remembered_fingerprint(host, port);
    if (!remembered.empty()) {
        // The key seen on earlier connections stays the pin: a link or file must not be able to swap in
        // another server's key. A mismatch then surfaces as a refused connection the user can judge.
        if (is_valid_fingerprint(hint) && !fingerprints_equal(remembered, hint)) {
            std::fprintf(stderr,
                         "[Config] Fingerprint %s given for %s:%u differs from the remembered server key %s; "
                         "keeping the remembered key\n",
                         hint.c_str(), host.c_str(), static_cast<unsigned>(port), remembered.c_str());
        }
        return remembered;
    }
    return is_valid_fingerprint(hint) ? hint : "";
}

}  // namespace zenth::client
