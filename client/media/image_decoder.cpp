/*
 * Feeds one worker thread from a request queue and collects what it produces in a result queue.
 * push adds a request and wakes the worker; run takes the oldest, calls process on it without
 * holding the lock, and appends the result for take_results. With a single worker and two
 * first-in, first-out queues, results come out in the order of the requests. One mutex guards both
 * queues, the in-progress count and the stop flag.
 */
#include "client/media/image_decoder.hpp"

#include <fstream>
#include <iterator>

#include "shared/crypto/hashes.hpp"

namespace zenth::client {

// worker_ is declared last in the class, so the mutex, the condition variable and the queues exist
// before run touches them.
AsyncImageDecoder::AsyncImageDecoder() : worker_([this] { run(); }) {}

AsyncImageDecoder::~AsyncImageDecoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        stop_ = true;
        requests_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    // results_ goes with the object, freeing the pixels nobody took.
}

void AsyncImageDecoder::push(ImageDecodeRequest&& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }
    wake_.notify_one();
}

void AsyncImageDecoder::submit_bytes(uint64_t id, std::vector<uint8_t> bytes, bool animate) {
    ImageDecodeRequest request;
    request.id = id;
    request.bytes = std::move(bytes);
    request.animate = animate;
    push(std::move(request));
}

size_t AsyncImageDecoder::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // run moves a request from the queue into processing_ under one lock, so no request drops out
    // of this sum: 1 queued, 1 in progress and 2 finished give 4.
    return requests_.size() + results_.size() + processing_;
}

size_t AsyncImageDecoder::results_ready() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_.size();
}

// Does not wait: with nothing finished, the vector is empty.
std::vector<ImageDecodeResult> AsyncImageDecoder::take_results(size_t max) {
    std::vector<ImageDecodeResult> out;
    std::lock_guard<std::mutex> lock(mutex_);
    while (out.size() < max && !results_.empty()) {
        out.push_back(std::move(results_.front()));
        results_.pop_front();
    }
    return out;
}

ImageDecodeResult AsyncImageDecoder::process(ImageDecodeRequest& request) {
    if (!request.file_path.empty()) {
        std::ifstream in(request.file_path, std::ios::binary);
        if (in) {
            in.seekg(0, std::ios::end);
            const std::streamoff size = in.tellg();
            if (size >= 1) {
                in.seekg(0);
                request.bytes.resize(static_cast<size_t>(size));
                // A short read discards everything, so a partial file is reported as missing
                // instead of being decoded.
                if (!in.read(reinterpret_cast<char*>(request.bytes.data()), size)) request.bytes.clear();
            } else if (size < 0) {
                // Not seekable (a pipe): read it to its end instead.
                in.clear();
                std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (!all.empty()) request.bytes = std::move(all);
            }
        }
        if (request.bytes.empty()) {
            ImageDecodeResult missing;
            missing.id = request.id;
            missing.error = "cache file missing";
            missing.file_missing = true;
            return missing;
        }
    }
    std::vector<uint8_t> digest;
    // The digest covers the encoded bytes, not the pixels, and is attached even when decoding
    // fails.
    if (request.hash && !request.bytes.empty()) digest = sha256(request.bytes.data(), request.bytes.size());
    if (request.decode) {
        ImageDecodeResult result = decode_image(request.id, request.bytes, request.animate, request.max_side);
        result.sha256 = std::move(digest);
        return result;
    }
    ImageDecodeResult result;
    result.id = request.id;
    // Without decoding, ok only means that there were bytes.
    result.ok = !request.bytes.empty();
    result.hash_only = true;
    result.sha256 = std::move(digest);
    return result;
}

void AsyncImageDecoder::run() {
    for (;;) {
        ImageDecodeRequest request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The condition is tested again after each wake-up, so a spurious one, or a push made
            // before the wait began, is handled.
            wake_.wait(lock, [this] { return stop_ || !requests_.empty(); });
            if (stop_) return;
            request = std::move(requests_.front());
            requests_.pop_front();
            ++processing_;
        }
        ImageDecodeResult result = process(request);
        std::lock_guard<std::mutex> lock(mutex_);
        --processing_;
        // A result finished after the destructor set stop_ is dropped here; the next round then
        // leaves the loop.
        if (!stop_) results_.push_back(std::move(result));
    }
}

}  // namespace zenth::client
