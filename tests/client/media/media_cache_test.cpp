// The media cache without a GL context: requests, downloads and their failures, sealed items, the
// disk cache (files, index, load, the 1 GiB limit over sparse files), the memory limits, dispatch of
// files and audio, background work and the moves of a session reset.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "client/media/image_decoder.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/client/media/media_cache_fixture.hpp"

using namespace zenth;
using namespace zenth::client;
using namespace zenth::client::test;
namespace fs = std::filesystem;

namespace media_cache_test {

namespace {

constexpr int32_t NONE = 0, CACHED = 1, DOWNLOADING = 2, LOADING = 3, READY = 4, FAILED = 5;

std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

std::string text_of(const std::string& path) { return zenth::test::read_file(path); }

std::string captured_stderr_of(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

std::string captured_stdout_of(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void touch(const std::string& path, const std::string& content = "x") { zenth::test::write_file(path, content); }

}  // namespace

TEST(MediaCacheRequests, OnceEachAndOnlyWithAFolder) {
    ManualClock clock;
    zenth::test::TempDir dir;
    MediaCache cache;
    NetworkClient net;
    cache.set_cache_root(dir.file("root"));

    // A root without a server folder: nothing is sent and nothing remembered.
    cache.request(5, net);
    EXPECT_TRUE(download_requests(net).empty());
    EXPECT_EQ(cache.requested.count(5), 0u);

    cache.set_server("k");
    settle(cache);
    cache.request(0, net);
    cache.request(5, net);
    cache.request(5, net);
    cache.request(6, net);
    EXPECT_EQ(download_requests(net), (std::vector<uint64_t>{5, 6}));

    // Unknown ids: no item, no access counted.
    EXPECT_EQ(cache.get(77), nullptr);
    EXPECT_EQ(cache.access_counter, 0u);
    EXPECT_EQ(cache.state_of(77), NONE);

    // A failure forgets the id: the next request asks again.
    cache.fail(5, "gone");
    EXPECT_EQ(cache.state_of(5), FAILED);
    cache.request(5, net);
    EXPECT_EQ(download_requests(net), (std::vector<uint64_t>{5, 6, 5}));
}

TEST(MediaCacheDownloads, SizesChunksAndEnds) {
    CacheFixture f;
    MediaCache& c = f.cache;

    // Declared size: exactly 1 GiB is accepted, one byte more fails (also without an earlier item).
    c.on_download_begin(begin_of(1, 1073741824u, "video/mp4"));
    EXPECT_EQ(f.state(1), DOWNLOADING);
    EXPECT_LE(c.entries[1].bytes.capacity(), 8388608u + 64);  // reserve capped at 8 MiB
    const std::string log = captured_stderr_of([&] { c.on_download_begin(begin_of(2, 1073741825u, "video/mp4")); });
    EXPECT_EQ(f.state(2), FAILED);
    EXPECT_EQ(c.entries[2].error, "File too large");
    EXPECT_NE(log.find("[MediaCache] Media 2 failed: File too large"), std::string::npos) << log;

    struct Case {
        const char* what;
        uint32_t declared;
        std::vector<std::vector<uint8_t>> chunks;
        int32_t state_after_end;
        std::string error;
    } cases[] = {
        {"exact size in two chunks", 6, {{1, 2, 3}, {4, 5, 6}}, LOADING, ""},
        {"one byte more", 6, {{1, 2, 3}, {4, 5, 6, 7}}, FAILED, "Server sent more data than declared"},
        {"fewer bytes than declared", 6, {{1, 2, 3}}, FAILED, "Incomplete download"},
        {"nothing of a declared file", 4, {}, FAILED, "Incomplete download"},
    };
    uint64_t id = 100;
    for (const Case& k : cases) {
        ++id;
        c.on_download_begin(begin_of(id, k.declared, "application/octet-stream"));
        for (const auto& data : k.chunks) c.on_download_chunk(chunk_of(id, data, 9999));  // offsets ignored
        c.on_download_end(id);
        EXPECT_EQ(f.state(id), k.state_after_end) << k.what;
        EXPECT_EQ(c.entries[id].error, k.error) << k.what;
    }
    ASSERT_TRUE(settle(c));
    // Chunks are appended in arrival order, whatever their offsets said.
    EXPECT_EQ(c.read_bytes(101), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.state(101), READY);
    // A chunk or end after the failure is ignored.
    c.on_download_chunk(chunk_of(102, {9}));
    c.on_download_end(102);
    EXPECT_EQ(f.state(102), FAILED);
    EXPECT_EQ(c.entries[102].received, 3u);
}

TEST(MediaCacheDownloads, TimeOutRunsFromTheLastChunk) {
    CacheFixture f;
    MediaCache& c = f.cache;
    c.on_download_begin(begin_of(1, 100, "image/png"));
    c.on_download_begin(begin_of(2, 100, "image/png"));
    c.on_download_begin(begin_of(3, 100, "image/png"));
    c.entries[3].download_started_ms = 0;  // no start time: never times out
    c.entries[3].last_chunk_ms = 0;

    f.clock.advance_ms(20000);
    c.on_download_chunk(chunk_of(2, pattern(10)));  // a slow link that keeps arriving
    f.clock.advance_ms(10000);
    c.check_download_timeouts();
    EXPECT_EQ(f.state(1), DOWNLOADING);  // exactly 30000 ms: not yet
    f.clock.advance_ms(1);
    const std::string log = captured_stderr_of([&] { c.check_download_timeouts(); });
    EXPECT_EQ(f.state(1), FAILED);
    EXPECT_EQ(c.entries[1].error, "Download timed out");
    EXPECT_NE(log.find("[MediaCache] Media 1 download timed out"), std::string::npos);
    EXPECT_EQ(f.state(2), DOWNLOADING) << "a chunk 10001 ms ago keeps the download alive";
    EXPECT_EQ(f.state(3), DOWNLOADING);
    f.clock.advance_ms(20000);
    c.check_download_timeouts();
    EXPECT_EQ(f.state(2), FAILED);
    f.clock.advance_ms(10'000'000);
    c.check_download_timeouts();
    EXPECT_EQ(f.state(3), DOWNLOADING);
}

// A transfer that went wrong on the way (cut short, overlong, stalled) is asked for again when the
// failed item is drawn 30 s later; a file the rules refused (too large, not decodable, not
// openable) or one the server reported missing is not.
TEST(MediaCacheDownloads, OnlyTransferFaultsAreAskedAgainAfterThePause) {
    CacheFixture f;
    MediaCache& c = f.cache;
    c.set_texture_store(&f.store);  // a picture is decoded for real (and fails without making a texture)
    const std::vector<uint8_t> key(32, 0x5A), other_key(32, 0x6B);
    struct Case {
        const char* what;
        std::function<void(uint64_t)> fail;
        bool asked_again;
    } cases[] = {
        {"cut short",
         [&](uint64_t id) {
             c.on_download_begin(begin_of(id, 6, "image/png"));
             c.on_download_chunk(chunk_of(id, {1, 2, 3}));
             c.on_download_end(id);
         },
         true},
        {"more than declared",
         [&](uint64_t id) {
             c.on_download_begin(begin_of(id, 2, "image/png"));
             c.on_download_chunk(chunk_of(id, {1, 2, 3}));
         },
         true},
        {"stalled",
         [&](uint64_t id) {
             c.on_download_begin(begin_of(id, 6, "image/png"));
             f.clock.advance_ms(MediaCache::DOWNLOAD_TIMEOUT_MS + 1);
             c.check_download_timeouts();
         },
         true},
        {"too large", [&](uint64_t id) { c.on_download_begin(begin_of(id, 1073741825u, "image/png")); }, false},
        {"not found on the server", [&](uint64_t id) { c.fail(id, "Media not found"); }, false},
        // A refusal that answers the retry of a transfer fault ends the retries too.
        {"refused after a retried cut-off transfer",
         [&](uint64_t id) {
             c.on_download_begin(begin_of(id, 6, "image/png"));
             c.on_download_end(id);
             f.clock.advance_ms(MediaCache::RETRY_PAUSE_MS);
             ASSERT_TRUE(c.retry_failed(id, f.net));
             c.fail(id, "Internal server error");
         },
         false},
        {"too large after a retried stall",
         [&](uint64_t id) {
             c.on_download_begin(begin_of(id, 6, "image/png"));
             f.clock.advance_ms(MediaCache::DOWNLOAD_TIMEOUT_MS + 1);
             c.check_download_timeouts();
             f.clock.advance_ms(MediaCache::RETRY_PAUSE_MS);
             ASSERT_TRUE(c.retry_failed(id, f.net));
             c.on_download_begin(begin_of(id, 1073741825u, "image/png"));
         },
         false},
        {"not decodable",
         [&](uint64_t id) {
             download(c, id, pattern(64), "image/png", "broken.png");
             settle(c);
         },
         false},
        {"not openable with its key",
         [&](uint64_t id) {
             c.set_media_key(id, other_key);
             download(c, id, aead_seal(key, pattern(64), ""), "image/png", "sealed.png", true);
             settle(c);
         },
         false},
    };
    uint64_t id = 500;
    for (const Case& k : cases) {
        ++id;
        c.request(id, f.net);
        k.fail(id);
        ASSERT_EQ(f.state(id), FAILED) << k.what;
        const size_t asked = download_requests(f.net).size();
        f.clock.advance_ms(MediaCache::RETRY_PAUSE_MS - 1);
        EXPECT_FALSE(c.retry_failed(id, f.net)) << k.what << ": before the pause";
        f.clock.advance_ms(1);
        EXPECT_EQ(c.retry_failed(id, f.net), k.asked_again) << k.what;
        EXPECT_FALSE(c.retry_failed(id, f.net)) << k.what << ": asked once per pause";
        const std::vector<uint64_t> sent = download_requests(f.net);
        ASSERT_EQ(sent.size(), asked + (k.asked_again ? 1 : 0)) << k.what;
        if (k.asked_again) {
            EXPECT_EQ(sent.back(), id) << k.what;
        }
    }

    // A server that keeps cutting the file short is asked a few times, then left alone.
    const uint64_t flaky = 600;
    c.request(flaky, f.net);
    const auto cut_short = [&] {
        c.on_download_begin(begin_of(flaky, 6, "application/octet-stream"));
        c.on_download_end(flaky);
    };
    for (int retry = 1; retry <= MediaCache::MAX_DOWNLOAD_RETRIES; ++retry) {
        cut_short();
        f.clock.advance_ms(MediaCache::RETRY_PAUSE_MS);
        EXPECT_TRUE(c.retry_failed(flaky, f.net)) << "retry " << retry;
    }
    cut_short();
    f.clock.advance_ms(10 * MediaCache::RETRY_PAUSE_MS);
    EXPECT_FALSE(c.retry_failed(flaky, f.net)) << "no more than " << MediaCache::MAX_DOWNLOAD_RETRIES;

    // A transfer that arrives whole starts the count again for a later fault.
    const uint64_t once = 601;
    const auto cut_once = [&] {
        c.on_download_begin(begin_of(once, 6, "application/octet-stream"));
        c.on_download_end(once);
    };
    c.request(once, f.net);
    for (int retry = 1; retry <= MediaCache::MAX_DOWNLOAD_RETRIES; ++retry) {
        cut_once();
        f.clock.advance_ms(MediaCache::RETRY_PAUSE_MS);
        ASSERT_TRUE(c.retry_failed(once, f.net)) << "retry " << retry;
    }
    download(c, once, pattern(6), "application/octet-stream");  // the last one arrives whole
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(f.state(once), READY);
    cut_once();  // fetched again later, and cut short again
    f.clock.advance_ms(MediaCache::RETRY_PAUSE_MS);
    EXPECT_TRUE(c.retry_failed(once, f.net)) << "a fresh count after the whole transfer";
}

TEST(MediaCacheDownloads, SealedItemsOpenWithTheirKeyAndFilesMatch) {
    CacheFixture f;
    MediaCache& c = f.cache;
    c.hash_received_files = true;
    c.set_texture_store(&f.store);
    const std::vector<uint8_t> key(32, 0x42), other(32, 0x43);
    const std::vector<uint8_t> plain = pattern(70000);
    const std::vector<uint8_t> sealed = aead_seal(key, plain, "");
    ASSERT_EQ(sealed.size(), plain.size() + 28);

    // No key: the end fails, and a key registered afterwards does not revive the download.
    download(c, 7, sealed, "application/pdf", "doc.pdf", true);
    EXPECT_EQ(f.state(7), FAILED);
    EXPECT_EQ(c.entries[7].error, "No decryption key available");
    EXPECT_EQ(c.entries[7].bytes.size(), sealed.size());  // received bytes kept
    c.set_media_key(7, key);
    EXPECT_EQ(f.state(7), FAILED);

    // A damaged download fails to open; the key stays registered, so the next download opens.
    std::vector<uint8_t> damaged = sealed;
    damaged[100] ^= 1;
    c.request(7, f.net);
    download(c, 7, damaged, "application/pdf", "doc.pdf", true);
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(f.state(7), FAILED);
    EXPECT_EQ(c.entries[7].error, "Decryption failed");
    EXPECT_FALSE(fs::exists(f.bin(7)));
    ASSERT_NE(c.media_key(7), nullptr);

    c.request(7, f.net);
    download(c, 7, sealed, "application/pdf", "doc.pdf", true);
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(f.state(7), READY);
    EXPECT_FALSE(c.entries[7].encrypted);
    EXPECT_TRUE(c.entries[7].is_file);
    EXPECT_EQ(c.take_decrypted_ids(), (std::vector<uint64_t>{7}));
    EXPECT_TRUE(c.take_decrypted_ids().empty());

    // A wrong key fails.
    c.set_media_key(8, other);
    download(c, 8, sealed, "application/pdf", "doc2.pdf", true);
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(c.entries[8].error, "Decryption failed");

    // The plain file and its description on disk, with nothing else (no temporary names) left.
    EXPECT_EQ(c.read_bytes(7), plain);
    EXPECT_EQ(text_of(f.bin(7)), std::string(plain.begin(), plain.end()));
    EXPECT_EQ(text_of(f.meta(7)), "application/pdf\ndoc.pdf\n" + std::to_string(sealed.size()) + "\n");
    EXPECT_EQ(names_in(f.folder()), (std::vector<std::string>{"7.bin", "7.meta"}));
    ASSERT_NE(c.content_hash(7), nullptr);
    EXPECT_EQ(*c.content_hash(7), sha256(plain.data(), plain.size()));
}

TEST(MediaCacheDownloads, InjectReadBytesAndHashes) {
    CacheFixture f;
    MediaCache& c = f.cache;
    const std::vector<uint8_t> bytes = pattern(300);
    c.inject_upload(0, "audio/ogg", "a.ogg", bytes);
    c.inject_upload(9, "audio/ogg", "a.ogg", {});
    EXPECT_TRUE(c.entries.empty());
    c.inject_upload(9, "audio/ogg", "a.ogg", bytes);
    EXPECT_EQ(f.state(9), LOADING);
    c.inject_upload(9, "audio/ogg", "b.ogg", pattern(5));  // already there: nothing
    EXPECT_EQ(c.entries[9].file_name, "a.ogg");
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(f.state(9), READY);
    EXPECT_TRUE(c.entries[9].is_audio);
    // Hashing was off: no hash.
    EXPECT_EQ(c.content_hash(9), nullptr);
    EXPECT_TRUE(download_requests(f.net).empty());
    c.request(9, f.net);
    EXPECT_TRUE(download_requests(f.net).empty()) << "an injected upload counts as requested";

    // read_bytes of an id without an item reads the server folder's file.
    zenth::test::write_file(f.bin(55), "hello");
    EXPECT_EQ(c.read_bytes(55), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(c.read_bytes(56).empty());
    EXPECT_EQ(c.entries.count(55), 0u);

    // Hashes: audio without its file is hashed at dispatch; with its file by the decoder thread.
    c.hash_received_files = true;
    c.set_texture_store(&f.store);
    download(c, 10, bytes, "audio/ogg", "b.ogg");
    ASSERT_TRUE(settle(c));
    ASSERT_NE(c.content_hash(10), nullptr);
    EXPECT_EQ(*c.content_hash(10), sha256(bytes.data(), bytes.size()));
}

TEST(MediaCacheDispatch, KindsByMimeType) {
    CacheFixture f;
    MediaCache& c = f.cache;
    struct Case {
        std::string mime;
        int32_t state;
        bool file, audio;
    } cases[] = {
        {"video", READY, true, false},  // five characters: another file
        {"application/pdf", READY, true, false},
        {"audio/ogg", READY, false, true},
        {"image/png", FAILED, false, false},  // no texture store before a login
        {"video/mp4", FAILED, false, false},
    };
    uint64_t id = 0;
    for (const Case& k : cases) {
        ++id;
        download(c, id, pattern(40), k.mime);
    }
    ASSERT_TRUE(settle(c));
    id = 0;
    for (const Case& k : cases) {
        ++id;
        EXPECT_EQ(f.state(id), k.state) << k.mime;
        EXPECT_EQ(c.entries[id].is_file, k.file) << k.mime;
        EXPECT_EQ(c.entries[id].is_audio, k.audio) << k.mime;
    }
    // An empty file fails at dispatch without a log line.
    CachedMedia& empty = c.entries[50];
    empty.id = 50;
    empty.mime_type = "application/pdf";
    std::string out, err;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.decode_media(empty);
    std::fflush(nullptr);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(empty.state, FAILED);
    EXPECT_TRUE(out.empty() && err.empty()) << out << err;
}

TEST(MediaCacheDisk, RootCleanupFolderNamesAndIndex) {
    zenth::test::TempDir dir;
    ManualClock clock;
    const std::string root = dir.file("root");
    fs::create_directories(root + "/s_0123456789abcdef");
    for (const char* name : {"12.bin", "12.meta", "notes.txt", "12a.bin"}) touch(root + "/" + name);
    MediaCache c;
    const std::string log = captured_stdout_of([&] { c.set_cache_root(root); });
    EXPECT_NE(log.find("[Media] Removed 2 cache files from before per-server folders"), std::string::npos) << log;
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"12a.bin", "notes.txt", "s_0123456789abcdef"}));

