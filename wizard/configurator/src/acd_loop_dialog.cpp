/*
 * Shows the available playback files in a list, lets the user hear one, and returns the chosen
 * names as an array of strings. OnInitDialog fills the list from the collection, OnPlay passes the
 * selected name to the shared player, and OnOK builds the array that the caller then collects with
 * DetachResult. The player is process-wide and has to be set through SetPromptPlayback before
 * anything can be heard.
 */
#include "configurator/acd_loop_dialog.h"

#include <vector>

#include "configurator/acd_loop.h"
#include "configurator/resource.h"

namespace configurator {

std::shared_ptr<PromptPlayback>& CurrentPromptPlayback() {
  // A local static is created on first use, so callers don't depend on the order in which globals
  // are initialised. It starts out null.
  static std::shared_ptr<PromptPlayback> player;
  return player;
}

void SetPromptPlayback(std::shared_ptr<PromptPlayback> player) { CurrentPromptPlayback() = std::move(player); }

}  // namespace configurator

namespace {

CString LoopDialogString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(ACDLoopPlaybackFilesDialog, AcdConfiguratorDialog)
  ON_BN_CLICKED(IDC_LOOP_FILES_PLAY, OnPlay)
  ON_NOTIFY(RVN_SELECTIONCHANGED, IDC_LOOP_FILES_LIST, OnSelectionChanged)
  ON_NOTIFY(RVN_ITEMDBCLICK, IDC_LOOP_FILES_LIST, OnRowDoubleClick)
END_MESSAGE_MAP()

ACDLoopPlaybackFilesDialog::ACDLoopPlaybackFilesDialog(IDynamicCollection* files, CWnd* parent)
    : AcdConfiguratorDialog(0, IDD_LOOP_FILES, parent, IDB_LOOP_FILES_HEADER, u"Layout\\LoopPlaybackFileList"),
      m_files(files) {
  RegisterReportControlClass();  // the template's list
  // "Title\nSubtitle".
  const CString header = LoopDialogString(IDS_LOOP_FILES_HEADER);
  // With "Files\nChoose one" the split is at 5: the title is "Files", the subtitle starts at 6.
  // Without a line break the whole text is the title.
  const int split = header.Find(u'\n');
  SetTitle(split < 0 ? header : header.Left(split));
  SetSubtitle(split < 0 ? CString() : header.Mid(split + 1));
}

ACDLoopPlaybackFilesDialog::~ACDLoopPlaybackFilesDialog() {
  // Frees a result nobody collected.
  if (m_result) SafeArrayDestroy(m_result);
}

SAFEARRAY* ACDLoopPlaybackFilesDialog::DetachResult() {
  // Ownership passes to the caller, who must destroy the array. A second call returns null, and
  // the destructor then has nothing left to free.
  SAFEARRAY* result = m_result;
  m_result = nullptr;
  return result;
}

BOOL ACDLoopPlaybackFilesDialog::OnInitDialog() {
  AcdConfiguratorDialog::OnInitDialog();
  SetWindowText(LoopDialogString(IDS_ACD_LOOP_FILES));
  SetItemTextFromResource(IDC_LOOP_FILES_LABEL, IDS_LOOP_FILES_AVAILABLE);
  // The list control must be attached before any other m_report call, since those need its window.
  m_report.SubclassDlgItem(IDC_LOOP_FILES_LIST, this);
  m_report.SetEmptyText(u"");
  const CString column = LoopDialogString(IDS_PLAYBACK_FILE);
  m_report.DefineColumn(0, column, 100);
  m_report.ActivateColumn(0, 0);
  long count = 0;
  if (m_files) m_files->get_Count(&count);
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    // Collection positions start at 1. An item that can't be read or isn't a string gets no row.
    if (FAILED(m_files->Item(configurator::PositionVariant(i), &item)) || item.vt != VT_BSTR) continue;
    m_report.InsertItem(m_report.GetItemCount(), item.bstrVal ? item.bstrVal : u"");
  }
  if (m_report.GetItemCount() > 0) m_report.SelectItem(0, RVSI_SELECT | RVSI_EXCLUSIVE);
  SetDlgItemText(IDC_LOOP_FILES_PLAY, LoopDialogString(IDS_PLAY) + u"...");
  SetItemTextFromResource(IDOK, IDS_ADD);
  SetItemTextFromResource(IDCANCEL, IDS_CANCEL);
  SetItemTextFromResource(IDC_LOOP_FILES_APPLY, IDS_APPLY);
  // Set by hand for the first display; OnSelectionChanged keeps the same rule afterwards: exactly
  // one selected row enables Play.
  GetDlgItem(IDC_LOOP_FILES_PLAY)->EnableWindow(m_report.GetSelectedCount() == 1);

