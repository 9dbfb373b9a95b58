/*
 * Shows and edits the message body in a rich-edit control and connects it to the frame around it,
 * which supplies mode, fonts, signatures, menus and print banner. Commands and format bar
 * notifications change the current selection, while the OnUpdate handlers enable and check the
 * buttons from states that ReadSelectionStates or OnFormatBarState stored. OnCreate must run
 * before anything that uses the default formats, because SetDefaultFont applies them and
 * UsesDefaultFormatsOnly compares against them. Changes to the text are reported at once but
 * settled by a timer. Text inserted by the program rather than the user generally leaves the
 * modify flag clear, so that it does not count as an edit.
 */
#include "editors/rtf_view.h"

#include <algorithm>
#include <cstring>

#include "com/olectl.h"
#include "editor_strings.h"
#include "editors/body_texts.h"
#include "editors/editor_dialogs.h"
#include "editors/editors_ids.h"
#include "faxview/font_page.h"
#include "win32/sysmetrics.h"

IMPLEMENT_DYNCREATE(CRtfView, CRichEditView)

BEGIN_MESSAGE_MAP(CRtfView, CRichEditView)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_SETFOCUS()
  ON_WM_CONTEXTMENU()
  ON_CONTROL_REFLECT_EX(EN_CHANGE, OnChangeReflect)
  ON_MESSAGE(CRtfView::kFormatBarState, OnFormatBarState)
  ON_NOTIFY_EX_RANGE(kFormatBarSetChar, ID_EDITOR_FORMATBAR_RICH, ID_EDITOR_FORMATBAR_RICH, OnFormatBarNotify)
  ON_NOTIFY_EX_RANGE(kFormatBarGetChar, ID_EDITOR_FORMATBAR_RICH, ID_EDITOR_FORMATBAR_RICH, OnFormatBarNotify)
  ON_NOTIFY_EX_RANGE(kFormatBarGetPara, ID_EDITOR_FORMATBAR_RICH, ID_EDITOR_FORMATBAR_RICH, OnFormatBarNotify)
  ON_NOTIFY_EX_RANGE(static_cast<UINT>(kFormatBarReturn), ID_EDITOR_FORMATBAR_RICH, ID_EDITOR_FORMATBAR_RICH,
                     OnFormatBarNotify)
  ON_COMMAND(ID_EDITOR_BOLD, OnBold)
  ON_COMMAND(ID_EDITOR_ITALIC, OnItalic)
  ON_COMMAND(ID_EDITOR_UNDERLINE, OnUnderline)
  ON_COMMAND(ID_EDITOR_LEFT, OnLeft)
  ON_COMMAND(ID_EDITOR_CENTER, OnCenter)
  ON_COMMAND(ID_EDITOR_RIGHT, OnRight)
  ON_COMMAND(ID_EDITOR_BULLETS, OnBullets)
  ON_COMMAND(ID_EDITOR_NUMBERS, OnNumbers)
  ON_COMMAND(ID_EDITOR_INDENT, OnIndent)
  ON_COMMAND(ID_EDITOR_OUTDENT, OnOutdent)
  ON_COMMAND(ID_EDITOR_FONT, OnFont)
  ON_COMMAND(ID_EDITOR_TABS, OnTabs)
  ON_COMMAND(ID_EDITOR_DATETIME, OnDateTime)
  ON_COMMAND(ID_EDIT_PASTE, OnPaste)
  ON_COMMAND(ID_EDIT_COPY, OnCopy)
  ON_COMMAND(ID_EDIT_CUT, OnCut)
  ON_COMMAND(ID_EDIT_CLEAR, OnClear)
  ON_COMMAND(ID_EDIT_UNDO, OnUndo)
  ON_COMMAND(ID_EDIT_REDO, OnRedo)
  ON_COMMAND(ID_EDITOR_SIGNATURE1, OnSignature1)
  ON_COMMAND(ID_EDITOR_SIGNATURE2, OnSignature2)
  ON_COMMAND(ID_EDITOR_SIGNATURE3, OnSignature3)
  ON_COMMAND(ID_EDITOR_SIGNATURE4, OnSignature4)
  ON_COMMAND(ID_EDITOR_REPLY, OnReply)
  ON_COMMAND(ID_EDITOR_MAKE_RICH, OnMakeRich)
  ON_COMMAND(ID_EDITOR_INSERT_OBJECT, OnInsertObject)
  ON_COMMAND(ID_FILE_PRINT, CView::OnFilePrint)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, CView::OnFilePrint)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_BOLD, OnUpdateEffect)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_ITALIC, OnUpdateEffect)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_UNDERLINE, OnUpdateEffect)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_LEFT, OnUpdateAlign)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_CENTER, OnUpdateAlign)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_RIGHT, OnUpdateAlign)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_BULLETS, OnUpdateBullets)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_NUMBERS, OnUpdateNotSms)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_FONT, OnUpdateNotSms)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_INSERT_OBJECT, OnUpdateNotSms)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_INDENT, OnUpdateComposing)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_OUTDENT, OnUpdateComposing)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_TABS, OnUpdateComposing)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_DATETIME, OnUpdateComposing)
  ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE_SPECIAL, OnUpdateComposing)
  ON_UPDATE_COMMAND_UI(ID_EDIT_CLEAR, OnUpdateComposing)
  ON_UPDATE_COMMAND_UI(ID_EDIT_REPLACE, OnUpdateComposing)
  ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdatePaste)
  ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, OnUpdateCut)
  ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateUndo)
  ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, OnUpdateRedo)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE1, OnUpdateSignature)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE2, OnUpdateSignature)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE3, OnUpdateSignature)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE4, OnUpdateSignature)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_RICH_STATE, OnUpdateRichState)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_FORMATBAR_RICH, OnUpdateFormatBar)
END_MESSAGE_MAP()

