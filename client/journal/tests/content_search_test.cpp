#include "client_journal/content_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "journal_fixture.h"
#include "testing/run_command.h"
#include "testing/wait.h"
#include "win32/codepage.h"
#include "win32/synch.h"

namespace {

using namespace journaltest;
using directory::JournalMap;

constexpr std::size_t kBlockEdge = 64 * 1024 - 3;

// Type-2 texts are converted byte for byte as iconv converts CP850 into CP1252.
TEST(ContentSearchText, OemConversionAgreesWithIconv) {
  ASSERT_TRUE(win32::SetOemCodePage(850));
  ASSERT_TRUE(win32::SetAnsiCodePage(1252));
  const journal::ByteConversion oem(CP_OEMCP, CP_ACP);
  const auto [rc, out] = testing_support::RunCommand(
      "command -v iconv >/dev/null || { echo 'iconv missing (package libc-bin)'; exit 2; }; "
      "for b in $(seq 128 255); do printf \"$(printf '\\\\%03o' $b)\" | iconv -f CP850 -t CP1252 2>/dev/null | od -An -tu1 "
      "| tr -d ' \\n' || true; echo; done");
  ASSERT_EQ(rc, 0) << out;
  std::istringstream lines(out);
  std::string line;
  int b = 128, compared = 0;
  while (std::getline(lines, line) && b < 256) {
    if (!line.empty()) {  // iconv has an equivalent
      EXPECT_EQ(static_cast<unsigned char>(oem.Convert(static_cast<char>(b))), std::stoi(line)) << "byte " << b;
      ++compared;
    }
    ++b;
  }
  EXPECT_GT(compared, 60);
  // Lower case of the ANSI page.
  const journal::AnsiCase lower(CP_ACP);
  EXPECT_EQ(lower.Lower(std::string("M\xDCLLER Report")), std::string("m\xFCller report"));
}

TEST(ContentSearchText, DownloadLimits) {
  const std::map<int, std::uint64_t> limits = {{0, UINT64_MAX}, {1, 102400}, {2, 204800}, {3, 512000},
                                               {4, 1048576}, {9, 4000000000ULL}};
  for (const auto& [option, limit] : limits) EXPECT_EQ(journal::DownloadLimit(option), limit) << option;
}

class ContentSearchTest : public JournalTest {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (root() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string WriteContainer(const std::string& name, const std::string& text) {
    const std::string body = WriteFile(name + ".txt", text);
    const std::string path = (root() / name).string();
    PMF_HANDLE_PTR h = nullptr;
    EXPECT_EQ(PMF_CreateAnsi(path.c_str(), h), CVL_OK);
    EXPECT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(body.c_str(), "body.txt", CVL_MSK_TXT, PMF_FLAG_BODY)), CVL_OK);
    PMF_Close(h);
    return path;
  }
  void Put(std::uint32_t kind, std::uint32_t mid, const std::string& subject, const std::string& file,
           std::uint32_t format, std::uint32_t length = 100) {
    JRNREC r = Record(kind, mid, subject, 1, 9);
    r.set_u32(jrn::kFormat, format);
    r.set_u32(jrn::kLength, length);
    files[mid] = file;
    directory::PutJournalEntry(kind == directory::kKindInbox ? JournalMap::Inbox : JournalMap::Outbox, r);
  }
  journal::ContentSearch::Services Services() {
    journal::ContentSearch::Services s;
    s.localFile = [this](const JRNREC& r) { return files[r.mid()]; };
    s.requestFetch = [this](HWND, std::uint32_t mid) {
      fetches.push_back(mid);
      return true;
    };
    s.releaseFetch = [this](HWND) { ++releases; };
    s.sessionGone = [this] { return gone; };
    return s;
  }
  std::map<std::uint32_t, std::string> files;
  std::vector<std::uint32_t> fetches;
  int releases = 0;
  bool gone = false;
};