    // Folder names against sha256sum.
    for (const std::string key : {"AB12-CD34", "127.0.0.1:7777", "ünï"}) {
        const std::string expected =
            "s_" + run_text("printf %s '" + key + "' | sha256sum | cut -c1-16");
        EXPECT_EQ(MediaCache::server_folder_name(key), expected) << key;
    }

    // A server folder with usable and unusable descriptions.
    const std::string folder = root + "/" + MediaCache::server_folder_name("srv");
    fs::create_directories(folder);
    auto item = [&](const std::string& stem, const std::string& meta, bool with_bin = true) {
        zenth::test::write_file(folder + "/" + stem + ".meta", meta);
        if (with_bin) touch(folder + "/" + stem + ".bin", "data");
    };
    item("21", "image/png\npic.png\n1234\n");
    item("22", "audio/ogg\nsong.ogg\n");  // no third line: size 0
    item("23", "video\nodd\n5\n");        // short MIME type: a file
    item("24", "application/zip\nz.zip\n9\n");
    item("0", "image/png\nzero.png\n1\n");
    item("25", "image/png\nlost.png\n1\n", false);  // no .bin
    item("26", "\nnameless\n1\n");                  // empty first line
    item("abc", "image/png\nabc.png\n1\n");

    NetworkClient net;
    c.set_server("srv");
    const std::string index_log = captured_stdout_of([&] { settle(c); });
    EXPECT_NE(index_log.find("[Media] Indexed 4 cached items from disk"), std::string::npos) << index_log;
    EXPECT_EQ(c.entries.size(), 4u);
    EXPECT_EQ(c.state_of(21), CACHED);
    EXPECT_EQ(c.entries[21].size, 1234u);
    EXPECT_EQ(c.entries[22].size, 0u);
    EXPECT_TRUE(c.entries[22].is_audio);
    EXPECT_TRUE(c.entries[23].is_file);
    EXPECT_TRUE(c.entries[24].is_file);
    EXPECT_FALSE(c.entries[21].is_file);
    EXPECT_TRUE(c.requested.empty());
    EXPECT_FALSE(c.load_from_disk(26));
    EXPECT_FALSE(c.load_from_disk(25));

