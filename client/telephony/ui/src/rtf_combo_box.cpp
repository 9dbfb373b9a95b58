/*
 * Draws a combo box by hand: an addressing edit field, a painted drop button beside it, and a
 * popup list that is created anew on each opening. OpenDropDown fetches the recent numbers into
 * numbers_ and builds their display texts in rows_; the list asks for those texts through
 * OnNotify, so a row index has to mean the same entry in both vectors. A choice runs from the
 * list's notification through a posted kChoiceMessage to Choose, which closes the list and writes
 * the entry into the field. Enter in the field comes in through OnCommand and is posted on as the
 * confirm command.
 */
#include "telephony_ui/rtf_combo_box.h"

#include <algorithm>

#include "ansi.h"
#include "win32/sysmetrics.h"

namespace telephony {

namespace {

// The match is exact and case-sensitive. FormatEntry shows a number solved to a field outside this
// set as a plain number, without the name.
bool IsPhoneField(const std::string& field) {
  for (const char* f : {"PHONE", "PRIVTEL", "VOICE", "GSM", "SMS"})
    if (field == f) return true;
  return false;
}

}  // namespace

BEGIN_MESSAGE_MAP(CRtfComboBox, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_SETFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_WM_DESTROY()
  ON_MESSAGE(kChoiceMessage, OnChoice)
END_MESSAGE_MAP()

CRtfComboBox::CRtfComboBox(veldra::addressing::AddressingServices services, RecentNumberSource source)
    : field_(std::make_unique<veldra::addressing::CAddressingCtrl>(std::move(services))), source_(std::move(source)) {}

CRtfComboBox::~CRtfComboBox() = default;

BOOL CRtfComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // No background brush is passed, so Windows erases nothing and OnPaint has to fill the whole
  // client area itself.
  return CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW)), u"", style | WS_CHILD, rect,
                  parent, id);
}

int CRtfComboBox::OnCreate(LPCREATESTRUCT create) {
  if (CWnd::OnCreate(create) == -1) return -1;
  field_->m_pOwner = this;
  // Created with an empty rectangle because OnSize places it. Returning -1 makes the creation of
  // the whole box fail.
  if (!field_->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL, CRect(0, 0, 0, 0), this,
                      kEditId))
    return -1;
  field_->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  field_->LimitText(80);
  return 0;
}

// Takes the Down key before the field can use it to move the caret. The window check limits this
// to the field, so Down in the open list still reaches the list.
BOOL CRtfComboBox::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_DOWN && field_->GetSafeHwnd() && msg->hwnd == field_->m_hWnd) {
    OpenDropDown();
    return TRUE;
  }
  return CWnd::PreTranslateMessage(msg);
}

CRect CRtfComboBox::ButtonRect() const {
  CRect client;
  GetClientRect(&client);
  client.left = std::max(client.left, client.right - GetSystemMetrics(SM_CXHTHUMB));
  return client;
}

// The handle check covers a size message that comes before the field exists. With a thumb width of
// 17, a box of 200 by 24 gives a field 179 wide and 18 high at (2, 4). It ends at x = 181, just
// short of the button strip, which ButtonRect starts at 183.
void CRtfComboBox::OnSize(UINT type, int cx, int cy) {
  // The drop button keeps the right strip.
  if (field_->GetSafeHwnd())
    field_->MoveWindow(2, 4, std::max(cx - GetSystemMetrics(SM_CXHTHUMB) - 4, 0), std::max(cy - 6, 0));
  CWnd::OnSize(type, cx, cy);
}

void CRtfComboBox::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_WINDOW));
  dc.Draw3dRect(&client, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CRect button = ButtonRect();
  // Shrunk by one pixel so that the border drawn just before stays visible around the button.
  button.DeflateRect(1, 1);
  dc.DrawFrameControl(&button, DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_FLAT);
}