// Subject hits and content hits in the inbox and outbox caches reach the result list as code 3
// rows; content is searched only with the content flag.
TEST_F(ContentSearchTest, FindsHitsInBothCachesAsResultRows) {
  ASSERT_TRUE(win32::SetOemCodePage(850));
  ASSERT_TRUE(win32::SetAnsiCodePage(1252));
  Put(directory::kKindInbox, 1, "Quarterly NEEDLE figures", WriteFile("q.txt", "numbers"), 4);
  std::string big(200000, 'x');
  big.replace(kBlockEdge, 6, "NeEdLe");  // across the first block's end
  Put(directory::kKindInbox, 2, "plain", WriteFile("big.txt", big), 4);
  Put(directory::kKindInbox, 3, "oem", WriteFile("oem.txt", "Gr\x81\xE1" "e an M\x9ALLER"), 2);  // CP850 "Grüße an MÜLLER"
  Put(directory::kKindOutbox, 4, "sent", WriteContainer("m.pmf", "the needle in a container"), 0x40000);
  Put(directory::kKindOutbox, 5, "nothing", WriteFile("none.txt", "haystack only"), 4);
  CJrnListView* results = MakeJournalView(55);
  ASSERT_NE(results, nullptr);

  journal::ContentSearch subjectsOnly({"needle", true, true, true, false, results->m_hWnd}, Services(), 1, 0);
  subjectsOnly.Run();
  EXPECT_EQ(subjectsOnly.Hits(), 1u);
  journal::ContentSearch search({"needle", true, true, true, true, results->m_hWnd}, Services(), 1, 0);
  search.Run();
  EXPECT_TRUE(search.Done());
  win32::PumpUntilIdle();
  EXPECT_EQ(Rows(results), (std::vector<std::uint32_t>{1, 2, 4}));
  EXPECT_EQ(results->GetEntry(2)->kind, directory::kKindOutbox);
  journal::ContentSearch oem({"m\xFCller", false, true, false, true, results->m_hWnd}, Services(), 1, 0);
  oem.Run();
  EXPECT_EQ(oem.Hits(), 1u);
  EXPECT_TRUE(fetches.empty());
}

// A document that is not here is fetched when below the threshold: the worker waits on
// "Fetching%d" (the fake clock answers each wait), and stops on cancel or logout.
TEST_F(ContentSearchTest, FetchesMissingDocumentsAndStops) {
  const std::string later = WriteFile("later.txt", "the needle arrives");
  Put(directory::kKindInbox, 10, "a", "", 4, 1000);
  Put(directory::kKindInbox, 11, "b", "", 4, 300000);  // above the 204800 of option 2
  int waits = 0;
  journal::ContentSearch::Services s = Services();
  s.wait = [&](HANDLE, DWORD ms) {
    EXPECT_EQ(ms, journal::ContentSearch::kFetchWaitMs);
    if (++waits < 3) return false;
    files[10] = later;  // fetched
    return true;
  };
  journal::ContentSearch search({"needle", false, true, false, true, nullptr}, s, 1, 2);
  search.Run();
  EXPECT_EQ(fetches, (std::vector<std::uint32_t>{10}));
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(search.Hits(), 1u);

  // Cancelled during the wait: the wait ends, the registration is taken back, nothing more runs.
  files[10].clear();
  fetches.clear();
  Put(directory::kKindInbox, 12, "c", "", 4, 10);
  journal::ContentSearch* running = nullptr;
  s.wait = [&](HANDLE, DWORD) {
    running->Stop();
    return false;
  };
  journal::ContentSearch cancelled({"needle", false, true, false, true, nullptr}, s, 1, 0);
  running = &cancelled;
  cancelled.Run();
  EXPECT_EQ(fetches.size(), 1u);
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(cancelled.Cancelled());
  EXPECT_TRUE(cancelled.Done());

  // A session that has gone stops the walk before the next record.
  gone = true;
  journal::ContentSearch loggedOut({"a", true, true, true, false, nullptr}, Services(), 1, 0);
  loggedOut.Run();
  EXPECT_EQ(loggedOut.Hits(), 0u);
}

// The worker thread: stopped with a bound while it waits for a fetch that never comes.
TEST_F(ContentSearchTest, StopWakesAWaitingWorker) {
  Put(directory::kKindInbox, 20, "a", "", 4, 10);
  journal::ContentSearch::Services s = Services();
  std::atomic<bool> waiting{false};
  s.wait = [&](HANDLE event, DWORD) {
    waiting.store(true);
    return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;  // only Stop sets it
  };
  journal::ContentSearch search({"needle", false, true, false, true, nullptr}, s, 7, 0);
  search.Start();
  ASSERT_TRUE(testing_support::PollUntil([&] { return waiting.load(); }));
  EXPECT_TRUE(search.Stop());
  EXPECT_TRUE(search.Done());
}

}  // namespace
