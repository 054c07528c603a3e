#include "tests/peer/test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shared/crypto/hashes.hpp"
#include "shared/crypto/totp.hpp"
#include "shared/protocol/frame.hpp"
#include "tests/peer/media_relay.hpp"

namespace zenth::peer {

namespace {

PeerUser user_from_account(const TestUser& account, uint32_t id) {
    PeerUser u;
    u.id = id;
    u.name = account.name;
    u.password_text = sha256_hex(account.password);
    u.hash_required = account.require_password_hash;
    u.admin = account.admin;
    if (!account.totp_secret_base32.empty()) u.totp_secret = base32_decode(account.totp_secret_base32);
    return u;
}

}  // namespace

int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TestServer::TestServer(ServerOptions options) : options_(std::move(options)) {
    second_key_ = options_.start_with_second_key;
}

TestServer::~TestServer() { stop(); }

bool TestServer::start() {
    if (started_) return true;
    if (used_) return false;
    if (!options_.plain) {
        first_identity_ = TlsIdentity::shared(0);
        if (!first_identity_ || (second_key_ && !second_identity())) return false;
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        std::fprintf(stderr, "[Peer] socket failed: %s\n", std::strerror(errno));
        return false;
    }
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.bind_address.c_str(), &addr.sin_addr) != 1 ||
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0) {
        std::fprintf(stderr, "[Peer] cannot listen on %s:%u: %s\n", options_.bind_address.c_str(), options_.port,
                     std::strerror(errno));
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (options_.voice_relay) {
        relay_ = std::make_unique<MediaRelay>(options_.voice_relay_port, options_.bind_address);
        if (!relay_->start()) {
            relay_.reset();
            close(listen_fd_);
            listen_fd_ = -1;
            return false;
        }
    }
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    {
        std::lock_guard lock(mutex_);
        seed();
    }
    stopping_ = false;
    started_ = true;
    used_ = true;
    accept_thread_ = std::thread([this] { accept_loop(); });
    return true;
}

void TestServer::stop() {
    if (!started_) return;
    stopping_ = true;
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        ssize_t n = write(wake_fd_, &one, sizeof one);
        (void)n;
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    std::vector<std::shared_ptr<PeerConnection>> connections;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, s] : sessions_) connections.push_back(s.connection);
    }
    for (auto& c : connections) c->request_stop();
    // Joined outside the lock: a connection's last act (on_closed) takes it.
    for (auto& c : connections) c->join();
    {
        std::lock_guard lock(mutex_);
        sessions_.clear();
    }
    connections.clear();
    if (listen_fd_ >= 0) close(listen_fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
    listen_fd_ = wake_fd_ = -1;
    if (relay_) relay_->stop();
    started_ = false;
}

void TestServer::seed() {
    moderation_.started_at = wall_ms();
    for (ServerSetting& setting : moderation_.settings)
        if (setting.key == "server_name") setting.value = options_.server_name;
    for (ServerSetting& setting : moderation_.settings)
        if (setting.key == "require_approval" && options_.require_approval) setting.value = "1";
    for (const auto& account : options_.users) {
        if (world_.find_user(account.name)) continue;
        uint32_t id = world_.next_user_id++;
        world_.users[id] = user_from_account(account, id);
    }
    for (uint32_t i = 0; i < options_.channels; ++i)
        world_.add_channel(i == 0 ? "general" : "channel-" + std::to_string(i + 1), 0);
    for (uint32_t i = 0; i < options_.voice_channels; ++i) world_.add_channel("Voice " + std::to_string(i + 1), 1);
    if (!world_.channels.empty() && options_.seed_messages > 0) {
        uint32_t author = world_.users.empty() ? 0 : world_.users.begin()->first;
        // Spread a second apart, ending now, so history pages have distinct, plausible times.
        int64_t start = wall_ms() - static_cast<int64_t>(options_.seed_messages) * 1000;
        for (uint32_t i = 0; i < options_.seed_messages; ++i)
            world_.add_message(world_.channels.front(), author, "Seed message " + std::to_string(i + 1),
                               start + static_cast<int64_t>(i) * 1000);
    }
    if (!world_.channels.empty()) {
        uint32_t author = world_.users.empty() ? 0 : world_.users.begin()->first;
        for (const std::string& text : options_.seed_texts) world_.add_message(world_.channels.front(), author, text, wall_ms());
    }
    images_.server_icon = options_.images.server_icon;
    images_.server_banner = options_.images.server_banner;
    images_.custom_emojis = options_.images.custom_emojis;
    images_.file_rules = options_.images.file_rules;
    for (const auto& [name, image] : options_.images.avatars) {
        if (const PeerUser* u = world_.find_user(name)) images_.avatars[u->id] = image;
    }
    seed_media();
    for (SoundInfo sound : options_.sounds) {
        if (sound.sound_id == 0) sound.sound_id = voice_.next_sound_id;
        voice_.next_sound_id = std::max(voice_.next_sound_id, sound.sound_id + 1);
        voice_.sounds.push_back(std::move(sound));
    }
}

