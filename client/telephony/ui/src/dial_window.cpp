/*
 * Builds the dial window and the correspondence window and turns their buttons into telephone
 * operations. The frame holds the number box in its caption bar; the view inside it holds the
 * keypad and the lists of active and waiting calls. A command reads the number from the box and a
 * call id from the lists or the telephone, then goes to the Phone functions. Collaborators come
 * from one shared DialServices object, which has to be filled before the frames are created,
 * because their OnCreate handlers already read it. The telephone gets pointers to the field
 * clearer and the list adapters, so both OnDestroy handlers withdraw them.
 */
#include "telephony_ui/dial_window.h"

#include <algorithm>

#include "../res/telephony_ui_res.h"
#include "ansi.h"
#include "client_framework/services.h"
#include "directory/dba_object.h"
#include "docking/dock_frame.h"
#include "docking/no_preview.h"
#include "foundation/zyq_client.h"

namespace telephony {

namespace {

CZyqClient& DialTrace() {
  static CZyqClient trace("Telephony");
  return trace;
}

// Measures the stock GUI font, the same one OnDraw selects for the captions, so the layout leaves
// exactly one caption line. The old font goes back before the DC is released, and the minimum of 1
// keeps the layout arithmetic positive.
int UiLineHeight(CWnd& window) {
  CClientDC dc(&window);
  CFont* old = dc.SelectObject(CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))));
  TEXTMETRICW metrics{};
  dc.GetTextMetrics(&metrics);
  dc.SelectObject(old);
  return std::max<int>(metrics.tmHeight, 1);
}

}  // namespace

// Replaces the whole set at once. Handlers look the services up again on each use, but what the
// frames read in OnCreate, such as the telephone that CHotphoneFrame keeps, stays as it was then.
void SetDialServices(DialServices services) { GetDialServices() = std::move(services); }

DialServices& GetDialServices() {
  static DialServices services;
  return services;
}

// The class must derive from CView, since the cast is unchecked. Nothing is deleted on failure
// because an MFC view deletes itself when its window goes away or cannot be created. Callers must
// expect null.
CView* CreatePaneView(CFrameWnd* frame, CRuntimeClass* viewClass, UINT id) {
  auto* view = static_cast<CView*>(viewClass->CreateObject());
  if (!view) return nullptr;
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), frame, id, nullptr)) return nullptr;
  // Style bits alone do not redraw the border; SWP_FRAMECHANGED makes Windows recalculate the
  // non-client area.
  frame->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  frame->SetActiveView(view);
  return view;
}

// Selects everything and replaces it with nothing. The selection is hidden meanwhile so that the
// select-all does not flash up.
void ClearNumberField(CRichEditCtrl& field) {
  field.HideSelection(TRUE, FALSE);
  field.SetSel(0, -1);
  field.ReplaceSel(u"");
  field.HideSelection(FALSE, FALSE);
}

// Worked example with width 300, height 400 and line height 16: half is 200, the active list spans
// y 16 to 200 and the waiting list 220 to 404, each with a caption line above it. The height
// counts as at least eight lines, so with 16 a window 50 high is laid out as 128. Below a width of
// 74 the lists shrink to zero width instead of going negative.
DialLayout ComputeDialLayout(int width, int height, int h) {
  DialLayout layout{};
  const int half = std::max(height, 4 * 2 * h) / 2;
  for (int i = 0; i < 4; ++i) layout.keypad[i] = {0, 24 * i, 72, 24 * i + 24};
  layout.active = {74, h, std::max(width, 74), h + half - h};
  layout.waiting = {74, h + half + 4, std::max(width, 74), h + half + 4 + half - h};
  return layout;
}

// --- CDialFrame ----------------------------------------------------------------------------------

struct CDialFrame::FieldClearer : DialField {
  // Keeps only a reference, so the field must live as long as the telephone can call Clear; the
  // frame's OnDestroy ends that registration.
  explicit FieldClearer(CRichEditCtrl& field) : field(field) {}
  void Clear() override { ClearNumberField(field); }
  CRichEditCtrl& field;
};

IMPLEMENT_DYNCREATE(CDialFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CDialFrame, CToolFrame)
  ON_WM_CREATE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDialFrame::CDialFrame() = default;
CDialFrame::~CDialFrame() = default;

