#pragma once
// A copy written into the pipe of a program that pastes it, a piece at a time
// as the pipe takes it, never waiting: whoever serves the clipboard calls
// write() whenever the pipe has room (poll's POLLOUT) and at least once a
// second, with the time. A program that stops reading is given up on, its
// pipe closed, so that it holds neither a thread nor the pipe for long.
#include <QByteArray>

#include <chrono>

namespace plix::qt {

class PipeTransfer {
public:
    using Clock = std::chrono::steady_clock;
    enum class State { Writing, Done, Failed };

    // Given up on once the pipe has taken nothing for this long,
    static constexpr std::chrono::seconds kStalledFor{10};
    // or the copy has not gone through in this long, however it went.
    static constexpr std::chrono::seconds kMostFor{60};

    // Takes the pipe's end (made non-blocking here) and a share of the bytes.
    PipeTransfer(int fd, QByteArray bytes, Clock::time_point now);
    // Closes the pipe, if write() has not.
    ~PipeTransfer();
    PipeTransfer(PipeTransfer&& other) noexcept;
    PipeTransfer& operator=(PipeTransfer&& other) noexcept;
    PipeTransfer(const PipeTransfer&) = delete;
    PipeTransfer& operator=(const PipeTransfer&) = delete;

    // The pipe, to wait on for room; -1 once closed.
    int fd() const { return fd_; }
    // The time by which write() must be called again, whatever the pipe does.
    Clock::time_point due() const;

    // Writes what the pipe takes now. Done once every byte is written, Failed
    // once the reader has gone or one of the bounds above has passed: the
    // pipe is closed then. A reader gone raises no SIGPIPE.
    State write(Clock::time_point now);

private:
    void close();
    State end(State state);

    int fd_ = -1;
    QByteArray bytes_;
    qsizetype sent_ = 0;
    Clock::time_point started_, moved_;
    State state_;
};

}  // namespace plix::qt
