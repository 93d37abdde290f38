// The worker pool and the replies it hands back: jobs run in the order and
// as wide as asked, a job stuck in a call (a dead share, held here at a gate)
// holds up nothing else and is not waited for at the end, and a reply reaches
// the window's thread only while its ticket and its owner are there.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/replies.h"
#include "platform/worker_pool.h"
#include "support/post_box.h"

using namespace plix;
using plix::test::PostBox;

namespace {

// Jobs that wait at the gate until it opens; counts those waiting.
class Gate {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool waitForWaiting(int n) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, PostBox::kDeadline, [&] { return waiting_ >= n; });
    }
    int waiting() {
        std::lock_guard<std::mutex> lock(m_);
        return waiting_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int waiting_ = 0;
    bool open_ = false;
};

// What the jobs did, in order.
class Log {
public:
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_);
        done_.push_back(what);
        cv_.notify_all();
    }
    bool waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, PostBox::kDeadline, [&] { return done_.size() >= n; });
    }
    std::vector<std::string> done() {
        std::lock_guard<std::mutex> lock(m_);
        return done_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> done_;
};

bool eventually(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + PostBox::kDeadline;
    while (!ready())
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::yield();
    return true;
}

using Priority = WorkerPool::Priority;

}  // namespace

// One thread: the jobs one after the other, the First ones before the Soon
// ones queued with them, each priority in the order pushed.
TEST(WorkerPool, ASerialPoolRunsItsJobsInTurnTheFirstOnesFirst) {
    const auto gate = std::make_shared<Gate>();
    const auto log = std::make_shared<Log>();
    WorkerPool pool(WorkerPool::serial());
    pool.push([gate, log] {
        gate->pass();
        log->add("held");
    });
    ASSERT_TRUE(gate->waitForWaiting(1));
    const struct {
        const char* name;
        Priority priority;
    } pushed[] = {{"a", Priority::Soon}, {"b", Priority::Soon}, {"frame 1", Priority::First},
                  {"c", Priority::Soon}, {"frame 2", Priority::First}};
    std::atomic<int> atOnce{0}, most{0};
    for (const auto& p : pushed)
        pool.push([log, name = std::string(p.name), &atOnce, &most] {
            most = std::max(most.load(), ++atOnce);
            log->add(name);
            --atOnce;
        }, p.priority);
    gate->open();
    ASSERT_TRUE(log->waitFor(6));
    EXPECT_EQ(log->done(), (std::vector<std::string>{"held", "frame 1", "frame 2", "a", "b", "c"}));
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(pool.threads(), 1);
}

// Every pool's threads run as background work, so that one woken by a push
// does not take the processor from the thread that pushed (the window's);
// the pushing thread stays as it was.
TEST(WorkerPool, ItsThreadsNeverTakeTheProcessorFromTheThreadThatPushes) {
#ifdef SCHED_BATCH
    const int before = sched_getscheduler(0);
    const struct {
        const char* name;
        WorkerPool::Shape shape;
    } shapes[] = {{"serial", WorkerPool::serial()},
                  {"wide", WorkerPool::wide(3)},
                  {"growing", WorkerPool::growing(0, 2, std::chrono::milliseconds(1))}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        const auto log = std::make_shared<Log>();
        WorkerPool pool(s.shape);
        for (int i = 0; i < 4; ++i)
            pool.push([log] { log->add(sched_getscheduler(0) == SCHED_BATCH ? "background" : "foreground"); });
        ASSERT_TRUE(log->waitFor(4));
        EXPECT_EQ(log->done(), std::vector<std::string>(4, "background"));
    }
    EXPECT_EQ(sched_getscheduler(0), before);
#else
    GTEST_SKIP() << "no background scheduling here";
#endif
}

