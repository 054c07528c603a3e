// What a voice call costs, against the minimal SDL + OpenGL + Dear ImGui program (vyn_minimal_window)
// redrawing without pause in the same run, as a user's session runs it:
//   - two clients, each on its own private Xvfb (Mesa llvmpipe), focused, with SDL's disk audio
//     driver: alice's microphone is a steady 440 Hz tone (open microphone), bob's is silence held back
//     by his noise gate; both in "Voice 1" of the test server (in process, with its media relay);
//   - a channel message arrives in the channel both look at every 4 s (posted by carol);
//   - both clients are measured over the same 10 s windows (repeated; medians printed): CPU of the
//     whole process and of its user-interface thread in % of one core, and the loop's turns, frames
//     built and frames presented per second (client/app/frame_counters.hpp);
//   - then the minimal window alone, focused, on the first display.
// The ratios of each client's CPU to the minimal window's are printed last, with the voice datagrams
// the relay forwarded per second (about 50 while alice talks). The load average is printed before
// and after: other work on the machine slows llvmpipe and inflates the figures.
//
//   call_bench [windows]      (10 s windows, default 3)
//
// Build it without sanitizers (a Release build with the tests, for the test server) for real figures.
// The test server's headers come before Xlib's, whose macros (None, Status...) would rename their
// enumerators.
#include "tests/peer/media_relay.hpp"
#include "tests/peer/test_server.hpp"

#include <X11/Xlib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench.hpp"
#include "shared/util/subprocess.hpp"
#include "tests/client/voice/voice_tools.hpp"

using namespace std::chrono_literals;
using namespace zenth::bench;

namespace {

// One user's client on its own display, with its own folder (settings, log, counters, audio files).
struct Side {
    Side(std::string user, std::string pass, std::string what)
        : name(std::move(user)), password(std::move(pass)), label(std::move(what)) {}
    std::string name, password, label;
    std::string dir;
    XSession x;
    std::unique_ptr<Pointer> pointer;
    std::unique_ptr<CounterFile> counters;
    zenth::Subprocess client;
    Window window = 0;

    // Starts the client with `microphone` as its capture device and `settings` as its settings file.
    void start(const std::string& bin, uint16_t port, const std::string& microphone, const std::string& settings) {
        if (!x.start()) fail("no X server for %s", name.c_str());
        pointer = std::make_unique<Pointer>(x.name());
        counters = std::make_unique<CounterFile>(dir + "/client.counters");
        if (!counters->ok()) fail("cannot make the counter file in %s", dir.c_str());
        std::FILE* f = std::fopen((dir + "/vyn_settings.ini").c_str(), "w");
        if (!f || std::fputs(settings.c_str(), f) < 0 || std::fclose(f) != 0) fail("cannot write %s's settings", name.c_str());
        const std::vector<Window> before = x.top_windows();
        if (!client.spawn_detached("env", {"-C", dir, "DISPLAY=" + x.name(), "SDL_VIDEODRIVER=x11",
                                           "VYN_FRAME_COUNTERS=" + counters->path(), "SDL_AUDIODRIVER=disk",
                                           "SDL_DISKAUDIOFILEIN=" + microphone, "SDL_DISKAUDIOFILE=/dev/null",
                                           bin + "/vyn_client", "--host", "127.0.0.1", "--port",
                                           std::to_string(port)})) {
            fail("cannot start vyn_client for %s", name.c_str());
        }
        window = x.wait_new_window(before, 30s);
        if (!window) fail("%s's window did not appear", name.c_str());
    }
    Measured measured() const { return Measured{client.pid(), counters.get(), label.c_str()}; }
};

uint32_t first_channel(const zenth::peer::TestServer& server, uint8_t kind) {
    for (const zenth::ChannelInfo& c : server.channels())
        if (c.kind == kind) return c.id;
    return 0;
}

size_t voice_members(const zenth::peer::TestServer& server, uint32_t channel) {
    const auto voice = server.voice_state();
    const auto it = voice.channels.find(channel);
    return it == voice.channels.end() ? 0 : it->second.members.size();
}

int cores_allowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string bin = zenth::get_executable_dir();
    require_programs(bin, {"vyn_client", "vyn_minimal_window"});
    require_tool("xdotool", "to log the clients in and join the call");
    XSetErrorHandler(ignore_x_error);

    zenth::peer::ServerOptions options = zenth::peer::voice_server(
        {{"alice", "alicepass1"}, {"bob", "bobpass123"}, {"carol", "carolpass1"}}, 1);
    options.seed_messages = 500;
    zenth::peer::TestServer server(options);
    if (!server.start()) fail("cannot start the test server");
    const uint32_t general = first_channel(server, 0), voice1 = first_channel(server, 1);
    const auto carol = server.user_id("carol");
    if (general == 0 || voice1 == 0 || !carol) fail("the test server has no text channel, voice channel or carol");

    char tmpl[] = "/tmp/vyn_call_bench_XXXXXX";
    if (!mkdtemp(tmpl)) fail("cannot make a folder in /tmp");
    const std::string root = tmpl;
    // Audio for the whole run (the disk driver reads silence past the end of its file).
    const int seconds_of_audio = 180 + windows * 10;
    const std::string tone = root + "/tone.raw", silence = root + "/silence.raw";
    zenth::test::voice::write_s16(tone, zenth::test::voice::sine(440, 0.3, 48000 * seconds_of_audio));
    zenth::test::voice::write_s16(silence, std::vector<int16_t>(static_cast<size_t>(48000) * seconds_of_audio, 0));

