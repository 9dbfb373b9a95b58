/*
 * Lets the user pick, create, edit and delete rubber stamps held in the registry. CDlgStamp lists
 * the stored stamps with a sample and hands the chosen one back in m_result; it opens
 * CDlgStampProperties to edit a single stamp. Each list row carries an index into m_stamps as its
 * item data, which is how the handlers get from a row to its stamp. An edited stamp is saved by
 * the properties dialog, a new one by CDlgStamp once a free slot is known.
 */
#include "faxview/stamp_dialogs.h"

#include <algorithm>

#include "faxview/font_page.h"
#include "faxview/settings.h"
#include "uicommon/document_dialogs.h"
#include "uicommon/window_utils.h"

namespace {

constexpr UINT kOpenFileTitle = 61440;
constexpr LONG kStampMaxHeightTwips = 720;
const WCHAR kDeletedMark[] = u"<!Deleted>";

}  // namespace

void StampCharFormat(const LOGFONTA& font, COLORREF color, CHARFORMATW* format) {
  *format = CHARFORMATW{};
  format->cbSize = sizeof *format;
  LogFontToCharFormat(LogFontFromAnsi(font), format, color);
  // yHeight is in twips, 20 to a point, so 720 caps the displayed text at 36 points in either
  // sign; the stored font is unchanged.
  format->yHeight = std::clamp<LONG>(format->yHeight, -kStampMaxHeightTwips, kStampMaxHeightTwips);
}

// ---- CDlgStamp

BEGIN_MESSAGE_MAP(CDlgStamp, CDialog)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_STAMP_LIST, OnItemChanged)
ON_BN_CLICKED(IDC_STAMP_NEW, OnNew)
ON_BN_CLICKED(IDC_STAMP_EDIT, OnEdit)
ON_BN_CLICKED(IDC_STAMP_DELETE, OnDelete)
END_MESSAGE_MAP()

void CDlgStamp::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_STAMP_LIST, m_list);
  DDX_Control(pDX, IDC_STAMP_SAMPLE, m_sample);
}

bool CDlgStamp::NameExists(const CString& name) const {
  for (INT_PTR i = 0; i < m_stamps.GetSize(); ++i)
    if (m_stamps[i].strName.CompareNoCase(name) == 0) return true;
  return false;
}

int CDlgStamp::Selected() const { return m_list.GetSafeHwnd() ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1; }

BOOL CDlgStamp::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect rc;
  m_list.GetClientRect(rc);
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, rc.Width() - 20);
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  Refill(nullptr);
  if (m_list.GetItemCount() > 0) m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  UpdateButtons();
  return TRUE;
}

void CDlgStamp::Refill(LPCTSTR selectName) {
  m_list.DeleteAllItems();
  // Brings the defaults back when no stamp is left, so a user who deleted them all sees them again
  // the next time the list is filled.
  EnsureDefaultStamps();
  LoadStamps(m_stamps);
  for (INT_PTR i = 0; i < m_stamps.GetSize(); ++i) {
    const int index = m_list.InsertItem(static_cast<int>(i), m_stamps[i].strName);
    // Row number and array index part after a deletion: once row 1 of 4 is deleted, the new row 1
    // carries index 2.
    m_list.SetItemData(index, static_cast<DWORD_PTR>(i));
  }
  if (!selectName) return;
  for (int i = 0; i < m_list.GetItemCount(); ++i)
    if (m_list.GetItemText(i, 0) == CString(selectName)) {
      m_list.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      break;
    }
}

void CDlgStamp::UpdateButtons() {
  const int count = m_list.GetItemCount();
  const bool selected = Selected() >= 0;
  if (CWnd* w = GetDlgItem(IDC_STAMP_NEW)) w->EnableWindow(count < kMaxStamps);
  if (CWnd* w = GetDlgItem(IDC_STAMP_DELETE)) w->EnableWindow(count > 0 && selected);
  if (CWnd* w = GetDlgItem(IDC_STAMP_EDIT)) w->EnableWindow(selected);
}

void CDlgStamp::ShowSample() {
  const int sel = Selected();
  if (sel < 0) {
    m_sample.SetWindowText(u"");
    SetDlgItemText(IDC_STAMP_BITMAP_PATH, u"");
  } else {
    const StampData& s = m_stamps[static_cast<INT_PTR>(m_list.GetItemData(sel))];
    CHARFORMATW cf;
    StampCharFormat(s.lfFont, s.crText, &cf);
    m_sample.SetDefaultCharFormat(cf);
    m_sample.SetWindowText(s.Expand());
    SetDlgItemText(IDC_STAMP_BITMAP_PATH, s.strBitmap);
  }
}

void CDlgStamp::OnItemChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  ShowSample();
  UpdateButtons();
}

void CDlgStamp::OnNew() {
  CDlgStampProperties dlg(this, NewStamp(), this);
  if (dlg.DoModal() != IDOK) return;
  const int slot = FirstFreeStampSlot();
  if (slot < 0) return;  // all ten keys exist: nothing is stored
  // The properties dialog couldn't store this stamp because its key was empty. The save must come
  // before Refill, which rebuilds m_stamps from the registry.
  dlg.m_stamp.strKey = StampKeyName(slot);
  dlg.m_stamp.Save();
  Refill(dlg.m_stamp.strName);
  UpdateButtons();
}

