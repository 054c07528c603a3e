// Image decoding and file hashing on a thread of their own, so the user-interface thread never
// decodes a large image. Callers push requests and later take the finished results, oldest first, a
// few per frame (the textures are made from them on the user-interface thread).
//
// The owner creates its decoder when it first needs one and destroys it with itself; destruction
// drops the queued requests, waits for the one in progress and discards its result.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/media/image_policy.hpp"

namespace zenth::client {

struct ImageDecodeRequest {
    uint64_t id = 0;                  // copied into the result
    std::vector<uint8_t> bytes;       // the encoded image or the file's contents
    std::string file_path;            // when set, the bytes are read from this file on the worker
    bool animate = false;             // decode a GIF's frames as an animation
    bool decode = true;               // decode the bytes into pixels
    bool hash = false;                // compute the SHA-256 of the bytes
    int max_side = 4096;              // still images larger than this are shrunk to it
};

class AsyncImageDecoder {
public:
    AsyncImageDecoder();
    ~AsyncImageDecoder();
    AsyncImageDecoder(const AsyncImageDecoder&) = delete;
    AsyncImageDecoder& operator=(const AsyncImageDecoder&) = delete;

    void push(ImageDecodeRequest&& request);
    // A request of the id, the bytes and `animate`, every other field at its default.
    void submit_bytes(uint64_t id, std::vector<uint8_t> bytes, bool animate);
    // Queued requests + results not yet taken + the request being processed.
    size_t pending() const;
    // Up to `max` results, oldest first.
    std::vector<ImageDecodeResult> take_results(size_t max);
    // Results waiting to be taken (tests wait on it).
    size_t results_ready() const;

    // What the worker does with one request (public so that it can be tested without the thread).
    static ImageDecodeResult process(ImageDecodeRequest& request);

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ImageDecodeRequest> requests_;
    std::deque<ImageDecodeResult> results_;
    size_t processing_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace zenth::client