    // The same key again changes nothing; another key clears before indexing its own folder.
    c.entries[999].id = 999;
    c.set_server("srv");
    settle(c);
    EXPECT_EQ(c.entries.count(999), 1u);
    c.set_server("other");
    EXPECT_TRUE(c.entries.empty());
    settle(c);
    EXPECT_TRUE(c.entries.empty());

    // An index completion that arrives after a switch adds nothing.
    c.set_server("srv");  // index of srv submitted...
    c.set_server("third");  // ...and the server changed before it came back
    settle(c);
    EXPECT_TRUE(c.entries.empty());
}

// The server's MIME type and file name go into the description without line feeds, carriage returns
// and NUL bytes: a line break would move the entry's fields when the next session indexes the folder
// (a name's second half read as the size, say).
TEST(MediaCacheDisk, DescriptionsKeepTheirThreeLinesWhateverTheServerSends) {
    struct Case {
        uint64_t id;
        std::string mime, name;
        std::string written_mime, written_name;
    };
    const Case cases[] = {
        {41, "application/pdf", "a\nb.pdf", "application/pdf", "ab.pdf"},
        {42, "application/pdf\r\n", "doc\r.pdf", "application/pdf", "doc.pdf"},
        {43, "application/zip", std::string("x\0y.zip", 7), "application/zip", "xy.zip"},
        {44, "application/octet-stream", "12345\n99", "application/octet-stream", "1234599"},
        {45, "text/plain\nimage/png", "n\xC3\xA4me \t.txt", "text/plainimage/png", "n\xC3\xA4me \t.txt"},
    };
    CacheFixture f;
    const std::vector<uint8_t> bytes = pattern(300);
    for (const Case& c : cases) download(f.cache, c.id, bytes, c.mime, c.name);
    ASSERT_TRUE(settle(f.cache));
    for (const Case& c : cases)
        EXPECT_EQ(text_of(f.meta(c.id)), c.written_mime + "\n" + c.written_name + "\n300\n") << c.written_name;

    // The next session indexes every entry with its own fields.
    MediaCache again;
    again.set_cache_root(f.root());
    again.set_server("server-one");
    ASSERT_TRUE(settle(again));
    for (const Case& c : cases) {
        ASSERT_EQ(again.state_of(c.id), CACHED) << c.written_name;
        EXPECT_EQ(again.entries[c.id].file_name, c.written_name);
        EXPECT_EQ(again.entries[c.id].mime_type, c.written_mime);
        EXPECT_EQ(again.entries[c.id].size, 300u) << c.written_name;
    }
}

TEST(MediaCacheDisk, LoadBackAndLostFiles) {
    CacheFixture f;
    MediaCache& c = f.cache;
    const std::vector<uint8_t> song = pattern(5000);
    download(c, 31, song, "audio/ogg", "song.ogg");
    ASSERT_TRUE(settle(c));
    ASSERT_TRUE(fs::exists(f.bin(31)));

    // A new session (a fresh cache on the same folder) finds it on disk and sends nothing.
    MediaCache again;
    again.set_cache_root(f.root());
    again.set_server("server-one");
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(again.state_of(31), CACHED);
    NetworkClient net;
    const std::string log = captured_stdout_of([&] {
        again.request(31, net);
        settle(again);
    });
    EXPECT_TRUE(download_requests(net).empty());
    EXPECT_EQ(again.state_of(31), READY);
    EXPECT_EQ(again.entries[31].bytes, song);
    EXPECT_NE(log.find("[Media] Loaded from disk cache: song.ogg"), std::string::npos);

    // A .bin that reads empty: back to None, forgotten, and the pair removed, so the next request
    // downloads instead of reloading nothing every frame.
    zenth::test::write_file(f.bin(32), "");
    zenth::test::write_file(f.meta(32), "audio/ogg\nempty.ogg\n10\n");
    again.request(32, net);
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(again.state_of(32), NONE);
    EXPECT_FALSE(fs::exists(f.bin(32)));
    EXPECT_FALSE(fs::exists(f.meta(32)));
    again.request(32, net);
    EXPECT_EQ(download_requests(net), (std::vector<uint64_t>{32}));

    // A ready file whose bytes left memory and whose file is gone cannot be opened any more: it
    // goes back to None instead of staying Ready with nothing behind it.
    std::vector<uint8_t>().swap(again.entries[31].bytes);
    fs::remove(f.bin(31));
    EXPECT_TRUE(again.read_bytes(31).empty());
    EXPECT_EQ(again.state_of(31), NONE);
    EXPECT_EQ(again.requested.count(31), 0u);
}

TEST(MediaCacheDisk, LimitKeepsTheNewestGigabyteOverAllServers) {
    zenth::test::TempDir dir;
    ManualClock clock;
    const std::string root = dir.file("root");
    // 1.2 GiB in two server folders, as sparse files: sizes count, blocks are not written.
    const std::string a = root + "/" + MediaCache::server_folder_name("a");
    const std::string b = root + "/" + MediaCache::server_folder_name("b");
    fs::create_directories(a);
    fs::create_directories(b);
    const uint64_t MiB = 1 << 20;
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
    struct File {
        std::string folder;
        int id;
        uint64_t size;
        int age_minutes;  // larger = older
    } files[] = {
        {a, 1, 200 * MiB, 60}, {b, 2, 150 * MiB, 50}, {a, 3, 100 * MiB, 40},
        {b, 4, 300 * MiB, 30}, {a, 5, 250 * MiB, 20}, {b, 6, 228 * MiB, 10},
    };
    for (const File& f : files) {
        const std::string bin = f.folder + "/" + std::to_string(f.id) + ".bin";
        { std::ofstream(bin, std::ios::binary); }
        fs::resize_file(bin, f.size);
        zenth::test::write_file(f.folder + "/" + std::to_string(f.id) + ".meta", "video/mp4\nv\n1\n");
        fs::last_write_time(bin, base - std::chrono::minutes(f.age_minutes));
    }
    MediaCache c;
    c.set_cache_root(root);
    const std::string log = captured_stdout_of([&] {
        c.set_server("a");  // runs the limit after indexing
        settle(c);
    });
    // 1228 MiB + metas: removing the two oldest (350 MiB) leaves 878 MiB.
    EXPECT_NE(log.find("[Media] Disk cache over limit; evicted 2 files"), std::string::npos) << log;
    for (const File& f : files) {
        const bool kept = f.age_minutes < 50;
        EXPECT_EQ(fs::exists(f.folder + "/" + std::to_string(f.id) + ".bin"), kept) << f.id;
        EXPECT_EQ(fs::exists(f.folder + "/" + std::to_string(f.id) + ".meta"), kept) << f.id;
    }
}

TEST(MediaCacheMemory, RawBytesOverTheLimitLeaveOldestFirst) {
    CacheFixture f;
    MediaCache& c = f.cache;
    const uint64_t MiB = 1 << 20;
    // Six 50 MiB videos (300 MiB): 1 and 2 are oldest; 3 is downloading; 4 has no file on disk.
    for (uint64_t id = 1; id <= 6; ++id) {
        CachedMedia& m = c.entries[id];
        m.id = id;
        m.state = id == 3 ? DOWNLOADING : READY;
        m.is_video = true;
        m.bytes.reserve(50 * MiB);
        m.bytes.push_back(1);
        m.last_access = id;
        if (id != 4) touch(f.bin(id));
    }
    c.entries[3].last_access = 0;  // oldest, but still receiving
    c.entries[4].last_access = 0;  // oldest, but nothing to read it back from
    const std::string log = captured_stdout_of([&] { c.evict_memory(); });
    EXPECT_TRUE(c.entries[1].bytes.empty());
    EXPECT_EQ(c.entries[1].bytes.capacity(), 0u);
    EXPECT_FALSE(c.entries[2].bytes.empty()) << "250 MiB remain after the first: the sweep stops";
    EXPECT_FALSE(c.entries[3].bytes.empty());
    EXPECT_FALSE(c.entries[4].bytes.empty());
    EXPECT_EQ(c.entries[1].state, READY);
    EXPECT_NE(log.find("from media 1 (LRU)"), std::string::npos) << log;

    // The played item keeps its bytes whatever its age.
    c.entries[7].id = 7;
    c.entries[7].state = READY;
    c.entries[7].bytes.reserve(60 * MiB);
    c.entries[7].bytes.push_back(1);
    touch(f.bin(7));
    c.video_id = 7;
    c.evict_memory();
    EXPECT_FALSE(c.entries[7].bytes.empty());
    EXPECT_TRUE(c.entries[2].bytes.empty());
    c.video_id = 0;
}

TEST(MediaCacheMemory, IdleTexturesBySelectionAndFile) {
    const int64_t now = 10'000'000;
    const uint64_t MiB = 1 << 20;
    TextureReleasePolicy policy;
    struct Case {
        const char* what;
        std::vector<TextureUse> list;
        std::vector<uint64_t> chosen;
    } cases[] = {
        {"used 4 s ago, 1 GiB held", {{1, 1024 * MiB, now - 4000, true}}, {}},
        {"11 min idle, far below budget", {{1, MiB, now - 660000, true}}, {1}},
        {"between: oldest first while over budget",
         {{1, 100 * MiB, now - 9000, true}, {2, 100 * MiB, now - 8000, true}, {3, 100 * MiB, now - 7000, true}},
         {1}},
        {"not releasable is skipped but counted",
         {{1, 200 * MiB, now - 9000, false}, {2, 100 * MiB, now - 8000, true}, {3, 10 * MiB, now - 6000, true}},
         {2}},
    };
    for (const Case& k : cases) EXPECT_EQ(select_textures_to_release(k.list, now, policy), k.chosen) << k.what;

    CacheFixture f;
    MediaCache& c = f.cache;
    f.clock.set_now_ms(now);
    auto image = [&](uint64_t id, int64_t used, bool file) {
        CachedMedia& m = c.entries[id];
        m.id = id;
        m.state = READY;
        m.texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id));
        m.texture_bytes = 4096;
        m.last_used_ms = used;
        c.requested.insert(id);
        if (file) touch(f.bin(id));
    };
    image(1, now - 660000, true);
    image(2, now - 660000, false);  // cannot be read back: keeps its texture
    image(3, now - 4000, true);
    c.release_idle_textures(now);
    EXPECT_EQ(c.entries[1].state, CACHED);
    EXPECT_EQ(c.entries[1].texture, nullptr);
    EXPECT_EQ(c.requested.count(1), 0u);
    EXPECT_EQ(c.entries[2].state, READY);
    EXPECT_EQ(c.entries[3].state, READY);
}

