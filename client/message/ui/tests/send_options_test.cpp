// The send options bar with the real addressing controls: the values a send takes from it (no
// send time and priority 5000 while their rows are hidden, a single blank for the first
// stationery, which the send writes as "FAXSTATIONARY"), Enter in the To line, the row toggles
// kept in the user's settings, and the splitter that moves the border between two windows.
#include "message_ui/send_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "addressing_fake_directory.h"
#include "cheapcvl/cvl_status.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"
#include "client_options/options.h"
#include "message/send_document.h"
#include "message_fakes.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"

namespace {

using message::RecipientLine;
using message_ui::CSendOptionsWin;
using message_ui::Row;

class SendOptionsBar : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    directory_ = std::make_shared<veldra::addressing::testing::WindowTestDirectory>();
    host_.CreateEx(0, AfxRegisterWndClass(0), u"New message", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 520, 300,
                   nullptr, nullptr);
    veldra::addressing::AddressingServices services;
    services.directory = directory_.get();
    services.search = directory_;
    bar_ = std::make_unique<CSendOptionsWin>(services, options_);
    ASSERT_TRUE(bar_->CreateBar(&host_));
    bar_->MoveWindow(0, 0, 500, 260);
    driver_.Pump();
  }
  void TearDown() override {
    bar_->DestroyWindow();
    host_.DestroyWindow();
    driver_.Pump();
    RootTest::TearDown();
  }

  ui::Driver driver_;
  COptions options_;
  std::shared_ptr<veldra::addressing::testing::WindowTestDirectory> directory_;
  CWnd host_;
  std::unique_ptr<CSendOptionsWin> bar_;
};

TEST_F(SendOptionsBar, HiddenRowsGiveNoSendTimeAndTheDefaultPriority) {
  EXPECT_FALSE(bar_->SendTime());
  EXPECT_EQ(bar_->Priority(), 5000u);
  EXPECT_EQ(bar_->FaxStationery(), "");
  EXPECT_EQ(bar_->FaxText(), "");
  // Shown rows give their values: the time through the user's zone, the chosen priority.
  bar_->toUtc = [](const SmiDate& local) {
    SmiDate utc = local;
    utc.hour = static_cast<std::int8_t>(local.hour - 1);
    utc.mark = kSmiDateUtc;
    return std::optional<SmiDate>(utc);
  };
  bar_->SendMessage(WM_COMMAND, message_ui::kCmdRowSendTime);
  EXPECT_TRUE(options_.m_winSTime);
  ASSERT_TRUE(bar_->SendTime());
  EXPECT_EQ(bar_->SendTime()->mark, kSmiDateUtc);
  bar_->ShowPriority(2);
  EXPECT_TRUE(bar_->RowVisible(Row::Priority));
  EXPECT_EQ(bar_->Priority(), 1000u);
}

TEST_F(SendOptionsBar, RowTogglesAreKeptInTheSettingsAndMoveTheRows) {
  struct Case {
    UINT command;
    BOOL COptions::*setting;
  } cases[] = {{message_ui::kCmdRowCc, &COptions::m_winCC},         {message_ui::kCmdRowBcc, &COptions::m_winBCC},
               {message_ui::kCmdRowSendTime, &COptions::m_winSTime}, {message_ui::kCmdRowPriority, &COptions::m_winSPrio},
               {message_ui::kCmdRowStationery, &COptions::m_winSSheet}, {message_ui::kCmdRowFaxText, &COptions::m_winSFaxt}};
  const int start = bar_->FormHeight();
  for (const Case& c : cases) {
    const int before = bar_->FormHeight();
    bar_->SendMessage(WM_COMMAND, c.command);
    EXPECT_TRUE(options_.*c.setting) << c.command;
    EXPECT_GT(bar_->FormHeight(), before) << c.command;
  }
  EXPECT_TRUE(bar_->LineVisible(RecipientLine::Cc));
  EXPECT_TRUE(bar_->LineVisible(RecipientLine::Bcc));
  for (const Case& c : cases) bar_->SendMessage(WM_COMMAND, c.command);
  EXPECT_EQ(bar_->FormHeight(), start);
  EXPECT_FALSE(bar_->LineVisible(RecipientLine::Cc));
  // A later bar starts with the rows the user chose.
  options_.m_winBCC = TRUE;
  const message_ui::RowLayout later = message_ui::LayoutRows(options_, false, false);
  EXPECT_EQ(later.cc, -1);
  EXPECT_EQ(later.bcc, later.to + message_ui::kRowHeight);
}

