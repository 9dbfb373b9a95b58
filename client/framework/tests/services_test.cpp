// The service seams: installed for a scope and restored after, answered by the recording
// stand-ins from the state a test sets, and in debug builds refused off the user-interface thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client_framework/services.h"
#include "client_framework/ui_thread.h"
#include "client_doubles/recording_services.h"

namespace {

TEST(ClientServices, ScopedServicesInstallAndRestore) {
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  EXPECT_EQ(client::MainFrame(), nullptr);
  {
    client::ScopedServices services(&frame, &app, &session);
    EXPECT_EQ(client::MainFrame(), &frame);
    EXPECT_EQ(client::App(), &app);
    EXPECT_EQ(client::Session(), &session);
    {
      doubles::RecordingSession other;
      client::ScopedServices inner(&frame, &app, &other);
      EXPECT_EQ(client::Session(), &other);
    }
    EXPECT_EQ(client::Session(), &session);
  }
  EXPECT_EQ(client::MainFrame(), nullptr);
  EXPECT_EQ(client::Session(), nullptr);
}

TEST(ClientServices, RecordingSessionAnswersFromItsState) {
  doubles::RecordingSession session;
  session.privileges = {client::Privilege::AcdSuper};
  session.groups = {{0x2, false, u"Sales", u"K1"}, {0x0, true, u"Support", u"K2"}};
  session.synced = {client::SyncTarget::System};
  client::ScopedServices services(nullptr, nullptr, &session);
  client::SessionServices* s = client::Session();

  EXPECT_TRUE(s->IsSupervisor());  // SYS_ACDSUPER counts
  int index = -1;
  ASSERT_TRUE(s->FindGroup(u"SUPPORT", &index));
  EXPECT_EQ(index, 1);
  s->SetGroupFlags(index, s->GroupFlags(index) | 0x4);
  EXPECT_EQ(session.groups[1].flags, 0x4u);
  EXPECT_FALSE(s->FindGroup(u"Nobody", &index));
  EXPECT_EQ(s->GroupFlags(7), 0u);  // out of range: no flags, no fault

  EXPECT_TRUE(s->WaitForSync(client::SyncTarget::System));
  EXPECT_FALSE(s->WaitForSync(client::SyncTarget::Public));
  EXPECT_EQ(s->NewDocumentNumber(), 1u);
  EXPECT_EQ(s->NewDocumentNumber(), 2u);
  s->SyncDatabase(u"calendar");
  // System is logged as 1 and Public as 0. The group, supervisor and document number calls above
  // leave no entry, so the log holds just these three.
  EXPECT_EQ(session.log.Take(), (std::vector<std::string>{"WaitForSync(1)", "WaitForSync(0)", "SyncDatabase(calendar)"}));
}

TEST(ClientServices, RecordingMainFrameKeepsListenersAndRecordsCalls) {
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  client::ScopedServices services(&frame, &app, nullptr);
  // Made-up handle values that serve only to be told apart; no window stands behind them.
  HWND a = reinterpret_cast<HWND>(0x10), b = reinterpret_cast<HWND>(0x20);
  client::MainFrame()->AddDocumentListener(a);
  client::MainFrame()->AddDocumentListener(b);
  client::MainFrame()->AddDocumentListener(a);
  client::MainFrame()->RemoveDocumentListener(a);  // the first equal entry only
  // The list was a, b, a. The second add of a was kept as a duplicate, and the removal took the
  // front one, leaving b, a.
  EXPECT_EQ(frame.documentListeners, (std::vector<HWND>{b, a}));
  frame.openJournalResult = false;
  EXPECT_FALSE(client::MainFrame()->OpenJournalFile('4', 17, false, false, true, u"ADMINISTRATOR"));
  EXPECT_TRUE(client::App()->NewAppointment(u"ADMINISTRATOR", std::nullopt, 86400));
  // The call is logged even though it was set to fail. The character '4' appears as its code 52
  // and the flags as 0 or 1.
  EXPECT_EQ(frame.log.Take(), (std::vector<std::string>{"OpenJournalFile(52,17,0,0,1,ADMINISTRATOR)"}));
  EXPECT_EQ(app.log.Take(), (std::vector<std::string>{"NewAppointment(ADMINISTRATOR,none,86400)"}));
}

#ifndef NDEBUG
TEST(ClientServices, UseOffTheUiThreadIsReported) {
  doubles::RecordingSession session;
  client::ScopedServices services(nullptr, nullptr, &session);
  std::vector<std::string> violations;
  // The handler captures the local list by reference, so the previous one must be back in place
  // before this test returns.
  auto previous = client::SetUiThreadViolationHandler(
      [&](std::string_view operation) { violations.emplace_back(operation); });
  client::Session()->LoginState();  // the installing thread: fine
  std::thread worker([] { client::Session()->UpdateGroupList(); });
  // The join comes before the list is read, because the vector has no lock of its own.
  worker.join();
  client::SetUiThreadViolationHandler(previous);
  EXPECT_EQ(violations, (std::vector<std::string>{"Session::UpdateGroupList"}));
}
#endif

}  // namespace