TEST(MediaCacheWork, FullPoolRunsInlineAndResetsDropOldCompletions) {
    CacheFixture f;
    MediaCache& c = f.cache;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (size_t i = 0; i < MediaCache::POOL_MAX_PENDING; ++i) c.submit([gate] { gate.wait(); }, {});
    std::vector<std::string> order;
    c.submit([&] { order.push_back("work"); }, [&] { order.push_back("done"); });
    EXPECT_EQ(order, (std::vector<std::string>{"work", "done"}));
    release.set_value();
    ASSERT_TRUE(settle(c));

    // A session reset moves a fresh cache over this one: the old pool is stopped and joined first,
    // and a completion it still held never runs against the new cache.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    download(c, 5, pattern(100), "audio/ogg");
    c.submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }, [ran] { *ran = true; });
    c = MediaCache{};
    EXPECT_EQ(c.pool, nullptr);
    EXPECT_TRUE(c.entries.empty());
    c.update();
    EXPECT_FALSE(*ran);
    EXPECT_FALSE(c.busy());
}

TEST(MediaCacheKeys, StayRegisteredUntilTheSessionEnds) {
    CacheFixture f;
    MediaCache& c = f.cache;
    const std::vector<uint8_t> key(32, 9);
    const std::vector<uint8_t> plain = pattern(64);
    c.set_media_key(3, key);
    download(c, 3, aead_seal(key, plain, ""), "application/zip", "a.zip", true);
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(f.state(3), READY);
    // The disk limit removed the file and memory let the bytes go: a later download still opens.
    fs::remove(f.bin(3));
    fs::remove(f.meta(3));
    c.entries.erase(3);
    c.requested.erase(3);
    c.clear();  // a change of server keeps the keys as well
    download(c, 3, aead_seal(key, plain, ""), "application/zip", "a.zip", true);
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(f.state(3), READY);
    EXPECT_EQ(c.read_bytes(3), plain);
}

TEST(MediaCacheDisk, FilesAreReplacedByRenameNotRewritten) {
    CacheFixture f;
    MediaCache& c = f.cache;
    download(c, 60, pattern(1000, 1), "application/zip", "a.zip");
    ASSERT_TRUE(settle(c));
    // A reader that opened the old files (here: hard links to them) keeps reading the old bytes
    // whole; a half-written new file is never seen under the item's name.
    fs::create_hard_link(f.bin(60), f.dir.file("old.bin"));
    fs::create_hard_link(f.meta(60), f.dir.file("old.meta"));
    download(c, 60, pattern(3000, 2), "application/zip", "b.zip");
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(bytes_of(f.dir.file("old.bin")), pattern(1000, 1));
    EXPECT_EQ(text_of(f.dir.file("old.meta")), "application/zip\na.zip\n1000\n");
    EXPECT_EQ(bytes_of(f.bin(60)), pattern(3000, 2));
    EXPECT_EQ(text_of(f.meta(60)), "application/zip\nb.zip\n3000\n");
    EXPECT_EQ(names_in(f.folder()), (std::vector<std::string>{"60.bin", "60.meta"}));
}

}  // namespace media_cache_test
