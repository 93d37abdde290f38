#pragma once
// A Wayland compositor's screen read back, and real input sent to it: the
// Wayland side of what x_screen.h does on X11. A private sway (headless
// backend, pixman renderer, one 1280 x 1024 output, by default at 1000 Hz, no
// Xwayland, no bar, no borders) runs as this process's user; a client of its own sends keys
// through a virtual keyboard (zwp_virtual_keyboard_v1, the "us" layout made
// by xkbcommon, Num Lock on as on a desktop keyboard, so the keypad sends
// KP_0...), clicks through a virtual pointer (zwlr_virtual_pointer_v1), and
// reads blocks of the output back into a wl_shm buffer
// (zwlr_screencopy_manager_v1). Each read is of a frame the compositor made:
// the one armed before a key or click waits for the frame the change makes,
// the following ones for the next frame with damage (copy_with_damage)
// instead of polling, and the frame's time is the one the compositor gives it
// (when it was shown).
#include <sys/mman.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "bench_window.h"
#include "peers.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace plix::bench {

// ---------------------------------------------------------------- the compositor

// A private sway on a runtime folder of its own; stopped and reaped when this
// goes (and with this process, also when it is killed). Once started, this
// process's environment names it (WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK,
// QT_QPA_PLATFORM=wayland, no DISPLAY), so the viewers started after it run
// on it natively.
class Sway {
public:
    Sway() = default;
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;
    ~Sway() {
        Cleanups::get().remove(cleanup_);
        stop();
    }

