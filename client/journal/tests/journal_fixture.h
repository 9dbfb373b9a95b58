// What the journal view tests share: the list fixture with the journal maps emptied, a subject
// cache of their own stepped by the test, records built field by field, and a journal view as a
// child of the host frame.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "client_journal/jrn_list_view.h"
#include "client_journal/subject_cache.h"
#include "client_framework/veldra_events.h"
#include "directory/journal_cache.h"
#include "list_fixture.h"
#include "win32/message.h"
#include "win32/postpayload.h"

namespace journaltest {

using directory::JRNREC;
namespace jrn = directory::jrn;

// Builds a record only; the caller has to put it into a journal map before a view can list it.
// Addresses are fixed, so tests that need another sender or recipient overwrite the field
// afterwards.
inline JRNREC Record(std::uint32_t kind, std::uint32_t mid, const std::string& subject, int day, int hour,
                     bool read = true, std::uint32_t folder = 0) {
  JRNREC r;
  r.set_kind(kind);
  r.set_u32(jrn::kMid, mid);
  r.set_text(jrn::kOriginator, 64, "ZVK:TESTSRV/BOB");
  r.set_text(jrn::kRecipient, 64, "ZVK:TESTSRV/ALICE");
  r.set_text(jrn::kSubject, 80, subject);
  // Writes the whole flags word, with bit 0 meaning read; a test that wants further flags sets the
  // field again with this bit included.
  r.set_u32(jrn::kReadFlags, read ? 1u : 0u);
  r.set_u32(jrn::kFolder, folder);
  // Day 2 and hour 9 give {20, 26, 12, 2, 9, 0, 0, 0}; the last member stays 0, so the date is not
  // marked kSmiDateUtc.
  const SmiDate sent{20, 26, 12, static_cast<std::int8_t>(day), static_cast<std::int8_t>(hour), 0, 0, 0};
  std::memcpy(r.bytes.data() + jrn::kFirstDate, &sent, sizeof sent);
  return r;
}

class JournalTest : public listtest::ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    veldra::RegisterEventMessages();
    directory::ClearJournalMaps();
    journal::SubjectCache::Sources sources;
    sources.recipientText = [](const JRNREC& r) { return r.recipient(); };
    sources.realName = [](const std::string& address) { return address; };
    sources.messageFile = [](std::uint32_t) { return std::string(); };
    cache = std::make_unique<journal::SubjectCache>(sources, false);
    journal::InstallCache(cache.get());
  }
  void TearDown() override {
    // The views are children of the host and go with it, and the pump drains posted messages while
    // the cache is still installed.
    if (host.m_hWnd) host.DestroyWindow();
    win32::PumpUntilIdle();
    // The installed pointer is a plain one into the fixture's object, so it is withdrawn before
    // the object is freed.
    journal::InstallCache(nullptr);
    cache.reset();
    directory::ClearJournalMaps();
    ListTest::TearDown();
  }
  // Put the entries into the maps first: Refill lists what they hold now, and later changes reach
  // the rows through Notice. Returns null if the window cannot be created.
  CJrnListView* MakeJournalView(std::uint32_t box, std::string key = "0", std::uint32_t flags = 0) {
    auto* view = static_cast<CJrnListView*>(RUNTIME_CLASS(CJrnListView)->CreateObject());
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 680, 360), &host, AFX_IDW_PANE_FIRST, nullptr))
      return nullptr;
    view->LoadSaveSettings(u"Lists\\Journal", false);
    CFileObject folder = Folder(box, "Box", std::move(key));
    folder.flags = flags;
    view->SetBox(folder);
    view->Refill();
    return view;
  }
  // Ids from the top row down, so one comparison checks both content and sort order.
  static std::vector<std::uint32_t> Rows(CJrnListView* view) {
    std::vector<std::uint32_t> mids;
    for (int row = 0; row < view->GetEntryCount(); ++row) mids.push_back(view->GetEntry(row)->Mid());
    return mids;
  }
  // Changes no record itself, so store the new one beforehand. Pumping after the post means the
  // view has handled the notice on return.
  static void Notice(CJrnListView* view, veldra::JournalEv code, std::uint32_t mid, std::uint32_t box,
                     std::uint32_t detail = 0) {
    auto notice = std::make_unique<veldra::JournalNotice>();
    notice->mid = mid;
    notice->box = box;
    notice->detail = detail;
    veldra::PostJournal(view->m_hWnd, code, std::move(notice));
    win32::PumpUntilIdle();
  }

  std::unique_ptr<journal::SubjectCache> cache;
};

}  // namespace journaltest
