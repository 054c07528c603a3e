// Robustness run of the client against a hostile server: a logged-in client state is fed mutated
// and hostile-but-valid payloads of every message type it handles, and application frames are drawn
// headless every few hundred messages. Deterministic (fixed seed), bounded in time; ./test.sh runs it
// in the sanitizer build. It fails (non-zero exit) on a sanitizer report, a Dear ImGui assertion, an
// exception, or a frame whose vertices overflow 16-bit indices; it prints the messages fed, the
// frames drawn and the largest resident size.
//
//   client_robustness [seconds (default 30)] [seed (default 1)]
//
// Handler log lines are discarded during the run (millions of them would swamp the test log); the
// run's own lines and sanitizer reports go to the original standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "fuzz/message_roundtrip.hpp"
#include "tests/client/robustness/hostile_client.hpp"

#if __has_include("tests/shared/protocol/catalogue_a_fixtures.hpp")
#include "tests/shared/protocol/catalogue_a_fixtures.hpp"
#define ZENTH_FIXTURES_A 1
#endif
#if __has_include("tests/shared/protocol/catalogue_b_fixtures.hpp")
#include "tests/shared/protocol/catalogue_b_fixtures.hpp"
#define ZENTH_FIXTURES_B 1
#endif
#if __has_include("tests/shared/protocol/catalogue_c_fixtures.hpp")
#include "tests/shared/protocol/catalogue_c_fixtures.hpp"
#define ZENTH_FIXTURES_C 1
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#include <sanitizer/common_interface_defs.h>
#define ZENTH_HAVE_SANITIZER_HOOKS 1
#endif