// Hands the focus on to the field; Choose relies on this when it sets the focus to the box.
void CRtfComboBox::OnSetFocus(CWnd*) {
  if (field_->GetSafeHwnd()) field_->SetFocus();
}

void CRtfComboBox::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  if (ButtonRect().PtInRect(point)) OpenDropDown();
}

LRESULT CRtfComboBox::OnChoice(WPARAM row, LPARAM) {
  Choose(static_cast<int>(row));
  return 0;
}

void CRtfComboBox::OnDestroy() {
  CloseDropDown();
  CWnd::OnDestroy();
}

BOOL CRtfComboBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case veldra::addressing::kCmdEnter:
      // Enter in the field: the owner runs the confirm command (placing the call).
      if (m_nConfirmCommand != static_cast<UINT>(-1)) {
        // The owner, else the frame (a bar the box sits in does not route commands).
        CWnd* owner = GetOwner() ? GetOwner() : GetParentFrame() ? static_cast<CWnd*>(GetParentFrame()) : GetParent();
        if (owner) owner->PostMessage(WM_COMMAND, m_nConfirmCommand, 0);
      }
      return TRUE;
    // GetFocus returns null when the focus went to another thread's window. Null matches none of
    // the exceptions below, so the list closes then too.
    case veldra::addressing::kCmdFocusLostParent:
    case veldra::addressing::kCmdFocusLostOwner:
      // The open list takes the focus itself: that keeps it open.
      if (HWND focus = ::GetFocus(); focus != m_hWnd && focus != field_->m_hWnd &&
                                     !(list_ && (focus == list_ || ::IsChild(list_, focus))))
        CloseDropDown();
      return TRUE;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
}

BOOL CRtfComboBox::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* n = reinterpret_cast<NMHDR*>(lParam);
  if (n->idFrom == kEditId && n->code == EN_SELCHANGE) {
    field_->OnSelChange(*reinterpret_cast<SELCHANGE*>(lParam));
    *result = 0;
    return TRUE;
  }
  if (n->idFrom != kListId) return CWnd::OnNotify(wParam, lParam, result);
  if (n->code == RVN_ITEMCALLBACK) {
    RVITEM& item = reinterpret_cast<NMRVITEMCALLBACK*>(n)->item;
    // An index outside rows_ yields an empty text instead of a read past the end.
    const CString text = item.iItem >= 0 && item.iItem < static_cast<int>(rows_.size())
                             ? rows_[static_cast<std::size_t>(item.iItem)]
                             : CString();
    if ((item.nMask & RVIM_TEXT) && item.lpszText && item.iTextMax > 0) {
      // iTextMax counts the terminator: a buffer of 10 takes at most 9 characters and the closing
      // zero.
      const int k = std::min(text.GetLength(), item.iTextMax - 1);
      std::copy_n(static_cast<LPCWSTR>(text), k, item.lpszText);
      item.lpszText[k] = 0;
    }
  } else if (n->code == CDropDownView::kNotifyChosen) {
    // Chosen after the list's own handler has returned: choosing closes the list.
    PostMessage(kChoiceMessage, static_cast<WPARAM>(reinterpret_cast<const NMDROPDOWN*>(n)->iItem), 0);
  }
  *result = 0;
  return TRUE;
}

// For a number solved to Miller, field PRIVTEL, caption "Private phone", the field gets "Miller
// [PRIVTEL]" and the list "Miller" or, with withField, "Miller [Private phone]". A number without
// a usable name goes through localize for both uses; an index out of range gives an empty string.
std::string CRtfComboBox::FormatEntry(bool forList, int index, bool withField) {
  if (index < 0 || index >= static_cast<int>(numbers_.size())) return {};
  const std::string& number = numbers_[static_cast<std::size_t>(index)];
  if (source_.solve) {
    if (const auto solved = source_.solve(number); solved && !solved->name.empty() && IsPhoneField(solved->field)) {
      if (!forList) return solved->name + " [" + solved->field + "]";
      return withField ? solved->name + " [" + solved->caption + "]" : solved->name;
    }
  }
  return source_.localize ? source_.localize(number) : number;
}

