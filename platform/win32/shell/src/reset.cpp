/*
 * Runs the exec, tray, app bar and help resets in turn.
 */
#include "shell_internal.h"
#include "win32/shell_model.h"

namespace win32 {

void ResetShell() {
  shell::ResetExec();
  shell::ResetTray();
  shell::ResetAppBars();
  shell::ResetHelp();
}

}  // namespace win32
