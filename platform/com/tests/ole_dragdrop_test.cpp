// Drag and drop between two windows, driven as a user would: the press on the source window
// starts the drag loop, which takes the moves, keys and release the driver queued.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/ole2.h"
#include "ole_test_objects.h"
#include "ui_driver/driver.h"
#include "win32/input.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

using ole_test::BytesData;
using ole_test::Source;
using ole_test::Target;

// What the source window does when pressed.
struct DragRun {
  IDataObject* data = nullptr;
  IDropSource* source = nullptr;
  DWORD ok = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  // The failure code and the odd effect value below are starting marks that no test expects, so a
  // drag that never ran cannot look like a finished one.
  HRESULT hr = E_FAIL;
  DWORD effect = 0xFFFF;
  int runs = 0;
};
// A window procedure gets no test context, so the fixture passes the drag's input and result
// through this global.
DragRun g_drag;

// All the test windows share this procedure. DoDragDrop runs its own message loop and returns only
// when the drag has ended, so hr and effect are filled in by the time the press has been handled.
// Without data in g_drag a press gets the default handling.
LRESULT CALLBACK DragSourceProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN && g_drag.data) {
    ++g_drag.runs;
    g_drag.hr = DoDragDrop(g_drag.data, g_drag.source, g_drag.ok, &g_drag.effect);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class OleDragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    live_ = {BytesData::Live(), Source::Live(), Target::Live()};
    // The window class outlives a single test and registering its name twice would fail, so a
    // static initialiser does it once per process.
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DragSourceProc;
      wc.lpszClassName = u"OleDragTestWindow";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    format_ = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"VeldraDragBytes"));
    // The source spans x from 0 to 200 and the target starts at 300, so a drag between them
    // crosses a gap and the windows never overlap.
    source_ = CreateWindowExW(0, u"OleDragTestWindow", u"source", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150,
                              nullptr, nullptr, nullptr, nullptr);
    target_ = CreateWindowExW(0, u"OleDragTestWindow", u"target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 0, 200, 150,
                              nullptr, nullptr, nullptr, nullptr);
    // A child covers the target's middle: drops on it reach the target registered on its parent.
    child_ = CreateWindowExW(0, u"OleDragTestWindow", u"", WS_CHILD | WS_VISIBLE, 50, 30, 80, 60, target_, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(source_ && target_ && child_);

    data_ = new BytesData;
    data_->formats[format_] = std::string("dragged\0bytes", 13);
    dropSource_ = new Source;
    // The global borrows both pointers without adding references; data_ and dropSource_ keep the
    // objects alive until TearDown. The remaining fields return to their starting marks.
    g_drag = DragRun{data_, dropSource_};
  }
  void TearDown() override {
    // The borrowed pointers are cleared before the objects are released, so a late press cannot
    // start a drag with them.
    g_drag = DragRun{};
    data_->Release();
    dropSource_->Release();
    // Revoking comes before the window is destroyed so that the registration's reference goes
    // before the live counts are compared. The result is ignored, since a test may have revoked
    // the target already.
    RevokeDragDrop(target_);
    DestroyWindow(source_);
    DestroyWindow(target_);
    OleUninitialize();
    EXPECT_EQ(BytesData::Live(), live_[0]);
    EXPECT_EQ(Source::Live(), live_[1]);
    EXPECT_EQ(Target::Live(), live_[2]);
  }

  // The returned pointer is borrowed: it stays valid only while target_ is registered, so tests
  // must read calls and dropped before they revoke.
  Target* RegisterTarget(CLIPFORMAT accepts) {
    auto* t = new Target(accepts);
    EXPECT_EQ(RegisterDragDrop(target_, t), S_OK);
    t->Release();  // the registration keeps it
    return t;
  }

  // Gives screen coordinates, which the drag steps use. The source window at 0,0 with size 200 by
  // 150 gives (100, 75).
  POINT Centre(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  std::vector<int> live_;
  CLIPFORMAT format_ = 0;
  HWND source_ = nullptr, target_ = nullptr, child_ = nullptr;
  BytesData* data_ = nullptr;
  Source* dropSource_ = nullptr;
};

