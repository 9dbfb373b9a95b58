// The addressing control driven as a user drives it: keys typed into it, lists chosen from,
// entries deleted, text copied between controls; the text and its format runs read back.
#include "client_addressing_ui/addressing_ctrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "addressing_fake_directory.h"
#include "afxole.h"
#include "object_list_source.h"
#include "ui_driver/driver.h"
#include "win32/utf.h"

namespace veldra::addressing {
namespace {

// A top-level window holding controls; it records the commands its children send it.
class CommandHost : public CWnd {
 public:
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM w, LPARAM) override {
    if (HIWORD(w) == 0) commands.push_back(LOWORD(w));  // not the rich edit's own notifications
    return TRUE;
  }
  // Hands the controls' selection-change notices to them, as an embedding window does.
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
    const auto* header = reinterpret_cast<const NMHDR*>(l);
    if (header->code == EN_SELCHANGE)
      if (auto* c = dynamic_cast<CAddressingCtrl*>(CWnd::FromHandlePermanent(header->hwndFrom)))
        c->OnSelChange(*reinterpret_cast<const SELCHANGE*>(l));
    return CWnd::OnNotify(w, l, result);
  }
};

// What one character of the line looks like.
struct Look {
  COLORREF colour;
  bool underline;
};

Look LookAt(CAddressingCtrl& c, int position) {
  long a = 0, b = 0;
  c.GetSel(a, b);
  c.SetSel(position, position + 1);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  c.GetSelectionCharFormat(cf);
  c.SetSel(a, b);
  return {cf.crTextColor, (cf.dwEffects & CFE_UNDERLINE) != 0};
}

// The rows of a list as it shows them: a second column after a tab.
std::vector<std::string> ListRows(CDropDownView* list) {
  std::vector<std::string> rows;
  if (!list) return rows;
  CVirtualReportCtrl& report = list->GetReportCtrl();
  for (int i = 0; i < report.GetItemCount(); ++i) {
    CString r = report.GetItemText(i, 0);
    if (report.IsColumnActive(1)) r += u"\t" + report.GetItemText(i, 1);
    std::string s;
    for (int k = 0; k < r.GetLength(); ++k) s += static_cast<char>(r[k]);
    rows.push_back(s);
  }
  return rows;
}

int RowHeight(CDropDownView* list) {
  CRect first;
  return list && list->GetReportCtrl().GetItemRect(0, &first) ? first.Height() : 0;
}

int SelectedRow(CDropDownView* list) { return list->GetReportCtrl().CReportCtrl::GetNextItem(-1, RVIS_SELECTED); }

using veldra::addressing::testing::CObjectListSource;

// An object list block: a 20-byte header, 352-byte entries (name at 0, key at 276, kind at 344),
// a zero entry. A user info file (47) shows its key: the name goes there too.
std::string ObjectListBlock(const std::vector<std::pair<std::string, int>>& entries) {
  std::string block(20 + 352 * (entries.size() + 1), '\0');
  block[0] = static_cast<char>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 20 + 352 * i;
    block.replace(at, entries[i].first.size(), entries[i].first);
    if (entries[i].second == kObjectKindPrivateContact) block.replace(at + 276, entries[i].first.size(), entries[i].first);
    block[at + 344] = static_cast<char>(entries[i].second);
  }
  return block;
}

class AddressingCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::make_shared<testing::WindowTestDirectory>();
    host.CreateEx(0, AfxRegisterWndClass(0), u"Recipients", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 420,
                  110, nullptr, nullptr);
    ctrl = MakeControl(10);
    driver.SetPreTranslate([this](MSG& m) { return CWnd::WalkPreTranslateTree(host.m_hWnd, &m) != FALSE; });
    ctrl->SetFocus();
    driver.Pump();
    host.commands.clear();
  }
  void TearDown() override {
    driver.SetPreTranslate(nullptr);
    for (auto& c : controls) c->DestroyWindow();
    host.DestroyWindow();
  }

  CAddressingCtrl* MakeControl(int top, std::vector<std::string> recent = {}) {
    AddressingServices services;
    services.directory = directory.get();
    services.search = directory;
    controls.push_back(std::make_unique<CAddressingCtrl>(services));
    CAddressingCtrl* c = controls.back().get();
    c->m_pOwner = &host;
    c->m_recentRecipients = std::move(recent);
    c->Create(WS_VISIBLE | WS_BORDER, CRect(10, top, 400, top + 24), &host, 1000 + static_cast<UINT>(controls.size()));
    return c;
  }

  std::string Line() { return ctrl->GetFirstLine(); }
  // Types one key at a time, each time letting the background search end: what the completion
  // finds then does not depend on how fast the search thread ran.
  void TypeSettled(std::u16string_view text) {
    for (char16_t c : text) {
      driver.Type(std::u16string(1, c));
      SettleSearch();
    }
  }
  // Lets a background search end and its notice arrive.
  void SettleSearch() {
    ctrl->WaitForSearch();
    driver.Pump();
  }

  ui::Driver driver;
  std::shared_ptr<testing::WindowTestDirectory> directory;
  CommandHost host;
  std::vector<std::unique_ptr<CAddressingCtrl>> controls;
  CAddressingCtrl* ctrl = nullptr;
};

TEST_F(AddressingCtrlTest, TypedLinesBecomeEntries) {
  struct Case {
    const char16_t* typed;
    const char* line;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {u"Smith;", "Smith [SMTP]; ", {"Smith [SMTP]"}},
      {u"Smith; Jones;", "Smith [SMTP]; Jones [FAXG3]; ", {"Smith [SMTP]", "Jones [FAXG3]"}},
      {u"Smith [SMT;", "Smith [SMT; ", {"Smith"}},  // an open bracket: the name and no service
      {u";", "", {}},
      {u"smi;", "Smith [SMTP]; ", {"Smith [SMTP]"}},             // completed from the directory
      {u"Nobody;", "Nobody; ", {"Nobody"}},                      // stays as typed
      {u"030 999;", "030 999 [FAXG3]; ", {"030 999 [FAXG3]"}},  // a number nobody has
      {u"ze;", "zed@example.org [SMTP]; ", {"zed@example.org [SMTP]"}},  // a recently used address
  };
  ctrl->m_recentRecipients = {"Jones [FAXG3]", "zed@example.org"};
  for (const auto& c : cases) {
    ctrl->ClearAll();
    TypeSettled(c.typed);
    EXPECT_EQ(Line(), c.line) << std::string(c.line);
    EXPECT_EQ(ctrl->GetEntries(), c.entries) << std::string(c.line);
  }
}

// Recent recipients given before the control is created are resolved on a thread of their own;
// the keys then find them resolved and ask the directory nothing more for them.
TEST_F(AddressingCtrlTest, RecentRecipientsAreResolvedOnceOffTheWindowsThread) {
  CAddressingCtrl* c = MakeControl(40, {"Jones [FAXG3]", "zed@example.org"});
  c->WaitForRecentRecipients();
  const auto callsFor = [&](const std::string& name) {
    std::lock_guard lock(directory->callsMutex);
    std::vector<std::thread::id> threads;
    for (const auto& [n, t] : directory->findByNameCalls)
      if (n == name) threads.push_back(t);
    directory->findByNameCalls.clear();
    return threads;
  };
  const auto resolving = callsFor("Jones");
  ASSERT_FALSE(resolving.empty());
  for (const auto& t : resolving) EXPECT_NE(t, std::this_thread::get_id());
  ctrl = c;
  ctrl->SetFocus();
  driver.Pump();
  TypeSettled(u"Jone");
  EXPECT_EQ(Line(), "Jones [FAXG3]; ");  // the recent recipient, with its service
  EXPECT_TRUE(callsFor("Jones").empty());
}