namespace {

// In twips, twentieths of a point, so one step is 20 points.
constexpr LONG kIndentStep = 400;
// Width in twips left for the text of a telex; ApplyTelexWidth derives the right margin from it.
constexpr LONG kTelexWidth = 8290;
constexpr int kSmsLimit = 160;
constexpr UINT_PTR kChangeTimer = 1;

// Bold, italic, underline and strikeout are in the mask while their effects are clear, so applying
// the result switches them off. The size is in twips: 200 is 10 points.
CHARFORMATW CharFormat(LPCWSTR face, LONG twips) {
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  cf.dwEffects = CFE_AUTOCOLOR;
  cf.yHeight = twips;
  std::u16string_view f(face);
  // Copies at most LF_FACESIZE - 1 characters; the structure was zeroed, so the name stays
  // terminated.
  f.copy(reinterpret_cast<char16_t*>(cf.szFaceName), std::min<std::size_t>(f.size(), LF_FACESIZE - 1));
  return cf;
}

CString Wide(const std::string& s) { return CString(s.c_str()); }

}  // namespace

// The index is also the pane's position in the status bar. A null tip leaves the pane without one.
const StatusPane kTextStatusPanes[8] = {
    {ID_SEPARATOR, nullptr},
    {IDS_EDITOR_BLANK_PANE, u"Tip"},
    {ID_INDICATOR_CAPS, u"Enable the CAPS LOCK indicator"},
    {ID_INDICATOR_NUM, u"Enable the NUM indicator"},
    {ID_INDICATOR_SCRL, u"Enables the SCROLL indicator"},
    {ID_INDICATOR_OVR, u"Enable the INSERT indicator"},
    {ID_INDICATOR_REC, u"Enable the REC indicator"},
    {ID_INDICATOR_KANA, u"Enable the KANA indicator"},
};

// The low byte says which states are known, bits 16 to 23 hold their values. With 0x00090039 the
// known bits are 0, 3, 4 and 5 and the set values 0 and 3: states 0 and 3 are on, 4 and 5 off, and
// 1, 2 and 6 mixed.
std::array<int, 7> CRtfView::DecodeFormatBarState(LPARAM bits) {
  const unsigned known = static_cast<unsigned>(bits) & 0xFF, values = (static_cast<unsigned>(bits) >> 16) & 0xFF;
  std::array<int, 7> states{};
  for (unsigned i = 0; i < states.size(); ++i) {
    const unsigned bit = 1u << i;
    states[i] = !(known & bit) ? kMixed : (values & bit) ? kOn : kOff;
  }
  // The three alignments are one choice, so unless all three are known none of them can be trusted
  // to be on or off.
  if ((known & 0x38) != 0x38) states[3] = states[4] = states[5] = kMixed;
  return states;
}

CRtfView::CRtfView() {
  m_sizePaper = CSize(12240, 15840);
  m_nBulletIndent = 720;
  m_nWordWrap = WrapToWindow;
  m_rectMargin = CRect(1800, 1440, 1800, 1440);
}

CRtfDoc* CRtfView::GetDocument() const { return dynamic_cast<CRtfDoc*>(m_pDocument); }

// Without a document a default frame stands in, so callers use the result without testing it.
editors::BodyFrame& CRtfView::Frame() const {
  CRtfDoc* doc = GetDocument();
  return doc ? doc->Frame() : editors::DefaultBodyFrame();
}

BOOL CRtfView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CRichEditView::PreCreateWindow(cs)) return FALSE;
  cs.cx = cs.cy = 0;
  return TRUE;
}

int CRtfView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CRichEditView::OnCreate(lpcs) == -1) return -1;
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  // ENM_CHANGE is what makes the control send EN_CHANGE; without it OnChangeReflect would not run.
  ctrl.SetEventMask(ctrl.GetEventMask() | ENM_LINK | ENM_CHANGE);
  m_defTextCharFormat = CharFormat(u"Courier New", 200);
  const editors::BodyFrame& frame = Frame();
  const int height = frame.EditorHeightTwips();
  // Only heights strictly between 120 and 2000 twips, 6 to 100 points, are accepted; anything else
  // becomes 10 points.
  m_defRichCharFormat = CharFormat(frame.EditorFace(), height > 120 && height < 2000 ? height : 200);
  m_defParaFormat.cbSize = sizeof m_defParaFormat;
  // Takes the paragraph defaults from the still empty control, then widens the mask so that
  // applying them later resets every attribute, with no tab stops.
  ctrl.GetParaFormat(m_defParaFormat);
  m_defParaFormat.dwMask = PFM_ALL;
  m_defParaFormat.cTabCount = 0;
  SendMessage(EM_AUTOURLDETECT, TRUE, 0);
  return 0;
}

void CRtfView::OnInitialUpdate() {
  CRichEditView::OnInitialUpdate();
  if (CRtfDoc* doc = GetDocument(); doc && doc->m_nFormat != 0xFFFFFFFFu) SetDefaultFont(doc->IsRich());
}

// Reformats the whole text and sets the format for text still to come. It also moves the caret to
// the start, empties the undo buffer and clears the modify flag, so call it only for a new or
// emptied text, never on one the user has edited.
void CRtfView::SetDefaultFont(BOOL rich) {
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  CHARFORMATW cf = rich ? m_defRichCharFormat : m_defTextCharFormat;
  PARAFORMAT pf = m_defParaFormat;
  ctrl.SetSel(0, -1);
  ctrl.SetDefaultCharFormat(cf);
  ctrl.SetSelectionCharFormat(cf);
  ctrl.SetParaFormat(pf);
  ctrl.SetSel(0, 0);
  ctrl.EmptyUndoBuffer();
  ctrl.SetModify(FALSE);
}

// The limit of 160 characters holds only for SMS; 0 asks the control for its default limit.
void CRtfView::SetSms(BOOL sms) {
  m_bSms = sms;
  GetRichEditCtrl().LimitText(sms ? kSmsLimit : 0);
}

void CRtfView::DeleteContents() {
  CRichEditView::DeleteContents();
  // Emptying the text would otherwise leave the next document with the formatting of the last one.
  // The window may not exist yet, hence the test.
  if (CRtfDoc* doc = GetDocument(); doc && m_hWnd) SetDefaultFont(doc->IsRich());
}

