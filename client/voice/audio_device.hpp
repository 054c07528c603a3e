// One SDL2 audio device: 16-bit native-endian samples, interleaved channels. Both directions keep
// their queue in this wrapper and SDL's audio thread fills it (capture) or drains it (playback), so
// that the oldest part of a playback queue can be dropped and so that the device's own clock can be
// read: how many bytes it has moved and when it last did.
//
// Counts given to read() and write() are samples (values), queue sizes are bytes. Every operation on
// a closed device is harmless (reads 0, writes ignored, sizes 0). One thread uses a device at a
// time; opening and closing happen while that thread is not running. The playback queue itself is
// shared with SDL's audio thread under the wrapper's own mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zenth::client {

// Whether the audio system started. When SDL's audio part cannot start (a driver that does not open,
// no sound server behind it), App::init records SDL's reason here and the program goes on without
// sound: from then on every open fails at once with audio_unavailable_text(), and the panels that
// would use a device say so. The reason is set once at start, before other threads exist; an empty
// reason means audio is available (the default, and what tests restore).
void set_audio_unavailable(const std::string& reason);
bool audio_available();
// "Audio is unavailable: <reason>"; empty while audio is available.
std::string audio_unavailable_text();

class AudioDevice {
public:
    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Closes an open device first. name null or empty = the system default. Exactly the requested
    // rate, format, channels and buffer size, or failure ("[Audio] Failed to open device: ...").
    // An opened device starts at once (unpaused). Initialises SDL's audio part when nobody has,
    // unless start-up found audio unavailable: then it fails with audio_unavailable_text().
    bool open(bool playback, int frequency, int channels, int samples, const char* name);
    // The audio system's reason for the last failed open (SDL_GetError at the time); empty after a
    // successful one.
    const std::string& open_error() const { return open_error_; }
    void close();
    bool is_open() const { return device_id != 0; }

    // Capture only: takes up to max_samples already captured samples; never waits.
    int read(int16_t* out, int max_samples);
    // Playback only: appends count samples to the queue.
    void write(const int16_t* samples, int count);
    uint32_t queued_bytes() const;
    // Playback only: removes up to `bytes` from the front of the queue; returns what was removed.
    uint32_t drop_queued(uint32_t bytes);
    void clear_queue();
    void set_paused(bool paused);

    // The device's clock, for latency measurements: bytes SDL has taken from this playback queue (or
    // put into this capture queue) since the device opened, and the steady-clock time in ns of the
    // last such transfer (0 before the first). A capture transfer hands over audio the device has
    // just finished recording; a playback transfer takes audio the device starts playing.
    uint64_t transferred_bytes() const;
    int64_t last_transfer_ns() const;

    static std::vector<std::string> list_devices(bool playback);

    uint32_t device_id = 0;  // SDL's id, 0 = closed
    bool is_playback = false;

private:
    struct Queue;
    static void playback_callback(void* user, uint8_t* stream, int len);
    static void capture_callback(void* user, uint8_t* stream, int len);
    std::unique_ptr<Queue> queue_;
    std::string open_error_;
};

}  // namespace zenth::client
