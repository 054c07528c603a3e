/*
 * Serves one accepted client socket on a thread of its own: an optional TLS handshake, then a poll
 * loop that alternates between writing output that has come due and cutting received bytes into
 * frames for the callbacks. Other threads append to the output queue under its mutex and signal an
 * eventfd that ends the poll early. The connection thread moves one queued item at a time into its
 * own buffer, so the mutex is not held during a socket write. Each way out of run() goes through
 * teardown(), which closes the socket, sets the finished flag and reports the end. The destructor
 * stops and joins the thread before the descriptors go.
 */
#include "tests/peer/peer_connection.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "shared/protocol/frame.hpp"

namespace zenth::peer {

namespace {

// Also bounds the wait for a hello in the Garbage fault; the Stall fault ignores it.
constexpr auto HANDSHAKE_TIMEOUT = std::chrono::seconds(5);
constexpr int MAX_WAIT_MS = 50;  // how quickly a stop request is noticed at the latest

// Adds the flag to those already set. The read and write loops run until the socket would block;
// on a blocking socket they would hang there and miss a stop request.
void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Clamps the wait to 0..MAX_WAIT_MS: a time already past gives 0, one 20 ms ahead gives 20, one 3
// s ahead gives 50, after which the caller looks again.
int ms_until(SteadyTime t) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()).count();
    if (d < 0) return 0;
    return d > MAX_WAIT_MS ? MAX_WAIT_MS : static_cast<int>(d);
}

}  // namespace

PeerConnection::PeerConnection(uint64_t id, int fd, std::string peer_address, SSL_CTX* ctx, TlsFault fault,
                               Callbacks callbacks)
    : id_(id), fd_(fd), peer_address_(std::move(peer_address)), ctx_(ctx), fault_(fault), callbacks_(std::move(callbacks)) {
    // If this fails the descriptor stays negative: wake() then does nothing, poll ignores the
    // entry, and the bounded poll timeout alone lets the thread notice new work.
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    in_.reserve(8192);
}