// Checks the window anew on each call, since the list can be destroyed without CloseDropDown.
// FromHandlePermanent returns just objects MFC already maps and creates no temporary one.
CDropDownView* CRtfComboBox::DropDown() const {
  return list_ && ::IsWindow(list_) ? dynamic_cast<CDropDownView*>(CWnd::FromHandlePermanent(list_)) : nullptr;
}

void CRtfComboBox::CloseDropDown() {
  if (CDropDownView* list = DropDown()) list->DestroyWindow();
  list_ = nullptr;
}

void CRtfComboBox::OpenDropDown() {
  CloseDropDown();
  numbers_ = source_.numbers ? source_.numbers() : std::vector<std::string>{};
  // The source is told to load only while it has no numbers to offer; a later opening uses what it
  // holds by then.
  if (numbers_.empty() && source_.load) {
    source_.load();
    numbers_ = source_.numbers ? source_.numbers() : std::vector<std::string>{};
  }
  if (numbers_.size() > kMaxEntries) numbers_.resize(kMaxEntries);
  // A name shown twice (two numbers of one contact) is told apart by the field's caption.
  std::vector<std::string> texts;
  for (int i = 0; i < static_cast<int>(numbers_.size()); ++i) {
    std::string text = FormatEntry(true, i, false);
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) text = FormatEntry(true, i, true);
    texts.push_back(std::move(text));
  }
  rows_.clear();
  for (const std::string& t : texts) rows_.emplace_back(Wide(t));
  if (rows_.empty()) return;

  CRect box;
  GetWindowRect(&box);
  auto* list = new CDropDownView;  // deletes itself with its window
  if (!list->CreateDropDown(CRect(box.left, box.bottom, box.right, box.bottom + 200), this, kListId, WS_EX_TOPMOST)) {
    delete list;
    return;
  }
  // The handle is kept, not the pointer: DropDown finds the object through it, and OnCommand
  // compares the focus with it to leave the list open.
  list_ = list->m_hWnd;
  CVirtualReportCtrl& report = list->GetReportCtrl();
  report.ModifyStyle(0, RVS_NOHEADER | RVS_SINGLESELECT | RVS_SHOWSELALWAYS);
  report.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  const int columnWidth = box.Width() - GetSystemMetrics(SM_CYVTHUMB);
  report.DefineColumn(0, u"", columnWidth);
  if (!report.IsColumnActive(0)) report.ActivateColumn(0);
  report.SetColumnWidth(0, box.Width());
  const int count = static_cast<int>(rows_.size());
  report.SetItemCount(count, false);
  CRect first;
  const int rowHeight = report.GetItemRect(0, &first) ? first.Height() : 16;
  // Three rows of 16 pixels need 51. With the box ending at 1050 on a screen 1080 high, 1050 + 51
  // is beyond 1080, so the list goes above the box.
  const int height = rowHeight * count + 3;
  // Below the box, or above it when the list would reach beyond the bottom of the screen.
  const int top = box.bottom + height > GetSystemMetrics(SM_CYSCREEN) ? box.top - height : box.bottom;
  list->SetWindowPos(&CWnd::wndTopMost, box.left, top, box.Width() + 2, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  list->SetFocus();
}

// The row comes from a posted message, so numbers_ may have changed since; the range check covers
// a list that became shorter. The selection is hidden while the content is exchanged, so the steps
// in between do not show.
void CRtfComboBox::Choose(int row) {
  if (row < 0 || row >= static_cast<int>(numbers_.size())) return;
  const std::string text = FormatEntry(false, row, false);
  CloseDropDown();
  field_->HideSelection(TRUE, FALSE);
  field_->ClearAll();
  field_->AppendEntry(text);
  field_->HideSelection(FALSE, FALSE);
  field_->Invalidate();
  SetFocus();
}

}  // namespace telephony