    void start(int width, int height, int refreshHz = 60) {
        std::string tmpl = "/tmp/plix-sway-XXXXXX";
        if (!::mkdtemp(tmpl.data())) die("cannot make sway's runtime folder");
        runtime_ = tmpl;  // 0700, this user's: as the protocol asks of XDG_RUNTIME_DIR
        cleanup_ = Cleanups::get().add([this] { stop(); });
        const std::string config = runtime_ + "/config", log = runtime_ + "/sway.log";
        std::ofstream(config) << "output HEADLESS-1 resolution " << width << "x" << height << "@" << refreshHz << "Hz\n"
                              << "xwayland disable\n"
                              << "default_border none\n"
                              << "default_floating_border none\n"
                              << "focus_follows_mouse no\n";
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        pid_ = spawn({"sh", "-c", "exec setpriv --pdeathsig TERM sway -c \"$0\" >\"$1\" 2>&1", config, log},
                     {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
        if (pid_ < 0) die("cannot start sway");
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end && (socket_.empty() || ipc_.empty())) {
            for (const auto& e : std::filesystem::directory_iterator(runtime_)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket_ = name;
                if (name.rfind("sway-ipc.", 0) == 0) ipc_ = e.path().string();
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                die("sway ended at start-up (is it installed? does it refuse root?): see " + log);
            }
            ::usleep(20'000);
        }
        if (socket_.empty() || ipc_.empty()) die("sway made no socket in 15 s");
        ::setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
        ::setenv("SWAYSOCK", ipc_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        // The output is there once sway answers about it.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until && ask("-t get_outputs").find("HEADLESS-1") == std::string::npos)
            ::usleep(50'000);
    }

    void stop() {
        stopChild(pid_);
        pid_ = -1;
        if (!runtime_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(runtime_, ec);
            runtime_.clear();
        }
    }

    // What swaymsg prints for the arguments ("-t get_tree").
    static std::string ask(const std::string& args) {
        FILE* p = ::popen(("swaymsg " + args + " 2>/dev/null").c_str(), "r");
        if (!p) return {};
        std::string out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    }

    // The window of the client whose process is pid, once sway shows it: its
    // place on the output; empty at the deadline.
    static QRect windowOf(pid_t pid, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            const QJsonDocument tree = QJsonDocument::fromJson(QByteArray::fromStdString(ask("-t get_tree")));
            const QRect r = find(tree.object(), pid);
            if (!r.isEmpty()) return r;
            ::usleep(20'000);
        }
        return {};
    }

    pid_t pid() const { return pid_; }
    const std::string& socket() const { return socket_; }

private:
    static QRect find(const QJsonObject& node, pid_t pid) {
        if (node.value("pid").toInt(-1) == pid && node.value("visible").toBool()) {
            const QJsonObject r = node.value("rect").toObject();
            return {r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt()};
        }
        for (const char* key : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(key).toArray()) {
                const QRect r = find(child.toObject(), pid);
                if (!r.isEmpty()) return r;
            }
        return {};
    }

    pid_t pid_ = -1;
    std::string runtime_, socket_, ipc_;
    int cleanup_ = 0;
};

// ---------------------------------------------------------------- the screen

// A block of the output as the compositor showed it in one frame.
struct Shot {
    int tint = -1;
    Clock::time_point shown;  // the frame's time as the compositor gives it
};

class WaylandScreen {
public:
    static constexpr int kBlock = 8;  // blocks of 8 x 8 pixels, as on X11

    WaylandScreen() : display_(wl_display_connect(nullptr)) {
        if (!display_) die("cannot connect to the Wayland compositor");
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener registryListener{
            [](void* self, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
                static_cast<WaylandScreen*>(self)->global(r, name, iface, version);
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry_, &registryListener, this);
        wl_display_roundtrip(display_);
        if (!shm_ || !seat_ || !output_ || !copier_ || !keyboards_ || !pointers_)
            die("the compositor lacks wl_shm, a seat, an output, wlr-screencopy, virtual keyboards or virtual pointers");
        if (copierVersion_ < 2) die("the compositor's screencopy has no copy_with_damage (version 2)");
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards_, seat_);
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers_, seat_);
        makeKeymap();
        wl_display_roundtrip(display_);
    }
    ~WaylandScreen() {
        if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
        if (buffer_) wl_buffer_destroy(buffer_);
        if (pixels_) ::munmap(pixels_, bytes_);
        zwlr_virtual_pointer_v1_destroy(pointer_);
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        if (keymap_) xkb_keymap_unref(keymap_);
        if (xkb_) xkb_context_unref(xkb_);
        wl_display_disconnect(display_);
    }
    WaylandScreen(const WaylandScreen&) = delete;
    WaylandScreen& operator=(const WaylandScreen&) = delete;

    // The block around (x, y) in a frame the compositor makes: the frame after
    // this asks (nextDamaged false; the compositor makes one for it), or the
    // next one with damage; none when it does not come by the deadline.
    std::optional<Shot> read(QPoint p, bool nextDamaged, Clock::time_point deadline) {
        if (!frame_ || armedAt_ != p || !withDamage_) {
            if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
            ask(p, nextDamaged);
        }
        const bool done = dispatchUntil([this] { return ready_ || failed_; }, deadline);
        zwlr_screencopy_frame_v1_destroy(frame_);
        frame_ = nullptr;
        if (!done || failed_) return std::nullopt;
        Shot s;
        s.tint = blockTint();
        // The compositor's time of the frame is on the monotonic clock (the
        // steady clock's); should it not be, the time the copy came.
        const bool sane = shownAt_ <= readyAt_ && readyAt_ - shownAt_ < std::chrono::seconds(1);
        s.shown = sane ? shownAt_ : readyAt_;
        if (!sane) ++unsaneTimes_;
        return s;
    }

    // Asks for the block around p in the next frame with damage before what
    // is to change it is sent, so that the first read after it is of the frame
    // the change makes. (Every copy asked makes the output make a frame, damage
    // or not: this one's comes before the change, and at a high refresh rate
    // holds nothing back.)
    void arm(QPoint p) {
        if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
        ask(p, true);
        // The copy is asked once the buffer's kind is known.
        if (!dispatchUntil([this] { return copyAsked_ || failed_; }, Clock::now() + std::chrono::seconds(2)))
            die("the compositor did not describe its copy in 2 s");
    }

    // The tint shown now (in the next frame the compositor makes).
    int tintAt(QPoint p) {
        const auto s = read(p, false, Clock::now() + std::chrono::seconds(2));
        return s ? s->tint : -1;
    }

private:
    void ask(QPoint p, bool withDamage) {
        frame_ = zwlr_screencopy_manager_v1_capture_output_region(copier_, 0, output_, p.x() - kBlock / 2,
                                                                  p.y() - kBlock / 2, kBlock, kBlock);
        armedAt_ = p;
        static const zwlr_screencopy_frame_v1_listener frameListener{
            [](void* self, zwlr_screencopy_frame_v1* f, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
                static_cast<WaylandScreen*>(self)->bufferInfo(f, format, w, h, stride);
            },
            [](void*, zwlr_screencopy_frame_v1*, uint32_t) {},
            [](void* self, zwlr_screencopy_frame_v1*, uint32_t hi, uint32_t lo, uint32_t ns) {
                auto* s = static_cast<WaylandScreen*>(self);
                s->ready_ = true;
                s->readyAt_ = Clock::now();
                s->shownAt_ = Clock::time_point(std::chrono::seconds((uint64_t(hi) << 32) | lo) +
                                                std::chrono::nanoseconds(ns));
            },
            [](void* self, zwlr_screencopy_frame_v1*) { static_cast<WaylandScreen*>(self)->failed_ = true; },
            [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
            [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
            [](void*, zwlr_screencopy_frame_v1*) {}};
        ready_ = failed_ = copyAsked_ = false;
        withDamage_ = withDamage;
        zwlr_screencopy_frame_v1_add_listener(frame_, &frameListener, this);
    }

public:
    int width() const { return width_; }
    int height() const { return height_; }
    int refreshMHz() const { return refreshMHz_; }

    // Frames whose time the compositor gave off the monotonic clock.
    int unsaneTimes() const { return unsaneTimes_; }

    // The key that makes the keysym ("Delete", "KP_0", "Right", "t") in the
    // "us" layout with Num Lock on, pressed or released; the time it was sent.
    Clock::time_point key(const std::string& keysym, bool down) {
        const uint32_t code = keycodeOf(keysym);
        zwp_virtual_keyboard_v1_key(keyboard_, millis(), code, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                   : WL_KEYBOARD_KEY_STATE_RELEASED);
        const auto t = Clock::now();
        wl_display_flush(display_);
        return t;
    }
    Clock::time_point tap(const std::string& keysym) {
        const auto t = key(keysym, true);
        key(keysym, false);
        return t;
    }

    // A left click at (x, y) on the output; the time the press was sent.
    Clock::time_point click(int x, int y) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, millis(), uint32_t(x), uint32_t(y), uint32_t(width_),
                                                uint32_t(height_));
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_flush(display_);
        ::usleep(50'000);  // the pointer's enter and the cursor's frame, then the press, as a hand does it
        constexpr uint32_t kLeft = 0x110;  // BTN_LEFT
        zwlr_virtual_pointer_v1_button(pointer_, millis(), kLeft, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        zwlr_virtual_pointer_v1_button(pointer_, millis(), kLeft, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        const auto t = Clock::now();
        wl_display_flush(display_);
        return t;
    }

private:
    void global(wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
        const std::string i = iface;
        if (i == wl_shm_interface.name) shm_ = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        else if (i == wl_seat_interface.name && !seat_)
            seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
        else if (i == wl_output_interface.name && !output_) {
            output_ = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
            static const wl_output_listener outputListener{
                [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
                [](void* self, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t mHz) {
                    if (flags & WL_OUTPUT_MODE_CURRENT) {
                        static_cast<WaylandScreen*>(self)->width_ = w;
                        static_cast<WaylandScreen*>(self)->height_ = h;
                        static_cast<WaylandScreen*>(self)->refreshMHz_ = mHz;
                    }
                },
                [](void*, wl_output*) {}, [](void*, wl_output*, int32_t) {},
                [](void*, wl_output*, const char*) {}, [](void*, wl_output*, const char*) {}};
            wl_output_add_listener(output_, &outputListener, this);
        } else if (i == zwlr_screencopy_manager_v1_interface.name) {
            copierVersion_ = std::min(version, 2u);  // 3 adds dmabufs, which this does not use
            copier_ = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, copierVersion_));
        } else if (i == zwp_virtual_keyboard_manager_v1_interface.name)
            keyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        else if (i == zwlr_virtual_pointer_manager_v1_interface.name)
            pointers_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }

    // The "us" layout as xkbcommon makes it from the system's rules, handed to
    // the compositor, and Num Lock locked.
    void makeKeymap() {
        xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_ ? xkb_keymap_new_from_names(xkb_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!keymap_) die("xkbcommon cannot make the us layout (xkb-data)");
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        const std::size_t size = std::strlen(text) + 1;
        const int fd = ::memfd_create("plix-keymap", MFD_CLOEXEC);
        if (fd < 0 || ::write(fd, text, size) != ssize_t(size)) die("cannot hand the keymap over");
        std::free(text);
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        ::close(fd);
        const xkb_mod_index_t num = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_NUM);
        if (num == XKB_MOD_INVALID) die("the us layout has no Num Lock");
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 1u << num, 0);
        numLock_ = num;
    }

    // The evdev code of the key giving the keysym: at its first level, or at
    // the level Num Lock gives (the keypad's digits).
    uint32_t keycodeOf(const std::string& name) {
        const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        if (sym == XKB_KEY_NoSymbol) die("no keysym " + name);
        xkb_state* state = xkb_state_new(keymap_);
        xkb_state_update_mask(state, 0, 0, 1u << numLock_, 0, 0, 0);
        uint32_t found = 0;
        for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= xkb_keymap_max_keycode(keymap_) && !found; ++k)
            if (xkb_state_key_get_one_sym(state, k) == sym) found = k - 8;  // xkb codes are evdev's + 8
        xkb_state_unref(state);
        if (!found) die("no key gives " + name + " in the us layout");
        return found;
    }

    void bufferInfo(zwlr_screencopy_frame_v1* f, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
        if (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888 &&
            format != WL_SHM_FORMAT_XBGR8888 && format != WL_SHM_FORMAT_ABGR8888)
            die("the compositor copies in a format not read here: " + std::to_string(format));
        if (!buffer_ || format != format_ || w != bufW_ || h != bufH_ || stride != stride_) {
            if (buffer_) wl_buffer_destroy(buffer_);
            if (pixels_) ::munmap(pixels_, bytes_);
            bytes_ = std::size_t(stride) * h;
            const int fd = ::memfd_create("plix-screencopy", MFD_CLOEXEC);
            if (fd < 0 || ::ftruncate(fd, off_t(bytes_)) != 0) die("cannot make the copy's buffer");
            pixels_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (pixels_ == MAP_FAILED) die("cannot map the copy's buffer");
            wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes_));
            buffer_ = wl_shm_pool_create_buffer(pool, 0, int32_t(w), int32_t(h), int32_t(stride), format);
            wl_shm_pool_destroy(pool);
            ::close(fd);
            format_ = format;
            bufW_ = w;
            bufH_ = h;
            stride_ = stride;
        }
        if (withDamage_) zwlr_screencopy_frame_v1_copy_with_damage(f, buffer_);
        else zwlr_screencopy_frame_v1_copy(f, buffer_);
        copyAsked_ = true;
        wl_display_flush(display_);
    }