// The join comes before the closes because the thread polls both descriptors. The socket is still
// open here when start() was not called; otherwise teardown() has closed it. Must not run on the
// connection's own thread, which cannot join itself.
PeerConnection::~PeerConnection() {
    request_stop();
    join();
    if (fd_ >= 0) close(fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
}

void PeerConnection::start() { thread_ = std::thread([this] { run(); }); }

void PeerConnection::request_stop() {
    // Set before the wake, so the woken loop sees it. Output still queued is then dropped and the
    // connection closes cleanly.
    stop_ = true;
    wake();
}

void PeerConnection::join() {
    if (thread_.joinable()) thread_.join();
}

void PeerConnection::wake() {
    if (wake_fd_ < 0) return;
    uint64_t one = 1;
    // Adds one to the eventfd counter. Several wakes before the thread reads it merge into one,
    // which is enough because the thread looks at the whole queue anyway.
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
}

void PeerConnection::enqueue(std::vector<uint8_t> bytes, SteadyTime due) {
    {
        std::lock_guard lock(out_mutex_);
        if (overflowed_) return;
        // The new item is counted before the comparison: 60 MiB queued plus 5 MiB goes over the 64
        // MiB limit, while exactly 64 MiB still passes. The item being written has already been
        // subtracted.
        out_bytes_ += bytes.size();
        if (out_bytes_ > MAX_QUEUED_BYTES) {
            // The client stopped reading; a real server would drop it too.
            std::fprintf(stderr, "[Peer] connection %llu: output backlog over %zu bytes, closing\n",
                         static_cast<unsigned long long>(id_), MAX_QUEUED_BYTES);
            overflowed_ = true;
            // Emptying the queue puts the close item at the front, due now, so it does not wait
            // behind delayed replies.
            out_.clear();
            out_bytes_ = 0;
            OutItem close_item;
            close_item.close = true;
            close_item.close_mode = CloseMode::Abrupt;
            close_item.due = std::chrono::steady_clock::now();
            out_.push_back(std::move(close_item));
        } else {
            out_.push_back(OutItem{std::move(bytes), due});
        }
    }
    wake();
}

void PeerConnection::enqueue_close(CloseMode mode, SteadyTime due) {
    {
        // Close items carry no bytes and so do not count toward the backlog. Whatever is queued
        // behind one is never sent, because run() ends when it reaches it.
        std::lock_guard lock(out_mutex_);
        OutItem item;
        item.due = due;
        item.close = true;
        item.close_mode = mode;
        out_.push_back(std::move(item));
    }
    wake();
}

void PeerConnection::run() {
    // A client that goes away while output is pending must not kill the process hosting the
    // server: with SIGPIPE blocked on this thread, a write to a closed socket fails with EPIPE
    // instead. (TLS writes go through OpenSSL's socket layer, which cannot be given MSG_NOSIGNAL.)
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

    set_nonblocking(fd_);
    int one = 1;
    // Small frames leave at once instead of being held back to be merged with later ones.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // When a fault or a failed handshake ends the connection here, on_closed runs without on_ready
    // having run, so its handler must cope with a connection that was never ready.
    if (ctx_ && fault_ != TlsFault::None) {
        misbehave_handshake();
        teardown(CloseMode::Abrupt);
        return;
    }
    if (ctx_ && !handshake()) {
        teardown(CloseMode::Abrupt);
        return;
    }
    if (callbacks_.on_ready) callbacks_.on_ready(*this);

    CloseMode close_mode = CloseMode::Clean;
    bool want_write = false;
    bool more_input = false;  // a read stopped at its cap with bytes still waiting
    while (!stop_) {
        SteadyTime next_due = SteadyTime::max();
        if (!flush_due(want_write, next_due)) {
            std::lock_guard lock(out_mutex_);
            // A close item at the front ends the connection the way it asks; a failed write is abrupt.
            close_mode = (!out_.empty() && out_.front().close) ? out_.front().close_mode : CloseMode::Abrupt;
            break;
        }
        // POLLOUT is asked for only while a write is unfinished. An idle socket is nearly always
        // writable, so asking for it all the time would make poll return at once and spin.
        pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0}, {wake_fd_, POLLIN, 0}};
        // With input left over there is no wait, with nothing scheduled the wait is 50 ms, and
        // with an item due in 20 ms it is 20 ms.
        int timeout = more_input ? 0 : next_due == SteadyTime::max() ? MAX_WAIT_MS : ms_until(next_due);
        int n = poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) {
            close_mode = CloseMode::Abrupt;
            break;
        }
        // Reading resets the counter to zero; otherwise the descriptor would stay readable and
        // each later poll would return immediately.
        if (n > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            ssize_t r = read(wake_fd_, &count, sizeof count);
            (void)r;
        }
        // Leftover input is read even if poll reports nothing, since OpenSSL may hold decrypted
        // bytes the socket no longer shows. Hang-ups and errors also go to the read, which reports
        // them as a closed connection.
        if (more_input || (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            bool open = read_available(more_input);
            // Frames are cut before the closed state is looked at, so complete frames that arrived
            // just ahead of the close are still delivered.
            if (!cut_frames() || !open) {
                close_mode = CloseMode::Abrupt;
                break;
            }
        }
    }
    teardown(close_mode);
}

bool PeerConnection::handshake() {
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
    // Partial writes let SSL_write return after part of the data, which written_ keeps track of;
    // the second flag allows a retry from a different buffer address.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const SteadyTime deadline = std::chrono::steady_clock::now() + HANDSHAKE_TIMEOUT;
    while (!stop_) {
        // SSL_get_error also looks at this thread's error queue, so a stale entry could make a
        // plain "try again" look like a failure.
        ERR_clear_error();
        int r = SSL_accept(ssl_);
        if (r == 1) return true;
        int err = SSL_get_error(ssl_, r);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            std::fprintf(stderr, "[Peer] connection %llu: TLS handshake failed (%d)\n",
                         static_cast<unsigned long long>(id_), err);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "[Peer] connection %llu: TLS handshake timed out\n", static_cast<unsigned long long>(id_));
            return false;
        }
        pollfd fds[2] = {{fd_, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0}, {wake_fd_, POLLIN, 0}};
        poll(fds, 2, MAX_WAIT_MS);
    }
    return false;
}

void PeerConnection::misbehave_handshake() {
    if (fault_ == TlsFault::CloseOnAccept) return;
    // Wait for the client's hello (or its departure) before doing anything.
    const SteadyTime deadline = std::chrono::steady_clock::now() + HANDSHAKE_TIMEOUT;
    uint8_t buffer[4096];
    while (!stop_) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        poll(fds, 2, MAX_WAIT_MS);
        // The socket does not block, so a poll that merely timed out gives EAGAIN here and the
        // loop goes on; zero means the client has left.
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
        if (fault_ == TlsFault::Garbage) {
            if (n > 0) {
                static const char junk[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                ssize_t w = send(fd_, junk, sizeof junk - 1, MSG_NOSIGNAL);
                (void)w;
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) return;
        }
        // Stall: keep reading and never answer, until the client gives up or the server stops.
    }
}