// ---- Activation and updates

void CRtfView::OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
  // Printing and forwarding work without menus and status bar, so nothing is done for them.
  const int mode = Frame().Mode();
  if (mode == editors::kModePrint || mode == editors::kModeForward) return;
  if (mode == editors::kModeWindow) CRichEditView::OnActivateView(bActivate, pActivateView, pDeactiveView);
  // OnUpdate calls this method with the view as both arguments, just to run the steps below again
  // after a format change.
  if (!bActivate || pActivateView != this) return;
  ApplyStatusBar();
  CRtfDoc* doc = GetDocument();
  const bool rich = doc && doc->IsRich();
  UINT textMenu = IDM_EDITOR_RICH_TEXT;
  // Only window mode tells SMS and plain text apart here; in other modes the rich text menu stays,
  // whatever the body.
  if (mode == editors::kModeWindow) {
    if (m_bSms)
      textMenu = IDM_EDITOR_SMS_TEXT;
    else if (!rich)
      textMenu = IDM_EDITOR_PLAIN_TEXT;
  }
  Frame().MergeViewMenus(rich ? IDM_EDITOR_OPTIONS : IDM_EDITOR_PLAIN_OPTIONS, textMenu, IDS_EDITOR_TEXT_TITLE);
}

void CRtfView::ApplyStatusBar() {
  CFrameWnd* frame = GetParentFrame();
  auto* bar = frame ? dynamic_cast<CStatusBar*>(frame->GetMessageBar()) : nullptr;
  if (!bar) return;
  const bool shown = Frame().StatusBarShown();
  bar->ShowWindow(shown ? SW_SHOWNA : SW_HIDE);
  if (!shown) return;
  UINT ids[8];
  for (int i = 0; i < 8; ++i) ids[i] = kTextStatusPanes[i].id;
  // Tips come after the indicators, since they attach to panes that must exist first.
  if (!bar->SetIndicators(ids, 8)) return;
  for (int i = 0; i < 8; ++i)
    if (kTextStatusPanes[i].tip) bar->GetStatusBarCtrl().SetTipText(i, kTextStatusPanes[i].tip);
  frame->RecalcLayout();
}

void CRtfView::OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) {
  // This is the hint from CRtfDoc::SetFormat. It is dealt with completely here, and the base class
  // does not see it.
  if (auto* hint = dynamic_cast<CRtfUpdateHint*>(pHint); hint && hint->m_dwValue == 0) {
    if (m_hWnd) {
      OnActivateView(TRUE, this, this);
      // Without the focus nothing is lost: OnSetFocus applies the width when the focus arrives.
      if (::GetFocus() == m_hWnd) ApplyTelexWidth();
    }
    return;
  }
  CRichEditView::OnUpdate(pSender, lHint, pHint);
}

void CRtfView::OnSetFocus(CWnd* pOldWnd) {
  CRichEditView::OnSetFocus(pOldWnd);
  ApplyTelexWidth();
}

void CRtfView::ApplyTelexWidth() {
  CRtfDoc* doc = GetDocument();
  if (!doc || doc->Format() != CVL_MSK_TLX || Frame().Mode() == editors::kModeForward) return;
  // With the paper and margins from the constructor this is 12240 - 1800 - 8290 = 2150 twips.
  const LONG right = m_sizePaper.cx - m_rectMargin.left - kTelexWidth;
  // Avoids laying out the whole text again each time the view gets the focus.
  if (m_rectMargin.right == right && m_nWordWrap == WrapToTargetDevice) return;
  m_rectMargin.right = right;
  m_nWordWrap = WrapToTargetDevice;
  WrapChanged();
}

// Returns FALSE so that the parent window still receives the notification as well.
BOOL CRtfView::OnChangeReflect() {
  Frame().BodyChanged();
  OnTextChange();
  // Changes settle a second after the last one.
  m_bUpdatePending = true;
  // Restarting the timer at every change is what makes the second count from the last keystroke.
  // If no timer can be had, the change is settled immediately.
  if (m_nTimer) KillTimer(m_nTimer);
  m_nTimer = SetTimer(kChangeTimer, 1000, nullptr);
  if (!m_nTimer) SettleChanges();
  return FALSE;
}

// Reached from the timer, from OnDestroy and directly; the pending flag makes sure each batch of
// changes is settled once.
void CRtfView::SettleChanges() {
  if (!m_bUpdatePending) return;
  m_bUpdatePending = false;
  if (m_bSms) Frame().ShowCharacterCount(GetRichEditCtrl().GetTextLength());
}

void CRtfView::OnTimer(UINT_PTR id) {
  if (id != kChangeTimer) return CRichEditView::OnTimer(id);
  // Window timers repeat, so it is stopped here to fire once per batch. Setting m_nTimer to 0
  // tells OnDestroy that nothing is waiting.
  KillTimer(m_nTimer);
  m_nTimer = 0;
  SettleChanges();
}

void CRtfView::OnDestroy() {
  // A change still waiting is settled before the base call, while the control can still give its
  // text length.
  if (m_nTimer) {
    KillTimer(m_nTimer);
    m_nTimer = 0;
    SettleChanges();
  }
  CRichEditView::OnDestroy();
}

// ---- Format bar

LRESULT CRtfView::OnFormatBarState(WPARAM, LPARAM bits) {
  const std::array<int, 7> s = DecodeFormatBarState(bits);
  m_nBold = s[0];
  m_nItalic = s[1];
  m_nUnderline = s[2];
  // The bits come in the order left, right, centre; swapping the last two would light the wrong
  // button.
  m_nAlignLeft = s[3];
  m_nAlignRight = s[4];
  m_nAlignCenter = s[5];
  m_nBullets = s[6];
  return 1;
}