TEST_F(AddressingCtrlTest, FormatRunsShowTypedCompletedAndResolvedParts) {
  TypeSettled(u"Jone");
  // Typed part black, the proposed rest grey, the service green; nothing underlined yet.
  EXPECT_EQ(Line(), "Jones [FAXG3]; ");
  const struct {
    int at;
    COLORREF colour;
    bool underline;
  } typing[] = {{0, kColourText, false}, {3, kColourText, false}, {4, kColourCompletion, false},
                {7, kColourService, false}, {12, kColourText, false}};
  for (const auto& t : typing) {
    Look l = LookAt(*ctrl, t.at);
    EXPECT_EQ(l.colour, t.colour) << t.at;
    EXPECT_EQ(l.underline, t.underline) << t.at;
  }
  driver.Keys("End");  // confirms the completion
  EXPECT_EQ(Line(), "Jones [FAXG3]; ");
  for (int at : {0, 4, 7, 12, 13}) EXPECT_TRUE(LookAt(*ctrl, at).underline) << at;
  EXPECT_EQ(LookAt(*ctrl, 7).colour, kColourService);
  EXPECT_FALSE(LookAt(*ctrl, 14).underline);  // the separator blank

  // An opened bracket gets the contact's service proposed, grey until confirmed.
  ctrl->ClearAll();
  TypeSettled(u"Jones [");
  EXPECT_EQ(Line(), "Jones [FAXG3];");
  EXPECT_EQ(LookAt(*ctrl, 8).colour, kColourCompletion);
  driver.Keys("End");
  EXPECT_EQ(LookAt(*ctrl, 8).colour, kColourService);
  EXPECT_TRUE(LookAt(*ctrl, 8).underline);

  // A name nobody has stays plain.
  ctrl->ClearAll();
  TypeSettled(u"Nobody;");
  EXPECT_FALSE(LookAt(*ctrl, 0).underline);
  EXPECT_EQ(LookAt(*ctrl, 0).colour, kColourText);
}

TEST_F(AddressingCtrlTest, BackspaceAndDeleteRemoveAResolvedEntryWhole) {
  TypeSettled(u"Smith; Jones;");
  ASSERT_EQ(Line(), "Smith [SMTP]; Jones [FAXG3]; ");
  // Right after the semicolon of Jones: the entry and its semicolon go, the blanks stay.
  ctrl->SetSel(28, 28);
  driver.Press(VK_BACK);
  EXPECT_EQ(Line(), "Smith [SMTP];  ");
  // Delete in front of an underlined entry removes it too.
  ctrl->SetSel(0, 0);
  driver.Press(VK_DELETE);
  EXPECT_EQ(Line(), "  ");
  // A plain character goes one at a time.
  ctrl->ClearAll();
  TypeSettled(u"Nobody;");
  ctrl->SetSel(7, 7);
  driver.Press(VK_BACK);
  EXPECT_EQ(Line().substr(0, 6), "Nobody");
}

TEST_F(AddressingCtrlTest, ProposalListFollowsTheSearchAndAChoiceRewritesTheEntry) {
  TypeSettled(u"Jo");
  ASSERT_TRUE(ctrl->ProposalListShown());
  EXPECT_EQ(ListRows(ctrl->ProposalList()), (std::vector<std::string>{"Johnson", "Jones", "Jonathan"}));
  // Filtering only, at three characters.
  TypeSettled(u"n");
  EXPECT_EQ(ListRows(ctrl->ProposalList()), (std::vector<std::string>{"Jones", "Jonathan"}));
  driver.SaveScreenPng(VELDRA_BINARY_DIR "/client_addressing_proposal_list.png");
  driver.Press(VK_DOWN);
  driver.Press(VK_RETURN);
  EXPECT_FALSE(ctrl->ProposalListShown());
  // Jonathan has no preferred service: found, but red.
  EXPECT_EQ(Line(), "Jonathan; ");
  EXPECT_TRUE(LookAt(*ctrl, 0).underline);
  EXPECT_EQ(LookAt(*ctrl, 0).colour, kColourNotFound);

  // A click on a row chooses it and leaves the focus in the control, without focus notices.
  ctrl->ClearAll();
  host.commands.clear();
  TypeSettled(u"Jo");
  ASSERT_TRUE(ctrl->ProposalListShown());
  CDropDownView* list = ctrl->ProposalList();
  driver.Click(ui::Driver::ScreenPoint(list->m_hWnd, {20, RowHeight(list) / 2}));
  EXPECT_EQ(Line(), "Johnson [SMTP]; ");
  EXPECT_EQ(GetFocus(), ctrl->m_hWnd);
  for (UINT id : host.commands) EXPECT_NE(id, kCmdFocusLostParent);
}

