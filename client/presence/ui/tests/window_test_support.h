// What the presence window tests share: the in-process directory with a privilege catalog and a
// few users, a test driver, and readers of list and tree controls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "client_presence_ui/privs_list_ctrl.h"
#include "dba/privileges.h"
#include "directory_fixture.h"
#include "ui_driver/driver.h"

namespace presence_ui_test {

// Directory content: system name SYS, the owner ALICE (presence database SYS/A1).
class WindowTest : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    resetPrivilegeCatalog();
    CPrivsListCtrl::SetSyncPause(0);
    Put("SYS", "USER", "ALICE", "NAME", "Alice Archer");
    Put("SYS", "USER", "ALICE", "ALIAS", "A1");
    driver_ = std::make_unique<ui::Driver>();
  }
  void TearDown() override {
    driver_.reset();
    resetPrivilegeCatalog();
    DirectoryTest::TearDown();
  }

  // The value of an entry that is not deleted, nullopt when there is none.
  std::optional<std::string> Value(const char* domain, const char* cls, const char* cval, const char* key) const {
    for (const T_CORREL& r : directory_.Records())
      if (!std::strcmp(r.domain, domain) && !std::strcmp(r.classname, cls) && !std::strcmp(r.classvalue, cval) &&
          !std::strcmp(r.keyname, key) && r.flags == 0)
        return std::string(r.keyvalue);
    return std::nullopt;
  }

  ui::Driver& driver() { return *driver_; }
  std::unique_ptr<ui::Driver> driver_;
};

// The x of a privilege row's Allow box.
inline constexpr int kAllowX = 12;

inline std::u16string CellText(HWND list, int row, int column) {
  char16_t buffer[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

inline int CellImage(HWND list, int row, int column) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iSubItem = column;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

inline int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// The row's point at client x, half-way down the row, in screen coordinates.
inline POINT RowPoint(HWND list, int row, int x) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  return ui::Driver::ScreenPoint(list, {x, (r.top + r.bottom) / 2});
}

inline int FindRow(HWND list, int column, std::u16string_view text) {
  for (int i = 0; i < RowCount(list); ++i)
    if (CellText(list, i, column) == text) return i;
  ADD_FAILURE() << "no row with that text";
  return -1;
}

inline std::u16string TreeItemText(HWND tree, HTREEITEM item) {
  char16_t buffer[128] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = buffer;
  tv.cchTextMax = 128;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return buffer;
}

inline int TreeItemImage(HWND tree, HTREEITEM item) {
  TVITEMW tv{};
  tv.mask = TVIF_IMAGE;
  tv.hItem = item;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return tv.iImage;
}

// Every root item's caption with its children's captions.
inline std::map<std::u16string, std::vector<std::u16string>> Tree(HWND tree) {
  std::map<std::u16string, std::vector<std::u16string>> out;
  for (HTREEITEM r = TreeView_GetRoot(tree); r; r = TreeView_GetNextSibling(tree, r)) {
    auto& children = out[TreeItemText(tree, r)];
    for (HTREEITEM c = TreeView_GetChild(tree, r); c; c = TreeView_GetNextSibling(tree, c))
      children.push_back(TreeItemText(tree, c));
  }
  return out;
}

// The root item at that position, or (child >= 0) its child at that position.
inline HTREEITEM TreeChild(HWND tree, int root, int child = -1) {
  HTREEITEM r = TreeView_GetRoot(tree);
  while (root-- > 0) r = TreeView_GetNextSibling(tree, r);
  if (child < 0) return r;
  HTREEITEM c = TreeView_GetChild(tree, r);
  while (child-- > 0) c = TreeView_GetNextSibling(tree, c);
  return c;
}

// The middle of the item's text, in screen coordinates.
inline POINT TreeItemPoint(HWND tree, HTREEITEM item) {
  RECT r{};
  std::memcpy(&r, &item, sizeof item);  // the item goes in the rectangle's first bytes
  SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  return ui::Driver::ScreenPoint(tree, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Where a test leaves its picture of a window.
inline std::string PngPath(const char* name) { return std::string(VELDRA_BINARY_DIR "/client_presence_ui_") + name; }

}  // namespace presence_ui_test
