/* Real pointer and keyboard input for KWin on Wayland, through its fake input protocol
 * (org_kde_kwin_fake_input, version 4). KWin offers that global only to clients it trusts; the tests
 * start KWin with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. Reads commands on stdin, answers each with
 * a line:
 *   move X Y       absolute motion to X,Y in KWin's global coordinates
 *   click B        press and release button B (1 left, 2 middle, 3 right)
 *   key CODE       press and release the key with evdev code CODE (linux/input-event-codes.h)
 *   sleep MS
 * One device serves the whole run. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>
#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;
static uint32_t version;

static void global(void *d, struct wl_registry *r, uint32_t name, const char *iface, uint32_t v) {
  if (!strcmp(iface, org_kde_kwin_fake_input_interface.name)) {
    version = v < 4 ? v : 4;
    fake = wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, version);
  }
}
static void global_remove(void *d, struct wl_registry *r, uint32_t name) {}
static const struct wl_registry_listener listener = {global, global_remove};

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) { fprintf(stderr, "kfake: no wayland display\n"); return 1; }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!fake) { fprintf(stderr, "kfake: the compositor offers no org_kde_kwin_fake_input\n"); return 1; }
  if (version < 4) { fprintf(stderr, "kfake: org_kde_kwin_fake_input version %u (4 needed)\n", version); return 1; }
  org_kde_kwin_fake_input_authenticate(fake, "lumitack desktop tests", "real input for the desktop tests");
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    unsigned x, y, b, code, ms;
    if (sscanf(line, "move %u %u", &x, &y) == 2) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(x), wl_fixed_from_int(y));
    } else if (sscanf(line, "click %u", &b) == 1) {
      uint32_t btn = b == 3 ? BTN_RIGHT : b == 2 ? BTN_MIDDLE : BTN_LEFT;
      org_kde_kwin_fake_input_button(fake, btn, WL_POINTER_BUTTON_STATE_PRESSED);
      wl_display_roundtrip(display);
      usleep(40000);
      org_kde_kwin_fake_input_button(fake, btn, WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (sscanf(line, "key %u", &code) == 1) {
      org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_PRESSED);
      wl_display_roundtrip(display);
      usleep(30000);
      org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (sscanf(line, "sleep %u", &ms) == 1) {
      usleep(ms * 1000);
    }
    if (wl_display_roundtrip(display) < 0) { fprintf(stderr, "kfake: connection lost\n"); return 1; }
    printf("ok\n");
    fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}
