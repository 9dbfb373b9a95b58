/*
 * Keeps a message's attachments as a list of file entries, shows them as large icons, and lays out
 * and paints the splitter that holds the body above that list. The entry at index i belongs to the
 * icon row at index i, so adding and deleting go through both in the same order. Files come in by
 * drop, paste or a chooser and leave by drag, copy, print or saving. An entry may instead refer to
 * a stored message and have no path; the file operations then refuse the whole list. The splitter
 * computes its rectangles from the client area whenever it is resized.
 */
#include "message_ui/attachments_view.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "afxext.h"
#include "cheapcvl/detect_format.h"
#include "client_entries/object_list.h"
#include "uicommon/document_types.h"
#include "uicommon/message_box.h"
#include "ui_text.h"
#include "win32/clipboard.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/shellapi.h"

namespace message_ui {

namespace {

constexpr UINT kStrSaveFailed = 9111;  // "Saving of document '%s' failed."
constexpr UINT kStrError = 11002;
constexpr UINT kStrAskDelete = 543;

using uitext::NativeOf;
using uitext::Utf16;

// Files the shell would run as programs: opening one asks the user first.
bool IsExecutable(const std::string& name) {
  static const char* const kTypes[] = {"exe", "com", "bat", "cmd", "pif", "scr", "msi", "js", "jse", "vbs",
                                       "vbe", "wsf", "ps1", "jar", "sh", "desktop", "appimage", "run"};
  // The last dot decides, so "report.pdf.EXE" gives "exe" after lowering and counts as a program,
  // while a name without a dot does not.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
  // of UTF-8 names can have as plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&ext](const char* t) { return ext == t; });
}

// A string of the program's table, with the built-in text when the table has none.
CString LoadedString(UINT id) {
  CString text;
  // The save message alone has a built-in text; a missing string with another id comes back empty.
  if (!text.LoadString(id) && id == kStrSaveFailed) text = u"Saving of document '%s' failed.";
  return text;
}

}  // namespace

// ---- The entries

bool AttachmentEntries::AddFile(const std::string& path, const std::string& name) {
  // False means that nothing was appended, for an empty path, a folder or a missing file. The view
  // inserts a row only on true, which keeps rows and entries in step.
  if (path.empty()) return false;
  const std::string native = NativeOf(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(native, ec)) return false;
  // The entry keeps the path as it was given, while the format is detected through the native form
  // of it. Without a name the full path serves as the name, and Label later cuts it down to its
  // last part.
  AddEntry(cvl_MakeFileSpec(path.c_str(), name.empty() ? path.c_str() : name.c_str(),
                            cvl_GetFileFormat(native.c_str())));
  return true;
}

void AttachmentEntries::AddEntry(const CVL_FILESPEC& entry) { entries_.push_back(entry); }

void AttachmentEntries::AddMessageReference(std::uint32_t journalId) {
  references_ = true;
  const std::string name = std::to_string(journalId) + ".pmf";
  // The journal id travels in the entry's flags, where OnDoubleClick reads it back. Id 1234 gives
  // the name "1234.pmf" and an empty path, which is why Execute does nothing with such an entry.
  AddEntry(cvl_MakeFileSpec("", name.c_str(), kReferenceFormat, journalId));
}

void AttachmentEntries::Remove(std::vector<int> indices) {
  // Sorted from highest to lowest, so an erase does not shift the entries still to go: {1, 3}
  // erases 3 and then 1. The indices must be distinct, since a repeated one would erase the entry
  // that moved into its place.
  std::sort(indices.rbegin(), indices.rend());
  for (int i : indices)
    if (i >= 0 && i < Count()) entries_.erase(entries_.begin() + i);
}

void AttachmentEntries::SetPath(int index, const std::string& path) {
  if (index >= 0 && index < Count()) cvl_SetText(entries_[static_cast<std::size_t>(index)].path, path.c_str());
}

bool AttachmentEntries::AllVoice() const {
  // The test for empty is needed because all_of is true for an empty list. The mask holds the same
  // bits as kVoiceFormats, and one matching bit is enough.
  return !entries_.empty() && std::all_of(entries_.begin(), entries_.end(), [](const CVL_FILESPEC& e) {
    return e.format != kReferenceFormat && (e.format & 0xB2000040) != 0;
  });
}

std::string AttachmentEntries::Label(const CVL_FILESPEC& entry) {
  const std::string text = entry.name[0] ? entry.name : entry.path;
  // A slash is looked for only when the text has no backslash. "C:\docs\a.txt" gives "a.txt",
  // "/tmp/a.txt" also gives "a.txt", and a plain "a.txt" stays whole.
  std::size_t cut = text.rfind('\\');
  if (cut == std::string::npos) cut = text.rfind('/');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// A failed copy does not stop the others; the labels of the failed ones come back in entry order
// for the caller to report.
std::vector<std::string> SaveIntoFolder(const std::vector<CVL_FILESPEC>& entries, const std::string& folder) {
  std::vector<std::string> failed;
  for (const CVL_FILESPEC& e : entries) {
    const std::string label = AttachmentEntries::Label(e);
    std::u16string target = Utf16(folder + "\\" + label);
    std::vector<char16_t> buffer(target.begin(), target.end());
    // The zero fill ends the path with a null and leaves room behind it, because the copy call
    // takes a writable buffer together with its size.
    buffer.resize(1024, u'\0');
    if (!CopyFileToUniqueName(Utf16(e.path).c_str(), buffer.data(), buffer.size())) failed.push_back(label);
  }
  return failed;
}

HGLOBAL FileDropBlock(const std::vector<std::string>& paths) {
  return object_list::BuildFileList(paths, 24);
}

// ---- The view

IMPLEMENT_DYNCREATE(CAttachmentsView, CListView)

BEGIN_MESSAGE_MAP(CAttachmentsView, CListView)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_KEYDOWN()
  ON_WM_CONTEXTMENU()
  ON_NOTIFY_REFLECT(NM_DBLCLK, OnDoubleClick)
  ON_NOTIFY_REFLECT(LVN_BEGINDRAG, OnBeginDrag)
  ON_COMMAND(kCmdAttachmentOpen, OnOpen)
  ON_COMMAND(kCmdAttachmentPrint, OnPrintItem)
  ON_COMMAND(kCmdAttachmentSaveAs, OnSaveAs)
  ON_COMMAND(kCmdAttachmentSaveAll, OnSaveAll)
  ON_COMMAND(kCmdAttachmentDelete, OnDelete)
  ON_COMMAND(ID_EDIT_COPY, OnCopy)
  ON_COMMAND(ID_EDIT_PASTE, OnPaste)
  ON_COMMAND(kCmdInsertAttachment, OnInsert)
  ON_UPDATE_COMMAND_UI(kCmdAttachmentPrint, OnUpdateFileOperation)
  ON_UPDATE_COMMAND_UI(kCmdAttachmentSaveAs, OnUpdateFileOperation)
  ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateFileOperation)
  ON_UPDATE_COMMAND_UI(kCmdAttachmentSaveAll, OnUpdateSaveAll)
  ON_UPDATE_COMMAND_UI(kCmdAttachmentDelete, OnUpdateChange)
  ON_UPDATE_COMMAND_UI(kCmdInsertAttachment, OnUpdateChange)
  ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdatePaste)
