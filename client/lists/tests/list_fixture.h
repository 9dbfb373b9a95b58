// What the list tests share: a fresh registry and root, the fixed font metrics, the application
// object, the recording services, the driver and a host frame for list views.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "afxcmn.h"
#include "client_doubles/recording_services.h"
#include "client_lists/file_list_view.h"
#include "client_lists/list_frame.h"
#include "docking/dock_theme.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "uicommon/registry_keys.h"
#include "win32/commctrl.h"
#include "win32/gdi_text.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace listtest {

// The trailing backslash lets the registry readers below append a section name directly.
inline constexpr char16_t kAppRoot[] = u"Software\\Vantorel AG\\ListTest\\";

class ListTest : public testing_support::RootTest {
 protected:
  // The order counts: the metrics are fixed before the fonts are rebuilt, the application root is
  // set before a view can load settings, and the services are in place before the host window
  // exists.
  void SetUp() override {
    RootTest::SetUp();
    // The call returns the previous setting, which TearDown puts back.
    fixed_ = SetFixedFontMetrics(true);
    DockFonts::Rebuild();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    app_.AttachToCurrentThread();
    SetAppRoot(kAppRoot);
    session.nodeName = u"MYNODE";
    services_ = std::make_unique<client::ScopedServices>(&mainFrame, &appServices, &session);
    file_list::SetListSources({});
    ASSERT_TRUE(host.Create(nullptr, u"Lists", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 700, 400)));
  }
  // The host goes first because its child views go with it, while the sources and services are
  // still in place. The static fill hook is cleared because it can hold references to locals of a
  // finished test.
  void TearDown() override {
    if (host.m_hWnd) host.DestroyWindow();
    file_list::SetListSources({});
    CFileListView::s_fillList = nullptr;
    services_.reset();
    SetAppRoot(u"");
    SetFixedFontMetrics(fixed_);
    RootTest::TearDown();
  }

  // A list view as a child of the host frame, its settings loaded from the section (none: not
  // loaded); it deletes itself with its window.
  CFileListView* MakeView(const char16_t* section = u"Lists\\Test") {
    auto* view = static_cast<CFileListView*>(RUNTIME_CLASS(CFileListView)->CreateObject());
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 680, 360), &host, AFX_IDW_PANE_FIRST,
                      nullptr))
      return nullptr;
    if (section) view->LoadSaveSettings(section, false);
    return view;
  }
  static CFileObject Folder(std::uint32_t kind, std::string name = "Folder", std::string key = {}) {
    CFileObject f;
    f.kind = kind;
    f.name = std::move(name);
    f.key = std::move(key);
    return f;
  }
  // The shown columns in display order.
  static std::vector<int> Shown(CFileListView* view) {
    int ids[file_list::kColumnCount] = {};
    const int n = view->GetReportCtrl().GetColumnOrder(ids, file_list::kColumnCount);
    // The pointer pair selects the vector's range constructor, and max turns a negative count into
    // an empty result.
    return {ids, ids + std::max(n, 0)};
  }
  static std::string Utf8(const CString& s) { return win32::Utf16ToUtf8(s.GetString()); }
  // A value under the application key, read back through the registry interface.
  static bool ReadDword(const char16_t* section, const char16_t* name, DWORD& value) {
    // A missing key, a missing value and a type other than REG_DWORD give false alike.
    win32::ScopedHKey key;
    const std::u16string path = std::u16string(kAppRoot) + section;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
    DWORD size = sizeof value, type = 0;
    const bool ok = ::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                    type == REG_DWORD;
    return ok;
  }
  static bool ReadString(const char16_t* section, const char16_t* name, std::string& value) {
    win32::ScopedHKey key;
    const std::u16string path = std::u16string(kAppRoot) + section;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
    char16_t buffer[512] = {};
    // The size is one character less than the zeroed buffer, so the text ends with a null even if
    // the stored value has none. A longer value makes the read fail.
    DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
    const bool ok = ::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
    // Once the key is open, value is overwritten even when the read fails, so look at the result
    // first.
    value = win32::Utf16ToUtf8(buffer);
    return ok;
  }
  static void WriteValues(const char16_t* section, const std::map<std::u16string, DWORD>& dwords,
                          const std::map<std::u16string, std::u16string>& strings) {
    CAppKey key;
    // A failed ASSERT_TRUE leaves just this helper; the calling test goes on. The section is
    // passed without kAppRoot, unlike the path the readers build.
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, section));
    for (const auto& [name, v] : dwords) key.SetDword(v, name.c_str());
    for (const auto& [name, v] : strings) key.SetString(v.c_str(), name.c_str());
  }

  ui::Driver driver;
  CWinApp app_{u"ListTest"};
  doubles::RecordingMainFrame mainFrame;
  doubles::RecordingApp appServices;
  doubles::RecordingSession session;
  CFrameWnd host;

 private:
  bool fixed_ = false;
  // Declared after the doubles it points to, so it is destroyed before them even if TearDown has
  // not reset it.
  std::unique_ptr<client::ScopedServices> services_;
};

}  // namespace listtest
