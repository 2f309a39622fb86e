/*
 * Hands control to the platform layer with these two classes as template arguments.
 */
#include "core/AppDelegate.h"
#include "panel/FreeboxButtonCell.h"
#include "platform/desktop/ApplicationMain.h"

int main(int argc, char **argv) { return platform::applicationMain<AppDelegate, FreeboxButtonCell>(argc, argv); }
