// The rich edit control on a long formatted text: a keystroke in the middle (edit, URL detection
// and the new layout that position queries need) at 100 to 10,000 paragraphs and its undo,
// building such a text (its time and heap bytes a laid-out line), the text written as RTF and
// read back, and a text of a thousand pages measured page by page for printing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>

#include "win32/edit.h"
#include "win32/gdi_dc.h"
#include "win32/message.h"
#include "win32/richedit.h"
#include "win32/window.h"
#include "win32/scoped_gdi.h"

namespace {

struct BenchEdit {
  HWND parent = nullptr, edit = nullptr;
  explicit BenchEdit(int paragraphs, bool formatted = true) {
    win32::InitRichEdit();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"RichBenchHost";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"RichBenchHost", u"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    edit = CreateWindowExW(0, RICHEDIT_CLASSW, u"", WS_CHILD | ES_MULTILINE, 0, 0, 600, 400, parent, nullptr,
                           nullptr, nullptr);
    SendMessageW(edit, EM_AUTOURLDETECT, TRUE, 0);
    SendMessageW(edit, EM_EXLIMITTEXT, 0, 1 << 24);
    std::u16string text;
    for (int i = 0; i < paragraphs; ++i)
      text += u"Paragraph " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
              u" with some words to wrap, a link http://example.org/p and more words after it\r";
    SetWindowTextW(edit, text.c_str());
    for (LONG at = 0; formatted && at < static_cast<LONG>(text.size()); at += 400) {  // some formatted runs
      CHARRANGE r{at, at + 40};
      SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
      CHARFORMAT2W cf{};
      cf.cbSize = sizeof cf;
      cf.dwMask = CFM_BOLD;
      cf.dwEffects = CFE_BOLD;
      SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
  }
  ~BenchEdit() {
    DestroyWindow(parent);
    UnregisterClassW(u"RichBenchHost", nullptr);
  }
};

// A key typed and taken back with Backspace, so that the paragraph typed into keeps its size
// however many rounds run; "key" is the time of one of the two.
void BM_KeystrokeInLongText(benchmark::State& state) {
  BenchEdit b(static_cast<int>(state.range(0)));
  const LONG middle = static_cast<LONG>(GetWindowTextLengthW(b.edit) / 2);
  SendMessageW(b.edit, EM_SETSEL, middle, middle);
  for (auto _ : state) {
    SendMessageW(b.edit, WM_CHAR, u'x', 0);
    benchmark::DoNotOptimize(SendMessageW(b.edit, EM_GETLINECOUNT, 0, 0));
    SendMessageW(b.edit, WM_CHAR, 0x08, 0);
    benchmark::DoNotOptimize(SendMessageW(b.edit, EM_GETLINECOUNT, 0, 0));
  }
  state.SetItemsProcessed(2 * state.iterations());
  state.counters["key"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeystrokeInLongText)->Arg(100)->Arg(1000)->Arg(10000);

// A key typed and taken back with EM_UNDO: the undo lays out again only what it changed.
void BM_UndoInLongText(benchmark::State& state) {
  BenchEdit b(static_cast<int>(state.range(0)));
  const LONG middle = static_cast<LONG>(GetWindowTextLengthW(b.edit) / 2);
  for (auto _ : state) {
    SendMessageW(b.edit, EM_SETSEL, middle, middle);
    SendMessageW(b.edit, WM_CHAR, u'x', 0);
    SendMessageW(b.edit, EM_UNDO, 0, 0);
    benchmark::DoNotOptimize(SendMessageW(b.edit, EM_GETLINECOUNT, 0, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UndoInLongText)->Arg(100)->Arg(10000);

// Setting the text and formatting a run every 400 characters, as BenchEdit does; the counter is the
// heap the control holds a laid-out line (the text, its formats, its layout and its undo history).
void BM_BuildText(benchmark::State& state) {
  double perLine = 0;
  LRESULT lines = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto b = std::make_unique<BenchEdit>(static_cast<int>(state.range(0)));
    lines = SendMessageW(b->edit, EM_GETLINECOUNT, 0, 0);
    perLine = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(std::max<LRESULT>(1, lines));
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_line"] = perLine;
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildText)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

DWORD CALLBACK BenchWrite(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* done) {
  reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(cb));
  *done = cb;
  return 0;
}

struct BenchReader {
  const std::string* data;
  size_t pos = 0;
};
DWORD CALLBACK BenchRead(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* done) {
  auto* r = reinterpret_cast<BenchReader*>(cookie);
  const size_t n = std::min(static_cast<size_t>(cb), r->data->size() - r->pos);
  std::copy_n(r->data->data() + r->pos, n, buf);
  r->pos += n;
  *done = static_cast<LONG>(n);
  return 0;
}

void BM_RtfOutAndIn(benchmark::State& state) {
  BenchEdit b(static_cast<int>(state.range(0)));
  BenchEdit copy(0);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string rtf;
    EDITSTREAM out{reinterpret_cast<DWORD_PTR>(&rtf), 0, BenchWrite};
    SendMessageW(b.edit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&out));
    BenchReader reader{&rtf};
    EDITSTREAM in{reinterpret_cast<DWORD_PTR>(&reader), 0, BenchRead};
    SendMessageW(copy.edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&in));
    bytes += rtf.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RtfOutAndIn)->Arg(1000);

// EM_FORMATRANGE without drawing from the first page to the last, as a print preview counting
// its pages does: each call lays out one page's paragraphs. 70,000 one-line paragraphs make
// about a thousand A4 pages at 96 dpi.
void BM_MeasureAllPages(benchmark::State& state) {
  BenchEdit b(static_cast<int>(state.range(0)), false);
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  FORMATRANGE fr{};
  fr.hdc = fr.hdcTarget = dc;
  fr.rcPage = RECT{0, 0, 11906, 16838};
  long pages = 0;
  for (auto _ : state) {
    pages = 0;
    for (LONG cp = 0;;) {
      fr.rc = RECT{1440, 1440, 11906 - 1440, 16838 - 1440};
      fr.chrg = CHARRANGE{cp, -1};
      const LONG next = static_cast<LONG>(SendMessageW(b.edit, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr)));
      if (next <= cp) break;
      cp = next;
      ++pages;
    }
    SendMessageW(b.edit, EM_FORMATRANGE, FALSE, 0);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_MeasureAllPages)->Arg(70000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