int CDialFrame::OnCreate(LPCREATESTRUCT create) {
  if (CToolFrame::OnCreate(create) == -1) return -1;
  DialServices& services = GetDialServices();
  // The tool frames' border setting decides the docking look.
  if (!CNoPreviewFrame::s_bPlainBorders) {
    SetDockInfo(CRect(2, 2, 2, 2), 195, 3840);
    SetCapEdges(67, 1792);
  }
  AddCapButtons(IDR_DIAL_TOOLBAR, 0, 0);
  RecentNumberSource recent;
  // This and the next three callbacks fetch the services when called instead of capturing them, so
  // they follow a later SetDialServices. A missing service has a plain fallback: no numbers, no
  // loading, no contact, or the number unchanged.
  recent.numbers = [] {
    const DialServices& s = GetDialServices();
    return s.telephone ? s.telephone->RecentNumbers() : std::vector<std::string>{};
  };
  recent.load = [] {
    const DialServices& s = GetDialServices();
    if (s.telephone && s.journal) s.telephone->LoadCallList(*s.journal, false);
  };
  recent.solve = [](const std::string& number) {
    const DialServices& s = GetDialServices();
    return s.solveNumber ? s.solveNumber(number) : std::nullopt;
  };
  recent.localize = [](const std::string& number) {
    const DialServices& s = GetDialServices();
    return s.host ? s.host->LocalizeNumberForUser(number) : number;
  };
  numberBox_ = std::make_unique<CRtfComboBox>(services.addressing, std::move(recent));
  veldra::addressing::CAddressingCtrl& field = numberBox_->Field();
  field.m_bPhoneMode = 1;
  field.m_allowedServices = {"", "PHONE", "PRIVTEL", "SMS", "GSM", "VOICE"};
  // One text line high inside the box's frame and drop button.
  const int line = UiLineHeight(*this);
  // A text line of 16 gives a box 24 high. Without the box the frame is of no use, so returning -1
  // cancels its creation.
  if (!numberBox_->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 200, line + 8), this, kNumberBoxId))
    return -1;
  numberBox_->m_nConfirmCommand = ID_DIAL_CALL;  // Enter in the number box places the call
  AddCapWindow(numberBox_.get(), 0);
  // Lets the telephone empty the number field without knowing the window classes.
  if (services.telephone) {
    clearer_ = std::make_unique<FieldClearer>(field);
    services.telephone->SetDialField(clearer_.get());
  }
  CString title;
  title.LoadString(IDS_DIAL_TITLE);
  SetWindowText(title);
  // The view comes after the number box because CDialView::OnCreate looks the field up through
  // this frame and registers its window with the telephone. In the other order it would find no
  // field and skip that.
  view_ = static_cast<CDialView*>(CreatePaneView(this, RUNTIME_CLASS(CDialView), AFX_IDW_PANE_FIRST));
  RecalcLayout();
  // A contact's Call reaches this window.
  directory::SetDialer([this](const std::string& number, const directory::DbaObject&) { return CallRequest(number); });
  return 0;
}

// The dialer callback captures this frame and the telephone points to clearer_, so both are
// withdrawn before the window is torn down.
void CDialFrame::OnDestroy() {
  directory::SetDialer(nullptr);
  if (GetDialServices().telephone) GetDialServices().telephone->SetDialField(nullptr);
  CToolFrame::OnDestroy();
}

// Shows the number in the box before calling it. False without a host, a telephone or a number;
// otherwise the result of the call attempt. If the view could not be created, the frame's own
// window serves as the parent.
bool CDialFrame::CallRequest(const std::string& number) {
  DialServices& services = GetDialServices();
  if (!services.host || !services.telephone || number.empty()) return false;
  if (DialField() && DialField()->GetSafeHwnd()) DialField()->SetWindowText(Wide(number));
  return CallNumber(*services.host, *services.telephone, view_ ? view_->GetSafeHwnd() : m_hWnd, number);
}

// --- CDialView -----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CDialView, CView)

