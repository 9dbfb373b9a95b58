// The report list control: filling stored rows, and paging through an owner-data list of
// 100,000 rows with a repaint per page (each shown row asked for once through the row cache),
// with texts in the cells and with empty cells. All report rows per second. The paging is also
// timed in turn with a plain cairo painter of the same rows (thread CPU time, so that a loaded
// machine slows both alike): ours, cairo and their ratio in µs a row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "cairo_rows.h"
#include "reportctrl/reportctrl.h"
#include "win32/ctlmsg.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/scrollbar.h"
#include "win32/window.h"

namespace {

constexpr int kBenchRows = 100000;

bool g_benchTexts = true;

// The owner: answers every row request with a short text per column (or an empty one, to see
// the control's own cost apart from drawing glyphs).
LRESULT CALLBACK BenchOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == RVN_ITEMCALLBACK) {
    RVITEM& it = reinterpret_cast<NMRVITEMCALLBACK*>(l)->item;
    const std::string s = g_benchTexts ? "row " + std::to_string(it.iItem) + " col " + std::to_string(it.iSubItem) : "";
    const std::size_t n = std::min(s.size(), static_cast<std::size_t>(it.iTextMax - 1));
    for (std::size_t k = 0; k < n; ++k) it.lpszText[k] = static_cast<char16_t>(s[k]);
    it.lpszText[n] = 0;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

struct BenchList {
  HWND owner = nullptr;
  HWND report = nullptr;
  explicit BenchList(DWORD style) {
    RegisterReportControlClass();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BenchOwnerProc;
    wc.lpszClassName = u"ReportBenchOwner";
    RegisterClassExW(&wc);
    owner = CreateWindowExW(0, u"ReportBenchOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                            nullptr, nullptr);
    report = CreateWindowExW(0, kReportCtrlClassName, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 800, 600, owner,
                             nullptr, nullptr, nullptr);
    const char16_t* captions[] = {u"Name", u"Size", u"Modified", u"Kind"};
    for (int id = 0; id < 4; ++id) {
      RVCOLUMN c{id, captions[id], 180, 20, 0, RVCF_TEXT, -1, 0};
      SendMessageW(report, RVM_DEFINECOLUMN, 0, reinterpret_cast<LPARAM>(&c));
      SendMessageW(report, RVM_ACTIVATECOLUMN, static_cast<WPARAM>(id), -1);
    }
  }
  ~BenchList() {
    DestroyWindow(owner);
    UnregisterClassW(u"ReportBenchOwner", nullptr);
  }
};

void BM_ReportFillStoredRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::u16string text = u"stored row text";
  for (auto _ : state) {
    BenchList list(0);
    for (int k = 0; k < rows; ++k) {
      RVITEM it{};
      it.nMask = RVIM_TEXT;
      it.iItem = k;
      it.lpszText = text.data();
      SendMessageW(list.report, RVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
    UpdateWindow(list.report);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReportFillStoredRows)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReportOwnerDataPageDown(benchmark::State& state) {
  g_benchTexts = state.range(0) != 0;
  BenchList list(RVS_OWNERDATA | RVS_SHOWHGRID | RVS_SHOWALTERNATE);
  SendMessageW(list.report, RVM_SETITEMCOUNT, kBenchRows, 0);
  UpdateWindow(list.report);
  const int page = static_cast<int>(SendMessageW(list.report, RVM_GETVISIBLECOUNT, 0, 0));
  long long shown = 0;
  for (auto _ : state) {
    SendMessageW(list.report, WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(list.report);
    shown += page;
    if (SendMessageW(list.report, RVM_GETTOPINDEX, 0, 0) + page >= kBenchRows) {
      SendMessageW(list.report, WM_VSCROLL, SB_TOP, 0);
      UpdateWindow(list.report);
    }
  }
  state.SetItemsProcessed(shown);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}
// Arg 1: cells with text; 0: empty cells.
BENCHMARK(BM_ReportOwnerDataPageDown)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ReportPageDownAgainstCairo(benchmark::State& state) {
  g_benchTexts = state.range(0) != 0;
  BenchList list(RVS_OWNERDATA | RVS_SHOWHGRID | RVS_SHOWALTERNATE);
  SendMessageW(list.report, RVM_SETITEMCOUNT, kBenchRows, 0);
  UpdateWindow(list.report);
  const int page = static_cast<int>(SendMessageW(list.report, RVM_GETVISIBLECOUNT, 0, 0));
  RECT first{};
  SendMessageW(list.report, RVM_GETITEMRECT, static_cast<WPARAM>(SendMessageW(list.report, RVM_GETTOPINDEX, 0, 0)),
               reinterpret_cast<LPARAM>(&first));
  bench::CairoRowsLayout layout;
  layout.width = 800;
  layout.height = 600;
  layout.listTop = first.top;
  layout.rowHeight = first.bottom - first.top;
  layout.columns = {180, 180, 180, 180};
  layout.alternate = layout.grid = true;
  bench::CairoRows peer(list.report, layout);
  auto text = [](int row, int col) {
    return g_benchTexts ? "row " + std::to_string(row) + " col " + std::to_string(col) : std::string();
  };
  int peerTop = 0;
  bench::TimeInTurn(
      state, peer, page,
      [&] {
        SendMessageW(list.report, WM_VSCROLL, SB_PAGEDOWN, 0);
        UpdateWindow(list.report);
        if (SendMessageW(list.report, RVM_GETTOPINDEX, 0, 0) + page >= kBenchRows) {
          SendMessageW(list.report, WM_VSCROLL, SB_TOP, 0);
          UpdateWindow(list.report);
        }
      },
      [&] {
        peerTop = peerTop + page + page >= kBenchRows ? 0 : peerTop + page;
        peer.Paint(peerTop, text);
      });
}
BENCHMARK(BM_ReportPageDownAgainstCairo)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