// The bar and the view share the structure behind hdr: the get codes fill it in place and the set
// code reads it. An unknown code returns FALSE and is left to other handlers.
BOOL CRtfView::OnFormatBarNotify(UINT, NMHDR* hdr, LRESULT* result) {
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  switch (static_cast<int>(hdr->code)) {
    case kFormatBarGetChar: {
      auto* n = reinterpret_cast<FormatBarCharNotify*>(hdr);
      // The control goes by cbSize to tell which version of the structure it is given, so it is
      // set before each query.
      n->cf.cbSize = sizeof n->cf;
      ctrl.GetSelectionCharFormat(n->cf);
      break;
    }
    case kFormatBarGetPara: {
      auto* n = reinterpret_cast<FormatBarParaNotify*>(hdr);
      n->pf.cbSize = sizeof n->pf;
      ctrl.GetParaFormat(n->pf);
      break;
    }
    case kFormatBarSetChar: {
      editors::WaitCursor wait(*this);
      auto* n = reinterpret_cast<FormatBarCharNotify*>(hdr);
      ctrl.SetSelectionCharFormat(n->cf);
      break;
    }
    case kFormatBarReturn: SetFocus(); break;
    default: return FALSE;
  }
  *result = 1;
  return TRUE;
}

// ---- Formatting commands

void CRtfView::ReadSelectionStates() {
  // The control reports an attribute in the mask only if the whole selection shares it. A
  // selection that is half bold comes back without CFM_BOLD, and m_nBold becomes kMixed rather
  // than off.
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  GetRichEditCtrl().GetSelectionCharFormat(cf);
  auto state = [&](DWORD mask) { return !(cf.dwMask & mask) ? kMixed : (cf.dwEffects & mask) ? kOn : kOff; };
  m_nBold = state(CFM_BOLD);
  m_nItalic = state(CFM_ITALIC);
  m_nUnderline = state(CFM_UNDERLINE);
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  const DWORD mask = GetRichEditCtrl().GetParaFormat(pf);
  const bool alignKnown = (mask & PFM_ALIGNMENT) != 0;
  m_nAlignLeft = !alignKnown ? kMixed : pf.wAlignment == PFA_LEFT ? kOn : kOff;
  m_nAlignCenter = !alignKnown ? kMixed : pf.wAlignment == PFA_CENTER ? kOn : kOff;
  m_nAlignRight = !alignKnown ? kMixed : pf.wAlignment == PFA_RIGHT ? kOn : kOff;
  m_nBullets = !(mask & PFM_NUMBERING) ? kMixed : pf.wNumbering == PFN_BULLET ? kOn : kOff;
}

// The state argument refers to one of the members that ReadSelectionStates refreshes, so it is
// current when read below. A mixed selection is switched on, not off. The mask doubles as the
// effect because the CFM and CFE bits of these attributes are equal.
void CRtfView::ToggleEffect(DWORD mask, int& state) {
  ReadSelectionStates();
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = mask;
  cf.dwEffects = state == kOn ? 0 : mask;
  GetRichEditCtrl().SetSelectionCharFormat(cf);
  state = state == kOn ? kOff : kOn;
}

void CRtfView::OnBold() { ToggleEffect(CFM_BOLD, m_nBold); }
void CRtfView::OnItalic() { ToggleEffect(CFM_ITALIC, m_nItalic); }
void CRtfView::OnUnderline() { ToggleEffect(CFM_UNDERLINE, m_nUnderline); }

void CRtfView::SetAlignment(WORD alignment) {
  ReadSelectionStates();
  const int state = alignment == PFA_CENTER ? m_nAlignCenter : alignment == PFA_RIGHT ? m_nAlignRight : m_nAlignLeft;
  // Pressing the active alignment changes nothing, while a mixed selection still gets the new one.
  if (state == kOn) return;
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_ALIGNMENT;
  pf.wAlignment = alignment;
  GetRichEditCtrl().SetParaFormat(pf);
  // OnUpdateAlign does not query the control itself, so the states are set here for the buttons to
  // follow at once.
  m_nAlignLeft = alignment == PFA_LEFT ? kOn : kOff;
  m_nAlignCenter = alignment == PFA_CENTER ? kOn : kOff;
  m_nAlignRight = alignment == PFA_RIGHT ? kOn : kOff;
}

void CRtfView::OnLeft() { SetAlignment(PFA_LEFT); }
void CRtfView::OnCenter() { SetAlignment(PFA_CENTER); }
void CRtfView::OnRight() { SetAlignment(PFA_RIGHT); }

void CRtfView::OnBullets() {
  ReadSelectionStates();
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  // Both attributes change together: the offset is the hanging indent that lines wrapped text up
  // beside the bullet, and it must go when the bullet goes.
  pf.dwMask = PFM_NUMBERING | PFM_OFFSET;
  pf.wNumbering = m_nBullets == kOn ? 0 : PFN_BULLET;
  pf.dxOffset = m_nBullets == kOn ? 0 : kIndentStep;
  GetRichEditCtrl().SetParaFormat(pf);
  m_nBullets = m_nBullets == kOn ? kOff : kOn;
}

// Uses the larger PARAFORMAT2, which PFM_NUMBERINGSTYLE needs. The present state comes straight
// from the control, as no member tracks numbering. The mask is narrowed before writing, so the
// other values just read are not applied.
void CRtfView::OnNumbers() {
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  GetRichEditCtrl().GetParaFormat(pf);
  const bool on = pf.wNumbering == PFN_ARABIC;
  pf.dwMask = PFM_NUMBERING | PFM_OFFSET | PFM_NUMBERINGSTYLE;
  pf.wNumbering = on ? 0 : PFN_ARABIC;
  pf.dxOffset = on ? 0 : kIndentStep;
  GetRichEditCtrl().SetParaFormat(pf);
}

void CRtfView::OnIndent() {
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  // PFM_OFFSETINDENT makes the value relative: each paragraph moves by 400 twips from where it
  // stands, and paragraphs with different indents keep their differences. OnOutdent does the same
  // with a negative step.
  pf.dwMask = PFM_OFFSETINDENT;
  pf.dxStartIndent = kIndentStep;
  GetRichEditCtrl().SetParaFormat(pf);
}

