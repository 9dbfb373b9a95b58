// An owner-data list view of 100,000 rows in report view: filling it (setting the count) and
// scrolling it a page at a time with painting, as rows shown per second. The parent formats each
// cell's text on demand, so the numbers include the LVN_GETDISPINFO round trips. The page scroll
// is also timed in turn with a plain cairo painter of the same rows (thread CPU time): ours,
// cairo and their ratio in µs a row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "cairo_rows.h"
#include "win32/commctrl.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/window.h"

namespace {

// Drives a list view that stores no rows: the host window makes up a cell's text whenever the list
// asks for it. BenchList creates the pair, each benchmark sets the row count and works on the list
// through its messages, and destroying the host takes the child list with it. The scrolling
// benchmarks call UpdateWindow after each move, because scrolling by itself may leave the painting
// pending.
constexpr int kRows = 100000;

LRESULT CALLBACK BenchHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_GETDISPINFOW) {
    auto* di = reinterpret_cast<NMLVDISPINFOW*>(l);
    if ((di->item.mask & LVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0) {
      char buf[32];
      const int n = std::snprintf(buf, sizeof buf, "Row %d.%d", di->item.iItem, di->item.iSubItem);
      int k = 0;
      // The limit counts the terminator, so one place is kept for it: with room for 6, "Row 12.3"
      // becomes "Row 1". Widening char by char is enough for plain ASCII.
      for (; k < n && k + 1 < di->item.cchTextMax; ++k) di->item.pszText[k] = static_cast<char16_t>(buf[k]);
      di->item.pszText[k] = 0;
    }
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// Returns the list and passes the host out for the caller to destroy. The four columns take 600 of
// the 640 pixels, so each visible row needs all four texts.
HWND BenchList(HWND* host) {
  InitCommonControls();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BenchHostProc;
  wc.lpszClassName = u"ListViewBenchHost";
  RegisterClassExW(&wc);
  *host = CreateWindowExW(0, u"ListViewBenchHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                          nullptr, nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 0, 0, 640, 480,
                              *host, nullptr, nullptr, nullptr);
  for (int c = 0; c < 4; ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<LPWSTR>(u"Column");
    col.cx = 150;
    ListView_InsertColumn(list, c, &col);
  }
  return list;
}

void BM_FillAndScroll(benchmark::State& state) {
  HWND host = nullptr;
  HWND list = BenchList(&host);
  ListView_SetItemCount(list, kRows);
  UpdateWindow(list);
  const int page = ListView_GetCountPerPage(list);
  long long shown = 0;
  for (auto _ : state) {
    ListView_SetItemCount(list, kRows);
    // Stops lie 97 pages apart, so no two share rows. With 25 rows a page the tops are 0, 2425,
    // 4850 and so on: 42 stops and 1050 rows a pass. A page of at least one row is needed for top
    // to advance.
    for (int top = 0; top + page < kRows; top += 97 * page) {
      ListView_EnsureVisible(list, top + page - 1, FALSE);
      UpdateWindow(list);
      shown += page;
    }
    // Going back to the start makes the next pass scroll downwards again, where EnsureVisible
    // brings the requested row in at the bottom edge.
    ListView_EnsureVisible(list, 0, FALSE);
  }
  state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
  DestroyWindow(host);
}
BENCHMARK(BM_FillAndScroll)->Unit(benchmark::kMillisecond);

void BM_PageScrollAgainstCairo(benchmark::State& state) {
  HWND host = nullptr;
  HWND list = BenchList(&host);
  ListView_SetItemCount(list, kRows);
  UpdateWindow(list);
  const int page = ListView_GetCountPerPage(list);
  RECT first{};
  // LVM_GETITEMRECT reads from this field which part of the item is wanted, then overwrites it
  // with the result.
  first.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  bench::CairoRowsLayout layout;
  layout.width = 640;
  layout.height = 480;
  layout.listTop = first.top;
  layout.rowHeight = first.bottom - first.top;
  layout.columns = {150, 150, 150, 150};
  bench::CairoRows peer(list, layout);
  // Has to match the format in BenchHostProc, so that both sides draw the same strings.
  auto text = [](int row, int col) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Row %d.%d", row, col);
    return std::string(buf);
  };
  int top = 0;
  bench::TimeInTurn(
      state, peer, page,
      [&] {
        // Wraps before a page could pass the end: at 25 rows a page, 99925 goes on to 99950, and
        // from there back to 0. The cairo side paints from this same variable.
        top = top + 2 * page >= kRows ? 0 : top + page;
        ListView_EnsureVisible(list, top == 0 ? 0 : top + page - 1, FALSE);
        UpdateWindow(list);
      },
      [&] { peer.Paint(top, text); });
  DestroyWindow(host);
}
BENCHMARK(BM_PageScrollAgainstCairo)->Unit(benchmark::kMicrosecond);

void BM_SelectRangeOf100000(benchmark::State& state) {
  HWND host = nullptr;
  HWND list = BenchList(&host);
  ListView_SetItemCount(list, kRows);
  for (auto _ : state) {
    // Index -1 addresses all items at once. Clearing the selection afterwards gives every
    // iteration the same starting state.
    ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
  }
  DestroyWindow(host);
}
BENCHMARK(BM_SelectRangeOf100000);

}  // namespace

BENCHMARK_MAIN();