END_MESSAGE_MAP()

CAttachmentsView::CAttachmentsView() = default;
CAttachmentsView::~CAttachmentsView() = default;

int CAttachmentsView::OnCreate(LPCREATESTRUCT cs) {
  cs->style |= LVS_ICON | LVS_AUTOARRANGE;
  if (CListView::OnCreate(cs) == -1) return -1;
  // LVS_ICON is zero, so clearing the type mask is what really selects the icon view if another
  // view type was set.
  GetListCtrl().ModifyStyle(LVS_TYPEMASK, LVS_ICON | LVS_AUTOARRANGE);
  images_.Create(32, 32, ILC_MASK | ILC_COLOR, 6, 2);
  GetListCtrl().SetImageList(&images_, LVSIL_NORMAL);
  dropTarget_.Register(this);
  // Turns off the older WM_DROPFILES way, so dropped files arrive through the OLE drop target
  // registered just above.
  DragAcceptFiles(FALSE);
  return 0;
}

// Does not call the base class, which would run OnUpdate; the rows come from AddFile and
// AddMessageReference instead.
void CAttachmentsView::OnInitialUpdate() {}

void CAttachmentsView::OnDestroy() {
  dropTarget_.Revoke();
  // The list is detached before it is deleted because a list control without LVS_SHAREIMAGELISTS
  // destroys its image list with itself, and images_ owns this one.
  GetListCtrl().SetImageList(nullptr, LVSIL_NORMAL);
  images_.DeleteImageList();
  CListView::OnDestroy();
}

