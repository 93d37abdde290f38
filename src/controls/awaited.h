#pragma once
// The one answer of the file queries that someone waits for at a time: asking
// again drops the question before (its answer never runs), and an answer
// runs only while it is the one awaited and its asker is there.
#include <cstdint>
#include <utility>

#include "platform/file_queries.h"
#include "platform/lifeline.h"

namespace plix {

class Awaited {
public:
    explicit Awaited(IFileQueries& files) : files_(files) {}
    ~Awaited() { drop(); }
    Awaited(const Awaited&) = delete;
    Awaited& operator=(const Awaited&) = delete;

    bool waiting() const { return id_ != 0; }
    // `ask(files, answer)` puts the question and returns its ticket; `handler`
    // takes the answer, which may come inside `ask` itself.
    template <class T, class Ask, class Handler>
    void ask(Ask ask, Handler handler) {
        drop();
        const std::uint64_t id = ++last_;
        id_ = id;
        const IFileQueries::Ticket ticket =
            ask(files_, IFileQueries::Answer<T>(lifeline_.guard([this, id, handler = std::move(handler)](T value) mutable {
                if (id != id_) return;
                id_ = 0;
                ticket_ = 0;
                handler(std::move(value));
            })));
        if (id_ == id) ticket_ = ticket;  // not answered inside the call
    }
    // Nobody waits for the answer any more.
    void drop() {
        if (id_ == 0) return;
        id_ = 0;
        if (ticket_ != 0) files_.cancel(std::exchange(ticket_, 0));
    }

private:
    IFileQueries& files_;
    Lifeline lifeline_;
    std::uint64_t id_ = 0, last_ = 0;
    IFileQueries::Ticket ticket_ = 0;
};

}  // namespace plix
