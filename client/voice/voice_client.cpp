/*
 * Starts and ends one UDP voice session and holds the setters and queries around it. start() takes
 * the socket, encoder, denoiser, microphone and speakers in that order, gives back what it holds
 * when a required step fails, and launches the capture and receive threads last. stop() runs the
 * other way: it joins both threads before it frees what they use. Volumes, positions and packet
 * handlers change under their mutexes, while the bitrate and the effect chain pass to the threads
 * through atomics.
 */
#include "client/voice/voice_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/state/clock.hpp"
#include "client/voice/media_packet.hpp"
#include "shared/util/socket_util.hpp"

namespace zenth::client {

namespace {

// "the microphone "Name" could not be opened: <the audio system's reason>", for the user.
std::string device_problem(const char* what, const std::string& name, const std::string& reason) {
    // An empty name or reason drops out with its punctuation: "the microphone", no name and the
    // reason "busy" give "the microphone could not be opened: busy".
    std::string text = what;
    if (!name.empty()) text += " \"" + name + "\"";
    text += " could not be opened";
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace

size_t VoiceTokenHash::operator()(const VoiceToken& token) const {
    // Copied with memcpy because a byte array need not be aligned for a uint64_t. These 8 bytes
    // are the token_lo half that start() stores.
    uint64_t v;
    std::memcpy(&v, token.data(), 8);
    return std::hash<uint64_t>{}(v);
}

void VoiceCounters::reset() {
    // A counter added to the struct must be added to this list too, or it carries its total into
    // the next session.
    for (auto* c : {&sent, &gated, &muted, &errors, &recv, &dec, &late, &full, &plc, &clears, &mixed_blocks, &underruns}) *c = 0;
}

VoiceClient::VoiceClient() = default;

VoiceClient::~VoiceClient() { stop(); }

bool VoiceClient::start(const std::string& host, uint16_t port, uint64_t token_lo, uint64_t token_hi, uint32_t channel,
                        const std::string& input_device, const std::string& output_device) {
    // This full stop also clears the user volumes and both packet handlers, so after a restart the
    // caller has to set them again.
    if (running) stop();

    // The halves are copied in host byte order: on a little-endian machine token_lo = 1 makes byte
    // 0 of the token 1 and bytes 1 to 7 zero.
    std::memcpy(voice_token.data(), &token_lo, 8);
    std::memcpy(voice_token.data() + 8, &token_hi, 8);
    channel_id = channel;
    sequence = 0;
    start_error_.clear();

    // Without audio there is nothing to capture or play: no socket is opened for a session that
    // cannot start.
    if (!audio_available()) {
        std::fprintf(stderr, "[Voice] %s\n", audio_unavailable_text().c_str());
        start_error_ = audio_unavailable_text();
        return false;
    }
    if (!resolve_ipv4(host, port, server_address)) {
        std::fprintf(stderr, "[Voice] Failed to resolve host: %s\n", host.c_str());
        start_error_ = "the server's address " + host + " could not be resolved";
        return false;
    }

    socket_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) {
        // Saved first, because fprintf may change errno before strerror uses it.
        const int error = errno;
        std::fprintf(stderr, "[Voice] Failed to create UDP socket: %d\n", error);
        start_error_ = std::string("no network socket (") + std::strerror(error) + ")";
        socket_fd = -1;
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the kernel pick a free port; getsockname() below finds out which.
    local.sin_port = 0;
    if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const int error = errno;
        std::fprintf(stderr, "[Voice] Failed to bind UDP socket: %d\n", error);
        start_error_ = std::string("no network socket (") + std::strerror(error) + ")";
        ::close(socket_fd);
        socket_fd = -1;
        return false;
    }
    // The socket carries video as well as voice, so bursts need room. These are requests: the
    // kernel may grant less, and the session goes on with that.
    int rcvbuf = 1048576, sndbuf = 524288;
    setsockopt(socket_fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    setsockopt(socket_fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    set_nonblocking(socket_fd);

    // Undoes the steps up to the denoiser. A device that is already open is not covered, so the
    // playback failure path closes the microphone itself.
    auto release = [&] {
        encoder.destroy();
        denoiser_.reset();
        ::close(socket_fd);
        socket_fd = -1;
    };

    if (!encoder.create(48000, 1, 2048)) {
        std::fprintf(stderr, "[Voice] Failed to init Opus encoder\n");
        start_error_ = "the voice encoder could not start";
        release();
        return false;
    }
    encoder.set_bitrate(64000);
    // Each session begins at 64000 bit/s: a rate requested before start() is dropped here and must
    // be set again afterwards.
    pending_bitrate_ = 0;

    // The one step that may fail without ending the start: denoise_capture_frame() accepts a
    // missing denoiser.
    denoiser_ = Denoiser::create();
    if (!denoiser_) std::fprintf(stderr, "[Voice] Warning: Failed to init RNNoise\n");

    if (!capture_device.open(false, 48000, 1, 960, input_device.empty() ? nullptr : input_device.c_str())) {
        std::fprintf(stderr, "[Voice] Failed to open capture device\n");
        start_error_ = device_problem("the microphone", input_device, capture_device.open_error());
        release();
        return false;
    }
    if (!playback_device.open(true, 48000, 2, 960, output_device.empty() ? nullptr : output_device.c_str())) {
        std::fprintf(stderr, "[Voice] Failed to open playback device\n");
        start_error_ = device_problem("the speakers", output_device, playback_device.open_error());
        capture_device.close();
        release();
        return false;
    }

    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    getsockname(socket_fd, reinterpret_cast<sockaddr*>(&bound), &len);
    local_port_ = ntohs(bound.sin_port);
    std::printf("[Voice] Local UDP port: %u\n", static_cast<unsigned>(local_port_));

    counters.reset();
    // Plain fields of the receive thread, reset while that thread does not exist; creating it
    // below makes these writes visible to it.
    first_audio_logged_ = false;
    playing_blocks_ = 0;
    pulled_at_write_ = queued_at_write_ = 0;
    running = true;

    // Registration: the header alone, so that the relay learns this endpoint.
    MediaPacketHeader reg;
    // Sent before the capture thread exists, so it leaves ahead of the first voice frame, though
    // UDP may still lose or reorder it.
    reg.token = voice_token;
    reg.channel_id = channel_id;
    uint8_t datagram[kMediaHeaderSize];
    reg.write(datagram);
    ::sendto(socket_fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&server_address),
             sizeof server_address);
    std::printf("[Voice] Sent endpoint registration packet\n");

    // Both threads work on this object, so it must outlive them; the destructor calls stop() for
    // that reason.
    capture_thread_ = std::thread([this] { capture_loop(); });
    receive_thread_ = std::thread([this] { receive_loop(); });
    std::printf("[Voice] Started: channel=%u -> %s:%u\n", channel_id, host.c_str(), static_cast<unsigned>(port));
    std::fflush(stdout);
    return true;
}

// Must not be called from the capture or receive thread, for instance inside a packet handler,
// since a thread cannot join itself.
void VoiceClient::stop() {
    if (!running) return;
    // The flag and the joins come before the closing. Otherwise a thread could still use a device,
    // or a descriptor number that the kernel has since given to another file.
    running = false;
    if (capture_thread_.joinable()) capture_thread_.join();
    if (receive_thread_.joinable()) receive_thread_.join();
    capture_device.close();
    playback_device.close();
    if (socket_fd >= 0) ::close(socket_fd);
    socket_fd = -1;
    local_port_ = 0;
    encoder.destroy();
    denoiser_.reset();
    {
        std::lock_guard<std::mutex> lock(decoder_mutex);
        remotes.clear();
    }
    {
        std::lock_guard<std::mutex> lock(user_mutex);
        user_volumes.clear();
    }
    // With the receive thread joined, no handler call can be under way when whatever the handlers
    // captured is released.
    set_video_packet_handler(nullptr);
    set_screen_audio_packet_handler(nullptr);
    sequence = 0;
    transmitting = false;
    level = 0.0f;
    std::printf("[Voice] Stopped\n");
    std::fflush(stdout);
}

void VoiceClient::set_bitrate(int bits_per_second) {
    // Keeps the raw value, even 0 or less, while the pending rate takes positive values only. If
    // 32000 is still pending, a call with 0 does not cancel it.
    requested_bitrate_ = bits_per_second;
    if (bits_per_second > 0) pending_bitrate_ = bits_per_second;
}

VoiceEffectChain* VoiceClient::effect_chain() {
    // The chain is complete before the release store publishes its pointer. Creation takes no
    // lock, so first use must stay on one thread.
    if (!effects_owner_) {
        effects_owner_ = std::make_unique<VoiceEffectChain>();
        effects_.store(effects_owner_.get(), std::memory_order_release);
    }
    return effects_owner_.get();
}

void VoiceClient::set_video_packet_handler(MediaPacketHandler handler) {
    std::lock_guard<std::mutex> lock(video_handler_mutex_);
    // The old handler is destroyed while the mutex is held, so its destructor must not call this
    // setter.
    video_packet_handler_ = std::move(handler);
}

void VoiceClient::set_screen_audio_packet_handler(MediaPacketHandler handler) {
    std::lock_guard<std::mutex> lock(screen_audio_mutex_);
    screen_audio_packet_handler_ = std::move(handler);
}

void VoiceClient::set_user_volumes(const VoiceTokenMap<float>& volumes) {
    std::lock_guard<std::mutex> lock(user_mutex);
    // Replaces the whole map: a user missing from the new one loses the earlier entry.
    user_volumes = volumes;
}

void VoiceClient::set_user_positions(const VoiceTokenMap<float>& positions) {
    std::lock_guard<std::mutex> lock(user_mutex);
    user_positions = positions;
}

VoiceTokenMap<float> VoiceClient::speaking_users() const {
    const int64_t now = steady_now_ns();
    VoiceTokenMap<float> out;
    std::lock_guard<std::mutex> lock(decoder_mutex);
    for (const auto& [token, remote] : remotes) {
        // The time was read before the lock, so a packet that arrived during the wait can make the
        // difference negative; it still counts as recent.
        if (now - remote->last_packet_time <= 300LL * 1000000) out[token] = remote->level.load();
    }
    return out;
}

VoiceTokenSet VoiceClient::active_users(int within_ms) const {
    const int64_t now = steady_now_ns();
    VoiceTokenSet out;
    std::lock_guard<std::mutex> lock(decoder_mutex);
    for (const auto& [token, remote] : remotes) {
        // Widened before multiplying, because 5000 ms is 5000000000 ns and would overflow an int.
        if (now - remote->last_packet_time <= static_cast<int64_t>(within_ms) * 1000000) out.insert(token);
    }
    return out;
}

}  // namespace zenth::client