  // The header band, the label and the list, and the buttons in a row below.
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 7, 7);
  root.AddItem(m_layout.NewSpace(1, m_headerHeight));
  root.AddItem(m_layout.NewItemById(IDC_LOOP_FILES_LABEL, FixedHeight));
  root.AddItem(m_layout.NewItemById(IDC_LOOP_FILES_LIST, 0, 0, 0, 60, 40));
  CLayoutMgr::PaneRef buttons = m_layout.NewPane(0, FixedHeight, 0, 0);
  buttons.AddItem(m_layout.NewItemById(IDC_LOOP_FILES_PLAY, FixedWidth | FixedHeight));
  buttons.AddItem(m_layout.NewFiller(0));
  for (int id : {IDOK, IDCANCEL, IDC_LOOP_FILES_APPLY})
    buttons.AddItem(m_layout.NewItemById(id, FixedWidth | FixedHeight));
  root.AddPane(buttons, FixedHeight);
  m_layout.UpdateLayout();
  return TRUE;
}

void ACDLoopPlaybackFilesDialog::OnSelectionChanged(NMHDR*, LRESULT* result) {
  GetDlgItem(IDC_LOOP_FILES_PLAY)->EnableWindow(m_report.GetSelectedCount() == 1);
  *result = 0;
}

void ACDLoopPlaybackFilesDialog::OnRowDoubleClick(NMHDR*, LRESULT* result) {
  OnPlay();
  *result = 0;
}

void ACDLoopPlaybackFilesDialog::OnPlay() {
  const int row = m_report.GetNextItem(-1, RVIS_SELECTED);
  const auto& player = configurator::CurrentPromptPlayback();
  // A double click gets here without passing the button, so its enabled state is no guarantee and
  // the selection is checked again. Without a player the call does nothing.
  if (row < 0 || m_report.GetSelectedCount() != 1 || !player) return;
  const std::string name = configurator::NarrowText(CComBSTR(m_report.GetItemText(row, 0).GetString()));
  player->Play(this, m_text, std::string(configurator::kLoopVoiceFolder) + name);
}

void ACDLoopPlaybackFilesDialog::OnOK() {
  const int selected = m_report.GetSelectedCount();
  // Confirming without a selection closes the dialog as a cancel, so IDOK means that a result is
  // present.
  if (selected <= 0) {
    EndDialog(IDCANCEL);
    return;
  }
  std::vector<int> rows(static_cast<std::size_t>(selected));
  // The buffer is sized by the selected count, then cut to the number of rows actually delivered.
  rows.resize(static_cast<std::size_t>(m_report.GetSelectedItems(rows.data(), selected)));
  SAFEARRAY* result = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(rows.size()));
  if (!result) {
    EndDialog(IDCANCEL);
    return;
  }
  for (LONG k = 0; k < static_cast<LONG>(rows.size()); ++k) {
    CComVariant item;
    // Rows count from 0 and positions from 1, so row 2 asks for position 3. An item that fails
    // here leaves its element as a null string.
    if (FAILED(m_files->Item(configurator::PositionVariant(rows[static_cast<std::size_t>(k)] + 1), &item)) ||
        item.vt != VT_BSTR)
      continue;
    // For string arrays the BSTR itself is passed, not its address, and the array stores its own
    // copy.
    SafeArrayPutElement(result, &k, item.bstrVal);
  }
  if (m_result) SafeArrayDestroy(m_result);
  m_result = result;
  EndDialog(IDOK);
}