void CRtfView::OnOutdent() {
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_OFFSETINDENT;
  pf.dxStartIndent = -kIndentStep;
  GetRichEditCtrl().SetParaFormat(pf);
}

void CRtfView::OnFont() {
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  GetRichEditCtrl().GetSelectionCharFormat(cf);
  LOGFONTW lf{};
  std::memcpy(lf.lfFaceName, cf.szFaceName, sizeof lf.lfFaceName);
  // The dialog's height is handled in points here, so 200 twips goes in as 10 and is multiplied by
  // 20 on the way back. Its sign is dropped then, since a LOGFONT height may be negative.
  lf.lfHeight = cf.yHeight / 20;
  lf.lfWeight = (cf.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (cf.dwEffects & CFE_ITALIC) ? 1 : 0;
  lf.lfUnderline = (cf.dwEffects & CFE_UNDERLINE) ? 1 : 0;
  lf.lfStrikeOut = (cf.dwEffects & CFE_STRIKEOUT) ? 1 : 0;
  CFontPage dlg(this, &lf);
  dlg.m_crColor = (cf.dwEffects & CFE_AUTOCOLOR) ? ::GetSysColor(COLOR_WINDOWTEXT) : cf.crTextColor;
  if (dlg.DoModal() != IDOK) return;
  dlg.GetLogFont(&lf);
  CHARFORMATW out = CharFormat(lf.lfFaceName, (lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight) * 20);
  // Replaces all effects set by CharFormat, including CFE_AUTOCOLOR; if that stayed, the control
  // would ignore the chosen colour.
  out.dwEffects = (lf.lfWeight >= FW_BOLD ? CFE_BOLD : 0) | (lf.lfItalic ? CFE_ITALIC : 0) |
                  (lf.lfUnderline ? CFE_UNDERLINE : 0) | (lf.lfStrikeOut ? CFE_STRIKEOUT : 0);
  out.crTextColor = dlg.m_crColor;
  GetRichEditCtrl().SetSelectionCharFormat(out);
}

void CRtfView::OnTabs() {
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  GetRichEditCtrl().GetParaFormat(pf);
  CFormatTabDlg dlg(pf, this);
  if (dlg.DoModal() == IDOK) GetRichEditCtrl().SetParaFormat(pf);
}

void CRtfView::OnDateTime() {
  CDateDialog dlg(this);
  if (dlg.DoModal() == IDOK) GetRichEditCtrl().ReplaceSel(dlg.m_strSel, TRUE);
}

void CRtfView::OnPaste() {
  // A plain body accepts only CF_TEXT, so no foreign formatting comes in; a rich one leaves the
  // choice of format to the control.
  CRtfDoc* doc = GetDocument();
  if (doc && doc->IsRich())
    SendMessage(WM_PASTE);
  else
    SendMessage(EM_PASTESPECIAL, CF_TEXT, 0);
}

void CRtfView::OnCopy() { SendMessage(WM_COPY); }
void CRtfView::OnCut() { SendMessage(WM_CUT); }
void CRtfView::OnClear() { SendMessage(WM_CLEAR); }
void CRtfView::OnUndo() { SendMessage(EM_UNDO); }
void CRtfView::OnRedo() { SendMessage(EM_REDO); }

HRESULT CRtfView::QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD dwReco, BOOL bReally,
                                  HGLOBAL hMetaPict) {
  const HRESULT hr = CRichEditView::QueryAcceptData(lpdataobj, lpcfFormat, dwReco, bReally, hMetaPict);
  CRtfDoc* doc = GetDocument();
  // bReally is false while the control merely asks whether data would fit. The command is posted,
  // not sent, because the data is inserted only after this method returns, and OnMakeRich has to
  // examine the text with it in place.
  if (bReally && SUCCEEDED(hr) && doc && doc->Format() == CVL_MSK_TXT) PostMessage(WM_COMMAND, ID_EDITOR_MAKE_RICH, 0);
  return hr;
}

// Tells whether saving as plain text would lose formatting. It selects the whole text for a
// moment, because the control then reports only what is uniform, and afterwards restores selection
// and scroll position. Any embedded object settles the answer at once. Colour and tab stops are
// not compared.
bool CRtfView::UsesDefaultFormatsOnly() {
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  if (GetIRichEditOle() && GetIRichEditOle()->GetObjectCount() > 0) return false;
  CHARRANGE old{};
  ctrl.GetSel(old);
  const LRESULT firstLine = SendMessage(EM_GETFIRSTVISIBLELINE);
  ctrl.HideSelection(TRUE, FALSE);
  ctrl.SetSel(0, -1);
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  ctrl.GetSelectionCharFormat(cf);
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  const DWORD paraMask = ctrl.GetParaFormat(pf);
  ctrl.SetSel(old);
  ctrl.HideSelection(FALSE, FALSE);
  SendMessage(EM_LINESCROLL, 0, firstLine - SendMessage(EM_GETFIRSTVISIBLELINE));  // the scroll position kept
  const CHARFORMATW& def = m_defTextCharFormat;
  const DWORD need = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_FACE | CFM_SIZE;
  // An attribute absent from the mask varies within the text, so some of it must differ from the
  // default.
  if ((cf.dwMask & need) != need) return false;
  if (cf.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT)) return false;
  if (cf.yHeight != def.yHeight || std::u16string_view(reinterpret_cast<const char16_t*>(cf.szFaceName)) !=
                                       std::u16string_view(reinterpret_cast<const char16_t*>(def.szFaceName)))
    return false;
  const DWORD paraNeed = PFM_ALIGNMENT | PFM_NUMBERING | PFM_STARTINDENT;
  if ((paraMask & paraNeed) != paraNeed) return false;
  return pf.wAlignment == m_defParaFormat.wAlignment && pf.wNumbering == 0 &&
         pf.dxStartIndent == m_defParaFormat.dxStartIndent;
}