TEST_F(AddressingCtrlTest, AClickIntoTheServiceOffersTheContactsAddresses) {
  ctrl->SetEntries({"Jones"});
  ASSERT_EQ(Line(), "Jones [FAXG3]; ");
  const CPoint at = ctrl->PosFromChar(8);
  driver.Click(ui::Driver::ScreenPoint(ctrl->m_hWnd, {at.x + 2, at.y + 4}));
  ASSERT_TRUE(ctrl->AddressListShown());
  EXPECT_EQ(ListRows(ctrl->AddressList()), (std::vector<std::string>{"FAXG3 (+49301234567)", "VOICE (+49307654321)"}));
  driver.Press(VK_DOWN);
  driver.Press(VK_RETURN);
  EXPECT_FALSE(ctrl->AddressListShown());
  EXPECT_EQ(Line(), "Jones [VOICE]; ");
  EXPECT_TRUE(LookAt(*ctrl, 0).underline);
  // A click into the name offers nothing.
  driver.Click(ui::Driver::ScreenPoint(ctrl->m_hWnd, {ctrl->PosFromChar(1).x + 2, at.y + 4}));
  EXPECT_FALSE(ctrl->AddressListShown());
}

// The lists' sizes: at most 14 rows high (the first row's height a row, plus 3), the columns' width plus 2 and
// a scroll bar's width beyond 13 rows; list 2 is 70 pixels a display-scale unit wide. Both open
// below the control, at the fragment's or the service's first character.
TEST_F(AddressingCtrlTest, ListsTakeTheirSizeFromTheirRows) {
  struct Case {
    int rows;
    bool twoColumns;
    int width, shownRows;
  };
  const Case cases[] = {
      {1, false, 202, 1},  {13, false, 202, 13}, {14, false, 218, 14},
      {20, false, 218, 14}, {3, true, 332, 3},   {20, true, 348, 14},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case its own two letters, so that each starts a search of its own.
    const std::string prefix = std::string("X") + static_cast<char>('a' + i);
    for (int k = 0; k < cases[i].rows; ++k) {
      const std::string name = prefix + "mber" + std::to_string(100 + k);
      directory->users.push_back({name, {{"NAME", name}}});
    }
  }
  CRect control;
  ctrl->GetWindowRect(&control);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    ctrl->ClearAll();
    ctrl->m_bTwoColumn = c.twoColumns ? 1 : 0;
    TypeSettled(u"X" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    ASSERT_TRUE(ctrl->ProposalListShown());
    ASSERT_EQ(ctrl->ProposalList()->GetReportCtrl().GetItemCount(), c.rows);
    CRect list;
    ctrl->ProposalList()->GetWindowRect(&list);
    EXPECT_EQ(list.Width(), c.width);
    EXPECT_EQ(list.Height(), c.shownRows * RowHeight(ctrl->ProposalList()) + 3);
    EXPECT_EQ(list.top, control.bottom);
    EXPECT_EQ(list.left, control.left + ctrl->PosFromChar(0).x);
    if (c.rows > 14 && !c.twoColumns) {
      // The rows scroll with the selection; a click chooses the row shown under it.
      for (int k = 0; k < 15; ++k) driver.Press(VK_DOWN);
      EXPECT_EQ(SelectedRow(ctrl->ProposalList()), 15);
      EXPECT_EQ(ctrl->ProposalList()->GetReportCtrl().GetTopIndex(), 2);
      driver.SaveScreenPng(VELDRA_BINARY_DIR "/client_addressing_scrolled_list.png");
      driver.Click(ui::Driver::ScreenPoint(ctrl->ProposalList()->m_hWnd, {20, RowHeight(ctrl->ProposalList()) / 2}));
      EXPECT_EQ(Line().substr(0, 9), "Xdmber102");
    }
  }
  driver.Press(VK_ESCAPE);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ctrl->m_nDisplayScale = scale;
    ctrl->SetEntries({"Jones"});
    const CPoint at = ctrl->PosFromChar(8);
    driver.Click(ui::Driver::ScreenPoint(ctrl->m_hWnd, {at.x + 2, at.y + 4}));
    ASSERT_TRUE(ctrl->AddressListShown());
    ASSERT_EQ(ctrl->AddressList()->GetReportCtrl().GetItemCount(), 2);
    CRect list;
    ctrl->AddressList()->GetWindowRect(&list);
    EXPECT_EQ(list.Width(), 70 * scale + 2);
    EXPECT_EQ(list.Height(), 2 * RowHeight(ctrl->AddressList()) + 3);
    EXPECT_EQ(list.top, control.bottom);
    EXPECT_EQ(list.left, control.left + ctrl->PosFromChar(7).x);  // behind "Jones ["
    driver.Press(VK_ESCAPE);
  }
}

