// What the docking tests share: a small main frame derived from CDockFrame that keeps its tool
// frames in a table of frame slots by layout id, a probe view, a list frame class, and a fixture
// with a fresh registry, the fixed metrics, the application object and the frame.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "data/dock_test_res.h"
#include "docking/dock_frame.h"
#include "docking/dock_messages.h"
#include "docking/dock_theme.h"
#include "docking/flat_ctrl_bar.h"
#include "docking/float_frame.h"
#include "docking/splitter_geometry.h"
#include "docking/tool_frame.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/rebar.h"
#include "win32/gdi_text.h"
#include "win32/sysmetrics.h"
#include "win32/utf.h"

namespace docktest {

// A frame class whose runtime name is the list frame's: nodes give it the large captions.
class CListFrame : public CToolFrame {
  DECLARE_DYNCREATE(CListFrame)
};

// A view that records the registered messages and activations it hears.
class CProbeView : public CView {
  DECLARE_DYNCREATE(CProbeView)

 public:
  std::vector<std::string> heard;

 protected:
  void OnDraw(CDC*) override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == DockMessages::ReBared()) heard.push_back("rebared " + std::to_string(wParam));
    return CView::WindowProc(message, wParam, lParam);
  }
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override {
    if (activate) heard.push_back("activated");
    CView::OnActivateView(activate, activated, deactivated);
  }
};

class CDockTestApp : public CWinApp {
 public:
  CDockTestApp() : CWinApp(u"DockTest") {}
  std::vector<std::pair<DWORD_PTR, UINT>> helpCalls;
  void HtmlHelp(DWORD_PTR data, UINT command) override { helpCalls.emplace_back(data, command); }
};

class CTestDockFrame : public CDockFrame {
 public:
  static constexpr int kSlots = 32;
  CWnd* slots[kSlots] = {};
  // "<id>" for each OnFrameRemoved, with "!" when the frame's window was already gone.
  std::vector<std::string> removed;

  int IdOf(const CWnd* frame) const {
    for (int i = 0; i < kSlots; ++i)
      if (slots[i] == frame) return i;
    return -1;
  }
  // The main frame's rebar: ShowReBar makes it (recording the height asked for), HideReBar
  // destroys it.
  std::unique_ptr<CReBarCtrl> rebarBar;
  std::vector<int> rebarHeights;
  void ShowReBar(int height, BOOL) override {
    rebarHeights.push_back(height);
    if (!rebarBar) {
      rebarBar = std::make_unique<CReBarCtrl>();
      if (!rebarBar->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 780, height), this, AFX_IDW_REBAR)) rebarBar.reset();
    }
    m_pReBar = rebarBar.get();
  }
  void HideReBar() override {
    if (rebarBar && m_pReBar == rebarBar.get()) m_pReBar = nullptr;
    if (rebarBar) rebarBar->DestroyWindow();
    rebarBar.reset();
  }

  // The resource of each layout id that a loaded layout may create a tool frame of.
  std::map<int, UINT> resources;
  // "<id>:<value Title>" for each frame a layout saved.
  std::vector<std::string> saved;

  CWnd** CreateLayoutFrame(int frameId, CAppKey& key) override {
    if (frameId < 0 || frameId >= kSlots) return nullptr;
    if (!slots[frameId] && resources.count(frameId)) {
      auto* tool = new CToolFrame;
      tool->m_nMode = 0;
      if (!tool->LoadFrame(resources[frameId], WS_OVERLAPPEDWINDOW, nullptr, nullptr)) {
        delete tool;
        return nullptr;
      }
      CString title;
      if (key.GetString(title, u"Title")) tool->SetWindowText(title);
      slots[frameId] = tool;
    }
    return slots[frameId] ? &slots[frameId] : nullptr;
  }
  void SaveLayoutFrame(int frameId, CAppKey& key, CWnd** slot) override {
    CString title;
    if (slot && *slot) (*slot)->GetWindowText(title);
    static_cast<CAppKey&>(key).SetString(title, u"Title");
    saved.push_back(std::to_string(frameId) + ":" + win32::Utf16ToUtf8(title.GetString()));
  }
  void OnFrameRemoved(CWnd* frame) override {
    removed.push_back(std::to_string(IdOf(frame)) + (::IsWindow(frame->m_hWnd) ? "" : "!"));
  }
};

class DockTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    win32::ResetScreenModel();
    fixed_ = SetFixedFontMetrics(true);
    DockFonts::Rebuild();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_COOL_CLASSES};
    ::InitCommonControlsEx(&icc);
    app.AttachToCurrentThread();
    app.SetRegistryKey(u"Veldra Test");
    ASSERT_TRUE(frame.Create(nullptr, u"Dock", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = &frame;
  }
  void TearDown() override {
    // The nodes a test left go first (floating ones are top-level windows of their own).
    if (frame.m_hWnd) {
      frame.ResetLayout();
      frame.DestroyWindow();
    }
    app.m_pMainWnd = nullptr;
    app.DetachFromCurrentThread();
    DockFonts::Rebuild();
    SetFixedFontMetrics(fixed_);
    win32::ResetScreenModel();
    RootTest::TearDown();
  }

  // A tool frame of that resource in that mode, kept in the slot of that layout id.
  CToolFrame* MakeTool(int id, UINT resource, int mode = 0, CRuntimeClass* cls = RUNTIME_CLASS(CToolFrame)) {
    auto* tool = static_cast<CToolFrame*>(cls->CreateObject());
    tool->m_nMode = mode;
    if (!tool->LoadFrame(resource, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) {
      delete tool;
      return nullptr;
    }
    frame.slots[id] = tool;
    return tool;
  }
  // A floating node at the default place holding the frame of that layout id.
  CFloatFrameWnd* NodeWith(int id, UINT resource, CRuntimeClass* cls = RUNTIME_CLASS(CToolFrame)) {
    CFloatFrameWnd* node = frame.AddFloatFrame(0, 0, 0, 0, TRUE);
    if (node && MakeTool(id, resource, 0, cls)) node->AddFrame(&frame.slots[id], id);
    return node;
  }
  // Docks a node into the docking frame at a client rectangle (the splitters are not laid out).
  void DockAt(CFloatFrameWnd* node, const RECT& r) {
    node->Dock();
    node->SetPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  }

  // Docks first to fill the area, then each further node onto the given side of the node before it.
  void DockChain(CFloatFrameWnd* first, const std::vector<std::pair<CFloatFrameWnd*, int>>& more) {
    const auto indexOf = [&](CFloatFrameWnd* n) {
      for (INT_PTR i = 0; i < frame.m_arrNodes.GetSize(); ++i)
        if (frame.m_arrNodes[i] == n) return static_cast<int>(i);
      return -1;
    };
    first->Dock();
    for (const auto& m : more) m.first->Dock();
    SplitterGeometry g = frame.Geometry();
    g.DockFirst(indexOf(first), frame.GetDockingArea());
    CFloatFrameWnd* previous = first;
    for (const auto& m : more) {
      g.SplitCell(indexOf(previous), indexOf(m.first), m.second);
      previous = m.first;
    }
    frame.Adopt(g);
  }

  // Resizes the main window so that the docking area is w x h.
  void SetArea(int w, int h) {
    CRect window, client;
    frame.GetWindowRect(&window);
    frame.GetClientRect(&client);
    frame.SetWindowPos(nullptr, 0, 0, w + window.Width() - client.Width(), h + window.Height() - client.Height(),
                       SWP_NOZORDER | SWP_NOMOVE);
    ASSERT_EQ(frame.GetDockingArea().Width(), w);
  }

  ui::Driver driver;
  CDockTestApp app;
  CTestDockFrame frame;
  bool fixed_ = false;
};

inline std::string RectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

inline CRect WindowRectOf(HWND h) {
  CRect r;
  ::GetWindowRect(h, &r);
  return r;
}

// The child's window rectangle in the parent's client coordinates.
inline CRect ClientRectIn(CWnd& parent, CWnd* child) {
  CRect r = WindowRectOf(child->m_hWnd);
  parent.ScreenToClient(&r);
  return r;
}

// Runs fn and answers whether it threw the class library's invalid-argument exception (freed).
template <class Fn>
bool ThrowsInvalidArg(Fn fn) {
  try {
    fn();
  } catch (CInvalidArgException* e) {
    e->Delete();
    return true;
  }
  return false;
}

inline std::string WindowTextOf(HWND h) {
  const std::u16string text = ui::Driver::Text(h);
  return std::string(text.begin(), text.end());
}

}  // namespace docktest
