// Plugs a pointer and a keyboard into the compositor's seat and holds them until the
// compositor ends or the program is stopped. A headless compositor has no input devices,
// and a seat without a pointer sends its clients no pointer events, not even those of its
// own cursor commands (swaymsg seat seat0 cursor ...); the keyboard stays plugged in while
// other programs' keyboards come and go (wtype makes one for each run), so the clients'
// keyboard is never taken away between two keys. Both are virtual devices (wlroots'
// protocols), which the compositor treats as plugged in; the keyboard never types itself.
// Prints "ready" once the seat has them.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void globalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistry = {global, globalRemove};

// A keymap of one key that means nothing.
constexpr char kKeymap[] =
    "xkb_keymap {\n"
    "xkb_keycodes \"plix\" { minimum = 8; maximum = 255; <K1> = 9; };\n"
    "xkb_types \"plix\" { include \"complete\" };\n"
    "xkb_compatibility \"plix\" { include \"complete\" };\n"
    "xkb_symbols \"plix\" { key <K1> { [ VoidSymbol ] }; };\n"
    "};\n";

// The keymap in a file the compositor maps, or -1.
int keymapFile() {
    const int fd = memfd_create("plix-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t size = sizeof kKeymap;  // with its terminating zero, as the protocol wants
    if (write(fd, kKeymap, size) != size) {
        close(fd);
        return -1;
    }
    return fd;
}

int fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return fault("cannot connect to the compositor");
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &g);
    wl_display_roundtrip(display);
    if (!g.seat) return fault("the compositor offers no seat");
    if (!g.pointers) return fault("the compositor offers no virtual pointers");
    if (!g.keyboards) return fault("the compositor offers no virtual keyboards");

    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
    const int fd = keymapFile();
    if (fd < 0) return fault("cannot write the keymap");
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, sizeof kKeymap);
    close(fd);
    if (wl_display_roundtrip(display) < 0) return fault("the compositor refused the devices");
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
