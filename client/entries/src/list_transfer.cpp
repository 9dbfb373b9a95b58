/*
 * Offers the selected rows of a list view to the clipboard or an OLE drag, and decides what a drag
 * over the list would do. Both outgoing routes carry the same two blocks: an object list, without
 * which the transfer fails, and an optional shell file list. For incoming data, hovering and
 * dropping share one function that differs by a flag, so the effect shown and the effect performed
 * come from the same callback. The highlighted row is kept between those calls and cleared on
 * leaving or dropping.
 */
#include "client_entries/list_transfer.h"

#include <filesystem>
#include <system_error>

namespace list_transfer {

bool IsJournalList(int listKind) { return listKind == 7 || listKind == 8 || listKind == 63 || listKind == 64; }

HGLOBAL BuildObjectList(const Selection& selection, std::int32_t mode) {
  object_list::Header h;
  h.sourceKind = selection.listKind;
  h.sourceWindow = HandleToULong(selection.view);
  h.mode = mode;
  return object_list::Build(h, selection.rows);
}

namespace {

std::string JournalDocument(const CFileObject& entry) {
  const auto& c = file_object::GetContext();
  return c.journalDocument ? c.journalDocument(entry.kind, entry.Mid()) : std::string();
}

// The error_code overload turns a file system error into false instead of an exception; a
// directory gives false too.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// An empty result means no file list is offered. A journal list gives a name only for a single row
// whose document is on disk.
std::vector<std::string> FileListNames(const Selection& selection) {
  if (selection.listKind == kListServerFolder || selection.listKind == kListTrash) return {};
  if (IsJournalList(selection.listKind)) {
    if (selection.rows.size() != 1) return {};
    const CFileObject& entry = *selection.rows.front();
    const std::string file = JournalDocument(entry);
    if (!FileExists(file)) return {};
    const auto& c = file_object::GetContext();
    if (c.embedJournalRecord) c.embedJournalRecord(entry.kind, entry.Mid(), file);
    return {file};
  }
  std::vector<std::string> names;
  for (const CFileObject* entry : selection.rows) {
    const bool journal = entry->kind == kKindInboxEntry || entry->kind == kKindOutboxEntry;
    // Rows "/a", a journal entry without a document and "/c" give three names, of which
    // BuildFileList takes only "/a".
    names.push_back(journal ? JournalDocument(*entry) : entry->name);
  }
  return names;  // the file list ends at the first empty name
}

bool PutSelectionOnClipboard(COleDataSource* source, const Selection& selection, std::int32_t mode) {
  HGLOBAL block = BuildObjectList(selection, mode);
  if (!block) return false;
  HGLOBAL files = object_list::BuildFileList(FileListNames(selection));
  const UINT format = object_list::Format();
  if (source) {
    // The data source owns a block once it is cached, so this path frees neither.
    source->CacheGlobalData(static_cast<CLIPFORMAT>(format), block);
    if (files) source->CacheGlobalData(CF_HDROP, files);
    return true;
  }
  if (!::OpenClipboard(selection.view)) {
    // Nothing has been handed over yet, so both blocks still have to be freed here.
    GlobalFree(block);
    if (files) GlobalFree(files);
    return false;
  }
  ::EmptyClipboard();
  // A block the clipboard did not take stays ours to free.
  if (!::SetClipboardData(format, block)) GlobalFree(block);
  if (files && !::SetClipboardData(CF_HDROP, files)) GlobalFree(files);
  ::CloseClipboard();
  return true;
}

DROPEFFECT DragSelection(const Selection& selection) {
  COleDataSource source;
  if (!PutSelectionOnClipboard(&source, selection, object_list::kModeDrag)) return DROPEFFECT_NONE;
  // DoDragDrop returns only when the drag has ended, so the local source outlives it.
  return source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
}

// ---- CListOleDropTarget

CListOleDropTarget::CListOleDropTarget(CVirtualReportView& view, EntryDrop drop, std::function<void()> refresh)
    : m_view(view), m_drop(std::move(drop)), m_refresh(std::move(refresh)) {}

void CListOleDropTarget::Highlight(int row) {
  if (row == m_dropRow) return;
  CVirtualReportCtrl& report = m_view.GetReportCtrl();
  for (int r : {m_dropRow, row}) {
    // -1 stands for no row, and the old row may lie past the end if the list has shrunk. Going
    // from 3 to 5 clears row 3 and lights row 5; going from 3 to -1 only clears row 3.
    if (r < 0 || r >= report.GetItemCount()) continue;
    report.SetItemState(r, r == row ? RVIS_HIGHLIGHT : 0, RVIS_HIGHLIGHT);
    m_view.RedrawItem(r);
  }
  m_dropRow = row;
}

// A file drag from the shell is moved, or copied with Ctrl; the rest is decided over the rows.
DROPEFFECT CListOleDropTarget::OnDragEnter(CWnd*, COleDataObject* pDataObject, DWORD dwKeyState, CPoint) {
  Highlight(-1);
  if (!pDataObject || !pDataObject->IsDataAvailable(CF_HDROP)) return DROPEFFECT_NONE;
  return (dwKeyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

DROPEFFECT CListOleDropTarget::QueryDrop(COleDataObject* data, DWORD keyState, CPoint point, bool perform) {
  if (!data) return DROPEFFECT_NONE;
  const bool objects = data->IsDataAvailable(static_cast<CLIPFORMAT>(object_list::Format()));
  if (!objects && !data->IsDataAvailable(CF_HDROP)) return DROPEFFECT_NONE;
  // A list dragged from this same view is refused. FALSE borrows the interface without adding a
  // reference, so there is nothing to release.
  if (objects && object_list::IsOwnObjectList(data->GetIDataObject(FALSE), m_view.m_hWnd)) return DROPEFFECT_NONE;
  RVHITTESTINFO hit{};
  hit.point = point;  // the control fills the view from its corner
  const int row = m_view.GetReportCtrl().HitTest(&hit);
  Highlight(row);
  if (!m_drop) return DROPEFFECT_NONE;
  bool changed = false;
  // The row under the pointer is asked first; if it declines, or there is none, -1 asks for the
  // list as a whole. Both calls share `changed`, so one refresh covers them.
  DROPEFFECT effect = row >= 0 ? m_drop(row, data, perform, keyState, changed) : DROPEFFECT_NONE;
  if (effect == DROPEFFECT_NONE) effect = m_drop(-1, data, perform, keyState, changed);
  if (changed && m_refresh) m_refresh();
  return effect;
}

DROPEFFECT CListOleDropTarget::OnDragOver(CWnd*, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) {
  return QueryDrop(pDataObject, dwKeyState, point, false);
}

BOOL CListOleDropTarget::OnDrop(CWnd*, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point) {
  // OnDrop gets no key state, so it is rebuilt from the effect: copy becomes MK_CONTROL and a
  // plain move becomes 0.
  const DROPEFFECT effect = QueryDrop(pDataObject, (dropEffect & DROPEFFECT_COPY) ? MK_CONTROL : 0, point, true);
  Highlight(-1);
  return effect != DROPEFFECT_NONE;
}

void CListOleDropTarget::OnDragLeave(CWnd* pWnd) {
  Highlight(-1);
  m_view.GetReportCtrl().Invalidate(FALSE);
  COleDropTarget::OnDragLeave(pWnd);
}

}  // namespace list_transfer