void CRtfView::OnMakeRich() {
  CRtfDoc* doc = GetDocument();
  // Runs from the menu and from the command QueryAcceptData posts. A paste that brought only
  // default formatting leaves the body as plain text.
  if (!doc || doc->Format() != CVL_MSK_TXT || UsesDefaultFormatsOnly()) return;
  doc->SetFormat(CVL_MSK_RTF);
  Frame().MergeViewMenus(IDM_EDITOR_OPTIONS, IDM_EDITOR_RICH_TEXT, IDS_EDITOR_TEXT_TITLE);
}

// ---- Insertions

void CRtfView::OnInsertObject() {
  CRtfDoc* doc = GetDocument();
  if (!doc) return;
  COleInsertDialog dlg(0, this);
  if (dlg.DoModal() != IDOK) return;
  editors::WaitCursor wait(*this);
  // The item has to exist before the dialog can create the object in it. If that or the insertion
  // fails, Delete takes it out of the document again.
  CRichEditCntrItem* item = doc->CreateClientItem();
  if (!dlg.CreateItem(item) || FAILED(InsertItem(item))) {
    item->Delete();
    AfxMessageBox(AFX_IDP_COMMAND_FAILURE, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  // A new object opens for editing; one made from a file is shown as it is.
  if (dlg.GetSelectionType() == COleInsertDialog::createNewItem) item->DoVerb(OLEIVERB_SHOW, this);
}

// Leaves the caret behind the inserted text; callers that need it elsewhere set it again. The
// insertion can be undone.
void CRtfView::InsertAt(long pos, const CString& text) {
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  ctrl.SetSel(pos, pos);
  ctrl.ReplaceSel(text, TRUE);
}

CString CRtfView::SignatureText(int index) const {
  const directory::SignatureSettings s = Frame().Signatures();
  // Indexes 0 to 3 are valid; any other gives an empty text instead of reaching outside the array.
  if (index < 0 || index > 3) return {};
  return Wide(s.texts[static_cast<std::size_t>(index)]);
}

// ChooseSignature picks the text or none, taking into account whether one was added before. It
// then goes to the end of the text, to the caret if the call is automatic and nothing is selected,
// or in place of the selection.
void CRtfView::SetSignature(BOOL automatic, int number, int choice, BOOL atEnd) {
  const directory::SignatureSettings s = Frame().Signatures();
  editors::SignatureRequest r;
  r.automatic = automatic;
  r.number = number;
  r.choice = choice;
  r.sms = m_bSms;
  r.allUsers = Frame().AllRecipientsServerUsers();
  const std::optional<int> index = editors::ChooseSignature(s, r, m_bSignatureAdded);
  if (!index) return;
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  const CString text = SignatureText(*index);
  const CString separator(editors::SignatureSeparator(s, m_bSms));
  CHARRANGE sel{};
  ctrl.GetSel(sel);
  if (atEnd) {
    const long end = ctrl.GetTextLength();
    InsertAt(end, separator);
    // The 2 steps over the separator, which is counted as two characters.
    InsertAt(end + 2, text);
    ctrl.SetSel(sel);
  } else if (automatic && sel.cpMin == sel.cpMax) {
    // With the caret at 10 the separator goes in at 10 and the signature at 12, and the caret ends
    // at 11, on the line between the old text and the signature.
    InsertAt(sel.cpMin, separator);
    InsertAt(sel.cpMin + 2, text);
    ctrl.SetSel(sel.cpMin + 1, sel.cpMin + 1);
  } else {
    ctrl.ReplaceSel(text, TRUE);
  }
  // An automatic signature is no edit by the user. The flag is cleared whatever it was, so
  // automatic insertion belongs before the user starts typing.
  if (automatic) ctrl.SetModify(FALSE);
  m_bSignatureAdded = TRUE;
}

void CRtfView::OnSignature(UINT id) {
  // Any id other than the first three counts as the fourth. An empty signature inserts nothing and
  // does not mark one as added.
  const int index = id == ID_EDITOR_SIGNATURE1 ? 0 : id == ID_EDITOR_SIGNATURE2 ? 1 : id == ID_EDITOR_SIGNATURE3 ? 2 : 3;
  const CString text = SignatureText(index);
  if (text.IsEmpty()) return;
  GetRichEditCtrl().ReplaceSel(text, TRUE);
  m_bSignatureAdded = TRUE;
}
void CRtfView::OnSignature1() { OnSignature(ID_EDITOR_SIGNATURE1); }
void CRtfView::OnSignature2() { OnSignature(ID_EDITOR_SIGNATURE2); }
void CRtfView::OnSignature3() { OnSignature(ID_EDITOR_SIGNATURE3); }
void CRtfView::OnSignature4() { OnSignature(ID_EDITOR_SIGNATURE4); }

void CRtfView::InsertSendInformation(LPCWSTR from, LPCWSTR date, LPCWSTR to, LPCWSTR cc, LPCWSTR subject) {
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  const BOOL wasModified = ctrl.GetModify();
  CRtfDoc* doc = GetDocument();
  const bool rich = doc && doc->IsRich();
  // Five breaks go in and the header is written after the third, leaving three empty lines above
  // it for the answer and two breaks between it and the old text.
  InsertAt(0, u"\n\n\n\n\n");
  ctrl.SetSel(3, 3);
  CHARFORMATW plain{}, bold{};
  if (rich) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    // The labels and values use the system's menu font at 180 twips, 9 points; Tahoma steps in if
    // its name could not be read.
    plain = CharFormat(ncm.lfMenuFont.lfFaceName[0] ? ncm.lfMenuFont.lfFaceName : u"Tahoma", 180);
    bold = plain;
    bold.dwEffects |= CFE_BOLD;
  }
  // Sets the format at the caret just before inserting, so it applies to the new text alone. Each
  // insertion leaves the caret at its end, so successive calls build the header in order. A plain
  // body gets no formatting.
  auto put = [&](const CString& text, bool isLabel) {
    if (rich) ctrl.SetSelectionCharFormat(isLabel ? bold : plain);
    ctrl.ReplaceSel(text, TRUE);
  };
  put(u"-----Original Message-----\n", false);
  const std::pair<LPCWSTR, LPCWSTR> lines[] = {
      {u"From:", from}, {u"Date:", date}, {u"To:", to}, {u"CC:", cc}, {u"Subject:", subject}};
  for (const auto& [label, value] : lines) {
    // A null or empty value drops its whole line, label included.
    if (!value || !*value) continue;
    put(label, true);
    put(CString(u" ") + value + u"\n", false);
  }
  ctrl.SetSel(0, 0);
  // Restores only a flag that was clear; real edits made earlier still count.
  if (!wasModified) ctrl.SetModify(FALSE);
}

void CRtfView::QuoteForReply() {
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  SetRedraw(FALSE);
  // Works from the last line up, because each insertion moves everything after it and may add a
  // line. The numbers of the lines still to be done stay valid this way.
  for (int line = ctrl.GetLineCount() - 1; line >= 0; --line) {
    const long start = ctrl.LineIndex(line);
    if (start < 0) continue;
    // Room for the two characters before the line and the terminator that EM_GETTEXTRANGE writes.
    WCHAR before[3] = {};
    if (start >= 2) {
      TEXTRANGEW tr{{static_cast<LONG>(start - 2), static_cast<LONG>(start)}, before};
      SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    } else if (start == 1) {
      TEXTRANGEW tr{{0, 1}, before};
      SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    }
    // Lines are counted as displayed, so a line may begin where the control wrapped and not at a
    // break. For "abc", a break and "def", the second line has a break before it and gets just the
    // mark; a wrapped line also gets a real break. The first line has nothing before it, so it
    // counts as not wrapped.
    const bool wrapped = before[0] && before[0] != u'\r' && before[1] != u'\r' && before[0] != u'\n' && before[1] != u'\n';
    InsertAt(start, wrapped ? u"\r\n> " : u"> ");
  }
  const directory::SignatureSettings s = Frame().Signatures();
  // The signature goes above the quoted text, and only if none was added before, so that a reply
  // is not signed twice.
  if (s.signatureReply && !m_bSignatureAdded) {
    const CString text = SignatureText(editors::ReplySignatureIndex(s, m_bSms, Frame().AllRecipientsServerUsers()));
    if (!text.IsEmpty()) {
      ctrl.SetSel(0, 0);
      CHARRANGE sel{};
      ctrl.GetSel(sel);
      const bool empty = sel.cpMin == sel.cpMax;
      if (empty) {
        ctrl.ReplaceSel(CString(editors::SignatureSeparator(s, m_bSms)), TRUE);
        ctrl.SetSel(2, 2);
      }
      ctrl.ReplaceSel(text, TRUE);
      if (empty) ctrl.SetSel(1, 1);
      ctrl.SetModify(FALSE);
      m_bSignatureAdded = TRUE;
    }
  }
  ctrl.SetSel(0, 0);
  // Drawing was off during the many insertions, so the window needs a full repaint now.
  SetRedraw(TRUE);
  Invalidate();
}

void CRtfView::OnReply() { QuoteForReply(); }

// ---- Context menu

void CRtfView::OnContextMenu(CWnd*, CPoint) {
  // The control shows the text's menu (GetContextMenu); the request goes no further.
  Default();
}

// Destroying a menu also destroys its submenus, so the popup is detached before the bar goes;
// otherwise the returned handle would be dead.
HMENU CRtfView::GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*) {
  HMENU bar = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDM_EDITOR_CONTEXT));
  if (!bar) return nullptr;
  HMENU popup = ::GetSubMenu(bar, 0);
  ::RemoveMenu(bar, 0, MF_BYPOSITION);  // the control destroys the popup it tracked
  ::DestroyMenu(bar);
  return popup;
}

