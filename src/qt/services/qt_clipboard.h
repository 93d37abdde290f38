#pragma once
// The system clipboard through QClipboard, its copy made away from the
// window's thread and counted against the memory budget.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/lifeline.h"
#include "platform/memory_budget.h"
#include "platform/replies.h"
#include "platform/scheduler.h"
#include "platform/services.h"
#include "platform/worker_pool.h"
#include "clipboard_state.h"

class QByteArray;

namespace plix::qt {

class WaylandClipboard;
class XClipboard;

class QtClipboard : public IClipboard {
public:
    // The name of the clipboard's share of the budget.
    static constexpr const char* kHolder = MemoryBudget::kClipboard;

    // encoders: threads that make one PNG together (0: one fewer than the
    // machine has cores, at least 1 and at most 8), a worker pool's. Results
    // come back to the window's thread through windowThread's post.
    QtClipboard(MemoryBudget& budget, IScheduler& windowThread, int encoders = 0);
    // Stops an encoding under way. A copy on the clipboard stays there.
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    // Offers the picture as decoded, at its natural size, as a PNG
    // (image/png). The PNG is made on a worker; once it is made it goes on
    // the clipboard, so a program that pastes it only gets bytes copied: on
    // X11 by a thread of the clipboard's own, on Wayland by a worker of its
    // own (in the name of the key that asked for it), elsewhere by Qt's
    // clipboard from the window's thread. A newer picture stops the encoding of an older one, whose
    // copy never reaches the clipboard. A null picture, or one whose PNG would
    // take more than the whole budget, leaves the clipboard as it was.
    //
    // The budget's holder kHolder takes the copy of ours on the clipboard (its
    // PNG's bytes) and, while a picture is encoded, that picture's
    // width * height * 4 besides; nothing once neither is left (another
    // program's copy, or any other, took the place of ours). The worker holds
    // the picture only while it encodes it.
    void setPicture(const PicturePtr& picture) override;

    struct Job;

private:
    class Copy;
    // On the window's thread:
    void finished(bool made, QByteArray png);
    void putOnQtClipboard(std::uint64_t copy, const QByteArray& png);
    void refused(std::uint64_t copy, QByteArray png);
    void copyGone(std::uint64_t copy);
    void updateHold();

    MemoryBudget& budget_;
    IScheduler& windowThread_;
    const int encoders_;

    // The window's thread's side.
    ClipboardState state_;
    std::shared_ptr<Job> newest_;   // the job of the newest picture

    // For the copies on the clipboard, which may outlive it.
    Lifeline lifeline_;
    // The copy being made, given its PNG once made.
    Replies<std::function<void(bool made, QByteArray png)>> replies_;
    // The threads that deflate a PNG beside the encoding's own (kept by the
    // encoding under way), and the encoding's: one picture at a time.
    std::shared_ptr<WorkerPool> helpers_;
    WorkerPool worker_;
    // On X11, the clipboard served from a thread of its own, on Wayland from
    // a worker of its own; elsewhere (or on a compositor without a clipboard
    // for us) Qt's.
    std::unique_ptr<XClipboard> x_;
    std::unique_ptr<WaylandClipboard> wayland_;
    bool waylandRefused_ = false;  // it handed a copy back: Qt's clipboard takes them
};

}  // namespace plix::qt
