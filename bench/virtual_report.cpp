// The client's list view over 100,000 owner-data rows against the plain report list control in
// owner-data mode with the same rows, columns and font: a full repaint, a page scrolled with its
// repaint, one type-ahead key that finds the last row, and one column auto-sized over every row.
// Each pair runs in the same process; the list view answers its rows through the view's
// notification map and applies its row states to every answer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "client_framework/virtual_report.h"
#include "reportctrl/reportctrl.h"
#include "win32/ctlmsg.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/scrollbar.h"
#include "win32/window.h"

namespace {

constexpr int kBenchRows = 100000;

// Row k's text in column c; the sort column (0) reads "a ..." except the last row, "z ...", so
// that the type-ahead key searches every row.
void BenchCell(RVITEM& it) {
  const std::string s = it.iSubItem == 0 ? std::string(it.iItem == kBenchRows - 1 ? "z " : "a ") + std::to_string(it.iItem)
                                         : "row " + std::to_string(it.iItem) + " col " + std::to_string(it.iSubItem);
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(it.iTextMax - 1));
  for (std::size_t k = 0; k < n; ++k) it.lpszText[k] = static_cast<char16_t>(s[k]);
  it.lpszText[n] = 0;
}

void DefineColumns(HWND report) {
  const char16_t* captions[] = {u"Name", u"Size", u"Modified", u"Kind"};
  for (int id = 0; id < 4; ++id) {
    RVCOLUMN c{id, captions[id], 180, 20, 0, RVCF_TEXT, -1, 0};
    SendMessageW(report, RVM_DEFINECOLUMN, 0, reinterpret_cast<LPARAM>(&c));
    SendMessageW(report, RVM_ACTIVATECOLUMN, static_cast<WPARAM>(id), -1);
  }
  SendMessageW(report, RVM_SETSORTCOLUMN, 0, TRUE);
  SendMessageW(report, RVM_SETITEMCOUNT, kBenchRows, 0);
}

// ---- The peer: the control under a plain window that answers the rows.

LRESULT CALLBACK PlainOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == RVN_ITEMCALLBACK) {
    BenchCell(reinterpret_cast<NMRVITEMCALLBACK*>(l)->item);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

struct PlainList {
  HWND owner = nullptr;
  HWND report = nullptr;
  PlainList() {
    RegisterReportControlClass();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainOwnerProc;
    wc.lpszClassName = u"VirtualBenchOwner";
    RegisterClassExW(&wc);
    owner = CreateWindowExW(0, u"VirtualBenchOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                            nullptr, nullptr);
    report = CreateWindowExW(0, kReportCtrlClassName, u"", WS_CHILD | WS_VISIBLE | RVS_OWNERDATA, 0, 0, 800, 600,
                             owner, nullptr, nullptr, nullptr);
    SendMessageW(report, RVM_SETTYPEAHEAD, TRUE, 0);
    DefineColumns(report);
  }
  ~PlainList() { DestroyWindow(owner); }
};

// ---- Ours: the list view.

class CBenchView : public CVirtualReportView {
 protected:
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
    auto* n = reinterpret_cast<NMHDR*>(l);
    if (n->code != RVN_ITEMCALLBACK) return CVirtualReportView::OnNotify(w, l, result);
    OnRvnItemCallback(n, result);
    return TRUE;
  }
  void OnRvnItemCallback(NMHDR* n, LRESULT* result) override {
    RVITEM& item = reinterpret_cast<NMRVITEMCALLBACK*>(n)->item;
    BenchCell(item);
    m_wndReport.FillItemState(item);
    *result = 0;
  }
};

struct ViewList {
  CWnd host;
  CBenchView* view = new CBenchView;  // deletes itself with its window
  HWND report = nullptr;
  ViewList() {
    host.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 600), &host, 1);
    report = view->GetReportCtrl().m_hWnd;
    DefineColumns(report);
    view->GetReportCtrl().SetItemCount(kBenchRows, true);
  }
  ~ViewList() { host.DestroyWindow(); }
};

template <typename List>
void FullRepaint(benchmark::State& state) {
  List list;
  UpdateWindow(list.report);
  for (auto _ : state) {
    SendMessageW(list.report, RVM_INVALIDATEITEM, static_cast<WPARAM>(-2), 0);
    UpdateWindow(list.report);
  }
}

template <typename List>
void PageScrolled(benchmark::State& state) {
  List list;
  UpdateWindow(list.report);
  for (auto _ : state) {
    SendMessageW(list.report, WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(list.report);
  }
}

template <typename List>
void TypeAheadKey(benchmark::State& state) {
  List list;
  for (auto _ : state) {
    SendMessageW(list.report, RVM_SETTYPEAHEAD, TRUE, 0);  // a new prefix
    SendMessageW(list.report, RVM_INVALIDATEITEM, static_cast<WPARAM>(-2), 0);
    SendMessageW(list.report, WM_CHAR, 'z', 0);
  }
  if (SendMessageW(list.report, RVM_GETCURSEL, 0, 0) != kBenchRows - 1) state.SkipWithError("the key found no row");
}

template <typename List>
void AutoSize(benchmark::State& state) {
  List list;
  for (auto _ : state) {
    SendMessageW(list.report, RVM_SETCOLUMNWIDTH, 1, 40);
    SendMessageW(list.report, RVM_INVALIDATEITEM, static_cast<WPARAM>(-2), 0);
    SendMessageW(list.report, RVM_AUTOSIZECOLUMN, 1, 0);
  }
}

void BM_ViewFullRepaint(benchmark::State& s) { FullRepaint<ViewList>(s); }
void BM_PlainFullRepaint(benchmark::State& s) { FullRepaint<PlainList>(s); }
void BM_ViewPageScrolled(benchmark::State& s) { PageScrolled<ViewList>(s); }
void BM_PlainPageScrolled(benchmark::State& s) { PageScrolled<PlainList>(s); }
void BM_ViewTypeAheadKey(benchmark::State& s) { TypeAheadKey<ViewList>(s); }
void BM_PlainTypeAheadKey(benchmark::State& s) { TypeAheadKey<PlainList>(s); }
void BM_ViewAutoSize(benchmark::State& s) { AutoSize<ViewList>(s); }
void BM_PlainAutoSize(benchmark::State& s) { AutoSize<PlainList>(s); }
BENCHMARK(BM_ViewFullRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFullRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewPageScrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPageScrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewTypeAheadKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTypeAheadKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewAutoSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAutoSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