// ---- Find

void CRtfView::OnTextNotFound(LPCWSTR) {
  ::MessageBeep(MB_OK);
  ::MessageBoxW(m_hWnd, editors::EditorString(IDS_EDITOR_FINISHED_SEARCH), u"Search Information",
                MB_OK | MB_ICONINFORMATION);
}

// ---- Printing

void CRtfView::OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) {
  CRichEditView::OnBeginPrinting(pDC, pInfo);
  // The frame's banner keeps room of its height and 200 twips above or below the text.
  m_rectClientMargin = m_rectMargin;
  // The margins saved above are put back by OnEndPrinting; the banner is kept for OnPrint to draw
  // on each page.
  m_banner = Frame().GetPrintBanner();
  if (m_banner) {
    LONG& margin = m_banner->atTop ? m_rectMargin.top : m_rectMargin.bottom;
    // The margin only ever grows: a banner of 1500 twips raises 1440 to 1700, while one of 1000
    // needs 1200 and leaves it alone.
    margin = std::max<LONG>(margin, m_banner->heightTwips + 200);
  }
  // The page count: the text laid out page by page until all of it fits.
  m_nPageCount = 0;
  GETTEXTLENGTHEX gl{GTL_DEFAULT, 1200};  // characters as the control counts them (a break is one)
  const long length = static_cast<long>(GetRichEditCtrl().SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gl), 0));
  // FALSE makes PrintInsideRect measure without drawing and return the start of the next page. An
  // empty text still counts as one page, and a page that makes no progress ends the loop instead
  // of repeating forever.
  for (long start = 0; start < length || m_nPageCount == 0;) {
    CRect rect = GetPrintRect();
    const long next = PrintInsideRect(pDC, rect, start, -1, FALSE);
    ++m_nPageCount;
    if (next <= start) break;
    start = next;
  }
  // A null range makes the control release the layout data it cached while measuring.
  GetRichEditCtrl().SendMessage(EM_FORMATRANGE, FALSE, 0);
  if (pInfo) pInfo->SetMaxPage(static_cast<UINT>(m_nPageCount));
}