// Does nothing before the window exists, so an entry added that early gets no row. When the shell
// has no icon the row is still inserted, with image -1, because a missing row would shift the
// indices after it.
void CAttachmentsView::InsertItem(const CVL_FILESPEC& entry) {
  int image = -1;
  if (m_hWnd) {
    SHFILEINFOW info{};
    const std::u16string name = Utf16(entry.name[0] ? entry.name : entry.path);
    // SHGFI_USEFILEATTRIBUTES makes the shell choose the icon from the name alone, without
    // touching the disk. Message references need this, as they have no file.
    if (::SHGetFileInfoW(name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                         SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES) && info.hIcon) {
      // The image list takes a copy, so the icon handle received from the shell has to be
      // destroyed here.
      image = images_.Add(info.hIcon);
      ::DestroyIcon(info.hIcon);
    }
    GetListCtrl().InsertItem(GetListCtrl().GetItemCount(), Utf16(AttachmentEntries::Label(entry)).c_str(), image);
  }
}

void CAttachmentsView::AddFile(const std::string& path, const std::string& name) {
  if (entries_.AddFile(path, name)) InsertItem(entries_.Entries().back());
}

void CAttachmentsView::AddMessageReference(std::uint32_t journalId) {
  entries_.AddMessageReference(journalId);
  InsertItem(entries_.Entries().back());
}

void CAttachmentsView::ClearAll() {
  if (m_hWnd) {
    while (images_.GetImageCount() > 0) images_.Remove(0);
    GetListCtrl().DeleteAllItems();
  }
  entries_.Clear();
}

// The indices come in ascending order and without repeats, which OnDelete and
// AttachmentEntries::Remove depend on. Without a window the result is empty.
std::vector<int> CAttachmentsView::SelectedItems() const {
  std::vector<int> items;
  if (!m_hWnd) return items;
  for (int i = GetListCtrl().GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetListCtrl().GetNextItem(i, LVNI_SELECTED))
    items.push_back(i);
  return items;
}

// The block belongs to the caller: OnBeginDrag passes it to the data source, OnCopy to the
// clipboard, and both stop when it is null.
HGLOBAL CAttachmentsView::GetFileDropBlock() const {
  std::vector<std::string> paths;
  for (int i : SelectedItems())
    if (i < entries_.Count()) paths.push_back(entries_.Entries()[static_cast<std::size_t>(i)].path);
  return FileDropBlock(paths);
}

void CAttachmentsView::MarkModified() {
  // The body view's document and the frame's active document can be different objects, so both are
  // marked.
  if (bodyLink_ && bodyLink_->GetDocument()) bodyLink_->GetDocument()->SetModifiedFlag(TRUE);
  if (CFrameWnd* frame = GetParentFrame())
    if (CDocument* doc = frame->GetActiveDocument()) doc->SetModifiedFlag(TRUE);
}

// An unset inPreview callback counts as not being in a preview.
bool CAttachmentsView::Changeable() const { return !readOnly_ && !(inPreview && inPreview()); }

bool CAttachmentsView::AcceptsDrop(COleDataObject& data) const {
  // The dragging_ test refuses files dragged out of this same list, which would otherwise be added
  // a second time when dropped back on it.
  return !dragging_ && !entries_.HasReferences() && !readOnly_ && data.IsDataAvailable(CF_HDROP);
}

// Serves both the drop target and OnPaste, so it tests the data itself. The block from
// GetGlobalData is a handle this method must free once the names are read.
bool CAttachmentsView::DropFiles(COleDataObject& data) {
  if (!AcceptsDrop(data)) return false;
  HGLOBAL block = data.GetGlobalData(CF_HDROP);
  if (!block) return false;
  // Index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFileW(static_cast<HDROP>(block), 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char16_t name[1024] = {};
    if (::DragQueryFileW(static_cast<HDROP>(block), i, name, 1024)) AddFile(win32::Utf16ToUtf8(name), "");
  }
  ::GlobalFree(block);
  if (count > 0) MarkModified();
  return count > 0;
}

DROPEFFECT CAttachmentsView::DropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) {
  return data && view_.AcceptsDrop(*data) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

BOOL CAttachmentsView::DropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) {
  return data && view_.DropFiles(*data);
}