    int blockTint() const {
        double r = 0, g = 0, b = 0;
        const bool bgr = format_ == WL_SHM_FORMAT_XBGR8888 || format_ == WL_SHM_FORMAT_ABGR8888;
        for (uint32_t y = 0; y < bufH_; ++y) {
            const auto* line = reinterpret_cast<const uint32_t*>(static_cast<const char*>(pixels_) + y * stride_);
            for (uint32_t x = 0; x < bufW_; ++x) {
                const uint32_t p = line[x];
                const double hi = double((p >> 16) & 255), mid = double((p >> 8) & 255), lo = double(p & 255);
                r += bgr ? lo : hi;
                g += mid;
                b += bgr ? hi : lo;
            }
        }
        const double n = double(bufW_ * bufH_);
        return n > 0 ? tintOf(r / n, g / n, b / n) : -1;
    }

    // Sends what is queued and handles what comes until done() holds; false
    // at the deadline.
    bool dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline) {
        while (!done()) {
            if (wl_display_dispatch_pending(display_) < 0) die("the compositor's connection broke");
            if (done()) return true;
            wl_display_flush(display_);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
            pollfd p{wl_display_get_fd(display_), POLLIN, 0};
            if (::poll(&p, 1, int(std::min<long long>(left, 1000))) > 0) wl_display_read_events(display_);
            else wl_display_cancel_read(display_);
        }
        return true;
    }

    static uint32_t millis() {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_output* output_ = nullptr;
    int width_ = 1280, height_ = 1024, refreshMHz_ = 0;
    zwlr_screencopy_manager_v1* copier_ = nullptr;
    uint32_t copierVersion_ = 0;
    zwp_virtual_keyboard_manager_v1* keyboards_ = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_mod_index_t numLock_ = 0;

    zwlr_screencopy_frame_v1* frame_ = nullptr;
    QPoint armedAt_;
    bool withDamage_ = false, ready_ = false, failed_ = false, copyAsked_ = false;
    Clock::time_point readyAt_, shownAt_;
    int unsaneTimes_ = 0;
    wl_buffer* buffer_ = nullptr;
    void* pixels_ = nullptr;
    std::size_t bytes_ = 0;
    uint32_t format_ = 0, bufW_ = 0, bufH_ = 0, stride_ = 0;
};

// Waits until the block at p shows tint in a frame of the compositor and no
// later frame changes it for holdMs; the time of the frame that first showed
// it, or nullopt at the deadline. Frames are read as the compositor makes them
// (each read waits for the next frame with damage), not polled; the first is
// the one armed before the action (WaylandScreen::arm), or else the frame
// after this asks.
inline std::optional<Clock::time_point> settle(WaylandScreen& s, QPoint p, int tint, int timeoutMs, int holdMs = 40) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<Clock::time_point> since;
    std::optional<Shot> shot = s.read(p, false, deadline);
    for (;;) {
        if (shot) {
            if (shot->tint == tint) {
                if (!since) since = shot->shown;
            } else {
                since.reset();
            }
        }
        const auto now = Clock::now();
        if (since && now - *since >= std::chrono::milliseconds(holdMs)) return since;
        if (!since && now >= deadline) return std::nullopt;
        const auto wait = since ? std::min(deadline, *since + std::chrono::milliseconds(holdMs)) : deadline;
        shot = s.read(p, true, wait);
        if (!shot && since) return since;  // no frame changed it while it was to hold
        if (!shot && !since) return std::nullopt;
    }
}

}  // namespace plix::bench