bool PeerConnection::read_available(bool& more) {
    // At most this much per pass, so frames are cut (and the buffer emptied) between reads even
    // when a client sends without pause.
    constexpr size_t MAX_READ_PER_PASS = 256 * 1024;
    uint8_t buffer[16384];
    more = false;
    for (size_t taken = 0;; ) {
        // The cap is checked before each read: sixteen full reads of 16384 bytes reach 256 KiB,
        // and the next turn returns with more set.
        if (taken >= MAX_READ_PER_PASS) {
            more = true;
            return true;
        }
        if (ssl_) {
            ERR_clear_error();
            int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n > 0) {
                in_.insert(in_.end(), buffer, buffer + n);
                taken += static_cast<size_t>(n);
                continue;
            }
            int err = SSL_get_error(ssl_, n);
            return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
        }
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            in_.insert(in_.end(), buffer, buffer + n);
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return false;
        // An interrupted read counts as nothing left for now; poll reports the waiting bytes
        // again.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Walks the buffer with an offset and erases once at the end, so many small frames cost a single
// move. An incomplete frame stays at the start of the buffer until the rest arrives.
bool PeerConnection::cut_frames() {
    size_t offset = 0;
    bool ok = true;
    while (in_.size() - offset >= FrameHeader::SIZE) {
        FrameHeader h = FrameHeader::read_from(in_.data() + offset);
        // Checked before waiting for the body; otherwise a huge declared length would let the
        // buffer grow until that much had arrived. Frames ahead of it have already been delivered.
        if (h.payload_length > MAX_FRAME_PAYLOAD) {
            std::fprintf(stderr, "[Peer] connection %llu: oversized frame (%u bytes), closing\n",
                         static_cast<unsigned long long>(id_), h.payload_length);
            ok = false;
            break;
        }
        if (in_.size() - offset < FrameHeader::SIZE + h.payload_length) break;
        const uint8_t* body = in_.data() + offset + FrameHeader::SIZE;
        std::vector<uint8_t> payload(body, body + h.payload_length);
        offset += FrameHeader::SIZE + h.payload_length;
        if (callbacks_.on_frame) callbacks_.on_frame(*this, h.type, h.version, std::move(payload));
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(offset));
    return ok;
}

bool PeerConnection::flush_due(bool& want_write, SteadyTime& next_due) {
    want_write = false;
    for (;;) {
        if (!have_writing_) {
            std::lock_guard lock(out_mutex_);
            if (out_.empty()) return true;
            OutItem& front = out_.front();
            if (front.due > std::chrono::steady_clock::now()) {
                // Lets run() sleep until this item is due. With an empty queue the value is left
                // alone, so the caller presets it to the maximum.
                next_due = front.due;
                return true;
            }
            if (front.close) return false;  // left at the front for run() to read its mode
            writing_ = std::move(front.bytes);
            out_bytes_ -= writing_.size();
            out_.pop_front();
            written_ = 0;
            have_writing_ = true;
        }
        while (written_ < writing_.size()) {
            const uint8_t* p = writing_.data() + written_;
            size_t left = writing_.size() - written_;
            if (ssl_) {
                ERR_clear_error();
                // SSL_write takes an int length, so a larger rest goes out in pieces of at most 1
                // GiB.
                int n = SSL_write(ssl_, p, static_cast<int>(left > 0x40000000 ? 0x40000000 : left));
                if (n > 0) {
                    written_ += static_cast<size_t>(n);
                    continue;
                }
                int err = SSL_get_error(ssl_, n);
                if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                    // The item stays in writing_ and the next call resumes at written_: if 600 of
                    // 1000 bytes went out, it continues with byte 600 before looking at the queue
                    // again.
                    want_write = true;
                    return true;
                }
                return false;
            }
            ssize_t n = send(fd_, p, left, MSG_NOSIGNAL);
            if (n > 0) {
                written_ += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                want_write = true;
                return true;
            }
            return false;
        }
        have_writing_ = false;
        writing_.clear();
    }
}

void PeerConnection::teardown(CloseMode mode) {
    if (ssl_) {
        // Sends the close notification without waiting for the client's own.
        if (mode == CloseMode::Clean) SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        if (mode == CloseMode::Abrupt) {
            linger l{1, 0};  // a reset rather than an orderly close
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else {
            shutdown(fd_, SHUT_WR);
        }
        close(fd_);
        // Keeps the destructor from closing this number again, which the system may have given to
        // another socket by then.
        fd_ = -1;
    }
    // Set before the callback, so finished() is already true inside on_closed although the thread
    // is still running; the owner must still join.
    finished_ = true;
    if (callbacks_.on_closed) callbacks_.on_closed(*this);
}

}  // namespace zenth::peer
