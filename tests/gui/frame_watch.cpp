// Watches every frame the X server shows in a region of the screen: after each
// change the server reports (a Damage event on the root window) it reads the
// region back at once and checks where the watched colours lie. A watched
// colour has the rectangles it may lie in; any pixel of it anywhere else is a
// frame showing a picture out of its place.
//
// Usage: plix_frame_watch X Y W H OUT "r,g,b=x,y,w,h[;x,y,w,h...]"...
//   X Y W H  the region, in screen coordinates; the rectangles are relative to it
//   OUT      where the first frame out of place is written (a PPM file)
// Prints "watching" once the first frame is read, then runs until SIGTERM or
// SIGINT; prints a line for each frame that had a watched colour out of its
// place and a summary, and exits 1 when there was one (2 when it cannot watch).
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Watched {
    int r = 0, g = 0, b = 0;
    std::vector<Rect> places;
    std::string text;
};

constexpr int kTolerance = 24;  // per channel: a JPEG's solid colour, decoded

bool parseWatched(const std::string& arg, Watched& w) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || std::sscanf(arg.c_str(), "%d,%d,%d", &w.r, &w.g, &w.b) != 3) return false;
    w.text = arg;
    std::string rest = arg.substr(eq + 1);
    while (!rest.empty()) {
        Rect r;
        if (std::sscanf(rest.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) != 4) return false;
        w.places.push_back(r);
        const auto semi = rest.find(';');
        rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
    }
    return !w.places.empty();
}

struct Outside {
    long count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

void writePpm(const char* path, const std::uint8_t* bgrx, int w, int h) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = bgrx + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            row[x * 3] = p[x * 4 + 2];
            row[x * 3 + 1] = p[x * 4 + 1];
            row[x * 3 + 2] = p[x * 4];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s X Y W H OUT r,g,b=x,y,w,h[;...]...\n", argv[0]);
        return 2;
    }
    const int rx = std::atoi(argv[1]), ry = std::atoi(argv[2]), rw = std::atoi(argv[3]), rh = std::atoi(argv[4]);
    const char* out = argv[5];
    std::vector<Watched> watched;
    for (int i = 6; i < argc; ++i) {
        Watched w;
        if (!parseWatched(argv[i], w)) {
            std::fprintf(stderr, "cannot read '%s'\n", argv[i]);
            return 2;
        }
        watched.push_back(w);
    }
    if (rw <= 0 || rh <= 0) return 2;
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) return 2;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    const xcb_query_extension_reply_t* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return 2;
    }
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);

    const std::size_t bytes = static_cast<std::size_t>(rw) * rh * 4;
    const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmid < 0) return 2;
    auto* pixels = static_cast<std::uint8_t*>(shmat(shmid, nullptr, 0));
    shmctl(shmid, IPC_RMID, nullptr);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_shm_attach(c, seg, static_cast<std::uint32_t>(shmid), 0);

    const auto t0 = std::chrono::steady_clock::now();
    long frames = 0, faulty = 0;
    bool written = false;
    // Reads the region and checks it; false when it cannot be read.
    // The server is held while it copies the region, so that the frame read is the one it
    // showed when it reported the change, not one drawn since.
    const auto look = [&]() -> bool {
        xcb_grab_server(c);
        // What changes from now on is reported again.
        xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
        const xcb_shm_get_image_cookie_t cookie =
            xcb_shm_get_image(c, root, static_cast<std::int16_t>(rx), static_cast<std::int16_t>(ry),
                              static_cast<std::uint16_t>(rw), static_cast<std::uint16_t>(rh), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0);
        xcb_ungrab_server(c);
        xcb_flush(c);
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(c, cookie, nullptr);
        if (!reply) return false;
        free(reply);
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        std::vector<Outside> outside(watched.size());
        for (int y = 0; y < rh; ++y) {
            const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * rw * 4;
            for (int x = 0; x < rw; ++x) {
                const int b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
                for (std::size_t i = 0; i < watched.size(); ++i) {
                    const Watched& w = watched[i];
                    if (std::abs(r - w.r) > kTolerance || std::abs(g - w.g) > kTolerance || std::abs(b - w.b) > kTolerance)
                        continue;
                    bool placed = false;
                    for (const Rect& p : w.places) placed = placed || p.contains(x, y);
                    if (placed) continue;
                    Outside& o = outside[i];
                    ++o.count;
                    if (x < o.x0) o.x0 = x;
                    if (y < o.y0) o.y0 = y;
                    if (x > o.x1) o.x1 = x;
                    if (y > o.y1) o.y1 = y;
                }
            }
        }
        bool bad = false;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            const Outside& o = outside[i];
            if (o.count == 0) continue;
            bad = true;
            std::printf("frame %ld at %ld ms: %ld pixels of %s out of place, within (%d, %d)-(%d, %d)\n", frames, ms,
                        o.count, watched[i].text.c_str(), o.x0, o.y0, o.x1, o.y1);
        }
        if (bad) {
            ++faulty;
            if (!written) writePpm(out, pixels, rw, rh);
            written = true;
        }
        ++frames;
        return true;
    };

    if (!look()) {
        std::fprintf(stderr, "cannot read the screen back\n");
        return 2;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    const int fd = xcb_get_file_descriptor(c);
    const std::uint8_t damageNotify = damageExt->first_event + XCB_DAMAGE_NOTIFY;
    while (!stopping) {
        bool damaged = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7F) == damageNotify) damaged = true;
            free(e);
        }
        if (xcb_connection_has_error(c)) return 2;
        if (damaged) {
            if (!look()) return 2;
            std::fflush(stdout);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    std::printf("%ld frames, %ld out of place\n", frames, faulty);
    xcb_shm_detach(c, seg);
    xcb_disconnect(c);
    shmdt(pixels);
    return faulty ? 1 : 0;
}
