#include "tests/peer/stream_viewer.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "shared/crypto/sealed_box.hpp"
#include "shared/util/little_endian.hpp"

namespace zenth::peer {

namespace {

int64_t mono_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


// Requests for a frame stop after this many; a frame not complete after this long is given up.
constexpr int kMaxNacks = 4;
constexpr int64_t kNackRepeatNs = 40000000;
constexpr int64_t kGiveUpNs = 400000000;

}  // namespace

StreamViewer::~StreamViewer() { stop(); }

bool StreamViewer::start(uint16_t relay_port, const std::array<uint8_t, 16>& voice_token, uint32_t channel_id) {
    stop();
    {
        // A new start is a new stream: frame numbers begin again.
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.clear();
        done_.clear();
        frames_.clear();
        audio_.clear();
        audio_sequences_.clear();
        window_ = {};
        any_frame_ = false;
        newest_frame_ = 0;
        drop_ = 0;
        retransmission_ = true;
    }
    video_bytes_ = 0;
    fragments_ = 0;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
    int buf = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    relay_.sin_family = AF_INET;
    relay_.sin_port = htons(relay_port);
    relay_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    voice_token_ = voice_token;
    channel_id_ = channel_id;
    const std::vector<uint8_t> registration = relay_registration(voice_token, channel_id);
    ::sendto(fd_, registration.data(), registration.size(), 0, reinterpret_cast<sockaddr*>(&relay_), sizeof relay_);
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

std::vector<uint8_t> relay_registration(const std::array<uint8_t, 16>& voice_token, uint32_t channel_id) {
    std::vector<uint8_t> registration(28, 0);
    std::memcpy(registration.data(), voice_token.data(), 16);
    put_le32(registration.data() + 16, channel_id);
    return registration;
}

void StreamViewer::stop() {
    if (running_.exchange(false) && thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void StreamViewer::set_key(const std::vector<uint8_t>& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    key_ = key;
}

void StreamViewer::set_stream(const std::array<uint8_t, 16>& stream_token) {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_token_ = stream_token;
}

void StreamViewer::set_drop(double probability, uint32_t seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_ = probability;
    drop_credit_ = 0;
    rng_.seed(seed);
}

void StreamViewer::set_retransmission(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    retransmission_ = on;
}

std::vector<ViewerFrame> StreamViewer::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::vector<std::vector<uint8_t>> StreamViewer::audio() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return audio_;
}

std::vector<uint32_t> StreamViewer::audio_sequences() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return audio_sequences_;
}

ViewerLossWindow StreamViewer::take_loss_window() {
    std::lock_guard<std::mutex> lock(mutex_);
    ViewerLossWindow w = window_;
    window_ = {};
    return w;
}

void StreamViewer::run() {
    uint8_t buffer[65536];
    while (running_) {
        pollfd pfd{fd_, POLLIN, 0};
        ::poll(&pfd, 1, 10);
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0) break;
            handle(buffer, static_cast<size_t>(n), mono_ns());
        }
        sweep(mono_ns());
    }
}

// Under no lock; takes mutex_ itself.
void StreamViewer::handle(const uint8_t* data, size_t size, int64_t now_ns) {
    if (size <= 28) return;
    const uint8_t kind = data[26];
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::memcmp(data, stream_token_.data(), 16) != 0 || key_.size() != 32) return;
    uint8_t aad[kMediaAadSize];
    build_media_aad(aad, data, get_le32(data + 16), get_le32(data + 20), kind);
    uint8_t plain[65536];
    if (kind & 0x04) {
        const uint16_t length = get_le16(data + 24);
        if (length == 0 || length > size - 28) return;
        const int64_t n = aead_open_into(key_.data(), data + 28, length, aad, sizeof aad, plain, sizeof plain);
        if (n <= 0) {
            ++open_failures_;
            return;
        }
        audio_.emplace_back(plain, plain + n);
        audio_sequences_.push_back(get_le32(data + 20));
        return;
    }
    if (!(kind & 0x02)) return;
    const int64_t n = aead_open_into(key_.data(), data + 28, size - 28, aad, sizeof aad, plain, sizeof plain);
    if (n < 12) {
        ++open_failures_;
        return;
    }
    const uint32_t frame = get_le32(plain);
    const uint16_t index = get_le16(plain + 4);
    const uint16_t count = get_le16(plain + 6);
    const uint16_t length = get_le16(plain + 8);
    if (count == 0 || index >= count || length == 0 || length > 1400 || 12 + length > n) return;
    if (done_.count(frame)) return;  // a late repeat
    auto [it, fresh] = pending_.try_emplace(frame);
    Pending& p = it->second;
    if (fresh) {
        p.count = count;
        p.pieces.resize(count);
        p.have.assign(count, false);
        p.first_ns = now_ns;
        window_.expected += count;
        // Frames skipped entirely (every fragment lost) are asked for by their first fragment.
        if (any_frame_ && retransmission_) {
            for (uint32_t missing = newest_frame_ + 1; missing < frame && missing - newest_frame_ < 4; ++missing) {
                if (!done_.count(missing) && !pending_.count(missing)) send_nack(missing, {0});
            }
        }
        if (!any_frame_ || frame > newest_frame_) newest_frame_ = frame;
        any_frame_ = true;
    }
    if (p.count != count || p.have[index]) return;
    const bool repeat = p.nacks > 0;
    // Exactly the given share of first arrivals is dropped, spread evenly.
    if (!repeat && drop_ > 0 && (drop_credit_ += drop_) >= 1.0) {
        drop_credit_ -= 1.0;
        ++window_.dropped;
        return;
    }
    video_bytes_ += size;
    ++fragments_;
    p.have[index] = true;
    p.pieces[index].assign(plain + 12, plain + 12 + length);
    ++p.received;
    if (repeat) p.repaired = true;
    if (p.received == p.count) {
        ViewerFrame f;
        f.number = frame;
        for (const auto& piece : p.pieces) f.data.insert(f.data.end(), piece.begin(), piece.end());
        f.completed_ns = now_ns;
        f.repaired = p.repaired;
        frames_.push_back(std::move(f));
        ++window_.complete_frames;
        done_[frame] = true;
        pending_.erase(it);
        return;
    }
    // More than half arrived: ask once for the rest (later repeats come from the sweep).
    if (retransmission_ && p.nacks == 0 && p.received * 2 > p.count) {
        std::vector<uint16_t> missing;
        for (uint16_t i = 0; i < p.count && missing.size() < 100; ++i) {
            if (!p.have[i]) missing.push_back(i);
        }
        send_nack(frame, missing);
        p.nacks = 1;
        p.last_nack_ns = now_ns;
    }
}

