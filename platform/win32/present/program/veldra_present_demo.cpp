// A small program to try the presenter by hand: shows a dialog on the display named by
// VELDRA_DISPLAY or DISPLAY and prints what the dialog held when it was closed. Headless (with
// --headless, VELDRA_HEADLESS=1 or no display) it has nothing to show and ends at once with 3.
// Like every program with windows it joins its root's desktop (not with VELDRA_DESKTOP=0).
#include <cstdio>
#include <string>

#include "present_demo_ids.h"
#include "win32/button.h"
#include "win32/desktop_program.h"
#include "win32/dialog.h"
#include "win32/listbox.h"
#include "win32/resources.h"
#include "win32/utf.h"

namespace {

INT_PTR CALLBACK DemoProc(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_INITDIALOG) {
    for (const char16_t* s : {u"Fax", u"Mail", u"Voice"})
      SendDlgItemMessageW(dlg, IDC_DEMO_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
    char16_t name[128] = {};
    GetDlgItemTextW(dlg, IDC_DEMO_NAME, name, 128);
    std::printf("%s: name \"%s\", keep %u, item %ld\n", LOWORD(w) == IDOK ? "OK" : "Cancel",
                win32::Utf16ToUtf8(name).c_str(), IsDlgButtonChecked(dlg, IDC_DEMO_KEEP),
                static_cast<long>(SendDlgItemMessageW(dlg, IDC_DEMO_LIST, LB_GETCURSEL, 0, 0)));
    EndDialog(dlg, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  static const char kUsage[] = "usage: veldra-present-demo [--headless]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a != "--headless") {
      std::fprintf(stderr, "unknown argument \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }
  const win32::DesktopStart start = win32::StartDesktopProgram(argc, argv);
  if (!start.shown) {
    std::fprintf(stderr, "headless, %s: nothing to show\n", start.why.c_str());
    return 3;
  }
  const INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_DEMO), nullptr, DemoProc, 0);
  win32::EndDesktopProgram();
  return r == IDOK ? 0 : 1;
}