// As many jobs at once as the pool is wide, and no more.
TEST(WorkerPool, AWidePoolRunsAsManyJobsAtOnceAsItIsWide) {
    for (const int width : {1, 3}) {
        SCOPED_TRACE(width);
        const auto gate = std::make_shared<Gate>();
        const auto log = std::make_shared<Log>();
        WorkerPool pool(WorkerPool::wide(width));
        for (int i = 0; i < width + 2; ++i)
            pool.push([gate, log] {
                gate->pass();
                log->add("ran");
            });
        ASSERT_TRUE(gate->waitForWaiting(width));
        EXPECT_EQ(pool.threads(), width);
        EXPECT_EQ(gate->waiting(), width) << "no more at once than the pool is wide";
        gate->open();
        ASSERT_TRUE(log->waitFor(std::size_t(width) + 2));
        ASSERT_TRUE(pool.settle(PostBox::kDeadline));
        EXPECT_EQ(pool.threads(), width);
    }
}

// A growing pool starts a thread for a job no idle thread takes: a job stuck
// in a call holds up the others only once `most` are stuck; the threads above
// those kept end once idle.
TEST(WorkerPool, AGrowingPoolGrowsPastStuckCallsUpToItsMost) {
    const auto gate = std::make_shared<Gate>();
    const auto log = std::make_shared<Log>();
    WorkerPool pool(WorkerPool::growing(1, 3, std::chrono::milliseconds(1)));
    EXPECT_EQ(pool.threads(), 0);
    pool.push([gate] { gate->pass(); });
    ASSERT_TRUE(gate->waitForWaiting(1));
    pool.push([log] { log->add("past one stuck"); });
    ASSERT_TRUE(log->waitFor(1));
    pool.push([gate] { gate->pass(); });
    pool.push([gate] { gate->pass(); });
    ASSERT_TRUE(gate->waitForWaiting(3));
    pool.push([log] { log->add("once one returns"); });
    EXPECT_EQ(pool.threads(), 3);
    EXPECT_EQ(log->done().size(), 1u) << "all three threads are stuck";
    gate->open();
    ASSERT_TRUE(log->waitFor(2));
    ASSERT_TRUE(eventually([&] { return pool.threads() == 1; })) << "the thread kept stays";
}

// The end drops the jobs not started, takes no more, and leaves a job stuck
// in a call to end on its own; asked to, it runs the queued jobs first.
TEST(WorkerPool, TheEndDropsWhatIsQueuedAndLeavesAStuckJobBehind) {
    const auto gate = std::make_shared<Gate>();
    const auto log = std::make_shared<Log>();
    auto pool = std::make_unique<WorkerPool>(WorkerPool::serial());
    const auto held = std::make_shared<int>(0);
    pool->push([gate, log] {
        gate->pass();
        log->add("stuck, then back");
    });
    ASSERT_TRUE(gate->waitForWaiting(1));
    pool->push([log, held] { log->add("queued"); });
    pool->close(WorkerPool::Queued::Dropped, std::chrono::milliseconds(10));
    EXPECT_EQ(held.use_count(), 1) << "the queued job was dropped";
    EXPECT_FALSE(pool->push([log] { log->add("after the end"); }));
    pool.reset();  // the stuck job holds nothing of the pool
    gate->open();
    ASSERT_TRUE(log->waitFor(1));
    EXPECT_EQ(log->done(), std::vector<std::string>{"stuck, then back"});

    const auto gate2 = std::make_shared<Gate>();
    WorkerPool draining(WorkerPool::serial());
    draining.push([gate2] { gate2->pass(); });
    ASSERT_TRUE(gate2->waitForWaiting(1));
    for (const char* name : {"one", "two"}) draining.push([log, name] { log->add(name); });
    gate2->open();
    draining.close(WorkerPool::Queued::Run, WorkerPool::kForever);
    EXPECT_EQ(log->done(), (std::vector<std::string>{"stuck, then back", "one", "two"}));
    EXPECT_EQ(draining.threads(), 0);
}

