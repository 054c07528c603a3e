// The asynchronous decoder: reading cache files, hashing (checked against sha256sum), decoding,
// counting what is pending, taking results a few at a time and stopping promptly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

#include "client/media/image_decoder.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

using namespace zenth::client;
using namespace zenth::client::test;
using zenth::test::TempDir;
using namespace std::chrono_literals;

namespace {

std::string hex(const std::vector<uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string sha256sum(const std::string& path) { return run_text("sha256sum '" + path + "' | cut -d' ' -f1"); }

bool wait_for_results(AsyncImageDecoder& decoder, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (decoder.results_ready() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST(ImageDecoder, FilesHashesAndDecoding) {
    TempDir dir;
    const std::vector<uint8_t> png = magick(dir, "-size 20x10 xc:red", "img.png");
    ASSERT_FALSE(png.empty());
    write_bytes(dir.file("empty.bin"), {});

    struct Case {
        const char* what;
        std::string path;
        std::vector<uint8_t> bytes;
        bool decode, hash;
        bool ok, hash_only, file_missing, pixels;
        std::string error, sha_of;  // sha_of: file whose sha256sum the hash must equal ("" = no hash)
    } cases[] = {
        {"missing file, no bytes", dir.file("nope.png"), {}, true, true, false, false, true, false,
         "cache file missing", ""},
        {"empty file, bytes given", dir.file("empty.bin"), png, true, false, true, false, false, true, "", ""},
        {"hash-only of a readable file", dir.file("img.png"), {}, false, true, true, true, false, false, "",
         dir.file("img.png")},
        {"hash-only of nothing", "", {}, false, true, false, true, false, false, "", ""},
        {"decode and hash of bytes", "", png, true, true, true, false, false, true, "", dir.file("img.png")},
        {"decode of a file", dir.file("img.png"), {}, true, false, true, false, false, true, "", ""},
    };
    AsyncImageDecoder decoder;
    uint64_t id = 100;
    for (Case& c : cases) {
        ImageDecodeRequest r;
        r.id = id++;
        r.file_path = c.path;
        r.bytes = c.bytes;
        r.decode = c.decode;
        r.hash = c.hash;
        decoder.push(std::move(r));
    }
    ASSERT_TRUE(wait_for_results(decoder, std::size(cases)));
    std::vector<ImageDecodeResult> results = decoder.take_results(100);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        const ImageDecodeResult& r = results[i];
        EXPECT_EQ(r.id, 100 + i) << c.what;  // in push order
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.hash_only, c.hash_only) << c.what;
        EXPECT_EQ(r.file_missing, c.file_missing) << c.what;
        EXPECT_EQ(r.pixels != nullptr, c.pixels) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        if (c.sha_of.empty()) {
            EXPECT_TRUE(r.sha256.empty()) << c.what;
        } else {
            EXPECT_EQ(r.sha256.size(), 32u) << c.what;
            EXPECT_EQ(hex(r.sha256), sha256sum(c.sha_of)) << c.what;
        }
        if (c.pixels) {
            EXPECT_EQ(r.width, 20) << c.what;
            EXPECT_EQ(r.height, 10) << c.what;
        }
    }
    EXPECT_EQ(decoder.pending(), 0u);
}

TEST(ImageDecoder, PendingAndTakingAFewAtATime) {
    TempDir dir;
    const std::vector<uint8_t> png = magick(dir, "-size 4x4 xc:blue", "b.png");
    AsyncImageDecoder decoder;
    EXPECT_EQ(decoder.pending(), 0u);
    for (uint64_t i = 1; i <= 5; ++i) {
        decoder.submit_bytes(i, png, false);
        // Counted from the push on, whether queued, being decoded or finished.
        EXPECT_EQ(decoder.pending(), i);
    }
    ASSERT_TRUE(wait_for_results(decoder, 5));
    EXPECT_EQ(decoder.pending(), 5u);
    std::vector<ImageDecodeResult> first = decoder.take_results(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, 1u);
    EXPECT_EQ(first[1].id, 2u);
    EXPECT_EQ(decoder.pending(), 3u);
    std::vector<ImageDecodeResult> rest = decoder.take_results(16);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].id, 3u);
    EXPECT_EQ(decoder.pending(), 0u);
    EXPECT_TRUE(decoder.take_results(16).empty());
}

TEST(ImageDecoder, DestructionDropsQueuedRequests) {
    TempDir dir;
    // The request in progress reads a FIFO, so the test decides when it ends. Every queued request
    // reads a second FIFO that nobody ever writes: were one of them processed after the stop, the
    // worker would block there and the destructor would not return.
    const std::string in_progress = dir.file("a.fifo"), never = dir.file("b.fifo");
    ASSERT_EQ(mkfifo(in_progress.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(never.c_str(), 0600), 0);

    auto* decoder = new AsyncImageDecoder;
    ImageDecodeRequest first;
    first.id = 1;
    first.file_path = in_progress;
    first.decode = false;
    first.hash = true;
    decoder->push(std::move(first));
    for (uint64_t i = 2; i < 50; ++i) {
        ImageDecodeRequest r;
        r.id = i;
        r.file_path = never;
        decoder->push(std::move(r));
    }
    // Opening the FIFO for writing returns once the worker has opened it for reading: it is busy.
    const int fd = open(in_progress.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto destroyed = std::async(std::launch::async, [decoder] { delete decoder; });
    // The destructor drops the queue first; only the request in progress is left.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (decoder->pending() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(decoder->pending(), 1u);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    const bool returned = destroyed.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "a queued request was processed after the stop";
    if (!returned) {
        const int unblock = open(never.c_str(), O_WRONLY);  // lets the worker finish so the test can end
        close(unblock);
    }
}
