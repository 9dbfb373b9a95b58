// Conversions on several threads at once give the same files as on one thread (run under the
// tsan preset to check the process-wide tables and counts).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "fax_test_util.h"
#include "richcvl/convert_graph.h"
#include "richcvl/convert_setup.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/window.h"

namespace {

// Compares conversions running at the same time with the bytes of a single-threaded run. SetUp
// writes the source files and the job table, which the threads then share and only read. RunAll
// works through the table in a folder of its own and turns each job's return code, error count and
// result bytes into one string, so two runs can be compared job by job. One test runs eight such
// passes side by side, and the other runs one pass beside a thread that keeps repainting a window.
class ConvertThreads : public fax_test::ScratchDir {
 protected:
  struct Job {
    CVL_FILELIST sources;
    std::uint32_t target;
  };

  void SetUp() override {
    ScratchDir::SetUp();
    fax_test::WriteFile(Path("letter.txt"), "Dear customer,\r\n\r\nthe parts arrive on Monday.\r\n");
    fax_test::WriteFile(Path("mail.txt"), "Gr=FC=DFe aus K=F6ln\r\n");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. The length is 6: 0x7f, E, L, F, 1 and 2.
    fax_test::WriteFile(Path("data.bin"), std::string("\x7f" "ELF\x01\x02", 6));
    ASSERT_EQ(fax_test::WriteFaxTiff(Path("a.tif"), {fax_test::MakeTestPage(1728, 400, 1)}, 4), 0);
    ASSERT_EQ(fax_test::WriteFaxTiff(Path("b.tif"), {fax_test::MakeTestPage(1728, 400, 2),
                                                     fax_test::MakeTestPage(1728, 200, 3)}, 32),
              0);
    const auto entry = [this](const char* file, std::uint32_t format) {
      return cvl_MakeFileSpec(Path(file).c_str(), file, format);
    };
    jobs_ = {
        {{entry("letter.txt", CVL_MSK_ASC)}, CVL_MSK_TG4},
        {{entry("a.tif", CVL_MSK_TG3)}, CVL_MSK_FG4},
        {{entry("b.tif", CVL_MSK_TG4)}, CVL_MSK_DCX},
        {{entry("a.tif", CVL_MSK_TG3), entry("b.tif", CVL_MSK_TG4)}, CVL_MSK_TG3},
        {{entry("mail.txt", CVL_MSK_MIT)}, CVL_MSK_FG3},
        {{entry("letter.txt", CVL_MSK_ASC)}, CVL_MSK_MIT},
        {{entry("data.bin", CVL_MSK_BIN)}, CVL_MSK_TG4},
    };
  }

  // Runs every job in its own folder; the bytes of each job's results in order.
  std::vector<std::string> RunAll(const std::string& folder) const {
    std::filesystem::create_directories(folder);
    std::vector<std::string> out;
    for (const Job& job : jobs_) {
      CVL_FILELIST results;
      std::vector<std::uint16_t> errors;
      const int rc = cvl_XConvert(job.sources, results, job.target, (folder + "/r%d.tmp").c_str(),
                                  nullptr, &errors);
      std::string bytes = std::to_string(rc) + ":" + std::to_string(errors.size()) + ":";
      for (const CVL_FILESPEC& r : results) {
        bytes += fax_test::ReadFile(r.path);
        // A source already in the target format can come back as its own result. Only paths that
        // start with this folder are deleted, because the sources are still needed by later jobs
        // and by other threads.
        if (std::string(r.path).rfind(folder, 0) == 0) std::remove(r.path);
      }
      out.push_back(std::move(bytes));
    }
    return out;
  }

  std::vector<Job> jobs_;
};

TEST_F(ConvertThreads, EightThreadsGiveTheSingleThreadedResults) {
  const std::vector<std::string> expected = RunAll(Path("single"));
  // A job that failed the same way in both runs would still compare equal, so the reference run
  // must first show return code 0 for each job. The error count is left open here.
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(expected[i].substr(0, 2), "0:") << "job " << i << " failed: " << expected[i].substr(0, 8);

  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes only its own element and the vector
  // never reallocates under them. That makes a lock unnecessary.
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t, &got] { got[static_cast<std::size_t>(t)] = RunAll(Path("t" + std::to_string(t))); });
  for (auto& th : threads) th.join();
  // EXPECT_TRUE on the comparison keeps a mismatch from printing whole fax files; the message
  // names the thread and job instead.
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_TRUE(got[static_cast<std::size_t>(t)][i] == expected[i]) << "thread " << t << " job " << i;
}

// A window painted over and over with stock and made objects on one thread while conversions
// (text pages among them) draw on another: both share the GDI's stock objects and tables.
LRESULT CALLBACK PaintedProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return DefWindowProcW(h, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r{0, 0, 200, 100};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  {
    // Made anew on each paint, so object creation and deletion also run beside the conversions.
    // Locals are destroyed in reverse order: the selection scope must end before this font is
    // deleted, because the font is selected into the device context further down.
    const win32::ScopedGdiObject made(CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
    const win32::ScopedSelectObject with_gui_font(dc, GetStockObject(DEFAULT_GUI_FONT));  // ends first
    DrawTextW(dc, u"Painted while converting", -1, &r, DT_WORDBREAK);
    SelectObject(dc, made.get());
    TextOutW(dc, 4, 60, u"bold", 4);
  }
  EndPaint(h, &ps);
  return 0;
}

TEST_F(ConvertThreads, ConversionAndWindowPaintingTogether) {
  const std::vector<std::string> expected = RunAll(Path("single"));
  std::vector<std::string> got;
  // The pass writes got without a lock, and the test reads it only after join. The same holds for
  // painted in the other thread.
  std::thread converter([this, &got] { got = RunAll(Path("beside")); });
  int painted = 0;
  std::thread painter([&painted] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PaintedProc;
    wc.lpszClassName = u"PaintedBeside";
    if (!RegisterClassExW(&wc)) return;
    // Created, painted and destroyed on this one thread, because a window's messages belong to the
    // thread that made it and only that thread may destroy it.
    HWND h = CreateWindowExW(0, u"PaintedBeside", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    for (int i = 0; h && i < 50; ++i) {
      // UpdateWindow sends WM_PAINT only when something is invalid, so each round has to
      // invalidate the window again.
      InvalidateRect(h, nullptr, TRUE);
      if (UpdateWindow(h)) ++painted;
      win32::PumpUntilIdle();
    }
    // The window has to go first, since a class cannot be unregistered while a window of it
    // exists.
    if (h) DestroyWindow(h);
    UnregisterClassW(u"PaintedBeside", nullptr);
  });
  converter.join();
  painter.join();
  // If registering the class or creating the window fails, the count stays 0, so a run without any
  // painting cannot pass unnoticed.
  EXPECT_EQ(painted, 50);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "job " << i;
}

}  // namespace