    std::printf("load average before: %s (%d cores allowed of %u)\n", load_average().c_str(), cores_allowed(),
                std::thread::hardware_concurrency());
    std::fflush(stdout);

    Side alice("alice", "alicepass1", "in a call, talking"), bob("bob", "bobpass123", "in a call, listening");
    for (Side* side : {&alice, &bob}) {
        side->dir = root + "/" + side->name;
        std::filesystem::create_directories(side->dir);
    }
    alice.start(bin, server.port(), tone, "voice_mode=0\nnotification_sounds=0\n");
    bob.start(bin, server.port(), silence, "voice_mode=0\nnotification_sounds=0\nnoise_gate_threshold=0.01\n");
    for (Side* side : {&alice, &bob}) {
        std::this_thread::sleep_for(2s);
        side->x.focus(side->window);
        if (!log_in(*side->pointer, side->window, side->dir, side->name, side->password)) {
            fail("%s did not log in (see %s/vyn_client.log)", side->name.c_str(), side->dir.c_str());
        }
    }
    // History loaded and the welcome notices gone (3 s each).
    std::this_thread::sleep_for(6s);
    for (Side* side : {&alice, &bob}) {
        const size_t before = voice_members(server, voice1);
        side->pointer->click(side->window, VOICE_ROW_X, VOICE_ROW_Y);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (voice_members(server, voice1) <= before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        if (voice_members(server, voice1) <= before) fail("%s did not join Voice 1", side->name.c_str());
        // The pointer leaves the channel list for the member list's empty part: nothing is hovered.
        side->pointer->click(side->window, REST_X, REST_Y);
    }
    zenth::peer::MediaRelay* relay = server.media_relay();
    if (!relay) fail("the test server has no media relay");
    const uint64_t forwarded_before = relay->counters().forwarded;
    std::this_thread::sleep_for(3s);
    if (relay->counters().forwarded - forwarded_before < 50) fail("alice's voice does not reach bob through the relay");

    // Carol writes in the channel both look at, every 4 s, until the clients' windows are over.
    std::mutex mutex;
    std::condition_variable stop_posting;
    bool done = false;
    std::thread poster([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (int n = 1; !stop_posting.wait_for(lock, 4s, [&] { return done; }); ++n) {
            server.post_message(general, *carol, "Message " + std::to_string(n) + " while the others talk");
        }
    });

    const uint64_t relay_start = relay->counters().forwarded;
    const auto call_start = std::chrono::steady_clock::now();
    const auto alice_threads = thread_times(alice.client.pid()), bob_threads = thread_times(bob.client.pid());
    const std::vector<Sample> call = measure_median({alice.measured(), bob.measured()}, windows);
    const double call_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - call_start).count();
    const double relayed_per_second = static_cast<double>(relay->counters().forwarded - relay_start) / call_seconds;
    print_thread_shares(alice.label.c_str(), alice_threads, thread_times(alice.client.pid()), call_seconds);
    print_thread_shares(bob.label.c_str(), bob_threads, thread_times(bob.client.pid()), call_seconds);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    stop_posting.notify_all();
    poster.join();
    alice.client.stop();
    bob.client.stop();

    // ---- the minimal window, on alice's display ----
    Sample minimal;
    {
        CounterFile counters(root + "/minimal.counters");
        if (!counters.ok()) fail("cannot make the counter file in %s", root.c_str());
        const std::vector<Window> before = alice.x.top_windows();
        zenth::Subprocess program;
        if (!program.spawn_detached("env", {"-C", root, "DISPLAY=" + alice.x.name(), "SDL_VIDEODRIVER=x11",
                                            "VYN_FRAME_COUNTERS=" + counters.path(), bin + "/vyn_minimal_window"})) {
            fail("cannot start vyn_minimal_window");
        }
        const Window w = alice.x.wait_new_window(before);
        if (!w) fail("the minimal window did not appear");
        std::this_thread::sleep_for(2s);
        alice.x.focus(w);
        alice.pointer->rest(w);
        std::this_thread::sleep_for(1s);
        minimal = measure_median(Measured{program.pid(), &counters, "minimal window, focused"}, windows);
        program.stop();
    }
    if (minimal.cpu_percent <= 0) fail("the minimal window used no CPU time: no baseline to compare with");

    std::printf("load average after: %s\n", load_average().c_str());
    std::printf("medians of %d windows of 10 s (500-message channel, a message every 4 s; CPU in %% of one core; "
                "rates per second)\n",
                windows);
    print_header();
    print_row("client, in a call, talking", call[0]);
    print_row("client, in a call, listening", call[1]);
    print_row("minimal window, focused", minimal);
    std::printf("voice datagrams relayed: %.1f per second\n", relayed_per_second);
    std::printf("CPU against the minimal window: talking %.2fx, listening %.2fx\n",
                call[0].cpu_percent / minimal.cpu_percent, call[1].cpu_percent / minimal.cpu_percent);

    server.stop();
    std::filesystem::remove_all(root);
    return 0;
}
