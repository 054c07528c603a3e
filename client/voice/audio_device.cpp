/*
 * Moves 16-bit audio between a caller's thread and SDL's audio thread through a byte ring with its
 * own mutex. In playback, write() appends and the SDL callback takes from the front. In capture,
 * the callback appends and read() takes from the front. Both callbacks also advance a byte count
 * and a timestamp, which serve as the device's clock. open() creates the ring before SDL gets a
 * pointer to it, and close() ends the callbacks before the ring is freed, so this order must stay.
 * A process-wide reason string, under a separate mutex, makes every open fail early once it is
 * set.
 */
#include "client/voice/audio_device.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zenth::client {

// Byte ring that grows on demand; guarded by its mutex against SDL's audio thread.
struct AudioDevice::Queue {
    std::mutex mutex;
    uint64_t transferred = 0;   // bytes moved by SDL's thread
    int64_t transfer_ns = 0;    // steady clock of the last move
    std::vector<uint8_t> ring = std::vector<uint8_t>(192000);
    size_t head = 0;  // index of the oldest byte
    size_t size = 0;

    void push(const uint8_t* data, size_t n) {
        // The ring grows to twice its size, or to the exact need if that is larger. A full ring of
        // 192000 bytes that gets 4000 more becomes max(384000, 196000) = 384000.
        if (size + n > ring.size()) {
            std::vector<uint8_t> bigger(std::max(ring.size() * 2, size + n));
            // pop() lowers size to 0, so the count is saved first. Popping into the new buffer
            // also puts the wrapped bytes in order, which is why head restarts at 0.
            const size_t held = size;
            pop(bigger.data(), held);
            ring.swap(bigger);
            head = 0;
            size = held;
        }
        size_t tail = (head + size) % ring.size();
        // The copy is split where the ring ends. With 192000 bytes of room, tail at 191000 and n =
        // 4000, the first 1000 bytes go to the end and the other 3000 to index 0.
        const size_t first = std::min(n, ring.size() - tail);
        std::memcpy(ring.data() + tail, data, first);
        std::memcpy(ring.data(), data + first, n - first);
        size += n;
    }

    // Takes up to n bytes from the front into out (null = discard); returns how many.
    size_t pop(uint8_t* out, size_t n) {
        n = std::min(n, size);
        const size_t first = std::min(n, ring.size() - head);
        if (out) {
            std::memcpy(out, ring.data() + head, first);
            std::memcpy(out + first, ring.data(), n - first);
        }
        // head advances even when out is null, so discarding costs no copy.
        head = (head + n) % ring.size();
        size -= n;
        return n;
    }
};

namespace {

// A static inside a function is built at its first use, so these two also work when called while
// other globals are still being initialised.
std::mutex& unavailable_mutex() {
    static std::mutex m;
    return m;
}
std::string& unavailable_reason() {
    static std::string reason;
    return reason;
}

}  // namespace

void set_audio_unavailable(const std::string& reason) {
    std::lock_guard<std::mutex> lock(unavailable_mutex());
    unavailable_reason() = reason;
}

bool audio_available() {
    std::lock_guard<std::mutex> lock(unavailable_mutex());
    return unavailable_reason().empty();
}

std::string audio_unavailable_text() {
    std::lock_guard<std::mutex> lock(unavailable_mutex());
    return unavailable_reason().empty() ? std::string() : "Audio is unavailable: " + unavailable_reason();
}

AudioDevice::AudioDevice() = default;

AudioDevice::~AudioDevice() { close(); }

bool AudioDevice::open(bool playback, int frequency, int channels, int samples, const char* name) {
    close();
    is_playback = playback;
    open_error_.clear();
    // Asking SDL again would only repeat start-up's failure (and its wait for a sound server).
    if (!audio_available()) {
        open_error_ = audio_unavailable_text();
        return false;
    }
    // SDL_WasInit keeps a repeated open from raising SDL's reference count for the audio part
    // again.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        open_error_ = SDL_GetError();
        std::fprintf(stderr, "[Audio] Failed to open device: %s\n", open_error_.c_str());
        return false;
    }
    // SDL takes a null name as its default device, while an empty string would be looked up as a
    // device name.
    if (name && name[0] == '\0') name = nullptr;

    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(samples);
    queue_ = std::make_unique<Queue>();
    want.callback = playback ? &AudioDevice::playback_callback : &AudioDevice::capture_callback;
    // SDL keeps this raw pointer and hands it to the callbacks. They see only the Queue, not the
    // AudioDevice, so the Queue must stay at this address until the device is closed.
    want.userdata = queue_.get();
    SDL_AudioSpec have{};
    // The last argument, 0, allows no changes: SDL converts internally if the hardware differs, so
    // callers can rely on the format they asked for.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, playback ? 0 : 1, &want, &have, 0);
    if (id == 0) {
        open_error_ = SDL_GetError();
        std::fprintf(stderr, "[Audio] Failed to open device: %s\n", open_error_.c_str());
        queue_.reset();
        return false;
    }
    // Set only after SDL has succeeded, so a nonzero device_id implies that queue_ exists. The
    // size and clock getters below rely on this and test device_id alone.
    device_id = id;
    std::printf("[Audio] Opened %s device: %d Hz, %d ch, %d samples\n", playback ? "playback" : "capture", have.freq,
                have.channels, have.samples);
    // SDL opens devices paused, so the callback first runs after this call.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void AudioDevice::close() {
    if (device_id != 0) {
        SDL_CloseAudioDevice(device_id);  // joins SDL's audio thread: no callback runs afterwards
        device_id = 0;
    }
    queue_.reset();
}

