// Two figures of the upload path, each against its bound in the same run:
//  1. Preparing a 100 MB file for an encrypted channel with signing on (read, JPEG metadata removal,
//     SHA-256, AES-256-GCM seal), from the entry point until the record is back on the user-interface
//     thread, against the same work done directly: one read into a buffer, OpenSSL's SHA-256 and an
//     AES-256-GCM encryption into a second buffer. Wall time, median of 3.
//  2. Sending 50 MB to the in-process test server at the normal pace of 60 frames a second: the bytes
//     sent per frame from the acknowledgement to the last chunk, against the bound of 65,536 bytes a
//     frame, and the time until the server has stored the file.
// Build it in a Release configuration with the tests (for the test server's library) and run
// ./bin/upload_bench.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "client/app/app.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/app/session_login.hpp"
#include "tests/peer/test_server.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The direct form: read, SHA-256, AES-256-GCM with a random nonce; the tag behind the ciphertext.
size_t prepare_directly(const std::string& path, const std::vector<uint8_t>& key) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const size_t size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    std::vector<uint8_t> plain(size);
    in.read(reinterpret_cast<char*>(plain.data()), static_cast<std::streamsize>(size));
    unsigned char digest[32];
    unsigned int digest_len = 0;
    EVP_Digest(plain.data(), plain.size(), digest, &digest_len, EVP_sha256(), nullptr);
    std::vector<uint8_t> box(size + 28);
    random_bytes(box.data(), 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, total = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), box.data());
    EVP_EncryptUpdate(ctx, box.data() + 12, &n, plain.data(), static_cast<int>(plain.size()));
    total = n;
    EVP_EncryptFinal_ex(ctx, box.data() + 12 + total, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, box.data() + 12 + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return box.size() + digest_len;
}

void preparation(const std::string& folder) {
    const std::string path = folder + "/big.bin";
    {
        std::vector<uint8_t> content(100u * 1048576u);
        random_bytes(content.data(), 1 << 20);
        for (size_t i = 1 << 20; i < content.size(); ++i) content[i] = static_cast<uint8_t>(content[i - (1 << 20)] + 1);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                    static_cast<std::streamsize>(content.size()));
    }
    std::vector<uint8_t> key(32);
    random_bytes(key.data(), 32);
    AppState state;
    ChannelInfo channel;
    channel.id = 1;
    channel.is_encrypted = true;
    state.channels = {channel};
    state.current_channel_id = 1;
    state.channel_keys[1] = key;
    state.sign_messages = true;
    NetworkClient net;
    std::vector<double> client, direct;
    for (int round = 0; round < 3; ++round) {
        double start = now_ms();
        if (const std::string e = upload_file_to_channel(path, state, net, false); !e.empty()) {
            zenth::bench::fail("the client refused the 100 MB file: %s", e.c_str());
        }
        state.upload_pool().wait_idle();
        state.upload_pool().drain_completions();
        client.push_back(now_ms() - start);
        if (state.prepared_uploads.size() != 1 || !state.prepared_uploads[0].error.empty()) {
            zenth::bench::fail("preparing the 100 MB file failed: %s",
                               state.prepared_uploads.empty() ? "nothing prepared" : state.prepared_uploads[0].error.c_str());
        }
        state.prepared_uploads.clear();
        start = now_ms();
        prepare_directly(path, key);
        direct.push_back(now_ms() - start);
    }
    const double c = median(client), d = median(direct);
    std::printf("prepare 100 MB (read, strip, SHA-256, seal): client %.0f ms, direct OpenSSL %.0f ms, ratio %.2fx "
                "(target <= 1.3x)\n",
                c, d, c / d);
    std::filesystem::remove(path);
}

void sending() {
    peer::ServerOptions options;
    options.users = {{"alice", "secret"}};
    peer::TestServer server(options);
    if (!server.start()) zenth::bench::fail("cannot start the test server");
    App app;
    app.net = std::make_unique<NetworkClient>();
    const std::string error = test::log_in_app(app, server.port(), server.fingerprint(), "alice", "secret");
    if (!error.empty()) zenth::bench::fail("login failed: %s", error.c_str());
    AppState& s = app.state;
    s.current_channel_id = 1;
    const size_t size = 50u * 1000u * 1000u;
    std::vector<uint8_t> content(size);
    random_bytes(content.data(), static_cast<int>(std::min<size_t>(size, 1 << 20)));
    if (const std::string e = upload_bytes_to_channel("fifty.bin", "application/octet-stream", content, s); !e.empty()) {
        zenth::bench::fail("the client refused the 50 MB upload: %s", e.c_str());
    }

    const double frame_ms = 1000.0 / 60.0;
    uint64_t frames_sending = 0, sent_before = 0;
    bool sending_started = false, stored = false;
    double first_chunk_ms = 0, stored_ms = 0;
    const double start = now_ms();
    double next = start;
    while (!stored && now_ms() - start < 120000) {
        while (auto m = app.net->poll()) s.handle_message(m->type, m->payload.data(), m->payload.size());
        app.update_media_and_uploads();
        uint64_t sent_now = 0;
        bool finished = false;
        for (const auto& [key, u] : s.pending_uploads) {
            sent_now += u.sent;
            finished |= u.finish_sent;
        }
        if (!sending_started && sent_now > 0) {
            sending_started = true;
            first_chunk_ms = now_ms();
        }
        if (sending_started && sent_before < size) ++frames_sending;
        sent_before = finished ? size : sent_now;
        if (s.pending_uploads.empty() && sending_started) {
            stored = true;
            stored_ms = now_ms();
        }
        next += frame_ms;
        const double wait = next - now_ms();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    }
    if (!stored || frames_sending == 0) zenth::bench::fail("the 50 MB upload was not stored within 120 s");
    const double bound_frames = static_cast<double>((size + UPLOAD_CHUNK_BYTES - 1) / UPLOAD_CHUNK_BYTES);
    std::printf("send 50 MB at 60 frames/s: %llu frames with chunks (bound %.0f), %.0f bytes/frame = %.1f %% of "
                "65,536 (target >= 90 %%); stored after %.1f s from the first chunk\n",
                static_cast<unsigned long long>(frames_sending), bound_frames,
                static_cast<double>(size) / static_cast<double>(frames_sending),
                100.0 * bound_frames / static_cast<double>(frames_sending), (stored_ms - first_chunk_ms) / 1000.0);
}

}  // namespace

int main() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    preparation(folder);
    sending();
    return 0;
}