namespace {

using namespace zenth;
using Payload = std::vector<uint8_t>;

// ---- output ----

int run_err = 2;       // the original standard error
int quiet_fd = -1;     // /dev/null
uint16_t last_type = 0;
size_t last_size = 0;
uint64_t fed_count = 0;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) (void)!write(run_err, line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

// Async-signal-safe: names the message being handled when the run dies.
void report_last_message() {
    char line[160];
    const int n = std::snprintf(line, sizeof line,
                                "[Robustness] died after %llu messages; last message type 0x%04X, %zu bytes\n",
                                static_cast<unsigned long long>(fed_count), last_type, last_size);
    if (n > 0) (void)!write(run_err, line, static_cast<size_t>(n));
}

void on_abort(int) {
    report_last_message();
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

// ---- the routed message types ----

struct Route {
    uint16_t code;
    const char* name;
    bool (*decodes)(const Payload&);
    Payload (*sample)();
    std::vector<Payload> seeds;
};

template <class T>
bool decodes_as(const Payload& p) {
    T m;
    ByteReader r(p);
    return m.decode(r) && !r.error;
}

std::vector<Route> routes() {
    std::vector<Route> out;
#define ZENTH_STATE_HANDLER(code, Struct, handler) \
    out.push_back(Route{code, #Struct, &decodes_as<Struct>, &fuzz::sample_of<Struct>, {}});
#include "client/state/routes.def"
#undef ZENTH_STATE_HANDLER
    return out;
}

template <class Cases>
void add_fixtures(std::vector<Route>& table, const Cases& cases) {
    for (const auto& c : cases) {
        Payload payload;
        if constexpr (requires { c.payload; }) payload = c.payload;
        else payload = test::from_hex(c.hex);
        for (Route& r : table)
            if (r.code == c.code && r.decodes(payload)) r.seeds.push_back(payload);
    }
}

// ---- mutation ----

class Mutator {
public:
    explicit Mutator(uint32_t seed) : rng_(seed) {}

    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
    bool chance(uint32_t one_in) { return below(one_in) == 0; }

    // A text of `n` bytes of a kind a hostile server might send.
    std::string text(size_t n) {
        static const char* const pieces[] = {"a", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\x80", "\n", "%s%n%x",
                                             "##", "###x", " ", "\t", "" /* NUL */, "\xFF",
                                             "\xED\xA0\x80", ":smile:", "**", "<@42>", "https://x.y/"};
        std::string s;
        const uint32_t kind = below(4);
        if (kind == 0) return std::string(n, 'a');  // one long word: the worst case for wrapping
        if (kind == 1) {
            while (s.size() < n) s += "\xE2\x82\xAC";
        } else {
            while (s.size() < n) {
                const uint32_t i = below(sizeof pieces / sizeof *pieces);
                if (i == 11) s.push_back('\0');
                else s += pieces[i];
            }
        }
        s.resize(n);  // may cut a character: broken UTF-8 is part of the game
        return s;
    }

    size_t text_length() {
        static const size_t lengths[] = {0, 1, 2, 31, 32, 33, 255, 256, 1000, 4095, 4096, 4097, 16383, 16384, 16385, 65535};
        return chance(3) ? below(300) : lengths[below(sizeof lengths / sizeof *lengths)];
    }

    // Replaces the string whose u16 length is at `at` (when one fits there) by a new text.
    bool inflate_string(Payload& p) {
        if (p.size() < 2) return false;
        for (int tries = 0; tries < 8; ++tries) {
            const size_t at = below(static_cast<uint32_t>(p.size() - 1));
            const size_t old_len = p[at] | (p[at + 1] << 8);
            if (at + 2 + old_len > p.size()) continue;
            const std::string t = text(text_length());
            Payload out(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(at));
            out.push_back(static_cast<uint8_t>(t.size()));
            out.push_back(static_cast<uint8_t>(t.size() >> 8));
            out.insert(out.end(), t.begin(), t.end());
            out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(at + 2 + old_len), p.end());
            p = std::move(out);
            return true;
        }
        return false;
    }

    // Writes an extreme value of 1, 2, 4 or 8 bytes somewhere.
    void extreme_number(Payload& p) {
        if (p.empty()) return;
        static const uint64_t values[] = {0,          1,          0x7F,       0x80,       0xFF,
                                          0x7FFF,     0x8000,     0xFFFF,     0x7FFFFFFF, 0x80000000,
                                          0xFFFFFFFF, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                                          0xFFFFFFFFFFFFFFFFull, 1700000000000ull, 0xFFFFFFFFFFFFull};
        const size_t widths[] = {1, 2, 4, 8};
        const size_t w = widths[below(4)];
        uint64_t v = values[below(sizeof values / sizeof *values)];
        if (chance(4)) v = rng_();
        const size_t at = below(static_cast<uint32_t>(p.size()));
        for (size_t i = 0; i < w && at + i < p.size(); ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    void mutate(Payload& p, const std::vector<Route>& table) {
        const uint32_t steps = 1 + below(3);
        for (uint32_t s = 0; s < steps; ++s) {
            switch (below(9)) {
            case 0:
            case 1:
                if (!inflate_string(p)) extreme_number(p);
                break;
            case 2:
            case 3:
                extreme_number(p);
                break;
            case 4:
                if (!p.empty()) p[below(static_cast<uint32_t>(p.size()))] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 5:  // grow a list or an optional tail
                for (uint32_t i = below(64) + 1; i > 0; --i) p.push_back(static_cast<uint8_t>(rng_()));
                break;
            case 6:
                if (!p.empty()) p.resize(below(static_cast<uint32_t>(p.size())));
                break;
            case 7: {  // splice a piece of another type's seed
                const Route& other = table[below(static_cast<uint32_t>(table.size()))];
                if (other.seeds.empty() || p.empty()) break;
                const Payload& src = other.seeds[below(static_cast<uint32_t>(other.seeds.size()))];
                if (src.empty()) break;
                const size_t from = below(static_cast<uint32_t>(src.size()));
                const size_t n = std::min<size_t>(src.size() - from, 1 + below(32));
                const size_t at = below(static_cast<uint32_t>(p.size()));
                p.insert(p.begin() + static_cast<std::ptrdiff_t>(at), src.begin() + static_cast<std::ptrdiff_t>(from),
                         src.begin() + static_cast<std::ptrdiff_t>(from + n));
                break;
            }
            default:  // a count field made large: lists the decoder must refuse or cap
                if (p.size() >= 2) {
                    const size_t at = below(static_cast<uint32_t>(p.size() - 1));
                    p[at] = 0xFF;
                    p[at + 1] = static_cast<uint8_t>(below(2) ? 0xFF : 0x00);
                }
                break;
            }
        }
    }

private:
    std::mt19937_64 rng_;
};

// ---- the run ----

size_t max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<size_t>(u.ru_maxrss);
}

struct Run {
    test::HostileClient client;
    uint64_t valid = 0;
    size_t worst_run = 0;

    void feed(uint16_t type, const Payload& p) {
        last_type = type;
        last_size = p.size();
        ++fed_count;
        // Handler log lines go nowhere during the call; reports of the sanitizers do not pass
        // through file descriptor 2 (see main).
        dup2(quiet_fd, 1);
        dup2(quiet_fd, 2);
        client.feed(type, p);
        dup2(run_err, 2);
    }

    bool frame(const char* when) {
        const size_t run = client.frame();
        worst_run = std::max(worst_run, run);
        if (run > 65536) {
            say("[Robustness] %s: a frame used %zu vertices under one offset (16-bit indices reach 65536)\n", when,
                run);
            return false;
        }
        return true;
    }
};

std::vector<uint8_t> with_tail(const char* hex, const std::string& tail) {
    Payload p = test::from_hex(hex);
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1u;

    run_err = dup(2);
    quiet_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (run_err < 0 || quiet_fd < 0) return 2;
#ifdef ZENTH_HAVE_SANITIZER_HOOKS
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(run_err)));
    __sanitizer_set_death_callback(report_last_message);
#endif
    signal(SIGABRT, on_abort);
    std::set_terminate([] {
        say("[Robustness] uncaught exception\n");
        report_last_message();
        std::_Exit(1);
    });

    std::vector<Route> table = routes();
    for (Route& r : table) r.seeds.push_back(r.sample());
#ifdef ZENTH_FIXTURES_A
    add_fixtures(table, test::catalogue_a::wire_cases());
#endif
#ifdef ZENTH_FIXTURES_B
    add_fixtures(table, test::catalogue_b::wire_cases());
#endif
#ifdef ZENTH_FIXTURES_C
    add_fixtures(table, test::catalogue_c::wire_cases());
#endif
    size_t seeds = 0;
    for (const Route& r : table) seeds += r.seeds.size();
    say("[Robustness] %zu routed message types, %zu seed payloads, seed %u, %.0f s\n", table.size(), seeds, seed,
        seconds);

    try {
        Run run;
        // The two reproducers first: a long reason on the login screen, a long message of the day, a
        // time-out until 2^63 ms.
        run.client.state.connection_state = client::ConnectionState::Connecting;
        run.feed(0x0620, with_tail("0104 0040", std::string(16384, 'a')));
        if (!run.frame("protocol mismatch before login")) return 1;
        run.client.log_in();
        run.frame("login");
        run.feed(0x0620, with_tail("0104 0040", std::string(16384, 'a')));
        if (!run.frame("protocol mismatch after login")) return 1;
        run.client.log_in();
        run.feed(0x0961, with_tail("0040", std::string(16384, 'a')));
        if (!run.frame("message of the day") || !run.frame("message of the day")) return 1;
        run.feed(0x090D, test::from_hex("0000000000000000 0000 00 01 00 0000000000000080"));
        if (!run.frame("time-out until 2^63")) return 1;
        say("[Robustness] reproducers passed\n");

        Mutator m(seed);
        const auto start = std::chrono::steady_clock::now();
        const size_t rss_start = max_rss_kib();
        uint64_t next_frame = 300;
        for (uint64_t i = 0;; ++i) {
            if ((i & 255) == 0 &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
                break;
            Route& r = table[m.below(static_cast<uint32_t>(table.size()))];
            Payload p = r.seeds[m.below(static_cast<uint32_t>(r.seeds.size()))];
            m.mutate(p, table);
            const bool ok = r.decodes(p);
            if (ok) {
                ++run.valid;
                // Valid mutants become seeds of their own (a bounded, replaced pool per type).
                if (r.seeds.size() < 48) r.seeds.push_back(p);
                else if (m.chance(4)) r.seeds[1 + m.below(47)] = p;
            }
            run.client.clock.advance_ms(m.below(40));
            run.feed(r.code, p);

            if (fed_count >= next_frame) {
                next_frame = fed_count + 200 + m.below(200);
                // Mostly logged in with the channel open; sometimes left on the login screen.
                if (run.client.state.connection_state != client::ConnectionState::LoggedIn && !m.chance(4))
                    run.client.log_in();
                if (m.chance(3) && !run.client.state.channels.empty()) {
                    const auto& chs = run.client.state.channels;
                    run.client.state.current_channel_id = chs[m.below(static_cast<uint32_t>(chs.size()))].id;
                }
                // Other views now and then, and the mouse somewhere over the window so that hover
                // cards and tooltips of server texts are drawn too (no clicks: buttons start programs).
                run.client.state.dm_mode = m.chance(10);
                run.client.state.show_friends = m.chance(10);
                run.client.ui.io().MousePos = ImVec2(static_cast<float>(m.below(1280)), static_cast<float>(m.below(720)));
                if (!run.frame("mutated messages")) {
                    report_last_message();
                    return 1;
                }
                if (run.client.frames_drawn % 64 == 0) run.client.drop_queued_requests();
            }
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        say("[Robustness] messages fed: %llu (%llu decoded as their type) in %.1f s\n",
            static_cast<unsigned long long>(fed_count), static_cast<unsigned long long>(run.valid), took);
        say("[Robustness] frames drawn: %zu, largest vertex run %zu\n", run.client.frames_drawn, run.worst_run);
        size_t pool = 0;
        for (const Route& r : table)
            for (const Payload& p : r.seeds) pool += p.size();
        say("[Robustness] max RSS: %zu MiB (%zu MiB after set-up; the mutation pool holds %zu MiB)\n",
            max_rss_kib() / 1024, rss_start / 1024, pool >> 20);
    } catch (const std::exception& e) {
        say("[Robustness] exception: %s\n", e.what());
        report_last_message();
        return 1;
    }
    say("[Robustness] passed\n");
    return 0;
}