BEGIN_MESSAGE_MAP(CDialView, CView)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_WM_SETFOCUS()
  ON_COMMAND(ID_DIAL_CALL, OnCall)
  ON_COMMAND(ID_DIAL_CONSULT, OnConsult)
  ON_COMMAND(ID_DIAL_FORWARD, OnForward)
  ON_COMMAND(ID_DIAL_CONFERENCE, OnConference)
  ON_COMMAND(ID_DIAL_ALTERNATE, OnAlternate)
  ON_COMMAND(ID_DIAL_HOLD, OnHold)
  ON_COMMAND(ID_DIAL_HANGUP, OnHangUp)
  ON_COMMAND(ID_DIAL_FIND_CONTACT, OnFindContact)
  ON_COMMAND_RANGE(ID_KEYPAD_0, ID_KEYPAD_HASH, OnKeypad)
  ON_UPDATE_COMMAND_UI(ID_DIAL_CALL, OnUpdateCall)
  ON_UPDATE_COMMAND_UI(ID_DIAL_CONSULT, OnUpdateConsult)
  ON_UPDATE_COMMAND_UI(ID_DIAL_FORWARD, OnUpdateForward)
  ON_UPDATE_COMMAND_UI(ID_DIAL_CONFERENCE, OnUpdateConference)
  ON_UPDATE_COMMAND_UI(ID_DIAL_ALTERNATE, OnUpdateAlternate)
  ON_UPDATE_COMMAND_UI(ID_DIAL_HOLD, OnUpdateHold)
  ON_UPDATE_COMMAND_UI(ID_DIAL_HANGUP, OnUpdateHangUp)
  ON_UPDATE_COMMAND_UI(ID_DIAL_FIND_CONTACT, OnUpdateFindContact)
END_MESSAGE_MAP()

CDialView::CDialView() = default;
CDialView::~CDialView() = default;

// Null unless the parent is a dial frame whose number field has a live window, so every caller has
// to check. This covers creation and teardown, when the view can exist without the field.
veldra::addressing::CAddressingCtrl* CDialView::Field() const {
  auto* frame = dynamic_cast<CDialFrame*>(GetParentFrame());
  return frame && frame->DialField() && frame->DialField()->GetSafeHwnd() ? frame->DialField() : nullptr;
}

// Always yields a valid reference: a default-constructed host takes the place of a missing one, so
// the commands need no null checks.
TelephonyHost& CDialView::Host() {
  static TelephonyHost none;
  return GetDialServices().host ? *GetDialServices().host : none;
}

CTelephone& CDialView::Telephone() {
  static TelephonyHost none;
  // The fallback telephone refers to the static host declared before it; that order makes the host
  // outlive it.
  static CTelephone idle(none);
  return GetDialServices().telephone ? *GetDialServices().telephone : idle;
}

std::uint32_t CDialView::ConnectedCall() { return ConnectedCallId(Telephone()); }

int CDialView::OnCreate(LPCREATESTRUCT create) {
  if (CView::OnCreate(create) == -1) return -1;
  lineHeight_ = UiLineHeight(*this);
  dropTarget_.Register(this);
  DragAcceptFiles(FALSE);
  // Row i uses toolbar resource IDR_KEYPAD_ROW1 + i and window id AFX_IDW_TOOLBAR + 1 + i, so the
  // four resource ids must stay consecutive.
  for (int i = 0; i < 4; ++i) {
    keypad_[i].CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0),
                        AFX_IDW_TOOLBAR + 1 + static_cast<UINT>(i));
    keypad_[i].LoadToolBar(IDR_KEYPAD_ROW1 + static_cast<UINT>(i));
  }
  const DWORD listStyle = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_AUTOARRANGE | LVS_SHOWSELALWAYS;
  // Mode and owner are set before Create, so they are in place when the list's own OnCreate runs.
  // The active list is created last, which OnSize relies on.
  for (auto [list, id, mode] : {std::tuple{&waiting_, kWaitingListId, 1u}, std::tuple{&active_, kActiveListId, 5u}}) {
    list->SetOwner(mode, this);
    list->Create(listStyle, CRect(0, 0, 10, 10), this, id);
    list->InsertColumn(0, u"", LVCFMT_LEFT, 1);
    list->ShowScrollBar(SB_HORZ, FALSE);
  }
  activeView_ = std::make_unique<ListCtrlCallView>(active_);
  waitingView_ = std::make_unique<ListCtrlCallView>(waiting_);
  if (auto* field = Field()) {
    // The handle is remembered because Field() may already return null in OnDestroy, and the same
    // handle must be removed again.
    dialFieldWindow_ = field->m_hWnd;
    Telephone().AddClearedWindow(dialFieldWindow_);
  }
  Telephone().SetCallLists(activeView_.get(), waitingView_.get());
  // Has to follow SetCallLists, so that the lists are attached when the telephone announces its
  // calls.
  Telephone().OnCallsChanged();
  // Keeps the view's full background fill from painting over the lists and the keypad.
  ModifyStyle(0, WS_CLIPCHILDREN);
  callCaption_.LoadString(IDS_DIAL_CALL_CAPTION);
  waitingCaption_.LoadString(IDS_DIAL_WAITING_CAPTION);
  return 0;
}

