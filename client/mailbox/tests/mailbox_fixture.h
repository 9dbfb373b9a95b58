// The box tests' fixture: a fresh root, a plain mailbox session of user ALICE, the journal maps
// emptied, a trace file, a window that records the "VELDRA!" and "VELDRAJOURNAL!" posts it gets,
// and dump files written by the independent Python generator, handed out by a scripted requester.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client_framework/ui_thread.h"
#include "client_framework/veldra_events.h"
#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"
#include "client_mailbox/reading_threads.h"
#include "directory/journal_cache.h"
#include "foundation/zyq_client.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "win32/message.h"
#include "win32/postpayload.h"
#include "win32/window.h"

namespace mailbox_test {

inline constexpr char kAlice[] = "ZVK:TESTSRV/ALICE";

// One post a recording window received.
struct Posted {
  HWND to;
  UINT message;
  WPARAM code;
  LPARAM value;            // plain value, or the journal notice's mid
  std::uint32_t box = 0;   // journal notices: box kind
  std::uint32_t detail = 0;
  std::size_t updates = 0;  // update lists: entries
};

inline std::vector<mailbox::JournalUpdateList>& UpdateLists();
// The views the recording frame hands update lists to; null: the lists are kept in UpdateLists.
inline mailbox::JournalViews*& FrameViews() {
  static mailbox::JournalViews* views = nullptr;
  return views;
}

inline std::vector<Posted>& PostLog() {
  static std::vector<Posted> log;
  return log;
}

inline LRESULT CALLBACK MailboxRecordingProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == veldra::JournalMessage()) {
    auto n = veldra::TakeJournalNotice(l);
    PostLog().push_back({h, msg, w, n ? static_cast<LPARAM>(n->mid) : -1, n ? n->box : 0, n ? n->detail : 0});
    return 0;
  }
  if (msg == veldra::VeldraMessage()) {
    Posted p{h, msg, w, l};
    if (w == static_cast<WPARAM>(mailbox::kJournalUpdates) && FrameViews()) {
      // The frame's handler: the list goes on to the views.
      p.updates = mailbox::OnJournalUpdates(l, *FrameViews()) ? 1 : 0;
    } else if (w == static_cast<WPARAM>(mailbox::kJournalUpdates)) {
      auto list = veldra::TakeVeldra<mailbox::kJournalUpdates>(l);
      p.value = list ? static_cast<LPARAM>(list->box) : -1;
      p.updates = list ? list->updates.size() : 0;
      if (list) UpdateLists().push_back(*list);
    }
    PostLog().push_back(p);
    return 0;
  }
  return DefWindowProcW(h, msg, w, l);
}

// The update lists the recording windows took.
inline std::vector<mailbox::JournalUpdateList>& UpdateLists() {
  static std::vector<mailbox::JournalUpdateList> lists;
  return lists;
}

// A dump entry for the generator (JSON object text).
struct DumpEntry {
  std::uint32_t mid = 0, update = 0;
  std::string originator = kAlice, recipient = kAlice;
  std::uint32_t readFlags = 1, deletedBy = 0, folder = 0, length = 0, subKind = 0;
  std::string subject;
  std::array<int, 8> firstDate{}, secondDate{};  // century, year, month, day, h, m, s, mark
  std::string Json() const {
    std::ostringstream o;
    const auto date = [&o](const char* key, const std::array<int, 8>& d) {
      o << ",\"" << key << "\":[";
      for (std::size_t i = 0; i < d.size(); ++i) o << (i ? "," : "") << d[i];
      o << "]";
    };
    o << "{\"mid\":" << mid << ",\"update\":" << update << ",\"originator\":\"" << originator
      << "\",\"recipient\":\"" << recipient << "\",\"read_flags\":" << readFlags << ",\"deleted_by\":" << deletedBy
      << ",\"folder\":" << folder << ",\"length\":" << length << ",\"sub_kind\":" << subKind << ",\"subject\":\""
      << subject << "\"";
    date("first_date", firstDate);
    date("second_date", secondDate);
    o << "}";
    return o.str();
  }
};
struct DumpBatch {
  std::vector<DumpEntry> entries;
  int announce = -1;
  int truncate = 0;
};
// Entries with ids and update ids from..to (inclusive), unread when asked.
inline std::vector<DumpEntry> Entries(std::uint32_t from, std::uint32_t to, std::uint32_t readFlags = 1) {
  std::vector<DumpEntry> out;
  for (std::uint32_t i = from; i <= to; ++i) {
    DumpEntry e;
    e.mid = 1000 + i;
    e.update = i;
    e.readFlags = readFlags;
    out.push_back(e);
  }
  return out;
}