const TlsIdentity* TestServer::second_identity() const {
    if (options_.plain) return nullptr;
    std::lock_guard lock(identity_mutex_);
    if (!second_identity_) second_identity_ = TlsIdentity::shared(1);
    return second_identity_.get();
}

const TlsIdentity* TestServer::active_identity() const {
    return second_key_ ? second_identity() : first_identity_.get();
}

std::string TestServer::fingerprint() const {
    const TlsIdentity* id = active_identity();
    return id ? id->fingerprint() : "";
}
std::string TestServer::first_fingerprint() const { return first_identity_ ? first_identity_->fingerprint() : ""; }
std::string TestServer::second_fingerprint() const {
    const TlsIdentity* id = second_identity();
    return id ? id->fingerprint() : "";
}

bool TestServer::use_second_key(bool on) {
    if (on && !second_identity()) return false;
    second_key_ = on;
    return true;
}

void TestServer::accept_loop() {
    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        int n = poll(fds, 2, 100);
        reap_finished();
        {
            std::lock_guard lock(mutex_);
            post_due_scheduled();
        }
        if (n <= 0 || !(fds[0].revents & POLLIN) || stopping_) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        std::string address = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));

        std::lock_guard lock(mutex_);
        if (sessions_.size() >= options_.max_connections) {
            std::fprintf(stderr, "[Peer] refusing %s: %zu connections already\n", address.c_str(), sessions_.size());
            close(fd);
            continue;
        }
        uint64_t id = next_connection_id_++;
        const TlsIdentity* identity = options_.plain ? nullptr : active_identity();
        PeerConnection::Callbacks callbacks;
        callbacks.on_ready = [this](PeerConnection& c) { on_ready(c); };
        callbacks.on_frame = [this](PeerConnection& c, uint16_t type, uint16_t version, std::vector<uint8_t> payload) {
            on_frame(c, type, version, std::move(payload));
        };
        callbacks.on_closed = [this](PeerConnection& c) { on_closed(c); };
        auto connection = std::make_shared<PeerConnection>(id, fd, address, identity ? identity->context() : nullptr,
                                                           tls_fault_.load(), std::move(callbacks));
        Session& s = sessions_[id];
        s.connection = connection;
        if (identity) s.fingerprint = identity->fingerprint();
        connection->start();
        sessions_changed_.notify_all();
    }
}

void TestServer::reap_finished() {
    std::vector<std::shared_ptr<PeerConnection>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second.connection->finished()) {
                done.push_back(std::move(it->second.connection));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) c->join();
}

void TestServer::on_ready(PeerConnection& c) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(c.id());
    if (it == sessions_.end()) return;
    Session& s = it->second;
    uint8_t raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) std::memset(raw, 0x5A, sizeof raw);
    s.salt = hex_encode(raw, sizeof raw);
    if (!withhold_salt_) send_salt(s);
}