// The telephone holds raw pointers to the list adapters and the field's handle; both are taken
// back while the windows still exist.
void CDialView::OnDestroy() {
  if (dialFieldWindow_) Telephone().RemoveClearedWindow(dialFieldWindow_);
  Telephone().SetCallLists(nullptr, nullptr);
  dropTarget_.Revoke();
  CView::OnDestroy();
}

void CDialView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  // WM_SIZE can arrive while the view is still being created. The active list is the last child
  // made, so once it has a window the keypad rows and the waiting list have theirs too.
  if (!active_.GetSafeHwnd()) return;
  const DialLayout layout = ComputeDialLayout(cx, cy, lineHeight_);
  for (int i = 0; i < 4; ++i) keypad_[i].MoveWindow(&layout.keypad[i]);
  active_.MoveWindow(&layout.active);
  waiting_.MoveWindow(&layout.waiting);
}

BOOL CDialView::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

void CDialView::OnDraw(CDC* dc) {
  CFont* old = dc->SelectObject(CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))));
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  for (auto [list, text] : {std::pair{&active_, &callCaption_}, std::pair{&waiting_, &waitingCaption_}}) {
    CRect r;
    list->GetWindowRect(&r);
    ScreenToClient(&r);
    // The two 3s cancel out, so the caption starts one line above its list: with a line height of
    // 16 and a list top of 220, at y 204. Reading the list's rectangle keeps the captions in step
    // with the layout.
    dc->TextOut(r.left + 2, r.top - lineHeight_ + 3 - 3, *text);
  }
  dc->SetBkMode(oldMode);
  dc->SelectObject(old);
}

void CDialView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  CView::OnActivateView(activate, activated, deactivated);
  if (!activate) return;
  if (client::MainFrameServices* main = client::MainFrame()) {
    CString caption;
    caption.LoadString(IDS_DIAL_MENU_CAPTION);
    main->InsertViewMenu(this, IDR_PHONE_MENU, caption);
  }
}

void CDialView::OnSetFocus(CWnd* old) {
  CView::OnSetFocus(old);
  if (CDockFrame* dock = CDockFrame::GetInstance()) dock->UpdateCaption(this);
  // Passes the focus on, so that typing goes straight into the number box.
  if (auto* field = Field()) field->SetFocus();
}

// An empty result means no number. Forward and conference then work with the held call instead.
std::string CDialView::Number() {
  auto* field = Field();
  return field ? field->GetPhoneNumber() : std::string();
}

// Picks the call a command applies to; 0 means none. A selected line wins, and the waiting list
// comes first only while it has the focus, since both lists can keep a selection. With nothing
// selected the first active call is taken: active calls 7 and 9 give 7. A waiting call is never
// chosen without being selected.
std::uint32_t CDialView::SelectedCall() {
  auto focusedSelected = [](CListCtrl& list) -> std::uint32_t {
    const int i = list.GetNextItem(-1, LVNI_FOCUSED | LVNI_SELECTED);
    return i < 0 ? 0 : static_cast<std::uint32_t>(list.GetItemData(i));
  };
  if (::GetFocus() == waiting_.m_hWnd)
    if (const std::uint32_t id = focusedSelected(waiting_)) return id;
  if (const std::uint32_t id = focusedSelected(active_)) return id;
  if (const std::uint32_t id = focusedSelected(waiting_)) return id;
  if (active_.GetItemCount() > 0) return static_cast<std::uint32_t>(active_.GetItemData(0));
  return 0;
}

bool CDialView::AllowsConsultation() { return !Number().empty() && CanConsult(Telephone(), SelectedCall()); }

// Without a number, forwarding joins the call with a held one; with a number, a connected call is
// enough.
bool CDialView::AllowsForwarding() {
  return Number().empty() ? CanForwardHeld(Telephone(), SelectedCall()) : IsCallConnected(Telephone(), SelectedCall());
}

// The namespace qualifier is needed: unqualified, the name would find only this member and not the
// free function.
void CDialView::CallNumber(const std::string& number) { telephony::CallNumber(Host(), Telephone(), m_hWnd, number); }

std::string CDialView::ContactNumber(const CFileObject& object) {
  return GetDialServices().contactNumber ? GetDialServices().contactNumber(object) : std::string();
}