// A dump request as the requester saw it.
struct DumpRequest {
  bool outbox;
  std::uint16_t box;
  std::uint32_t start;
  std::uint16_t max;
};

class MailboxTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    veldra::RegisterEventMessages();
    client::BindUiThread();  // a worker that touches the frame's services fails the test
    directory::ClearJournalMaps();
    session_ = std::make_shared<mailbox::MailboxSessionState>();
    session_->SetUserAddress(kAlice);
    session_->SetSettingsFile((root() / "alice.ini").string());
    mailbox::InstallSession(session_);
    trace_ = root() / "client.trace";
    oldTrace_ = CZyqClient::SetLogFileName(trace_.string());
    oldMask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
    PostLog().clear();
    UpdateLists().clear();
    FrameViews() = nullptr;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MailboxRecordingProc;
    wc.lpszClassName = u"MailboxRecorder";
    RegisterClassExW(&wc);
    frame_ = MakeWindow();
  }
  void TearDown() override {
    FrameViews() = nullptr;  // a test's views end with the test
    win32::PumpUntilIdle();
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    EXPECT_EQ(win32::PendingPayloadCount(), 0u);
    UnregisterClassW(u"MailboxRecorder", nullptr);
    directory::ClearJournalMaps();
    mailbox::InstallSession(nullptr);
    client::UnbindUiThread();
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLevelMask(oldMask_);
    CZyqClient::SetLogFileName(oldTrace_);
    RootTest::TearDown();
  }

  HWND MakeWindow() {
    HWND w = CreateWindowExW(0, u"MailboxRecorder", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }

  // Writes the batches with the Python generator; the files are handed out in order.
  void Script(const std::vector<DumpBatch>& batches) {
    std::ostringstream o;
    o << "{\"dir\":\"" << root().string() << "\",\"batches\":[";
    for (std::size_t b = 0; b < batches.size(); ++b) {
      o << (b ? "," : "") << "{\"entries\":[";
      for (std::size_t i = 0; i < batches[b].entries.size(); ++i) o << (i ? "," : "") << batches[b].entries[i].Json();
      o << "]";
      if (batches[b].announce >= 0) o << ",\"announce\":" << batches[b].announce;
      if (batches[b].truncate) o << ",\"truncate\":" << batches[b].truncate;
      o << "}";
    }
    o << "]}";
    std::ifstream script(VELDRA_SOURCE_DIR "/client/mailbox/tests/journal_dump.py");
    std::stringstream text;
    text << script.rdbuf();
    std::istringstream paths(testing_support::RunPython(text.str(), o.str()));
    std::lock_guard g(lock_);
    for (std::string line; std::getline(paths, line);)
      if (!line.empty()) files_.push_back(line);
    generated_.assign(files_.begin(), files_.end());
  }

  mailbox::JournalDumpRequester Requester() {
    return [this](bool outbox, const std::string& user, std::uint16_t box, std::uint32_t start, std::uint16_t max) {
      std::lock_guard g(lock_);
      EXPECT_EQ(user, kAlice);
      requests_.push_back({outbox, box, start, max});
      if (onRequest_) onRequest_();
      if (files_.empty()) return std::string();
      std::string f = files_.front();
      files_.pop_front();
      return f;
    };
  }

  std::string Trace() {
    CZyqClient::OpenLogFile(false, false);
    std::ifstream in(trace_);
    std::stringstream s;
    s << in.rdbuf();
    CZyqClient::OpenLogFile(true, false);
    return s.str();
  }
  // Whether every generated dump file has been deleted.
  bool DumpsDeleted() const {
    for (const std::string& f : generated_)
      if (std::filesystem::exists(f)) return false;
    return true;
  }
  std::vector<Posted> Posts(UINT message) {
    win32::PumpUntilIdle();
    std::vector<Posted> out;
    for (const Posted& p : PostLog())
      if (p.message == message) out.push_back(p);
    return out;
  }

  std::shared_ptr<mailbox::MailboxSessionState> session_;
  HWND frame_ = nullptr;
  std::mutex lock_;
  std::deque<std::string> files_;
  std::vector<std::string> generated_;
  std::vector<DumpRequest> requests_;
  std::function<void()> onRequest_;
  std::vector<HWND> windows_;
  std::filesystem::path trace_;
  std::string oldTrace_;
  unsigned oldMask_ = 0;
};

}  // namespace mailbox_test