// A main window that counts the system-menu keys it is given.
class CKeyMenuCounter : public CWnd {
 public:
  int keyMenus = 0;

 protected:
  afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == SC_KEYMENU) ++keyMenus;
    CWnd::OnSysCommand(id, lParam);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeyMenuCounter, CWnd)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST_F(AddressingCtrlTest, ForwardAltHandsTheSystemMenuKeyToTheMainWindow) {
  CKeyMenuCounter main;
  main.CreateEx(0, AfxRegisterWndClass(0), u"Main", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 80, nullptr, nullptr);
  CWinApp app(u"Addressing");
  app.m_pMainWnd = &main;
  for (BYTE forward : {0, 1}) {
    ctrl->m_bForwardAlt = forward;
    main.keyMenus = 0;
    ctrl->SetFocus();
    driver.Press(VK_MENU);  // Alt alone, typed in the control
    EXPECT_EQ(main.keyMenus, forward) << int(forward);
  }
  app.m_pMainWnd = nullptr;
  main.DestroyWindow();
}

TEST_F(AddressingCtrlTest, TwoColumnRowsNameTheKindOfGroup) {
  ctrl->m_bTwoColumn = 1;
  ctrl->m_groups = {{false, true, "Jolly Team", "G1", false, false},
                    {false, true, "Jolly Friends", "Q1", true, false},
                    {false, true, "Jolly Mailing", "L1", false, true}};
  TypeSettled(u"Jol");
  ASSERT_TRUE(ctrl->ProposalListShown());
  EXPECT_EQ(ListRows(ctrl->ProposalList()),
            (std::vector<std::string>{"Jolly Team\tGroup ", "Jolly Friends\tPrivate Group ",
                                      "Jolly Mailing\tDistribution list"}));
}