// Serves both hovering and dropping, and only a drop changes anything. It puts the contact's name
// into the field and does not call. Without a name the field keeps its text, but the effect is
// still a copy.
DROPEFFECT CDialView::EvaluateDrop(COleDataObject* data, bool dropping) {
  const std::optional<CFileObject> object = SingleDroppedObject(data);
  if (!object || !IsCallableKind(object->kind)) return DROPEFFECT_NONE;
  if (dropping) {
    const std::string name = GetDialServices().contactName ? GetDialServices().contactName(*object) : std::string();
    if (auto* field = Field(); field && !name.empty()) field->SetWindowText(Wide(name));
  }
  return DROPEFFECT_COPY;
}

// --- Commands ------------------------------------------------------------------------------------

void CDialView::OnCall() {
  const DialServices& services = GetDialServices();
  // A missing phoneAvailable callback counts as available; OnUpdateCall applies the same rule.
  if (services.phoneAvailable && !services.phoneAvailable()) return;
  const std::string number = Number();
  DialTrace().info("DirectCall %s", number.c_str());
  Phone::Call(Host(), Telephone(), "", number, nullptr, false, m_hWnd);
}

void CDialView::OnConsult() { Phone::Consultation(Host(), Telephone(), ConnectedCall(), Number()); }

void CDialView::OnForward() {
  const std::string number = Number();
  if (number.empty())
    Phone::ForwardHeld(Host(), Telephone(), ConnectedCall());
  else
    Phone::Forward(Host(), Telephone(), ConnectedCall(), number);
}

void CDialView::OnConference() {
  const std::string number = Number();
  if (number.empty())
    Phone::ConferenceHeld(Host(), Telephone(), ConnectedCall());
  else
    Phone::ConferenceNext(Host(), Telephone(), ConnectedCall(), number);
}

void CDialView::OnAlternate() { Phone::Alternate(Host(), Telephone(), ConnectedCall(), HeldCallId(Telephone())); }

// One command for both directions: the flag is true when the call can be taken back from hold, the
// same test that checks the button in OnUpdateHold.
void CDialView::OnHold() {
  const std::uint32_t call = SelectedCall();
  Phone::Hold(Host(), Telephone(), call, CanHold(Telephone(), true, call));
}

void CDialView::OnHangUp() { Phone::Disconnect(Host(), Telephone(), SelectedCall()); }

void CDialView::OnFindContact() {
  const DialServices& services = GetDialServices();
  if (!services.findContact) return;
  // No choice leaves the field as it was.
  if (const std::optional<std::string> chosen = services.findContact(this))
    if (auto* field = Field()) field->SetWindowText(Wide(*chosen));
}

void CDialView::OnKeypad(UINT id) {
  auto* field = Field();
  if (!field) return;
  if (::GetFocus() != field->m_hWnd) field->SetFocus();
  // The numeric keypad has no # key, so the character is inserted as text.
  if (id == ID_KEYPAD_HASH) {
    field->ReplaceSel(u"#");
    return;
  }
  // The numeric keypad's key, as if the user pressed it in the field.
  const bool star = id == ID_KEYPAD_STAR;
  // Relies on consecutive ids from ID_KEYPAD_0: ID_KEYPAD_0 + 5 gives VK_NUMPAD0 + 5 and the
  // character 5. The character is sent separately because SendMessage bypasses the message loop,
  // where TranslateMessage would create it.
  const UINT key = star ? VK_MULTIPLY : VK_NUMPAD0 + (id - ID_KEYPAD_0);
  const char16_t ch = star ? u'*' : static_cast<char16_t>(u'0' + (id - ID_KEYPAD_0));
  field->SendMessage(WM_KEYDOWN, key, 1);
  field->SendMessage(WM_CHAR, ch, 1);
  // Repeat count 1 with bits 30 and 31 set, as Windows reports a key that was down and is now
  // released.
  field->SendMessage(WM_KEYUP, key, 0xC0000001);
}

// Besides the button this also enables or disables the number field itself, according to login and
// telephone state. A missing loggedIn callback counts as logged in.
void CDialView::OnUpdateCall(CCmdUI* ui) {
  const DialServices& services = GetDialServices();
  auto* field = Field();
  const bool loggedIn = !services.loggedIn || services.loggedIn();
  if (field) field->EnableWindow(loggedIn && Telephone().state > kStateIdle - 1);
  ui->Enable(field && field->GetTextLength() > 0 && (!services.phoneAvailable || services.phoneAvailable()));
}

void CDialView::OnUpdateConsult(CCmdUI* ui) { ui->Enable(AllowsConsultation()); }

