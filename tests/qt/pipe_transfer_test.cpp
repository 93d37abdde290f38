// A copy written into a paster's pipe as it takes it: the whole copy for a
// reader that reads, the pipe closed (never left open) once done or given up,
// and a reader that stops reading given up on within the bounds. The times are
// handed in: nothing here waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "qt/services/qt_pipe_transfer.h"

using plix::qt::PipeTransfer;
using State = PipeTransfer::State;
using namespace std::chrono_literals;

namespace {

const PipeTransfer::Clock::time_point t0{};

// A pipe whose read end the test keeps; the write end goes to the transfer.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        read = fds[0];
        write = fds[1];
        ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
    }
    // Reads what is there now; false once the write end is closed and all is read.
    bool drain(std::string& into) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n > 0) into.append(buffer, std::size_t(n));
            else return n != 0;  // EAGAIN: open, nothing more now
        }
    }
};

// Bytes that tell where they come from, larger than a pipe holds.
QByteArray copyOf(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

}  // namespace

TEST(PipeTransfer, AReaderThatReadsGetsTheWholeCopyThenTheEndOfThePipe) {
    for (const qsizetype size : {qsizetype(1), qsizetype(5000), qsizetype(3 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        Pipe pipe;
        ASSERT_GE(pipe.write, 0);
        const QByteArray bytes = copyOf(size);
        PipeTransfer transfer(pipe.write, bytes, t0);
        std::string read;
        State state = State::Writing;
        for (int round = 0; state == State::Writing && round < 10000; ++round) {
            state = transfer.write(t0 + 1s);
            pipe.drain(read);
        }
        EXPECT_EQ(state, State::Done);
        EXPECT_EQ(transfer.fd(), -1);
        EXPECT_FALSE(pipe.drain(read));  // the end of the pipe: closed by the transfer
        EXPECT_EQ(read, bytes.toStdString());
        EXPECT_EQ(transfer.write(t0 + 2s), State::Done);
    }
}

TEST(PipeTransfer, AReaderThatStopsReadingIsGivenUpOnAndThePipeClosed) {
    struct Case {
        const char* name;
        std::chrono::seconds readEvery;  // the reader takes what is there this often (0: never)
        std::chrono::seconds givenUpBy;
    };
    const Case cases[] = {
        {"never reads after the first fill", 0s, PipeTransfer::kStalledFor},
        {"reads now and then, within the stall bound", PipeTransfer::kStalledFor - 1s, PipeTransfer::kMostFor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        ASSERT_GE(pipe.write, 0);
        PipeTransfer transfer(pipe.write, copyOf(4 * 1024 * 1024), t0);
        std::string read;
        auto now = t0;
        ASSERT_EQ(transfer.write(now), State::Writing);  // the pipe is full
        while (now + 1s < t0 + c.givenUpBy) {
            now += 1s;
            if (c.readEvery.count() > 0 && (now - t0) % c.readEvery == 0s) pipe.drain(read);
            ASSERT_EQ(transfer.write(now), State::Writing) << (now - t0).count() << " ns in";
            EXPECT_LE(transfer.due(), t0 + c.givenUpBy);
        }
        EXPECT_EQ(transfer.write(t0 + c.givenUpBy), State::Failed);
        EXPECT_EQ(transfer.fd(), -1);
        EXPECT_FALSE(pipe.drain(read));  // closed, not left open
    }
}

TEST(PipeTransfer, AReaderGoneEndsTheTransferAtOnceWithoutASignal) {
    Pipe pipe;
    ASSERT_GE(pipe.write, 0);
    PipeTransfer transfer(pipe.write, copyOf(1024 * 1024), t0);
    ::close(pipe.read);
    pipe.read = -1;
    // A SIGPIPE would end the test program here.
    EXPECT_EQ(transfer.write(t0), State::Failed);
    EXPECT_EQ(transfer.fd(), -1);
}

TEST(PipeTransfer, AMovedTransferKeepsThePipeAndItsPlace) {
    Pipe pipe;
    ASSERT_GE(pipe.write, 0);
    const QByteArray bytes = copyOf(200 * 1024);
    PipeTransfer first(pipe.write, bytes, t0);
    std::string read;
    ASSERT_EQ(first.write(t0), State::Writing);
    pipe.drain(read);
    PipeTransfer moved(std::move(first));
    EXPECT_EQ(first.fd(), -1);
    State state = State::Writing;
    for (int round = 0; state == State::Writing && round < 100; ++round) {
        state = moved.write(t0 + 1s);
        pipe.drain(read);
    }
    EXPECT_EQ(state, State::Done);
    EXPECT_EQ(read, bytes.toStdString());
}
