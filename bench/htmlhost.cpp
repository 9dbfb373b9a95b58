// The HTML editing host on a 1 MB mail: loading and serialising against libxml2 reading and
// dumping the same mail (and its htmlReadFile alone) and Python's HTML parser on the same file;
// loading, laying out and painting against w3m -dump of the same file; one keystroke in the
// loaded body, with and without layout.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "htmlhost/editor.h"
#include "htmlhost/layout.h"
#include "temp_root.h"
#include "thread_clock.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/scoped_gdi.h"

namespace {

const std::string& MailHtml() {
  static const std::string html = [] {
    std::string s = "<html><head><meta charset=\"utf-8\"><title>Mail</title></head><body>";
    for (int i = 0; s.size() < 1024 * 1024; ++i) {
      s += "<div><font face=\"Tahoma\" size=\"2\">Line " + std::to_string(i) +
           " of the message, with <b>bold</b>, <i>italic &amp; more</i> and a <a href=\"http://x.example/" +
           std::to_string(i) + "\">link</a>.</font></div>";
      if (i % 20 == 0)
        s += "<ul><li>one</li><li>two <u>under</u></li></ul><table><tr><td>a</td><td>b&nbsp;c</td></tr></table>"
             "<blockquote>&gt; quoted \xC3\xA9t\xC3\xA9</blockquote>";
    }
    return s + "</body></html>";
  }();
  return html;
}

const std::string& MailFile() {
  static const bench::TempRoot root("veldra-bench-htmlhost");
  static const std::string path = [] {
    const std::string p = root / "mail.htm";
    std::ofstream(p, std::ios::binary) << MailHtml();
    return p;
  }();
  return path;
}

void BM_HostLoadAndSerialise(benchmark::State& state) {
  for (auto _ : state) {
    htmlhost::HtmlDocument doc;
    doc.Navigate(MailFile());
    benchmark::DoNotOptimize(doc.Html());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MailHtml().size()));
}
BENCHMARK(BM_HostLoadAndSerialise)->Unit(benchmark::kMillisecond);

void Libxml2ReadAndDump() {
  const std::string& html = MailHtml();
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr,
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  xmlChar* out = nullptr;
  int size = 0;
  htmlDocDumpMemory(doc, &out, &size);
  benchmark::DoNotOptimize(size);
  xmlFree(out);
  xmlFreeDoc(doc);
}

// Ours and libxml2 reading the mail and writing it out, in turn in each iteration on the thread's
// CPU time: ours, the peer and the ratio in milliseconds. The allocator's free lists are tidied
// before each side (malloc_trim), so that neither pays for merging the chunks the other freed.
void BM_LoadAndSerialiseAgainstLibxml2(benchmark::State& state) {
  double ours = 0, peer = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const double t0 = bench::ThreadSeconds();
    {
      htmlhost::HtmlDocument doc;
      doc.Navigate(MailFile());
      benchmark::DoNotOptimize(doc.Html());
    }
    ours += bench::ThreadSeconds() - t0;
    malloc_trim(0);
    const double t1 = bench::ThreadSeconds();
    Libxml2ReadAndDump();
    peer += bench::ThreadSeconds() - t1;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["libxml2_ms"] = peer / n * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_LoadAndSerialiseAgainstLibxml2)->Unit(benchmark::kMillisecond);

void BM_Libxml2ReadFileAlone(benchmark::State& state) {
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadFile(MailFile().c_str(), nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_Libxml2ReadFileAlone)->Unit(benchmark::kMillisecond);

// Python parses the file in a process of its own and reports its own parse time.
void BM_PythonHtmlParser(benchmark::State& state) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys, time, html.parser\n"
      "t = open(sys.argv[1], encoding='utf-8').read()\n"
      "s = time.perf_counter()\n"
      "try:\n    import html5lib; html5lib.parse(t); print('html5lib', time.perf_counter() - s)\n"
      "except ImportError:\n    p = html.parser.HTMLParser(); p.feed(t); p.close(); print('html.parser', time.perf_counter() - s)\n\" '" +
      MailFile() + "'";
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    char name[32] = {};
    double seconds = 0;
    if (!p || std::fscanf(p, "%31s %lf", name, &seconds) != 2) {
      if (p) pclose(p);
      state.SkipWithError("python3 did not answer");
      return;
    }
    pclose(p);
    state.SetIterationTime(seconds);
    state.SetLabel(name);
  }
}
BENCHMARK(BM_PythonHtmlParser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystrokeInLargeBody(benchmark::State& state) {
  htmlhost::HtmlDocument doc;
  doc.Load(MailHtml());
  htmlhost::HtmlEditor ed(doc);
  ed.SetDesignMode(true);
  for (int i = 0; i < 2000; ++i) ed.KeyDown(VK_DOWN);
  for (auto _ : state) {
    ed.Char('x');
    ed.KeyDown(VK_BACK);
  }
  state.SetLabel("a character typed and taken back");
}
BENCHMARK(BM_KeystrokeInLargeBody)->Unit(benchmark::kMicrosecond);

// What a view does on opening the mail: load it, lay all of it out at 800 pixels and paint the
// first 800 x 600 of it into a bitmap.
void BM_LoadLayoutPaint(benchmark::State& state) {
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  const win32::ScopedGdiObject bmp(CreateCompatibleBitmap(dc, 800, 600));
  const win32::ScopedSelectObject with_bmp(dc, bmp.get());
  for (auto _ : state) {
    htmlhost::HtmlDocument doc;
    doc.Navigate(MailFile());
    htmlhost::HtmlLayout layout(doc, dc);
    layout.Update(800);
    layout.Paint(dc, 0, 0, 0, 600);
    benchmark::DoNotOptimize(layout.Height());
  }
}
BENCHMARK(BM_LoadLayoutPaint)->Unit(benchmark::kMillisecond);

// w3m (Debian's w3m) reads, lays out and writes the whole text of the same file.
void BM_W3mDump(benchmark::State& state) {
  if (access("/usr/bin/w3m", X_OK) != 0) {
    state.SkipWithError("w3m missing: install the Debian package w3m");
    return;
  }
  const std::string cmd = "/usr/bin/w3m -dump -cols 100 -T text/html '" + MailFile() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("w3m failed");
      return;
    }
}
BENCHMARK(BM_W3mDump)->Unit(benchmark::kMillisecond)->UseRealTime();

// A keystroke as the view handles it: the character, the layout brought up to date and the
// caret's neighbourhood painted again.
void BM_KeystrokeWithLayout(benchmark::State& state) {
  htmlhost::HtmlDocument doc;
  doc.Load(MailHtml());
  htmlhost::HtmlEditor ed(doc);
  ed.SetDesignMode(true);
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  const win32::ScopedGdiObject bmp(CreateCompatibleBitmap(dc, 800, 600));
  const win32::ScopedSelectObject with_bmp(dc, bmp.get());
  htmlhost::HtmlLayout layout(doc, dc);
  layout.Update(800);
  for (int i = 0; i < 2000; ++i) ed.KeyDown(VK_DOWN);
  auto key = [&](auto&& press) {
    press();
    layout.Update(800);
    RECT caret{};
    if (layout.CaretRect(ed.Caret(), &caret)) layout.Paint(dc, 0, 300 - caret.top, caret.top - 300, caret.top + 300);
  };
  for (auto _ : state) {
    key([&] { ed.Char('x'); });
    key([&] { ed.KeyDown(VK_BACK); });
  }
  state.SetLabel("two keystrokes: a character typed and taken back");
}
BENCHMARK(BM_KeystrokeWithLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