TEST_F(AddressingCtrlTest, AClickSettlesAPendingCompletionUnlessItLandsOnAnEntry) {
  // "Jones [FAXG3]; " then "Smi" typed, completed to "Smith" and pending; a click closes the list.
  const struct {
    int position;
    const char* line;
  } cases[] = {
      {1, "Jones [FAXG3]; Smith; "},         // on the underlined entry: the completion stays pending
      {16, "Jones [FAXG3]; Smith [SMTP]; "},  // into the typed text: the completion is settled
  };
  for (const auto& c : cases) {
    ctrl->ClearAll();
    ctrl->SetEntries({"Jones"});
    TypeSettled(u"Smi");
    ASSERT_TRUE(ctrl->ProposalListShown());
    const CPoint at = ctrl->PosFromChar(c.position);
    driver.Click(ui::Driver::ScreenPoint(ctrl->m_hWnd, {at.x + 1, at.y + 4}));
    EXPECT_EQ(Line(), c.line) << c.position;
    EXPECT_FALSE(ctrl->ProposalListShown());
  }
}

TEST_F(AddressingCtrlTest, ContactsDroppedAsAnObjectListBecomeEntries) {
  ASSERT_TRUE(AfxOleInit());
  CAddressingCtrl* target = MakeControl(40);  // registers its drop target with OLE running
  CObjectListSource source;
  source.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, 10, 70, 60, 20, host.m_hWnd, nullptr);
  const struct {
    std::vector<std::pair<std::string, int>> entries;
    std::string line;
  } cases[] = {
      {{{"Smith", kObjectKindContact}, {"Jones", kObjectKindPrivateContact}}, "Smith [SMTP]; Jones [FAXG3]; "},
      {{{"Smith", kObjectKindContact}, {"Inbox", 3}}, ""},  // not every object a contact: refused
      {{{"Inbox", 3}}, ""},
  };
  for (const auto& c : cases) {
    target->ClearAll();
    source.block = ObjectListBlock(c.entries);
    driver.DragAndDrop(source.m_hWnd, target->m_hWnd);
    EXPECT_EQ(target->GetFirstLine(), c.line) << c.entries.size();
    // The same block pasted from the clipboard: the same entries, or a beep when refused.
    target->ClearAll();
    ASSERT_TRUE(OpenClipboard(host.m_hWnd));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, source.block.size());
    std::memcpy(GlobalLock(g), source.block.data(), source.block.size());
    GlobalUnlock(g);
    SetClipboardData(RegisterClipboardFormatW(u"ObjectList"), g);
    CloseClipboard();
    driver.TakeBeeps();
    target->SetFocus();
    driver.Keys("Ctrl+V");
    EXPECT_EQ(target->GetFirstLine(), c.line) << "pasted " << c.entries.size();
    EXPECT_EQ(driver.TakeBeeps().size(), c.line.empty() ? 1u : 0u);
  }
  source.DestroyWindow();
  target->DestroyWindow();
  OleUninitialize();
}

TEST_F(AddressingCtrlTest, EscapeClosesTheListsOrTheDialogThatHoldsTheControl) {
  TypeSettled(u"Jo");
  ASSERT_TRUE(ctrl->ProposalListShown());
  driver.Keys("Esc");
  EXPECT_FALSE(ctrl->ProposalListShown());
  EXPECT_TRUE(host.IsWindowVisible());  // not a dialog: only the lists close

  // On a dialog, Esc goes on to the dialog, which closes.
  AddressingServices services{directory.get(), directory, ""};
  CAddressingCtrl onDialog(services);
  driver.ExpectDialog(639, [&](HWND d) {
    onDialog.Create(WS_VISIBLE | WS_BORDER, CRect(5, 60, 200, 80), CWnd::FromHandle(d), 2000);
    onDialog.SetFocus();
    driver.Keys("Esc");
  });
  CDialog dialog(639, &host);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(AddressingCtrlTest, FocusAndEnterNotifyTheOwnerAndParent) {
  driver.Keys("Enter");
  CWnd other;
  other.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 60, 20, 20, host.m_hWnd, nullptr);
  other.SetFocus();
  driver.Pump();
  ctrl->SetFocus();
  driver.Pump();
  // The owner and the parent are one window here.
  EXPECT_EQ(host.commands, (std::vector<UINT>{kCmdEnter, kCmdFocusLostOwner, kCmdFocusLostParent, kCmdFocusGained}));
  // In a message frame the frame hears of it first, unless its document is rewriting its fields.
  ctrl->m_pMessageFrame = &host;
  for (bool rewriting : {false, true}) {
    ctrl->m_isRewriting = [rewriting] { return rewriting; };
    host.commands.clear();
    other.SetFocus();
    driver.Pump();
    const std::vector<UINT> expected = rewriting ? std::vector<UINT>{kCmdFocusLostOwner, kCmdFocusLostParent}
                                                 : std::vector<UINT>{kCmdFocusLostFrame, kCmdFocusLostOwner,
                                                                     kCmdFocusLostParent};
    EXPECT_EQ(host.commands, expected) << rewriting;
    ctrl->SetFocus();
    driver.Pump();
  }
  other.DestroyWindow();
}

