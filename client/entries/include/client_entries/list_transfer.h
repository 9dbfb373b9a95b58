// The list views' side of the object list: the block of the selected rows, the selection put on
// the clipboard or into a drag's data source with the shell file list beside it, the drag of a
// selection, and the drop target of a list view.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afxole.h"
#include "client_entries/object_list.h"
#include "client_framework/virtual_report.h"

namespace list_transfer {

// List kinds whose rows give no file list (server folder, trash), and the journal lists, which
// give one for a single row only.
inline constexpr int kListServerFolder = 4;
inline constexpr int kListTrash = 28;
bool IsJournalList(int listKind);

// A list view's selection: its window, its list kind and its selected entries in row order.
struct Selection {
  HWND view = nullptr;
  int listKind = 0;
  std::vector<const CFileObject*> rows;
};

// The object list of the selection (mode 1 copy, 2 cut, 3 drag); null when memory runs out.
HGLOBAL BuildObjectList(const Selection& selection, std::int32_t mode);
// The names of the shell file list of the selection: an inbox or outbox journal entry gives the
// document file of its journal record, the others their name; the names end at the first row
// that gives none. Empty for the lists that offer no file list; a journal list offers one only
// for one row whose document file exists, after its journal record was written into the file.
std::vector<std::string> FileListNames(const Selection& selection);

// The object list, then the file list (when there is one), into `source` (a drag) or, without
// one, onto the clipboard (opened for the view and emptied first). False when the clipboard
// could not be opened or the object list not built.
bool PutSelectionOnClipboard(COleDataSource* source, const Selection& selection, std::int32_t mode);
// A drag of the selection with copy and move allowed: the effect it ended with.
DROPEFFECT DragSelection(const Selection& selection);

// A list view's drop target. The rows' entries and the folder's entry decide the drop (the row's
// entry first, the folder's when the row's gives no effect); the row under the pointer is
// highlighted (state 0x200) while a drag is over it. Drags of the view's own rows give no effect.
class CListOleDropTarget : public COleDropTarget {
 public:
  // The drop operation of the entry of `row` (-1: the folder's entry): the effect it allows or
  // performed; `changed` set when it changed what the list shows.
  using EntryDrop = std::function<DROPEFFECT(int row, COleDataObject* data, bool perform, DWORD keyState, bool& changed)>;

  CListOleDropTarget(CVirtualReportView& view, EntryDrop drop, std::function<void()> refresh = {});
  DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override;
  BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point) override;
  void OnDragLeave(CWnd* pWnd) override;
  int DropRow() const { return m_dropRow; }

 private:
  DROPEFFECT QueryDrop(COleDataObject* data, DWORD keyState, CPoint point, bool perform);
  void Highlight(int row);
  CVirtualReportView& m_view;
  EntryDrop m_drop;
  std::function<void()> m_refresh;
  int m_dropRow = -1;
};

}  // namespace list_transfer