void CDialView::OnUpdateForward(CCmdUI* ui) { ui->Enable(AllowsForwarding()); }

void CDialView::OnUpdateConference(CCmdUI* ui) {
  const std::uint32_t call = SelectedCall();
  ui->Enable(Number().empty() ? CanConferenceHeld(Telephone(), call) : CanConference(Telephone(), call));
}

void CDialView::OnUpdateAlternate(CCmdUI* ui) { ui->Enable(CanAlternate(Telephone(), SelectedCall())); }

// Enabled when the call can be held or taken back, and checked in the second case.
void CDialView::OnUpdateHold(CCmdUI* ui) {
  const std::uint32_t call = SelectedCall();
  const bool takeBack = CanHold(Telephone(), true, call);
  ui->Enable(CanHold(Telephone(), false, call) || takeBack);
  ui->SetCheck(takeBack ? 1 : 0);
}

void CDialView::OnUpdateHangUp(CCmdUI* ui) { ui->Enable(CanHangUp(Telephone(), SelectedCall())); }

// Stays enabled even without a findContact service; OnFindContact then does nothing.
void CDialView::OnUpdateFindContact(CCmdUI* ui) { ui->Enable(TRUE); }

// --- CHotphoneFrame ------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CHotphoneFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CHotphoneFrame, CToolFrame)
  ON_WM_CREATE()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

void CHotphoneFrame::OnClose() {
  // Closing only hides the window, so its contents survive until it is shown again. It is really
  // closed only when the shuttingDown callback exists and returns true.
  const DialServices& services = GetDialServices();
  if (services.shuttingDown && services.shuttingDown()) {
    DialTrace().info("Closing CHotphoneFrame for shutdown");
    CToolFrame::OnClose();
    return;
  }
  DialTrace().info("Hiding CHotphoneFrame");
  ShowWindow(SW_HIDE);
}

int CHotphoneFrame::OnCreate(LPCREATESTRUCT create) {
  if (CToolFrame::OnCreate(create) == -1) return -1;
  if (CNoPreviewFrame::s_bPlainBorders) {
    SetCapEdges(2048, 128);
  } else {
    SetCapEdges(67, 1792);
    SetDockInfo(CRect(2, 2, 1, 1), 195, 768);
  }
  if (!captionLine_.Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 2000, 20), this,
                           kHotphoneCaptionId))
    return -1;
  AddCapWindow(&captionLine_, 0);
  RecalcLayout();
  // Kept from creation on, unlike the host, which is looked up on each use.
  telephone_ = GetDialServices().telephone;
  return 0;
}

// The name is preferred and the address is the fallback; with neither, the caption line is
// cleared. The list is switched to the user even when the id is empty.
void CHotphoneFrame::ShowCorrespondence(const std::string& userId, const std::string& name,
                                        const std::string& address) {
  captionLine_.Clear();
  if (list_) list_->ShowUser(userId);
  CString format;
  format.LoadString(IDS_CORRESPONDENCE_WITH);
  const std::string who = !name.empty() ? name : address;
  caption_.Empty();
  if (!who.empty()) caption_.Format(format, Wide(who).GetString());
  captionLine_.SetLine(FALSE, 0, caption_, FALSE, u"", FALSE);
  captionLine_.Invalidate();
}

// Looks only at the first call, and only if incoming is 0 or 1. Number 123 gives the address
// ZVK:VOICE/123, shown when no name is found. The window is updated even for an unknown party; the
// result only tells whether a user id was found.
bool CHotphoneFrame::UpdateFromFirstCall() {
  if (!telephone_ || telephone_->calls.empty() || !GetDialServices().host) return false;
  const PHONE_CALL& call = telephone_->calls.front();
  if (call.incoming != 0 && call.incoming != 1) return false;
  TelephonyHost& host = *GetDialServices().host;
  const std::string address = "ZVK:VOICE/" + call.number;
  const PartyId party = call.incoming ? CallerUserId(host, call.incoming, call.number)
                                      : CalleeUserId(host, call.incoming, call.number);
  const std::string name = call.incoming ? CallerName(host, call) : CalleeName(host, call);
  ShowCorrespondence(party.user_id, name, address);
  return !party.user_id.empty();
}

// The tab comes forward only for a party with a user id, so a call from an unknown number updates
// the window without switching to it.
void OnHotPhoneEvent(CHotphoneFrame& frame, const std::function<void()>& selectTab) {
  if (frame.UpdateFromFirstCall() && selectTab) selectTab();
}

}  // namespace telephony
