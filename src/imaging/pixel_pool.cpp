#include "pixel_pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace plix::imaging {

// ---------------------------------------------------------------- the reclaimer

PixelReclaimer::PixelReclaimer(Unmapped unmapped) : unmapped_(std::move(unmapped)), pool_(WorkerPool::serial()) {}

PixelReclaimer::~PixelReclaimer() {
    pool_.close(WorkerPool::Queued::Run, WorkerPool::kForever);  // what was queued has been unmapped
}

void PixelReclaimer::unmapNow(void* data, std::size_t size, int file) {
    // An emptied file has no pages left for another process's mapping to
    // free (should it fail, they go with the last mapping).
    if (file >= 0) {
        [[maybe_unused]] const int emptied = ::ftruncate(file, 0);
    }
    ::munmap(data, size);
    if (file >= 0) ::close(file);
}

// ---------------------------------------------------------------- the tally

namespace {
thread_local PixelTally* counting = nullptr;
thread_local const DecodeStop* countingStop = nullptr;
}  // namespace

void PixelTally::add(std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += bytes;
    }
    pool_->budget().add(MemoryBudget::kDecodes, bytes);
}

void PixelTally::remove(std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes = std::min(bytes, bytes_);
        bytes_ -= bytes;
    }
    if (bytes) pool_->budget().remove(MemoryBudget::kDecodes, bytes);
}

// The count is set to zero as it is read, so a second release takes nothing more from the budget.
void PixelTally::release() {
    std::size_t bytes = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes = std::exchange(bytes_, 0);
    }
    if (bytes) pool_->budget().remove(MemoryBudget::kDecodes, bytes);
}

PixelTally::Counting::Counting(PixelTally& tally, const DecodeStop* stop) : before_(counting), stopBefore_(countingStop) {
    counting = &tally;
    countingStop = stop;
}
PixelTally::Counting::~Counting() {
    counting = before_;
    countingStop = stopBefore_;
}
PixelTally* PixelTally::current() { return counting; }
const DecodeStop* PixelTally::currentStop() { return countingStop; }

// ---------------------------------------------------------------- the pool

PixelBlock::~PixelBlock() {
    if (!pool_) {
        std::free(data_);
        return;
    }
    // Back in the pool, the block is known to no other process.
    const std::uint32_t name = takeSharedName();
    if (name != 0 && pool_->ledger_->forgotten) pool_->ledger_->forgotten(name);
    pool_->keep({data_, size_, file_, 0});
}

PixelPool::PixelPool(std::size_t budgetBytes, std::size_t smallest, std::shared_ptr<PixelReclaimer> reclaimer)
    : ledger_(std::make_shared<Ledger>()), smallest_(smallest), reclaimer_(std::move(reclaimer)) {
    ledger_->own = std::make_shared<MemoryBudget>(budgetBytes);
    ledger_->budget = ledger_->own.get();
}

PixelPool::PixelPool(MemoryBudget& budget, std::shared_ptr<PixelReclaimer> reclaimer, std::size_t smallest)
    : ledger_(std::make_shared<Ledger>()), smallest_(smallest), reclaimer_(std::move(reclaimer)) {
    ledger_->own = std::make_shared<MemoryBudget>(0);
    ledger_->budget = &budget;
}

PixelPool::~PixelPool() {
    // Blocks hold the pool, so every block left is a spare, or the one kept ready.
    {
        std::lock_guard<std::mutex> lock(ledger_->readyMutex);
        ledger_->closed = true;
        dropReady(spare_);
    }
    release(spare_);
}

std::shared_ptr<PixelReclaimer> PixelPool::reclaimer() {
    std::lock_guard<std::mutex> lock(reclaimerMutex_);
    if (!reclaimer_) reclaimer_ = std::make_shared<PixelReclaimer>();
    return reclaimer_;
}