void TestServer::on_frame(PeerConnection& c, uint16_t type, uint16_t version, std::vector<uint8_t> payload) {
    log_.record(c.id(), type, version, payload);
    if (options_.print_frames) {
        const char* name = message_type_name(type);
        std::printf("[Peer] #%llu -> %s (0x%04X, %zu bytes)\n", static_cast<unsigned long long>(c.id()),
                    name ? name : "unknown", type, payload.size());
        std::fflush(stdout);
    }
    if (type == to_u16(MessageType::LoginRequest)) {
        handle_login(c, payload);
        return;
    }
    std::lock_guard lock(mutex_);
    moderation_.bytes_in += payload.size() + 8;
    auto it = sessions_.find(c.id());
    if (it == sessions_.end()) return;
    ByteReader r(payload);
    handle(it->second, type, r);
}

void TestServer::on_closed(PeerConnection& c) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(c.id());
    if (it == sessions_.end()) return;
    const uint32_t user_id = it->second.user_id;
    it->second.user_id = 0;
    if (PeerUser* u = user_id ? world_.find_user(user_id) : nullptr) {
        u->last_active = wall_ms() / 1000;
        note_connection(*u, it->second, "logout");
    }
    if (user_id != 0 && !stopping_) {
        // A user with another session still open stays in voice.
        const bool still_here = std::any_of(sessions_.begin(), sessions_.end(),
                                            [&](const auto& e) { return e.second.user_id == user_id; });
        if (!still_here) leave_voice_locked(user_id);
        push_user_list();
        tell_friends_presence(user_id, false);
    }
    sessions_changed_.notify_all();
}

// ---- output ----

SteadyTime TestServer::reply_due() const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_delay_ms_.load());
}

void TestServer::send_to(Session& s, uint16_t type, const ByteWriter& payload) {
    moderation_.bytes_out += payload.buffer.size() + 8;
    s.connection->enqueue(make_frame(type, payload.buffer), reply_due());
}

void TestServer::send_to_user(uint32_t user_id, uint16_t type, const ByteWriter& payload) {
    for (auto& [id, s] : sessions_)
        if (s.user_id == user_id) send_to(s, type, payload);
}

void TestServer::broadcast(uint16_t type, const ByteWriter& payload) {
    for (auto& [id, s] : sessions_)
        if (s.user_id != 0) send_to(s, type, payload);
}

void TestServer::broadcast_to_readers(const PeerChannel& channel, uint16_t type, const ByteWriter& payload) {
    for (auto& [id, s] : sessions_)
        if (s.user_id != 0 && channel.readable_by(s.user_id)) send_to(s, type, payload);
}

void TestServer::broadcast_to_readers(uint32_t channel_id, uint16_t type, const ByteWriter& payload) {
    if (const PeerChannel* channel = world_.find_channel(channel_id)) broadcast_to_readers(*channel, type, payload);
    else broadcast(type, payload);
}

bool TestServer::channel_readable_by(uint32_t channel_id, uint32_t user_id) {
    const PeerChannel* channel = world_.find_channel(channel_id);
    return !channel || channel->readable_by(user_id);
}

// ---- fault injection ----

void TestServer::set_salt_delay(std::chrono::milliseconds delay) { salt_delay_ms_ = static_cast<int>(delay.count()); }
void TestServer::set_withhold_salt(bool on) { withhold_salt_ = on; }
void TestServer::set_tls_fault(TlsFault fault) { tls_fault_ = fault; }
void TestServer::set_reply_delay(std::chrono::milliseconds delay) { reply_delay_ms_ = static_cast<int>(delay.count()); }

void TestServer::release_salt() {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_)
        if (!s.salt.empty() && !s.salt_sent) send_salt(s);
}

void TestServer::close_all(CloseMode mode) {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_) s.connection->enqueue_close(mode, reply_due());
}

void TestServer::close_all_mid_frame() {
    std::lock_guard lock(mutex_);
    // A notice frame cut in the middle of its text.
    ByteWriter w;
    w.write_string("this frame never ends");
    std::vector<uint8_t> frame = make_frame(0x06FF, w.buffer);
    frame.resize(FrameHeader::SIZE + w.buffer.size() / 2);
    for (auto& [id, s] : sessions_) {
        s.connection->enqueue(frame, reply_due());
        // An orderly end of the stream, so the half frame is sure to arrive before it.
        s.connection->enqueue_close(CloseMode::Eof, reply_due());
    }
}