// Index -1 is allowed and does nothing, so callers can pass "no item" straight through. The same
// holds for an entry with an empty path.
void CAttachmentsView::Execute(const char* verb, int index) {
  if (index < 0 || index >= entries_.Count()) return;
  const CVL_FILESPEC& e = entries_.Entries()[static_cast<std::size_t>(index)];
  if (!e.path[0]) return;
  if (std::strcmp(verb, "open") == 0 && IsExecutable(AttachmentEntries::Label(e))) {
    const std::u16string ask = u"\"" + Utf16(AttachmentEntries::Label(e)) +
                               u"\" is a program. Programs from messages can harm your computer.\nRun it anyway?";
    // "No" is the default button, so pressing Enter by habit does not start the program.
    if (ShowMessageBox(m_hWnd, ask.c_str(), kStrError, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) return;
  }
  HWND owner = std::strcmp(verb, "print") == 0 && AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
  ::ShellExecuteW(owner, Utf16(verb).c_str(), Utf16(e.path).c_str(), nullptr, u"", SW_SHOWDEFAULT);
}

void CAttachmentsView::OnDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  const int item = GetListCtrl().GetNextItem(-1, LVNI_FOCUSED);
  const std::vector<int> selected = SelectedItems();
  // The focused row goes before the selection; the first selected row is used only when no row has
  // the focus.
  const int index = item >= 0 ? item : selected.empty() ? -1 : selected.front();
  if (index < 0 || index >= entries_.Count()) return;
  const CVL_FILESPEC& e = entries_.Entries()[static_cast<std::size_t>(index)];
  // Has to come before Execute, which would drop the reference because its path is empty.
  if (e.format == kReferenceFormat) {
    if (openReference) openReference(e.flags);
    return;
  }
  Execute("open", index);
}

void CAttachmentsView::OnBeginDrag(NMHDR*, LRESULT* result) {
  *result = 0;
  if (entries_.HasReferences()) return;
  HGLOBAL block = GetFileDropBlock();
  if (!block) return;
  COleDataSource source;
  // The data source owns the block from here on and releases it, so there is no GlobalFree in this
  // method.
  source.CacheGlobalData(CF_HDROP, block);
  // DoDragDrop returns only when the drag has ended, so the flag covers the whole drag, including
  // the time over this view.
  dragging_ = true;
  source.DoDragDrop(DROPEFFECT_COPY);
  dragging_ = false;
}

void CAttachmentsView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_DELETE) {
    // OnDelete would refuse too, but silently; testing here gives the user a beep.
    if (!Changeable()) {
      ::MessageBeep(MB_OK);
      return;
    }
    OnDelete();
    return;
  }
  if (key == VK_RETURN) {
    OnOpen();
    return;
  }
  CListView::OnKeyDown(key, repeat, flags);
}

void CAttachmentsView::OnContextMenu(CWnd*, CPoint point) {
  SetFocus();
  // The popup's commands are sent to the frame, which routes them through its active view. Without
  // this line they could miss the handlers of this view.
  if (CFrameWnd* frame = GetParentFrame()) frame->SetActiveView(this);
  CPoint client = point;
  int item = -1;
  // Both coordinates are -1 when the menu was opened from the keyboard. The selection then decides
  // which menu appears, and the mouse position where.
  if (point.x == -1 && point.y == -1) {
    const std::vector<int> selected = SelectedItems();
    item = selected.empty() ? -1 : selected.front();
    GetCursorPos(&point);
  } else {
    ScreenToClient(&client);
    item = GetListCtrl().HitTest(client);
  }
  CMenu menu;
  if (!menu.LoadMenu(item >= 0 ? kMenuAttachment : kMenuAttachmentPaste)) return;
  if (CMenu* popup = menu.GetSubMenu(0))
    popup->TrackPopupMenu(TPM_LEFTBUTTON, point.x, point.y, GetParentFrame() ? static_cast<CWnd*>(GetParentFrame()) : this);
}

void CAttachmentsView::OnOpen() {
  const int item = GetListCtrl().GetNextItem(-1, LVNI_FOCUSED);
  const std::vector<int> selected = SelectedItems();
  Execute("open", item >= 0 ? item : selected.empty() ? -1 : selected.front());
}

void CAttachmentsView::OnPrintItem() {
  if (entries_.HasReferences()) return;
  const int item = GetListCtrl().GetNextItem(-1, LVNI_FOCUSED);
  const std::vector<int> selected = SelectedItems();
  Execute("print", item >= 0 ? item : selected.empty() ? -1 : selected.front());
}