void CDlgStamp::OnEdit() {
  const int sel = Selected();
  if (sel < 0) return;
  const INT_PTR index = static_cast<INT_PTR>(m_list.GetItemData(sel));
  CDlgStampProperties dlg(this, m_stamps[index], this);
  if (dlg.DoModal() != IDOK) return;
  // The properties dialog has already written the registry; only the copy in memory and the row
  // need updating.
  m_stamps[index] = dlg.m_stamp;
  m_list.SetItemText(sel, 0, dlg.m_stamp.strName);
  ShowSample();
  UpdateButtons();
}

void CDlgStamp::OnDelete() {
  const int sel = Selected();
  if (sel < 0) {
    UpdateButtons();
    return;
  }
  StampData& stamp = m_stamps[static_cast<INT_PTR>(m_list.GetItemData(sel))];
  if (!stamp.strKey.IsEmpty()) {
    DeleteStamp(stamp);
    // The entry stays in the array so the other rows' indexes remain valid. The mark changes its
    // name, so NameExists no longer matches it and the name can be used again.
    stamp.strName += kDeletedMark;
  }
  m_list.DeleteItem(sel);
  const int count = m_list.GetItemCount();
  if (count > 0) {
    // Deleting row 1 of 4 selects the new row 1; deleting row 3 leaves 3 rows and selects row 2.
    const int next = sel < count ? sel : count - 1;
    m_list.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  ShowSample();
  UpdateButtons();
}

void CDlgStamp::OnOK() {
  const int sel = Selected();
  // Without a selection m_result stays as it was, yet the dialog still ends with IDOK, so IDOK
  // alone doesn't tell a caller that a stamp was chosen.
  if (sel >= 0) m_result = m_stamps[static_cast<INT_PTR>(m_list.GetItemData(sel))];
  EndDialog(IDOK);
}

// ---- CDlgStampProperties

BEGIN_MESSAGE_MAP(CDlgStampProperties, CDialog)
ON_BN_CLICKED(IDC_STAMP_FONT, OnFont)
ON_BN_CLICKED(IDC_STAMP_INSERT_DATE, OnInsertDate)
ON_BN_CLICKED(IDC_STAMP_INSERT_TIME, OnInsertTime)
ON_BN_CLICKED(IDC_STAMP_BROWSE, OnBrowse)
END_MESSAGE_MAP()

void CDlgStampProperties::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_STAMP_TEXT, m_edit);
  DDX_Text(pDX, IDC_STAMP_NAME, m_stamp.strName);
  // DDV_MaxChars has to follow the DDX_Text of the same field, because a failed check returns the
  // focus to the control exchanged last.
  DDV_MaxChars(pDX, m_stamp.strName, 32);
  DDX_Text(pDX, IDC_STAMP_TEXT, m_stamp.strDisplay);
  DDV_MaxChars(pDX, m_stamp.strDisplay, 256);
  DDX_Text(pDX, IDC_STAMP_BITMAP, m_stamp.strBitmap);
  DDV_MaxChars(pDX, m_stamp.strBitmap, 256);
}

void CDlgStampProperties::ApplyCharFormat() {
  CHARFORMATW cf;
  StampCharFormat(m_stamp.lfFont, m_stamp.crText, &cf);
  m_edit.SetDefaultCharFormat(cf);
}

BOOL CDlgStampProperties::OnInitDialog() {
  CDialog::OnInitDialog();
  ApplyCharFormat();
  return TRUE;
}

void CDlgStampProperties::OnFont() {
  LOGFONTW lf = LogFontFromAnsi(m_stamp.lfFont);
  // Stamp fonts hold negative heights and the font page works with positive ones, so -14 goes in
  // as 14 and the sign is flipped back afterwards.
  lf.lfHeight = -lf.lfHeight;
  CFontPage page(this, &lf);
  page.m_crColor = m_stamp.crText;
  if (page.DoModal() != IDOK) return;
  page.GetLogFont(&lf);
  lf.lfHeight = -lf.lfHeight;
  m_stamp.lfFont = LogFontToAnsi(lf);
  m_stamp.crText = page.m_crColor;
  ApplyCharFormat();
}

void CDlgStampProperties::OnInsertDate() { m_edit.ReplaceSel(u"%DATE", TRUE); }

void CDlgStampProperties::OnInsertTime() { m_edit.ReplaceSel(u"%TIME", TRUE); }

void CDlgStampProperties::OnBrowse() {
  // Pulls typed text into m_stamp first; otherwise the UpdateData(FALSE) below would overwrite
  // fresh edits with old values.
  if (!UpdateData(TRUE)) return;
  CString path;
  CString folder = GetViewerSettings().strLastSavePath;
  const CString proposed = m_stamp.strBitmap.IsEmpty() ? CString(u".jpg") : m_stamp.strBitmap;
  if (ShowDocumentFileDialog(path, kOpenFileTitle, this, proposed, FALSE, TRUE, folder, nullptr))
    m_stamp.strBitmap = path;
  UpdateData(FALSE);
}

void CDlgStampProperties::OnOK() {
  if (!UpdateData(TRUE)) return;
  // A stamp without a key is a new one. An existing stamp would find its own name in the owner's
  // list and be refused.
  if (m_stamp.strKey.IsEmpty() && m_pOwner && m_pOwner->NameExists(m_stamp.strName)) {
    CString format, text;
    format.LoadString(IDS_STAMP_NAME_EXISTS);
    text.Format(format, m_stamp.strName.GetString());
    AfxMessageBox(text, MB_OK);
    if (CWnd* name = GetDlgItem(IDC_STAMP_NAME)) name->SetFocus();
    return;
  }
  // Does nothing for a new stamp, whose key is still empty; CDlgStamp::OnNew saves it.
  m_stamp.Save();
  EndDialog(IDOK);
}
