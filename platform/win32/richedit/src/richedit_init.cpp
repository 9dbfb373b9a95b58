/*
 * Registers the rich edit window classes under one shared window procedure, then the module names
 * programs load to get them, all under a lock so concurrent callers cannot register a class twice.
 */
#include <mutex>

#include "richedit_window.h"
#include "win32/input.h"
#include "win32/module.h"
#include "win32/richedit.h"
#include "win32/window.h"
#include "win32/window_object.h"

namespace win32 {

bool InitRichEdit() {
  static std::mutex lock;
  std::lock_guard g(lock);
  // The ANSI class name is the same control: text of this system's windows is always wide.
  for (const char16_t* name : {RICHEDIT_CLASSW, u"RichEdit20A", MSFTEDIT_CLASS}) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Skipping classes already present makes repeated calls harmless and lets a call after a
    // failure register what is still missing.
    if (GetClassInfoExW(nullptr, name, &existing)) continue;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = win32::WindowObjectProc<richedit::RichEditWindow>;
    wc.cbWndExtra = sizeof(void*);
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc)) return false;
  }
  RegisterResourceModule("riched20.dll");
  RegisterResourceModule("msftedit.dll");
  return true;
}

}  // namespace win32