void CAttachmentsView::SaveEntries(const std::vector<int>& indices) {
  // A missing chooser or an empty folder ends the save without a message, so an empty string can
  // stand for a cancelled choice.
  if (!chooseFolder) return;
  const std::string folder = chooseFolder();
  if (folder.empty()) return;
  std::vector<CVL_FILESPEC> chosen;
  for (int i : indices)
    if (i >= 0 && i < entries_.Count()) chosen.push_back(entries_.Entries()[static_cast<std::size_t>(i)]);
  for (const std::string& label : SaveIntoFolder(chosen, folder)) {
    CString text;
    // The table's text is used as a format string, so a translation must keep exactly one "%s" for
    // the label.
    text.Format(LoadedString(kStrSaveFailed).GetString(), CString(label.c_str()).GetString());
    ShowMessageBox(m_hWnd, text, kStrError, MB_OK | MB_ICONERROR);
  }
}

void CAttachmentsView::OnSaveAs() {
  if (entries_.HasReferences()) return;
  const std::vector<int> selected = SelectedItems();
  // One item is saved under a name the user chooses, several into a folder under their own names.
  if (selected.size() == 1) {
    const CVL_FILESPEC& e = entries_.Entries()[static_cast<std::size_t>(selected.front())];
    const std::string target = chooseSaveName ? chooseSaveName(AttachmentEntries::Label(e)) : "";
    if (target.empty()) return;
    // FALSE lets the copy replace an existing file at the chosen name, whereas SaveIntoFolder asks
    // for a unique name.
    if (!CopyFileW(Utf16(e.path).c_str(), Utf16(target).c_str(), FALSE)) {
      CString text;
      text.Format(LoadedString(kStrSaveFailed).GetString(), CString(AttachmentEntries::Label(e).c_str()).GetString());
      ShowMessageBox(m_hWnd, text, kStrError, MB_OK | MB_ICONERROR);
    }
    return;
  }
  if (selected.size() > 1) SaveEntries(selected);
}

void CAttachmentsView::OnSaveAll() {
  if (entries_.HasReferences() || entries_.Count() == 0) return;
  std::vector<int> all(static_cast<std::size_t>(entries_.Count()));
  for (int i = 0; i < entries_.Count(); ++i) all[static_cast<std::size_t>(i)] = i;
  SaveEntries(all);
}

void CAttachmentsView::OnDelete() {
  if (!Changeable()) return;
  const std::vector<int> selected = SelectedItems();
  if (selected.empty()) return;
  // Rows go from last to first so that the remaining indices stay right: for {0, 2}, row 2 and
  // then row 0. Remove then gets the same indices, as the entries have not moved yet.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) GetListCtrl().DeleteItem(*it);
  entries_.Remove(selected);
  MarkModified();
}

void CAttachmentsView::OnCopy() {
  if (entries_.HasReferences()) return;
  HGLOBAL block = GetFileDropBlock();
  if (!block) return;
  if (!::OpenClipboard(m_hWnd)) {
    ::GlobalFree(block);
    return;
  }
  // After a successful call the clipboard owns the block; it is freed here only when the clipboard
  // refused it.
  if (!::SetClipboardData(CF_HDROP, block)) ::GlobalFree(block);
  ::CloseClipboard();
}

void CAttachmentsView::OnPaste() {
  COleDataObject data;
  if (!Changeable() || !data.AttachClipboard()) return;
  DropFiles(data);
}

void CAttachmentsView::OnInsert() {
  if (!Changeable() || !chooseFiles) return;
  const std::vector<std::string> files = chooseFiles();
  for (const std::string& f : files) AddFile(f, "");
  if (!files.empty()) MarkModified();
}

void CAttachmentsView::OnUpdateFileOperation(CCmdUI* ui) { ui->Enable(!entries_.HasReferences()); }
void CAttachmentsView::OnUpdateSaveAll(CCmdUI* ui) { ui->Enable(entries_.Count() > 0 && !entries_.HasReferences()); }
void CAttachmentsView::OnUpdateChange(CCmdUI* ui) { ui->Enable(Changeable()); }
void CAttachmentsView::OnUpdatePaste(CCmdUI* ui) {
  ui->Enable(Changeable() && !entries_.HasReferences() && ::IsClipboardFormatAvailable(CF_HDROP));
}

// ---- The splitter