// Under mutex_ (called from handle and sweep).
void StreamViewer::send_nack(uint32_t frame, const std::vector<uint16_t>& indices) {
    std::vector<uint8_t> packet(50 + 2 * indices.size(), 0);
    std::memcpy(packet.data(), voice_token_.data(), 16);
    put_le32(packet.data() + 16, channel_id_);
    put_le32(packet.data() + 20, nack_sequence_++);
    packet[26] = 8;
    std::memcpy(packet.data() + 28, stream_token_.data(), 16);
    put_le32(packet.data() + 44, frame);
    put_le16(packet.data() + 48, static_cast<uint16_t>(indices.size()));
    for (size_t i = 0; i < indices.size(); ++i) put_le16(packet.data() + 50 + 2 * i, indices[i]);
    ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&relay_), sizeof relay_);
    ++nacks_sent_;
}

void StreamViewer::sweep(int64_t now_ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending& p = it->second;
        if (now_ns - p.first_ns > kGiveUpNs) {
            ++window_.incomplete_frames;
            done_[it->first] = true;
            it = pending_.erase(it);
            continue;
        }
        // A frame that has stalled (its newest fragments are lost too) is asked for again.
        const bool stalled = p.nacks == 0 ? now_ns - p.first_ns > kNackRepeatNs : now_ns - p.last_nack_ns > kNackRepeatNs;
        if (retransmission_ && stalled && p.nacks < kMaxNacks) {
            std::vector<uint16_t> missing;
            for (uint16_t i = 0; i < p.count && missing.size() < 100; ++i) {
                if (!p.have[i]) missing.push_back(i);
            }
            send_nack(it->first, missing);
            ++p.nacks;
            p.last_nack_ns = now_ns;
        }
        ++it;
    }
}

bool StreamViewer::write_ivf(const std::string& path, int width, int height, int fps) const {
    std::vector<ViewerFrame> sorted = frames();
    std::sort(sorted.begin(), sorted.end(), [](const ViewerFrame& a, const ViewerFrame& b) { return a.number < b.number; });
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    uint8_t header[32] = {'D', 'K', 'I', 'F'};
    put_le16(header + 6, 32);
    std::memcpy(header + 8, "VP80", 4);
    put_le16(header + 12, static_cast<uint16_t>(width));
    put_le16(header + 14, static_cast<uint16_t>(height));
    put_le32(header + 16, static_cast<uint32_t>(fps));
    put_le32(header + 20, 1);
    put_le32(header + 24, static_cast<uint32_t>(sorted.size()));
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (const ViewerFrame& f : sorted) {
        uint8_t frame_header[12];
        put_le32(frame_header, static_cast<uint32_t>(f.data.size()));
        put_le32(frame_header + 4, f.number);
        put_le32(frame_header + 8, 0);
        out.write(reinterpret_cast<const char*>(frame_header), sizeof frame_header);
        out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    }
    return static_cast<bool>(out);
}

bool StreamViewer::write_annexb(const std::string& path) const {
    std::vector<ViewerFrame> sorted = frames();
    std::sort(sorted.begin(), sorted.end(), [](const ViewerFrame& a, const ViewerFrame& b) { return a.number < b.number; });
    std::ofstream out(path, std::ios::binary);
    for (const ViewerFrame& f : sorted) out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    return static_cast<bool>(out);
}

}  // namespace zenth::peer