TEST_F(AddressingCtrlTest, PhoneModeTakesTheFirstPhoneService) {
  ctrl->m_bPhoneMode = 1;
  ctrl->AddRecipient(*directory->FindUserId("MILLER"), false);  // PRIVTEL before VOICE
  ctrl->AddRecipient(*directory->FindUserId("JONES"), false);   // VOICE only
  EXPECT_EQ(Line(), "Miller [PRIVTEL]; Jones [VOICE]; ");
  ctrl->m_bPhoneMode = 0;
  ctrl->ClearAll();
  ctrl->AddRecipient(*directory->FindUserId("MILLER"), true);
  EXPECT_EQ(Line(), "Miller [SMTP]; ");
}

TEST_F(AddressingCtrlTest, ClipboardKeepsFormatsBetweenControlsAndRefusesLongPastes) {
  CAddressingCtrl* second = MakeControl(40);
  TypeSettled(u"Smith;");
  ctrl->SetSel(0, -1);
  driver.Keys("Ctrl+C");
  second->SetFocus();
  driver.Keys("Ctrl+V");
  EXPECT_EQ(second->GetFirstLine(), "Smith [SMTP]; ");
  EXPECT_TRUE(LookAt(*second, 0).underline);
  EXPECT_EQ(LookAt(*second, 7).colour, kColourService);

  // Text from elsewhere arrives plain.
  auto putText = [](const std::u16string& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    auto* p = static_cast<char16_t*>(GlobalLock(g));
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = 0;
    GlobalUnlock(g);
    SetClipboardData(CF_UNICODETEXT, g);
    CloseClipboard();
  };
  second->ClearAll();
  putText(u"Smith [SMTP]; ");
  driver.Keys("Ctrl+V");
  EXPECT_EQ(second->GetFirstLine(), "Smith [SMTP]; ");
  EXPECT_FALSE(LookAt(*second, 0).underline);

  // A paste that would make the line reach 4032 characters beeps and adds nothing.
  driver.TakeBeeps();
  putText(std::u16string(4032 - 14, u'x'));
  driver.Keys("Ctrl+V");
  EXPECT_EQ(second->GetFirstLine(), "Smith [SMTP]; ");
  EXPECT_EQ(driver.TakeBeeps().size(), 1u);
  putText(std::u16string(4032 - 15, u'x'));
  driver.Keys("Ctrl+V");
  EXPECT_EQ(second->GetFirstLine().size(), 4031u);
  EXPECT_TRUE(driver.TakeBeeps().empty());
}

TEST_F(AddressingCtrlTest, SetEntriesAndResolution) {
  ctrl->SetEntries({"Smith [SMTP]", "Jones"});
  EXPECT_EQ(Line(), "Smith [SMTP]; Jones [FAXG3]; ");
  ResolutionResult r = ctrl->ResolveNames(false, false);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.addresses.size(), 2u);
  EXPECT_EQ(r.addresses[0].rfind("ZVK:SMTP/", 0), 0u) << r.addresses[0];
  // The dial window's number: the dialable characters of the line, normalised.
  ctrl->ClearAll();
  ctrl->m_bShowService = 0;
  TypeSettled(u"(030) 1234;");
  EXPECT_EQ(Line(), "(030) 1234; ");
  EXPECT_EQ(ctrl->GetPhoneNumber(), "+49301234");
}

