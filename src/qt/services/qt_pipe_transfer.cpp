/*
 * Pushes a byte array into a non-blocking pipe over repeated write() calls, with sent_ keeping the
 * place between them. While state_ is Writing the object owns an open descriptor. Done and Failed
 * are reached through end(), which closes it and drops the bytes; later calls just return that
 * state.
 */
#include "qt_pipe_transfer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

namespace plix::qt {

namespace {

// write(), with a SIGPIPE of a reader gone taken back before it is delivered:
// blocked on this thread meanwhile, and consumed if the write raised it.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t n) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the write is not ours to take, so it is left for whoever it was
    // meant for.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written;
    do {
        written = ::write(fd, data, n);
    } while (written < 0 && errno == EINTR);
    const int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        // The zero timeout takes the signal without waiting; left pending, it would be delivered
        // once the old mask is back.
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The calls since the write may have changed errno, which the caller reads to tell a full pipe
    // from a broken one.
    errno = error;
    return written;
}

}  // namespace

PipeTransfer::PipeTransfer(int fd, QByteArray bytes, Clock::time_point now)
    : fd_(fd), bytes_(std::move(bytes)), started_(now), moved_(now), state_(fd >= 0 ? State::Writing : State::Failed) {
    if (fd_ >= 0) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
}

PipeTransfer::~PipeTransfer() { close(); }

PipeTransfer::PipeTransfer(PipeTransfer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), bytes_(std::move(other.bytes_)), sent_(other.sent_),
      started_(other.started_), moved_(other.moved_), state_(std::exchange(other.state_, State::Failed)) {}

PipeTransfer& PipeTransfer::operator=(PipeTransfer&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        bytes_ = std::move(other.bytes_);
        sent_ = other.sent_;
        started_ = other.started_;
        moved_ = other.moved_;
        state_ = std::exchange(other.state_, State::Failed);
    }
    return *this;
}

void PipeTransfer::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bytes_ = QByteArray();
}

PipeTransfer::State PipeTransfer::end(State state) {
    close();
    state_ = state;
    return state;
}

PipeTransfer::Clock::time_point PipeTransfer::due() const {
    // With the last bytes taken 20 s after the start this gives 30 s; taken at 55 s, the total
    // bound wins with 60 s.
    return std::min(moved_ + kStalledFor, started_ + kMostFor);
}

PipeTransfer::State PipeTransfer::write(Clock::time_point now) {
    if (state_ != State::Writing) return state_;
    while (sent_ < bytes_.size()) {
        const ssize_t n = writeWithoutSigpipe(fd_, bytes_.constData() + sent_, std::size_t(bytes_.size() - sent_));
        if (n > 0) {
            sent_ += n;
            moved_ = now;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return end(State::Failed);  // the reader has gone, or the pipe broke
    }
    // Checked before the deadline, so a copy completed late still counts as Done; an empty one is
    // Done at the first call.
    if (sent_ == bytes_.size()) return end(State::Done);
    if (now >= due()) return end(State::Failed);
    return State::Writing;
}

}  // namespace plix::qt