BEGIN_MESSAGE_MAP(CFixSplit, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CFixSplit::Adopt(CWnd* window) {
  // A pane keeps its old parent as long as the splitter has no window; a later SetPanes call can
  // then still adopt it.
  if (window && window->m_hWnd && m_hWnd && window->GetParent() != this) window->SetParent(this);
}

// Stores the panes and repaints if needed, but moves nothing; LayoutPanes does the placing.
void CFixSplit::SetPanes(CWnd* body, CWnd* bottom, CWnd* header, int bottomHeight, bool framed) {
  body_ = body, bottom_ = bottom, header_ = header;
  for (CWnd* w : {body, bottom, header}) Adopt(w);
  if (bottomHeight != bottomHeight_) {
    bottomHeight_ = bottomHeight;
    if (bottomHeight && m_hWnd) Invalidate();
  }
  framed_ = framed;
}

void CFixSplit::SetBottomPane(CWnd* bottom, int bottomHeight) {
  if (bottom == bottom_) return;
  bottom_ = bottom;
  Adopt(bottom);
  if (bottomHeight != bottomHeight_) {
    bottomHeight_ = bottomHeight;
    if (bottomHeight && m_hWnd) Invalidate();
  }
}

// For a 400 by 300 client and a bottom height of 60, gapTop is 236. Unframed, the body is (1, 1,
// 398, 229) and the bottom pane (2, 238, 398, 298). Framed with a 40-pixel header, the header is
// (18, 18, 386, 58) and the body (18, 58, 386, 217).
CFixSplit::Layout CFixSplit::Compute(const RECT& c, int bottomHeight, bool framed, int headerHeight) {
  Layout l;
  const int width = c.right - c.left;
  const int gapTop = c.bottom - bottomHeight - 2 - 2;  // the 2-pixel gap above the bottom pane's border
  if (framed) {
    int top = c.top + 18;
    if (headerHeight > 0) {
      l.header = {c.left + 18, top, c.left + 18 + width - 32, top + headerHeight};
      top += headerHeight;
    }
    l.body = {c.left + 18, top, c.left + 18 + width - 32, gapTop - 19};
  } else {
    l.body = {c.left + 1, c.top + 1, c.left + 1 + width - 3, gapTop - 7};
  }
  l.bottom = {c.left + 2, c.bottom - bottomHeight - 2, c.left + 2 + width - 4, c.bottom - 2};
  return l;
}

void CFixSplit::LayoutPanes() {
  if (!bottom_ || !m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  int headerHeight = 0;
  if (framed_ && header_ && header_->m_hWnd) {
    // The header's height depends on its width, so the bar is asked with the width Compute will
    // give it. A header that is not a control bar counts as height 0 and is not placed.
    if (auto* bar = dynamic_cast<CControlBar*>(header_))
      headerHeight = bar->CalcDynamicLayout(client.Width() - 32, LM_HORZ | LM_COMMIT).cy;
  }
  const Layout l = Compute(client, bottomHeight_, framed_, headerHeight);
  auto place = [](CWnd* w, const RECT& r) {
    // A small window makes the computed sizes negative, so they are held at 0.
    if (w && w->m_hWnd) w->MoveWindow(r.left, r.top, std::max(0L, static_cast<long>(r.right - r.left)),
                                      std::max(0L, static_cast<long>(r.bottom - r.top)));
  };
  if (headerHeight > 0) place(header_, l.header);
  place(body_, l.body);
  place(bottom_, l.bottom);
}

void CFixSplit::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  LayoutPanes();
}

void CFixSplit::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CRect body = client;
  // Must agree with Compute. At height 300 with a bottom height of 60 the unframed border ends at
  // 234 and the bottom pane's box starts at 236, leaving a 2-pixel gap.
  body.bottom -= bottomHeight_ + 2 + 4;
  if (framed_) {
    dc.FillSolidRect(body, ::GetSysColor(COLOR_BTNSHADOW));
    body.DeflateRect(7, 7);
    dc.FillSolidRect(body, RGB(0, 0, 0));
    body.DeflateRect(1, 1);
    dc.FillSolidRect(body, ::GetSysColor(COLOR_WINDOW));
  } else {
    dc.Draw3dRect(body, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  }
  CRect gap(client.left, body.bottom, client.right, client.bottom - bottomHeight_ - 4);
  dc.FillSolidRect(gap, ::GetSysColor(COLOR_BTNFACE));
  CRect bottom(client.left, client.bottom - bottomHeight_ - 4, client.right, client.bottom);
  dc.Draw3dRect(bottom, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
}

}  // namespace message_ui