int AudioDevice::read(int16_t* out, int max_samples) {
    if (device_id == 0 || is_playback || max_samples <= 0 || !queue_) return 0;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    // Whole samples only.
    const size_t n = std::min(static_cast<size_t>(max_samples), queue_->size / 2);
    // pop() works in bytes, hence the doubling and halving. With 7 bytes queued and room for 10
    // samples, n is 3, 6 bytes are taken and the odd one stays for the next read.
    return static_cast<int>(queue_->pop(reinterpret_cast<uint8_t*>(out), n * 2) / 2);
}

void AudioDevice::write(const int16_t* samples, int count) {
    if (device_id == 0 || !is_playback || count <= 0 || !queue_) return;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    // count covers all channels together: 480 stereo frames are 960 samples and 1920 bytes.
    queue_->push(reinterpret_cast<const uint8_t*>(samples), static_cast<size_t>(count) * 2);
}

uint32_t AudioDevice::queued_bytes() const {
    if (device_id == 0) return 0;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return static_cast<uint32_t>(queue_->size);
}

uint32_t AudioDevice::drop_queued(uint32_t bytes) {
    if (device_id == 0 || !is_playback || bytes == 0) return 0;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    // The byte count is not rounded to a sample or a frame. Callers pass whole frames, or the
    // queue would start in the middle of one and the channels would swap or the samples split.
    return static_cast<uint32_t>(queue_->pop(nullptr, bytes));
}

uint64_t AudioDevice::transferred_bytes() const {
    if (device_id == 0) return 0;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return queue_->transferred;
}

int64_t AudioDevice::last_transfer_ns() const {
    if (device_id == 0) return 0;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return queue_->transfer_ns;
}

void AudioDevice::clear_queue() {
    if (device_id == 0) return;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    // Only the waiting bytes go. The ring keeps its grown capacity, and the transfer count and
    // time carry on unchanged.
    queue_->pop(nullptr, queue_->size);
}

void AudioDevice::set_paused(bool paused) {
    if (device_id != 0) SDL_PauseAudioDevice(device_id, paused ? 1 : 0);
}

std::vector<std::string> AudioDevice::list_devices(bool playback) {
    std::vector<std::string> names;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return names;
    // SDL may return -1 when it cannot count the devices; the loop then does not run and the list
    // is empty.
    const int n = SDL_GetNumAudioDevices(playback ? 0 : 1);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, playback ? 0 : 1);
        if (name && name[0]) names.emplace_back(name);
    }
    return names;
}

namespace {
int64_t device_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void AudioDevice::playback_callback(void* user, uint8_t* stream, int len) {
    auto* q = static_cast<Queue*>(user);
    std::lock_guard<std::mutex> lock(q->mutex);
    const size_t got = q->pop(stream, static_cast<size_t>(len));
    // SDL expects the whole buffer to be filled. Zero is silence for signed samples, so an
    // underrun is heard as a gap rather than as leftover memory.
    if (got < static_cast<size_t>(len)) std::memset(stream + got, 0, static_cast<size_t>(len) - got);
    // The full len is counted, padding included, so the clock keeps pace with the device during an
    // underrun. With 1000 bytes queued and len 4096, 3096 are zeroed and the count grows by 4096.
    q->transferred += static_cast<uint64_t>(len);
    q->transfer_ns = device_clock_ns();
}

// Captured audio waits here until read(); nothing bounds it but the reader, as with SDL's own
// capture queue (the voice capture thread drops a backlog itself).
void AudioDevice::capture_callback(void* user, uint8_t* stream, int len) {
    auto* q = static_cast<Queue*>(user);
    std::lock_guard<std::mutex> lock(q->mutex);
    q->push(stream, static_cast<size_t>(len));
    q->transferred += static_cast<uint64_t>(len);
    q->transfer_ns = device_clock_ns();
}

}  // namespace zenth::client
