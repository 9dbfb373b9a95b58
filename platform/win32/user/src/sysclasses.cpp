// The window classes that exist in every process without RegisterClass: the standard controls
// and the dialog class. Each control appends its entry here.
#include "dialog_internal.h"
#include "list_controls_internal.h"
#include "user_internal.h"
#include "win32/input.h"

namespace win32::user {

namespace {

SystemClass SysClass(const char16_t* name, UINT style, WNDPROC proc, int extra, LPCWSTR cursor) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  return {name, wc};
}

}  // namespace

std::vector<SystemClass> SystemClasses() {
  std::vector<SystemClass> v;
  v.push_back({u"#32770", DialogClassInfo()});
  v.push_back({u"Button", ButtonClassInfo()});
  v.push_back({u"Static", StaticClassInfo()});
  v.push_back(SysClass(u"Edit", CS_DBLCLKS, EditWndProc, sizeof(void*), IDC_IBEAM));
  v.push_back(SysClass(u"ListBox", CS_DBLCLKS, ListBoxWndProc, sizeof(void*), IDC_ARROW));
  v.push_back(SysClass(u"ComboBox", CS_DBLCLKS, ComboBoxWndProc, sizeof(void*), IDC_ARROW));
  v.push_back(SysClass(u"ComboBoxEx32", 0, ComboBoxExWndProc, sizeof(void*), IDC_ARROW));
  v.push_back(SysClass(u"ComboLBox", CS_DBLCLKS, ListBoxWndProc, sizeof(void*), IDC_ARROW));
  v.push_back(ScrollBarSystemClass());
  return v;
}

}  // namespace win32::user
