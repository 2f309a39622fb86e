/* A virtual pointer and keyboard for wlroots compositors (zwlr_virtual_pointer_v1 and
 * zwp_virtual_keyboard_v1), both alive as long as this runs: with no real input devices
 * (headless) the seat has a pointer and a keyboard only while it runs, and a keyboard that goes
 * away makes the focused client lose its popups. Reads commands on stdin, answers each with a line
 * "ok COMMAND":
 *   move X Y W H   absolute motion to X,Y in an output of W x H
 *   click B        press and release button B (1 left, 2 middle, 3 right)
 *   key CODE       press and release the key with evdev code CODE (linux/input-event-codes.h), US layout
 *   sleep MS
 * The keymap is a plain text one that the compositor and the clients compile with their own
 * xkeyboard-config: the evdev key codes and the US layout. */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct zwlr_virtual_pointer_manager_v1 *pointers;
static struct zwp_virtual_keyboard_manager_v1 *keyboards;
static struct wl_seat *seat;

static const char keymap[] =
    "xkb_keymap {\n"
    "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
    "  xkb_types { include \"complete\" };\n"
    "  xkb_compat { include \"complete\" };\n"
    "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
    "};\n";

static void global(void *d, struct wl_registry *r, uint32_t name, const char *iface, uint32_t v) {
  if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
    pointers = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  else if (!strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
    keyboards = wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  else if (!strcmp(iface, wl_seat_interface.name) && !seat)
    seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
}
static void global_remove(void *d, struct wl_registry *r, uint32_t name) {}
static const struct wl_registry_listener listener = {global, global_remove};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) { fprintf(stderr, "wlrinput: no wayland display\n"); return 1; }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!pointers || !keyboards || !seat) {
    fprintf(stderr, "wlrinput: the compositor lacks zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1 or a seat\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1 *p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
  struct zwp_virtual_keyboard_v1 *k = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, keymap, sizeof keymap) != (ssize_t)sizeof keymap) {
    perror("wlrinput: keymap");
    return 1;
  }
  zwp_virtual_keyboard_v1_keymap(k, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, sizeof keymap);
  wl_display_roundtrip(display);
  close(fd);
  printf("ready\n");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    unsigned x, y, w, h, b, code, ms;
    if (sscanf(line, "move %u %u %u %u", &x, &y, &w, &h) == 4) {
      zwlr_virtual_pointer_v1_motion_absolute(p, now_ms(), x, y, w, h);
      zwlr_virtual_pointer_v1_frame(p);
    } else if (sscanf(line, "click %u", &b) == 1) {
      uint32_t btn = b == 3 ? BTN_RIGHT : b == 2 ? BTN_MIDDLE : BTN_LEFT;
      zwlr_virtual_pointer_v1_button(p, now_ms(), btn, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(p);
      wl_display_flush(display);
      usleep(40000);
      zwlr_virtual_pointer_v1_button(p, now_ms(), btn, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(p);
    } else if (sscanf(line, "key %u", &code) == 1) {
      zwp_virtual_keyboard_v1_key(k, now_ms(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
      wl_display_flush(display);
      usleep(30000);
      zwp_virtual_keyboard_v1_key(k, now_ms(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (sscanf(line, "sleep %u", &ms) == 1) {
      usleep(ms * 1000);
    }
    if (wl_display_roundtrip(display) < 0) { fprintf(stderr, "wlrinput: connection lost\n"); return 1; }
    printf("ok %s", line);
    fflush(stdout);
  }
  zwp_virtual_keyboard_v1_destroy(k);
  zwlr_virtual_pointer_v1_destroy(p);
  wl_display_roundtrip(display);
  return 0;
}
