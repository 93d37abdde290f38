#pragma once
// Pictures shown on a Wayland compositor's screen straight from the memory
// they were decoded into. Each block of the pixel pool lends its memory file
// to the compositor once (a wl_shm_pool kept with the block until the pool
// forgets it); each rectangle of the window the picture shows in unhidden
// becomes a buffer on that file at the rectangle's first pixel, shown on a
// surface of its own placed over the window's (a subsurface), at the
// output's own scale: the compositor reads the picture where it lies, and
// the window's backing store, drawn by Qt at the scale it opened at, is not
// in the way of a picture pixel for pixel after the output's scale changed.
//
// The subsurfaces are synchronized with the window's surface: what is put
// shows with the window's next frame, together with what Qt paints for it (a
// control over the picture, the part the picture does not cover); where Qt
// paints nothing, the window's surface is committed here at once, so that a
// step that changes only the picture never waits for Qt's paint (nor for Qt
// to copy its last frame into a buffer of its own). When Qt paints too, its
// commit carries what was put; should it paint nothing after all, the window's
// surface is committed here once the paint Qt had been asked for has run (two
// turns of its posted events), not later. Committing it ourselves is safe: Qt
// sends a frame's requests on this thread together with its commit, so
// nothing of Qt's is left half-sent on the surface when this code runs, and a
// commit with no new buffer applies only what was put here.
//
// A picture is held until the compositor has released every buffer made on
// its memory; nothing here waits for the compositor. The objects here live on
// an event queue of their own, dispatched on the window's thread, so that
// Qt's queue is never dispatched here; the globals they need (wl_compositor,
// wl_subcompositor, wl_shm) are bound as they come, and until then pictures
// are painted. A picture whose pixels are not in a shared block (under the
// pool's smallest block, or in Qt's own memory) is copied into a memory file
// of this class's, the part on show only; those files count against the
// memory budget while they are kept.
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "qt/widgets/qt_screen_copy.h"
#include "qt_shm_parts.h"

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_shm_pool;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;

namespace plix::qt {

class WaylandScreenCopy : public ScreenCopy {
public:
    // Null unless the application runs on Qt's Wayland platform. The files
    // small pictures are copied into count against `budget` (none: against
    // nothing).
    static std::unique_ptr<WaylandScreenCopy> open(MemoryBudget* budget = nullptr);
    explicit WaylandScreenCopy(wl_display* display, MemoryBudget* budget = nullptr);
    ~WaylandScreenCopy() override;
    WaylandScreenCopy(const WaylandScreenCopy&) = delete;
    WaylandScreenCopy& operator=(const WaylandScreenCopy&) = delete;

    imaging::PixelPool::Forgotten forgotten() override;
    // The window's screen's ratio where it is whole, once the compositor's
    // globals have come: the output's scale, which Qt's screen follows while
    // the window's buffers may keep the scale they opened at.
    int ratio(const QWidget& window) const override;
    // False too for a picture that is not opaque 32-bit pixels, a window
    // without its surface yet, or a part the compositor would refuse.
    bool put(QWidget& window, const PicturePtr& picture, QPoint corner, const QRegion& region, bool painting) override;
    bool staysInFront() const override { return true; }
    void withdraw(QWidget& window) override;
    void painted() override { parentPending_ = false; }
    std::size_t held() const override { return held_.size(); }
    // Takes in what the compositor has told and lets go of the pictures
    // whose buffers it has all released.
    void settle() override;

    // The most rectangles a picture goes to the screen in; more, it is painted.
    static constexpr std::size_t kMostParts = 16;

private:
    struct Staging {
        int file = -1;
        void* data = nullptr;
        std::size_t size = 0;
        wl_shm_pool* pool = nullptr;
        int users = 0;  // buffers on it the compositor has not released
    };
    struct Put {
        PicturePtr picture;
        Staging* staging = nullptr;
        int outstanding = 0;
    };
    struct Buffer {
        WaylandScreenCopy* owner;
        wl_buffer* buffer;
        std::shared_ptr<Put> put;
    };
    struct Layer {
        wl_surface* surface = nullptr;
        wl_subsurface* subsurface = nullptr;
        bool shown = false;
    };
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalGone(void* data, wl_registry* registry, std::uint32_t name);
    static void released(void* data, wl_buffer* buffer);

    bool ready() const { return compositor_ && subcompositor_ && shm_; }
    void take();  // dispatches this queue and forgets what the pool forgot
    void forgetPools();
    // The window's surface, with the layers made over it; null without one.
    wl_surface* surfaceOf(QWindow* window);
    bool onto(QWindow* window);
    void dropLayers();
    // The parent is committed now (!painting), or after Qt's next paint.
    void changed(bool painting);
    void commitParent();
    // Two turns of the posted events, then the parent is committed unless Qt
    // has painted meanwhile.
    void postHop();
    void afterQtsPaint();
    Staging* staging(std::size_t bytes);
    void freeStaging(Staging& s);
    void keepTicking();

    wl_display* display_;
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    QPointer<QWindow> window_;
    wl_surface* parent_ = nullptr;
    std::vector<Layer> layers_;
    std::map<std::uint32_t, wl_shm_pool*> pools_;  // by the name given to the block
    std::uint32_t lastName_ = 0;
    std::array<Staging, 3> staging_;
    std::list<std::shared_ptr<Put>> held_;
    std::shared_ptr<Put> current_;  // the last put, on show until the next
    std::set<Buffer*> buffers_;
    bool parentPending_ = false;
    int hopsLeft_ = 0;       // turns of the posted events until the parent is committed here
    bool hopOnWay_ = false;  // one of afterQtsPaint's events is posted
    std::unique_ptr<QObject> hops_;  // where they go
    MemoryBudget* budget_;
    QTimer ticker_;
    struct Forgetting {
        std::mutex mutex;
        std::vector<std::uint32_t> names;
    };
    std::shared_ptr<Forgetting> forgetting_ = std::make_shared<Forgetting>();
};

}  // namespace plix::qt