PixelMemory PixelPool::take(std::size_t bytes, bool zeroed, bool firstPart) {
    if (bytes < smallest_) {
        void* data = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
        if (!data) return nullptr;
        return PixelMemory(new PixelBlock(nullptr, data, bytes));
    }
    bool fresh = false;
    Block block;
    // Counted in the decode's share from its first byte: the read-ahead gives way to it.
    PixelTally* const tally = PixelTally::current();
    if (tally) tally->add(bytes);
    if (firstPart) {
        std::vector<Block> gone;
        {
            std::lock_guard<std::mutex> lock(ledger_->readyMutex);
            if (ledger_->ready.data && ledger_->ready.size >= bytes) {
                block = std::exchange(ledger_->ready, Block{});
                budget().remove(MemoryBudget::kSpares, block.size);
            } else if (ledger_->readySize && ledger_->readySize < bytes) {
                ledger_->readySize = (bytes + 4095) / 4096 * 4096;  // the next one as big as this part
                dropReady(gone);
            }
        }
        release(gone);
    }
    if (!block.data) block = mapped(bytes, fresh);
    if (firstPart) {
        bool now = true;  // a pool busy with more decodes makes the next one once they are done
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now = !onlyWhileBusy_ || busy_ == 0;
        }
        if (now) prepare();
    }
    if (!block.data) {
        if (tally) tally->remove(bytes);
        return nullptr;
    }
    std::vector<Block> unused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A spare that came back while the fresh block was being made (the
        // picture this one replaces, let go at the same moment) serves
        // instead: the fresh one, none of its pages written yet, goes.
        Block spare;
        if (fresh && takeSpare(bytes, spare)) {
            unused.push_back(std::exchange(block, spare));
            fresh = false;
        }
        out_.push_back(block.size);
    }
    if (!unused.empty()) {
        budget().add(MemoryBudget::kSpares, unused.front().size);  // as a block on its way back is
        release(unused);
    }
    if (tally) tally->add(block.size - bytes);
    if (zeroed && !fresh) std::memset(block.data, 0, bytes);
    return PixelMemory(new PixelBlock(shared_from_this(), block.data, block.size, block.file, block.name));
}

// Affects blocks mapped from now on. `forgotten` is called with a block's name, if that is not 0,
// after the block is unmapped.
void PixelPool::shareBlocks(Forgotten forgotten) {
    shareBlocks_ = true;
    ledger_->forgotten = std::move(forgotten);
}

PixelPool::Busy PixelPool::busy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++busy_;
    }
    // The pointer only makes the handle non-null; the deleter does the work, and its `self` keeps
    // the pool alive until idle() has run.
    return Busy(static_cast<void*>(this), [self = shared_from_this()](void*) { self->idle(); });
}

void PixelPool::keepSparesOnlyWhileBusy() {
    std::vector<Block> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onlyWhileBusy_ = true;
        if (busy_ == 0) dropSpares(gone);
    }
    release(gone);
}

void PixelPool::keepOneReady(std::size_t bytes) {
    std::vector<Block> gone;
    {
        std::lock_guard<std::mutex> lock(ledger_->readyMutex);
        ledger_->readySize = bytes ? (bytes + 4095) / 4096 * 4096 : 0;
        ledger_->share = shareBlocks_;
        if (ledger_->ready.data && ledger_->ready.size != ledger_->readySize) dropReady(gone);
    }
    release(gone);
    prepare();
}

std::size_t PixelPool::readyBytes() const {
    std::lock_guard<std::mutex> lock(ledger_->readyMutex);
    return ledger_->ready.size;
}

void PixelPool::dropReady(std::vector<Block>& out) {
    if (ledger_->ready.data) out.push_back(std::exchange(ledger_->ready, Block{}));
}