void CRtfView::OnPrint(CDC* pDC, CPrintInfo* pInfo) {
  CRichEditView::OnPrint(pDC, pInfo);
  if (m_banner && pDC && pInfo) {
    // The banner is placed against the whole sheet, not only its printable area. The page total is
    // the one counted in OnBeginPrinting.
    const CRect page(0, 0, ::GetDeviceCaps(pDC->m_hDC, PHYSICALWIDTH), ::GetDeviceCaps(pDC->m_hDC, PHYSICALHEIGHT));
    Frame().DrawPrintBanner(pDC, page, static_cast<int>(pInfo->m_nCurPage), m_nPageCount);
  }
}

void CRtfView::OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) {
  CRichEditView::OnEndPrinting(pDC, pInfo);
  // Margins changed only if there was a banner, so they are restored under the same condition,
  // before the banner is dropped.
  if (m_banner) m_rectMargin = m_rectClientMargin;
  m_banner.reset();
  // In print mode the frame is closed after the job. This stays the last step, because closing a
  // frame destroys the views in it.
  if (Frame().Mode() == editors::kModePrint) editors::CloseFrameOf(*this);
}

// ---- Message editor

void CRtfView::InsertAutomaticSignature(const std::vector<std::string>& recipients) {
  // The choice depends on the recipients passed in, not on those the frame currently holds. The
  // signature goes to the end of the text, and the caret stays where it was.
  SetSignature(TRUE, -1, Frame().AllServerUsers(recipients) ? 1 : 0, TRUE);
}

// Writes a copy, so the document keeps its path and modify flag, and the selection is put back
// afterwards. An empty path would make the document ask for a name.
bool CRtfView::SaveTo(const std::string& path) {
  CRtfDoc* doc = GetDocument();
  if (!doc) return false;
  CHARRANGE sel{};
  GetRichEditCtrl().GetSel(sel);
  const BOOL ok = doc->SaveCopyAs(CString(path.c_str()));
  GetRichEditCtrl().SetSel(sel);
  return ok != FALSE;
}

// Gives the path only if the latest save was directed to a plain file, otherwise an empty string.
std::string CRtfView::OwnFile() const {
  CRtfDoc* doc = GetDocument();
  return doc && doc->m_bPlainFile ? doc->m_strPlainFile : std::string();
}

// Replaces the selection, and an unmodified text stays unmodified.
void CRtfView::InsertPrepared(const std::string& text) {
  CRichEditCtrl& ctrl = GetRichEditCtrl();
  const BOOL wasModified = ctrl.GetModify();
  ctrl.ReplaceSel(Wide(text), TRUE);
  if (!wasModified) ctrl.SetModify(FALSE);
}

void CRtfView::SetSendInformation(const message::SendInformation& info) {
  // The temporary strings live until the call returns, which is long enough for the pointers it
  // receives.
  InsertSendInformation(Wide(info.from), Wide(info.date), Wide(info.to), Wide(info.cc), Wide(info.subject));
}

// ---- Enabled rules

void CRtfView::OnUpdateComposing(CCmdUI* ui) { ui->Enable(Frame().Composing()); }

void CRtfView::OnUpdateNotSms(CCmdUI* ui) { ui->Enable(Frame().Composing() && !m_bSms); }

void CRtfView::OnUpdateEffect(CCmdUI* ui) {
  // Asks the control afresh on each update, which also refreshes the alignment and bullet states
  // that OnUpdateAlign and OnUpdateBullets use without asking themselves.
  ReadSelectionStates();
  const int state = ui->m_nID == ID_EDITOR_BOLD ? m_nBold : ui->m_nID == ID_EDITOR_ITALIC ? m_nItalic : m_nUnderline;
  ui->Enable(Frame().Composing());
  // The value 2 shows the indeterminate check for a selection that is only partly formatted.
  ui->SetCheck(state == kOn ? 1 : state == kMixed ? 2 : 0);
}

void CRtfView::OnUpdateAlign(CCmdUI* ui) {
  const int state = ui->m_nID == ID_EDITOR_LEFT ? m_nAlignLeft : ui->m_nID == ID_EDITOR_CENTER ? m_nAlignCenter : m_nAlignRight;
  ui->Enable(Frame().Composing());
  // With a mixed alignment none of the three buttons is checked.
  ui->SetCheck(state == kOn ? 1 : 0);
}

void CRtfView::OnUpdateBullets(CCmdUI* ui) {
  ui->Enable(Frame().Composing() && !m_bSms);
  ui->SetCheck(m_nBullets == kOn ? 1 : 0);
}

void CRtfView::OnUpdatePaste(CCmdUI* ui) {
  CRtfDoc* doc = GetDocument();
  // Matches OnPaste: a plain body can take only CF_TEXT, while a rich one leaves the check to the
  // control when pasting.
  ui->Enable(Frame().Composing() && ((doc && doc->IsRich()) || ::IsClipboardFormatAvailable(CF_TEXT)));
}

void CRtfView::OnUpdateCut(CCmdUI* ui) {
  CHARRANGE sel{};
  GetRichEditCtrl().GetSel(sel);
  ui->Enable(Frame().Composing() && sel.cpMin != sel.cpMax);
}

void CRtfView::OnUpdateUndo(CCmdUI* ui) { ui->Enable(GetRichEditCtrl().CanUndo()); }

// The frame can block redo even when the control has something to redo.
void CRtfView::OnUpdateRedo(CCmdUI* ui) { ui->Enable(SendMessage(EM_CANREDO) != 0 && !Frame().RedoBlocked()); }

void CRtfView::OnUpdateSignature(CCmdUI* ui) { ui->Enable(Frame().Composing() && Frame().LoggedIn()); }

void CRtfView::OnUpdateRichState(CCmdUI* ui) {
  CRtfDoc* doc = GetDocument();
  ui->Enable(Frame().Composing());
  ui->SetCheck(doc && doc->IsRich() ? 1 : 0);
}

void CRtfView::OnUpdateFormatBar(CCmdUI* ui) {
  CRtfDoc* doc = GetDocument();
  ui->Enable(doc && doc->IsRich());
}