// Text that names nobody: a mail address or name is completed from the users' mail addresses (lower
// case, then upper case), a number from their fax, SMS and G4 fax numbers, taking that service; a
// number that nobody has still goes out by fax, or by SMS when SMS is preferred.
TEST_F(AddressingCtrlTest, UnknownTextIsLookedUpAmongTheUsersAddressesAndNumbers) {
  directory->users.push_back({"TEXTER", {{"NAME", "Texter"}, {"SMS", "0171 222"}}});
  directory->users.push_back({"OLD", {{"NAME", "Oldfax"}, {"FAXG4", "0221 9"}}});
  directory->users.push_back({"SHOUT", {{"NAME", "Shouter"}, {"SMTP", "LOUD@EXAMPLE.ORG"}}});
  const struct {
    const char16_t* typed;
    bool preferSms;
    const char* line;
  } cases[] = {
      {u"jo@ex;", false, "Johnson [SMTP]; "},      // an e-mail address's beginning
      {u"Smith@Example;", false, "Smith [SMTP]; "},  // tried in lower case
      {u"loud@;", false, "Shouter [SMTP]; "},         // then in upper case
      {u"030 1234567;", false, "Jones [FAXG3]; "},
      {u"0171 222;", false, "Texter [SMS]; "},
      {u"0221 9;", false, "Oldfax [FAXG4]; "},
      {u"030 999;", false, "030 999 [FAXG3]; "},
      {u"030 999;", true, "030 999 [SMS]; "},
  };
  for (const auto& c : cases) {
    const std::string typed = win32::Utf16ToUtf8(c.typed);
    ctrl->ClearAll();
    ctrl->m_bPreferSms = c.preferSms ? 1 : 0;
    TypeSettled(c.typed);
    EXPECT_EQ(Line(), c.line) << typed;
  }
}

// The first entry's directory user and service, as the dialogs that hold the control read them.
TEST_F(AddressingCtrlTest, FirstRecipientNamesItsDirectoryUser) {
  ctrl->SetEntries({"Jones [FAXG3]", "Smith"});
  DirectoryUser user;
  std::string service;
  ASSERT_TRUE(ctrl->GetFirstRecipient(user, &service));
  EXPECT_EQ(user.id, "JONES");
  EXPECT_EQ(service, "FAXG3");
  ctrl->ClearAll();
  TypeSettled(u"Nobody;");
  EXPECT_FALSE(ctrl->GetFirstRecipient(user, &service));
  EXPECT_EQ(service, "");
  ctrl->ClearAll();
  EXPECT_FALSE(ctrl->GetFirstRecipient(user));
}

// A storm of retyping: every list shown belongs to the fragment in the control at that moment.
TEST_F(AddressingCtrlTest, RetypingStormShowsOnlyListsOfTheCurrentFragment) {
  const char16_t* const words[] = {u"Jo", u"Sm", u"Mi", u"Jone", u"Smit", u"Mill"};
  for (int round = 0; round < 30; ++round) {
    ctrl->ClearAll();
    driver.Type(words[round % 6]);
    driver.Pump();  // notices of earlier searches may arrive: they must not show stale lists
    if (ctrl->ProposalListShown()) {
      const std::string typed = Line().substr(0, 2);
      for (const auto& row : ListRows(ctrl->ProposalList())) EXPECT_TRUE(LowerAnsi(row).find(LowerAnsi(typed)) != std::string::npos) << row;
    }
  }
  SettleSearch();
  ASSERT_TRUE(ctrl->ProposalListShown());
  EXPECT_EQ(ListRows(ctrl->ProposalList()), (std::vector<std::string>{"Miller"}));
}

}  // namespace
}  // namespace veldra::addressing