TEST_F(OleDragDrop, DropDeliversTheBytesAndCtrlPicksCopy) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    DWORD ok;
    DWORD effect;
    DWORD keyBits;
  } cases[] = {
      {"plain drop moves", {}, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE, 0},
      {"Ctrl held copies", {VK_CONTROL}, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY, MK_CONTROL},
      {"a source allowing only copy gets no move", {}, DROPEFFECT_COPY, DROPEFFECT_NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Driver d;
    Target* t = RegisterTarget(format_);
    g_drag.ok = c.ok;
    g_drag.runs = 0;
    // The release happens over the child, while the registration is on its parent, so each case
    // also covers the search up the window chain.
    d.DragAndDrop(source_, child_, c.keys);
    EXPECT_EQ(g_drag.runs, 1);
    // The result says how the loop ended, not whether data moved: releasing the button gives
    // DRAGDROP_S_DROP even in the case whose effect is none and whose target sees a leave instead
    // of a drop.
    EXPECT_EQ(g_drag.hr, DRAGDROP_S_DROP);
    EXPECT_EQ(g_drag.effect, c.effect);
    if (c.effect != DROPEFFECT_NONE) {
      EXPECT_EQ(t->calls, (std::vector<std::string>{"enter", "over", "drop"}));
      EXPECT_EQ(t->dropped, std::string("dragged\0bytes", 13));
      EXPECT_EQ(t->dropKeys, c.keyBits) << "the button is up at the drop; the keys still held count";
      const POINT at = Centre(child_);
      EXPECT_EQ(t->dropPoint.x, at.x + 1);
      EXPECT_EQ(t->dropPoint.y, at.y);
    } else {
      EXPECT_EQ(t->calls, (std::vector<std::string>{"enter", "over", "leave"}));
    }
    EXPECT_EQ(dropSource_->feedback.back(), c.effect);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(RevokeDragDrop(target_), S_OK);
    EXPECT_EQ(Target::Live(), live_[2]) << "the loop kept a reference to the target";
    // One drop source serves all the cases, so its feedback is emptied to keep back() from reading
    // an earlier case's effect.
    dropSource_->feedback.clear();
  }
}

TEST_F(OleDragDrop, EscapeLeavingAndRefusalEndWithoutADrop) {
  struct Case {
    const char* name;
    bool acceptsFormat;
    bool escape;
    bool backToSource;
    HRESULT hr;
    std::vector<std::string> calls;
  } cases[] = {
      {"Esc cancels over the target", true, true, false, DRAGDROP_S_CANCEL, {"enter", "leave"}},
      {"released away from the target", true, false, true, DRAGDROP_S_DROP, {"enter", "over", "leave"}},
      {"target without the format refuses", false, false, false, DRAGDROP_S_DROP, {"enter", "over", "leave"}},
  };
  const CLIPFORMAT other = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"VeldraOtherBytes"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Driver d;
    Target* t = RegisterTarget(c.acceptsFormat ? format_ : other);
    const POINT from = Centre(source_);
    const POINT over = Centre(target_);
    // The first step moves 10 pixels inside the source window, and the second enters the target.
    std::vector<ui::Driver::DragStep> steps{ui::Driver::DragTo({from.x + 10, from.y}), ui::Driver::DragTo(over)};
    if (c.escape) {
      steps.push_back(ui::Driver::DragKeyDown(VK_ESCAPE));
      // The key is released again so that Esc is not still held down in the following cases.
      steps.push_back(ui::Driver::DragKeyUp(VK_ESCAPE));
    }
    // This second move over the target produces the \"over\" entry. After Esc the drag has already
    // ended, so that case records enter and leave only.
    steps.push_back(ui::Driver::DragTo({over.x + 5, over.y}));
    if (c.backToSource) steps.push_back(ui::Driver::DragTo(from));
    d.Drag(from, steps);
    EXPECT_EQ(g_drag.hr, c.hr);
    EXPECT_EQ(g_drag.effect, DROPEFFECT_NONE);
    EXPECT_EQ(t->calls, c.calls);
    EXPECT_TRUE(t->dropped.empty());
    EXPECT_EQ(RevokeDragDrop(target_), S_OK);
  }
}

TEST_F(OleDragDrop, RegistrationRules) {
  auto* t = new Target(format_);
  EXPECT_EQ(RegisterDragDrop(target_, t), S_OK);
  EXPECT_EQ(RegisterDragDrop(target_, t), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(RegisterDragDrop(nullptr, t), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RegisterDragDrop(source_, nullptr), E_INVALIDARG);
  // One reference belongs to the test and one to the successful registration; the refused calls
  // must not have added any.
  EXPECT_EQ(t->Refs(), 2u);
  EXPECT_EQ(RevokeDragDrop(target_), S_OK);
  EXPECT_EQ(RevokeDragDrop(target_), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(t->Refs(), 1u);
  // A window that goes without revoking lets go of its target at the next registration.
  HWND gone = CreateWindowExW(0, u"OleDragTestWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  EXPECT_EQ(RegisterDragDrop(gone, t), S_OK);
  DestroyWindow(gone);
  EXPECT_EQ(RegisterDragDrop(source_, t), S_OK);
  // The count is 2 and not 3 because registering source_ also dropped the reference left behind by
  // the destroyed window.
  EXPECT_EQ(t->Refs(), 2u);
  // TearDown revokes target_ alone, so a registration on source_ has to be undone here.
  EXPECT_EQ(RevokeDragDrop(source_), S_OK);
  t->Release();
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(nullptr, dropSource_, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

}  // namespace