void PixelPool::prepare() {
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(ledger_->readyMutex);
        if (!ledger_->readySize || ledger_->ready.data || ledger_->making || ledger_->closed) return;
        ledger_->making = true;
        size = ledger_->readySize;
    }
    reclaimer()->run([ledger = ledger_, size] {
        // The budget is asked for each time: the pool may have left it meanwhile.
        const auto budget = [&ledger]() -> MemoryBudget& { return *ledger->budget.load(); };
        Block b;
        if (budget().held() + size <= budget().total() && budget().commit(size)) {
            budget().add(MemoryBudget::kSpares, size);  // counted from before it is mapped
            bool share = false;
            {
                std::lock_guard<std::mutex> lock(ledger->readyMutex);
                share = ledger->share;
            }
            b = fresh(size, share);
            if (b.data) {
                ledger->held += size;
                // The file's pages, then the mapping's: no fault left for the decode to take.
                if (b.file >= 0) [[maybe_unused]] const int allocated = ::fallocate(b.file, 0, 0, off_t(size));
                if (::madvise(b.data, size, MADV_POPULATE_WRITE) != 0)
                    for (std::size_t at = 0; at < size; at += 4096) static_cast<volatile char*>(b.data)[at] = 0;
            } else {
                budget().remove(MemoryBudget::kSpares, size);
                budget().uncommit(size);
            }
        }
        {
            std::lock_guard<std::mutex> lock(ledger->readyMutex);
            ledger->making = false;
            if (!b.data) return;
            if (!ledger->closed && ledger->readySize == size) {
                ledger->ready = b;
                return;
            }
        }
        // Not wanted any more (the pool is gone, or wants another size).
        PixelReclaimer::unmapNow(b.data, b.size, b.file);
        ledger->held -= size;
        budget().remove(MemoryBudget::kSpares, size);
        budget().uncommit(size);
    });
}

std::size_t PixelPool::heldBytes() const { return ledger_->held.load(); }

std::size_t PixelPool::spareBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return spareHeld_;
}

PixelPool::Block PixelPool::mapped(std::size_t bytes, bool& zeroed) {
    std::vector<Block> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Block b;
        if (takeSpare(bytes, b)) {
            zeroed = false;
            return b;
        }
        makeRoom(bytes, gone);
    }
    release(gone);
    const std::size_t rounded = (bytes + 4095) / 4096 * 4096;
    if (!commitFresh(rounded, PixelTally::currentStop())) return {};
    Block made = fresh(rounded, shareBlocks_);
    if (!made.data) {
        budget().uncommit(rounded);
        return {};
    }
    zeroed = true;
    ledger_->held += rounded;
    return made;
}

MemoryBudget::Commitment PixelPool::commitWorking(std::size_t bytes, const DecodeStop& stop) {
    // A decode that is never stopped is called straight, maybe on the window's thread: it does not wait.
    if (!commitFresh(bytes, &stop == &DecodeStop::never() ? nullptr : &stop)) return {};
    return MemoryBudget::Commitment::adopt(budget(), bytes);
}

bool PixelPool::commitFresh(std::size_t rounded, const DecodeStop* stop) {
    if (budget().commit(rounded)) return true;
    std::vector<Block> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        {
            std::lock_guard<std::mutex> ready(ledger_->readyMutex);
            dropReady(gone);
        }
        dropSpares(gone);
    }
    release(gone);
    // Only a decode waits (on a worker, as long as its stop lets it); a
    // block asked for elsewhere, as on the window's thread, never does.
    if (!stop) return budget().commit(rounded);
    return budget().commit(rounded, kMostWait, [stop] { return stop->stops(); });
}

// With the lock held: the smallest spare that fits without wasting more than half again, moved out.
bool PixelPool::takeSpare(std::size_t bytes, Block& out) {
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it)
        if (it->size >= bytes && it->size - bytes <= bytes / 2 && (best == spare_.end() || it->size < best->size))
            best = it;
    if (best == spare_.end()) return false;
    out = *best;
    spare_.erase(best);
    spareHeld_ -= out.size;
    budget().remove(MemoryBudget::kSpares, out.size);
    return true;
}

// Plain memory where the pool does not share its blocks or no memory file is made.
PixelPool::Block PixelPool::fresh(std::size_t rounded, bool share) {
    Block made = share ? fileMapped(rounded) : Block{};
    if (!made.data) {
        void* data = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) return {};
        made = {data, rounded};
    }
    return made;
}