// The work shared out runs on the caller and on the helpers free now; with
// every thread of the pool stuck the caller does it all, and waits for no one.
TEST(WorkerPool, WorkDoneTogetherNeverWaitsForAHelperThatHasNotStarted) {
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "every thread stuck" : "helpers free");
        const auto gate = std::make_shared<Gate>();
        WorkerPool pool(WorkerPool::wide(3));
        if (stuck) {
            for (int i = 0; i < 3; ++i) pool.push([gate] { gate->pass(); });
            ASSERT_TRUE(gate->waitForWaiting(3));
        }
        std::atomic<int> next{0}, done{0};
        std::mutex m;
        std::vector<std::thread::id> runners;
        pool.together(3, [&] {
            {
                std::lock_guard<std::mutex> lock(m);
                runners.push_back(std::this_thread::get_id());
            }
            while (next++ < 1000) ++done;
        });
        EXPECT_EQ(done.load(), 1000);
        std::lock_guard<std::mutex> lock(m);
        EXPECT_GE(runners.size(), 1u);
        EXPECT_LE(runners.size(), 4u);
        if (stuck) {
            EXPECT_EQ(runners, std::vector<std::thread::id>{std::this_thread::get_id()});
        }
        gate->open();
    }
}

// ---------------------------------------------------------------- the replies

namespace {

using Answers = Replies<std::function<void(int)>>;

struct ReplyCase {
    const char* name;
    std::vector<std::pair<bool, int>> sent;  // from a worker, in turn: (a part, more to come; the value)
    enum class Then { Nothing, Cancelled, OwnerGone } then;  // on the window's thread, before the posts run
    bool ownerGoneFirst;                                    // before anything is sent
    std::vector<int> given;
};

}  // namespace

TEST(Replies, AReplyIsGivenOnTheWindowsThreadOnlyWhileItsTicketAndOwnerAreThere) {
    using Then = ReplyCase::Then;
    const std::vector<ReplyCase> cases = {
        {"replied", {{false, 1}}, Then::Nothing, false, {1}},
        {"replied twice: the second finds no ticket", {{false, 1}, {false, 2}}, Then::Nothing, false, {1}},
        {"parts, then the reply", {{true, 10}, {true, 11}, {false, 1}}, Then::Nothing, false, {10, 11, 1}},
        {"cancelled before it arrives", {{true, 10}, {false, 1}}, Then::Cancelled, false, {}},
        {"the owner gone before it arrives", {{false, 1}}, Then::OwnerGone, false, {}},
        {"the owner gone before it is sent", {{false, 1}}, Then::Nothing, true, {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        PostBox window;
        std::vector<int> given;
        bool onWindowThread = true;
        const auto asker = std::this_thread::get_id();
        auto replies = std::make_unique<Answers>(window);
        const Answers::Ticket ticket = replies->add([&](int v) {
            onWindowThread &= std::this_thread::get_id() == asker;
            given.push_back(v);
        });
        EXPECT_TRUE(replies->waiting(ticket));
        const Answers::Sender sender = replies->sender();
        if (c.ownerGoneFirst) replies.reset();
        int posted = 0;
        std::thread([&] {
            for (const auto& [part, value] : c.sent) {
                const auto give = [value = value](auto& done) { done(value); };
                posted += part ? sender.update(ticket, give) : sender.reply(ticket, give);
            }
        }).join();
        EXPECT_EQ(posted, c.ownerGoneFirst ? 0 : int(c.sent.size())) << "nothing is posted once the owner has gone";
        if (c.then == Then::Cancelled) {
            EXPECT_TRUE(replies->take(ticket));
        }
        if (c.then == Then::OwnerGone) replies.reset();
        window.runPosted();
        EXPECT_EQ(given, c.given);
        EXPECT_TRUE(onWindowThread);
        if (replies) {
            EXPECT_FALSE(replies->waiting(ticket));
        }
    }
}

// The reply given may cancel or ask again inside its own call.
TEST(Replies, AnEntryIsTakenOutBeforeItIsGivenItsReply) {
    PostBox window;
    Replies<std::function<void(int)>> replies(window);
    std::vector<int> given;
    Replies<std::function<void(int)>>::Ticket again = 0;
    Replies<std::function<void(int)>>::Ticket first = 0;
    first = replies.add([&](int v) {
        given.push_back(v);
        EXPECT_FALSE(replies.take(first));  // already out
        again = replies.add([&](int w) { given.push_back(w); });
    });
    replies.sender().reply(first, [](auto& done) { done(1); });
    window.runPosted();
    ASSERT_NE(again, 0u);
    replies.sender().reply(again, [](auto& done) { done(2); });
    window.runPosted();
    EXPECT_EQ(given, (std::vector<int>{1, 2}));
}