// Enter in the To line completes the name there; the bar and its window stay.
TEST_F(SendOptionsBar, EnterInTheToLineCompletesAndClosesNothing) {
  auto& to = bar_->Line(RecipientLine::To);
  to.SetFocus();
  driver_.Type(u"Smi");
  to.WaitForSearch();
  driver_.Pump();
  driver_.Press(VK_RETURN);
  driver_.Pump();
  EXPECT_NE(to.GetFirstLine().find("Smith"), std::string::npos) << to.GetFirstLine();
  EXPECT_TRUE(::IsWindow(bar_->m_hWnd));
  EXPECT_TRUE(host_.IsWindowVisible());
  EXPECT_TRUE(bar_->AnyRecipient());
}

// The first stationery entry stands for none: the send writes a single blank.
TEST_F(SendOptionsBar, TheFirstStationeryIsASingleBlankInTheSentContainer) {
  options_.m_winSSheet = TRUE;
  bar_->SetStationeries({{"(none)", ""}, {"Letter", "LETTER.lgo"}}, "LETTER.lgo");
  EXPECT_EQ(bar_->ChosenStationery(), 1);
  EXPECT_EQ(bar_->FaxStationery(), "LETTER.lgo");
  bar_->ChooseStationery(0);
  EXPECT_EQ(bar_->FaxStationery(), " ");
  EXPECT_EQ(message_ui::StationeryValue({{"a", "A"}}, 3), std::nullopt);

  message::SendServices services = message::SendServices::Default();
  std::string sent;
  services.ownAddress = [] { return std::string("ZVK:TESTSRV/ALICE"); };
  services.newDocumentNumber = [] { return 900u; };
  services.sendOne = [&sent](const message::SendRequest& r, const std::string&, t_send&) {
    std::ifstream in(r.file, std::ios::binary);
    sent.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  };
  message_test::FakeWindow editor;
  CSendDoc doc(services);
  doc.Core().SetSendOptions(bar_.get());
  doc.SetRecipientFields(bar_.get());
  doc.SetEditor(&editor);
  doc.Core().SetViewKind(message::kViewText);
  bar_->SetSubject("Fax cover");
  bar_->Line(RecipientLine::To).AppendEntry("ZVK:FAXG3/0301234");
  ASSERT_EQ(doc.Send(), 1);
  const std::string file = (root() / "sent.pmf").string();
  std::ofstream(file, std::ios::binary) << sent;
  PMF_HANDLE_PTR pmf;
  ASSERT_EQ(PMF_OpenRead(file.c_str(), pmf), CVL_OK);
  PMF_PROPERTIES table;
  ASSERT_EQ(PMF_ReadProperties(*pmf, table), CVL_OK);
  char value[64] = {};
  std::uint32_t length = sizeof value;
  ASSERT_EQ(PMF_GetProperty(table, "FAXSTATIONARY", value, length), CVL_OK);
  EXPECT_STREQ(value, " ");
  PMF_Close(pmf);
}

TEST(Splitter, ADragMovesTheBorderBetweenItsSiblings) {
  ui::Driver driver;
  CWnd host, top, bottom;
  host.CreateEx(0, AfxRegisterWndClass(0), u"Split", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr);
  top.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 100), &host, 1);
  bottom.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, CRect(0, 106, 300, 300), &host, 2);
  message_ui::Splitter splitter;
  ASSERT_TRUE(splitter.Create(CRect(0, 100, 300, 106), &host, 3, &top, &bottom));
  EXPECT_TRUE(splitter.Horizontal());
  driver.Pump();
  const POINT from = ui::Driver::ScreenPoint(splitter.m_hWnd, {150, 3});
  // Step by step, as a hand moves: the bar holds the capture from the press on.
  driver.Drag(from, {ui::Driver::DragWait(1), ui::Driver::DragTo({from.x, from.y + 20}), ui::Driver::DragTo({from.x, from.y + 40})});
  driver.Pump();
  CRect a, b, s;
  top.GetWindowRect(&a);
  bottom.GetWindowRect(&b);
  splitter.GetWindowRect(&s);
  EXPECT_EQ(a.Height(), 140);
  EXPECT_EQ(b.Height(), 154);
  EXPECT_EQ(s.top, a.bottom);
  host.DestroyWindow();
}

}  // namespace