// A block of a memory file of its own; none when the system makes no such
// file (the caller maps plain memory instead).
PixelPool::Block PixelPool::fileMapped(std::size_t rounded) {
    const int file = ::memfd_create("plix pixels", MFD_CLOEXEC);
    if (file < 0) return {};
    void* data = MAP_FAILED;
    // A new memory file is empty; it needs its length before the mapping can be touched. The bytes
    // it gains read as zero, as mapped() reports.
    if (::ftruncate(file, off_t(rounded)) == 0)
        data = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (data == MAP_FAILED) {
        ::close(file);
        return {};
    }
    return {data, rounded, file};
}

// Counted in the budget's spares from now until it is reused or unmapped.
void PixelPool::keep(Block block) {
    budget().add(MemoryBudget::kSpares, block.size);
    std::vector<Block> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t held = budget().held();
        if (held > budget().total()) {  // the one kept ready goes first
            std::lock_guard<std::mutex> ready(ledger_->readyMutex);
            if (ledger_->ready.data) {
                held -= std::min(held, ledger_->ready.size);
                dropReady(gone);
            }
        }
        if (auto it = std::find(out_.begin(), out_.end(), block.size); it != out_.end()) out_.erase(it);
        // A pool that keeps spares for the decodes under way keeps none that
        // a block still out could have been: the picture or decode that took
        // that one has its memory, and the next of its size comes only after
        // it. Kept, it would hold a second picture's worth of memory while
        // that one is written, the longer the slower the pictures come.
        const bool served = onlyWhileBusy_ && std::any_of(out_.begin(), out_.end(), [&block](std::size_t size) {
                                return block.size >= size && block.size - size <= size / 2;
                            });
        if ((onlyWhileBusy_ && busy_ == 0) || served || held > budget().total()) {
            gone.push_back(block);
        } else {
            spare_.push_back(block);
            spareHeld_ += block.size;
            while (spare_.size() > kMostSpares) {  // the oldest go
                spareHeld_ -= spare_.front().size;
                gone.push_back(spare_.front());
                spare_.erase(spare_.begin());
            }
        }
    }
    release(gone);
}

void PixelPool::idle() {
    std::vector<Block> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0 && onlyWhileBusy_) dropSpares(gone);
    }
    release(gone);
    prepare();
}

// The budget is left alone here: letGo() has the bytes removed once they are unmapped.
void PixelPool::dropSpares(std::vector<Block>& out) {
    out.insert(out.end(), spare_.begin(), spare_.end());
    spare_.clear();
    spareHeld_ = 0;
}

// The block kept ready, then the oldest spares, go while a fresh block of `bytes` would not fit beside them.
void PixelPool::makeRoom(std::size_t bytes, std::vector<Block>& out) {
    std::size_t held = budget().held();
    if (held + bytes > budget().total()) {  // the one kept ready goes first
        std::lock_guard<std::mutex> lock(ledger_->readyMutex);
        if (ledger_->ready.data) {
            held -= std::min(held, ledger_->ready.size);
            dropReady(out);
        }
    }
    while (!spare_.empty() && held + bytes > budget().total()) {
        held -= std::min(held, spare_.front().size);  // on its way back: the kernel has it soon
        spareHeld_ -= spare_.front().size;
        out.push_back(spare_.front());
        spare_.erase(spare_.begin());
    }
}

// To the reclaimer; each stays in the budget's spares until it is unmapped.
void PixelPool::release(const std::vector<Block>& blocks) {
    if (blocks.empty()) return;
    const std::shared_ptr<PixelReclaimer> to = reclaimer();
    for (const Block& b : blocks) {
        budget().onItsWay(b.size);
        to->unmap(
            b.data, b.size,
            [ledger = ledger_, size = b.size, name = b.name] {
                ledger->held -= size;
                ledger->budget.load()->remove(MemoryBudget::kSpares, size);
                ledger->budget.load()->uncommit(size, true);
                if (name != 0 && ledger->forgotten) ledger->forgotten(name);
            },
            b.file);
    }
}

}  // namespace plix::imaging
