// A small program to try the presenter by hand: shows a dialog on the display named by
// VELDRA_DISPLAY or DISPLAY and prints what the dialog held when it was closed. Headless (with
// --headless, VELDRA_HEADLESS=1 or no display) it has nothing to show and ends at once with 3.
#include <cstdio>
#include <string>

#include "present_demo_ids.h"
#include "win32/button.h"
#include "win32/dialog.h"
#include "win32/listbox.h"
#include "win32/present.h"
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
  std::string error;
  if (!win32::present::StartIfDisplay(argc, argv, &error)) {
    std::fprintf(stderr, "headless%s%s: nothing to show\n", error.empty() ? "" : ", ", error.c_str());
    return 3;
  }
  const INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_DEMO), nullptr, DemoProc, 0);
  win32::present::Stop();
  return r == IDOK ? 0 : 1;
}
