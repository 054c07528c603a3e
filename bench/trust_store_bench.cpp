// The trust stores are saved on the user-interface thread every 10 s while dirty. Save and load of a
// signing-key book of 200 users with 2 keys and 100 events each, and of 1,000 direct-message pins,
// in milliseconds (median of the runs), against one plain write and one plain read of the same bytes
// in the same folder and run.
//
//   trust_store_bench [folder] [runs]      (folder: where the files go; default /tmp)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_checks.hpp"
#include "client/security/trust_stores.hpp"

using namespace zenth::client;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<uint8_t> key(uint32_t a, uint32_t b) {
    std::vector<uint8_t> k(32);
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(a * 31 + b * 17 + i * 7);
    return k;
}

void fill_book(KeyBook& book) {
    for (uint32_t user = 1; user <= 200; ++user) {
        const std::string name = "user number " + std::to_string(user);
        for (uint32_t m = 0; m < 40; ++m)
            book.observe_signed_message(user, name, key(user, m % 2), 1000 + m, 3, 1700000000000 + m, 1700000000000 + m);
        KeyBookUser& u = book.user(user, name);
        while (u.events.size() < KEY_EVENTS_PER_USER)
            book.add_event(u, KeyEventKind::FarOffTime, key(user, 1), 5000 + u.events.size(), 3, 1700000001000);
    }
}

void fill_pins(DmKeyPinStore& pins) {
    for (uint32_t user = 1; user <= 1000; ++user) {
        pins.check_and_pin(user, key(user, 0), 1700000000000);
        if (user % 10 == 0) pins.check_and_pin(user, key(user, 1), 1700000005000);  // some pending changes
    }
}

// One write and one read of the same bytes, the floor of any save and load.
void plain_io(const std::string& path, const std::string& bytes, double& write_ms, double& read_ms) {
    auto t0 = Clock::now();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    write_ms = ms_since(t0);
    t0 = Clock::now();
    std::string back;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) back.append(buf, n);
        std::fclose(f);
    }
    read_ms = ms_since(t0);
    if (back.size() != bytes.size()) std::fprintf(stderr, "plain read came back short\n");
}

std::string slurp(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

template <class Store>
void measure(const char* what, Store& filled, const std::string& path, int runs) {
    std::vector<double> save_ms, load_ms, write_ms, read_ms;
    filled.path = path;
    for (int run = 0; run < runs; ++run) {
        filled.dirty = true;
        auto t0 = Clock::now();
        if (!filled.save()) zenth::bench::fail("%s: save to %s failed", what, path.c_str());
        save_ms.push_back(ms_since(t0));
        Store loaded;
        t0 = Clock::now();
        loaded.load(path);
        load_ms.push_back(ms_since(t0));
        double w = 0, r = 0;
        plain_io(path + ".plain", slurp(path), w, r);
        write_ms.push_back(w);
        read_ms.push_back(r);
    }
    const size_t bytes = slurp(path).size();
    const double s = median(save_ms), l = median(load_ms), w = median(write_ms), r = median(read_ms);
    std::printf("%-28s %8zu bytes  save %7.3f ms (plain write %6.3f, x%5.1f)  load %7.3f ms (plain read %6.3f, x%5.1f)\n",
                what, bytes, s, w, s / w, l, r, l / r);
    std::remove(path.c_str());
    std::remove((path + ".plain").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    if (runs <= 0) zenth::bench::fail("usage: trust_store_bench [folder] [runs > 0]");
    const std::string stem = folder + "/trust_bench_" + std::to_string(::getpid());

    KeyBook book;
    fill_book(book);
    DmKeyPinStore pins;
    fill_pins(pins);
    measure("book (200 users, 2 keys, 100 events)", book, stem + "_book.txt", runs);
    measure("pins (1000)", pins, stem + "_pins.txt", runs);
    return 0;
}