void TestServer::send_oversized_frame() {
    FrameHeader h;
    h.payload_length = MAX_FRAME_PAYLOAD + 1;
    h.type = 0x06FF;
    h.version = PROTOCOL_VERSION;
    std::vector<uint8_t> bytes(FrameHeader::SIZE);
    h.write_to(bytes.data());
    send_raw_to_all(bytes);
}

void TestServer::send_garbage(size_t bytes) {
    std::vector<uint8_t> junk(bytes);
    if (!junk.empty() && RAND_bytes(junk.data(), static_cast<int>(junk.size())) != 1)
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
    send_raw_to_all(junk);
}

void TestServer::send_session_replaced(const std::string& address) {
    std::lock_guard lock(mutex_);
    SessionReplacedBroadcast notice;
    notice.login_at = wall_ms();
    notice.address = address;
    ByteWriter w;
    notice.encode(w);
    for (auto& [id, s] : sessions_) {
        if (s.user_id == 0) continue;
        send_to(s, to_u16(MessageType::SessionReplacedBroadcast), w);
        s.connection->enqueue_close(CloseMode::Clean, reply_due());
        s.user_id = 0;  // over for the server now; the close follows the notice
    }
    push_user_list();
    sessions_changed_.notify_all();
}

void TestServer::send_frame_to_all(uint16_t type, const std::vector<uint8_t>& payload) {
    send_raw_to_all(make_frame(type, payload));
}

void TestServer::send_frame_to_user(uint32_t user_id, uint16_t type, const std::vector<uint8_t>& payload) {
    std::lock_guard lock(mutex_);
    ByteWriter w;
    w.buffer = payload;
    send_to_user(user_id, type, w);
}

void TestServer::send_raw_to_all(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_) s.connection->enqueue(bytes, reply_due());
}

// ---- inspection and set-up ----

size_t TestServer::connection_count() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& [id, s] : sessions_)
        if (!s.connection->finished()) ++n;
    return n;
}

bool TestServer::wait_for_connection_count(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return sessions_changed_.wait_for(lock, timeout, [&] {
        size_t count = 0;
        for (const auto& [id, s] : sessions_)
            if (!s.connection->finished()) ++count;
        return count == n;
    });
}

size_t TestServer::logged_in_count() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& [id, s] : sessions_)
        if (s.user_id != 0) ++n;
    return n;
}

bool TestServer::wait_for_logged_in_count(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return sessions_changed_.wait_for(lock, timeout, [&] {
        size_t count = 0;
        for (const auto& [id, s] : sessions_)
            if (s.user_id != 0) ++count;
        return count == n;
    });
}

std::vector<ChannelInfo> TestServer::channels() const {
    std::lock_guard lock(mutex_);
    std::vector<ChannelInfo> out;
    for (const auto& c : world_.channels) out.push_back(c.info);
    return out;
}

std::vector<TextMessageBroadcast> TestServer::channel_messages(uint32_t channel_id) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : world_.channels)
        if (c.info.id == channel_id) return {c.messages.begin(), c.messages.end()};
    return {};
}

std::optional<uint32_t> TestServer::user_id(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, u] : world_.users)
        if (u.name == name) return id;
    return std::nullopt;
}

std::optional<PeerUser> TestServer::user(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, u] : world_.users)
        if (u.name == name) return u;
    return std::nullopt;
}

uint32_t TestServer::add_user(const TestUser& account) {
    std::lock_guard lock(mutex_);
    if (world_.find_user(account.name)) return 0;
    uint32_t id = world_.next_user_id++;
    world_.users[id] = user_from_account(account, id);
    return id;
}

uint64_t TestServer::post_message(uint32_t channel_id, uint32_t author_id, const std::string& text) {
    std::lock_guard lock(mutex_);
    PeerChannel* c = world_.find_channel(channel_id);
    if (!c) return 0;
    TextMessageBroadcast* m = post_locked(*c, author_id, text);
    return m ? m->message_id : 0;
}

}  // namespace zenth::peer
