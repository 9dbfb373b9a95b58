// The attachments list of a message window: the parts after the shown body and the files the user
// adds, as an icon list that opens, prints, saves, copies, deletes and accepts files by menu,
// keyboard, clipboard and drag and drop. Forwarded journal messages are listed as references
// ("<id>.pmf") that open the message; while any is listed no file operation runs. The rules are
// in AttachmentEntries, free of the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "afxcview.h"
#include "afxole.h"
#include "afxwin.h"
#include "cheapcvl/pmf.h"
#include "message/message_document.h"
#include "message_ui/window_plan.h"

namespace message_ui {

inline constexpr std::uint32_t kReferenceFormat = 0xFFFFFFFF;

class AttachmentEntries {
 public:
  // A file entry: the name when given (else the path) and the file's format. False for an empty
  // or missing path.
  bool AddFile(const std::string& path, const std::string& name);
  void AddEntry(const CVL_FILESPEC& entry);
  void AddMessageReference(std::uint32_t journalId);
  void Remove(std::vector<int> indices);
  // Points an entry at another file; its display name stays.
  void SetPath(int index, const std::string& path);
  void Clear() { entries_.clear(); }

  const CVL_FILELIST& Entries() const { return entries_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  // Non-empty and every entry a voice file.
  bool AllVoice() const;
  bool HasReferences() const { return references_; }

  // The label of an entry: its name (or path) after the last '\' or else the last '/'.
  static std::string Label(const CVL_FILESPEC& entry);

 private:
  CVL_FILELIST entries_;
  bool references_ = false;
};

// Copies each entry into the folder without overwriting: a taken name gets "(n)" before its
// extension. The labels of the entries that could not be copied.
std::vector<std::string> SaveIntoFolder(const std::vector<CVL_FILESPEC>& entries, const std::string& folder);

// The CF_HDROP block of the paths: DROPFILES (files at 20) and the NUL-ended paths with a final
// NUL in a zeroed block of 520 bytes per path plus 24. Null when there is no path.
HGLOBAL FileDropBlock(const std::vector<std::string>& paths);

// Commands and menus of the list.
inline constexpr UINT kCmdAttachmentDelete = 33127;
inline constexpr UINT kCmdAttachmentOpen = 33128;
inline constexpr UINT kCmdAttachmentSaveAs = 33129;
inline constexpr UINT kCmdAttachmentPrint = 33130;
inline constexpr UINT kCmdAttachmentSaveAll = 33211;
inline constexpr UINT kMenuAttachment = 353;
inline constexpr UINT kMenuAttachmentPaste = 7344;

class CAttachmentsView : public CListView, public message::AttachmentsList {
  DECLARE_DYNCREATE(CAttachmentsView)

 public:
  CAttachmentsView();
  ~CAttachmentsView() override;

  // message::AttachmentsList
  void AddFile(const std::string& path, const std::string& name) override;
  bool AllVoice() const override { return entries_.AllVoice(); }

  void AddMessageReference(std::uint32_t journalId);
  void ClearAll();
  AttachmentEntries& Entries() { return entries_; }
  const AttachmentEntries& Entries() const { return entries_; }
  // The CF_HDROP block of the selected items (the caller owns it); null when none is selected.
  HGLOBAL GetFileDropBlock() const;
  void SetListReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool ListReadOnly() const { return readOnly_; }
  // The view whose document the list belongs to: marked modified when files come or go.
  void SetBodyLink(CView* view) { bodyLink_ = view; }
  // The frame is the preview pane (no deleting there).
  std::function<bool()> inPreview;
  // Opens a forwarded journal message in a window of its own.
  std::function<void(std::uint32_t journalId)> openReference;
  // The folder chosen to save attachments into ("" cancelled); the file chosen for one.
  std::function<std::string()> chooseFolder;
  std::function<std::string(const std::string& proposed)> chooseSaveName;
  // The files chosen to insert.
  std::function<std::vector<std::string>()> chooseFiles;

  // Adds the files of a drop or a paste; false when the data holds no file list or the list
  // does not take files now.
  bool DropFiles(COleDataObject& data);
  bool AcceptsDrop(COleDataObject& data) const;
  std::vector<int> SelectedItems() const;

  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginDrag(NMHDR* header, LRESULT* result);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  afx_msg void OnOpen();
  afx_msg void OnPrintItem();
  afx_msg void OnSaveAs();
  afx_msg void OnSaveAll();
  afx_msg void OnDelete();
  afx_msg void OnCopy();
  afx_msg void OnPaste();
  afx_msg void OnInsert();
  afx_msg void OnUpdateFileOperation(CCmdUI* ui);
  afx_msg void OnUpdateSaveAll(CCmdUI* ui);
  afx_msg void OnUpdateChange(CCmdUI* ui);
  afx_msg void OnUpdatePaste(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  class DropTarget : public COleDropTarget {
   public:
    explicit DropTarget(CAttachmentsView& view) : view_(view) {}
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_NONE; }
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;

   private:
    CAttachmentsView& view_;
  };

  void InsertItem(const CVL_FILESPEC& entry);
  void MarkModified();
  bool Changeable() const;
  void Execute(const char* verb, int index);
  void SaveEntries(const std::vector<int>& indices);

  AttachmentEntries entries_;
  CImageList images_;
  DropTarget dropTarget_{*this};
  CView* bodyLink_ = nullptr;
  bool readOnly_ = false;
  bool dragging_ = false;
};

// The plain container of a message window: the body above a bottom pane (the attachments list,
// the voice attachment player or the transcription) with a 2-pixel gap and, in the preview pane,
// the header above the body.
class CFixSplit : public CWnd {
 public:
  void SetPanes(CWnd* body, CWnd* bottom, CWnd* header, int bottomHeight, bool framed);
  void SetBottomPane(CWnd* bottom, int bottomHeight);
  void LayoutPanes();
  CWnd* Body() const { return body_; }
  CWnd* Bottom() const { return bottom_; }
  int BottomHeight() const { return bottomHeight_; }

  // The rectangles of the layout in a client rectangle (pure arithmetic; the header takes
  // headerHeight in the framed look).
  struct Layout {
    RECT header{}, body{}, bottom{};
  };
  static Layout Compute(const RECT& client, int bottomHeight, bool framed, int headerHeight);

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  void Adopt(CWnd* window);
  bool framed_ = false;
  CWnd* body_ = nullptr;
  CWnd* bottom_ = nullptr;
  CWnd* header_ = nullptr;
  int bottomHeight_ = 0;
};

}  // namespace message_ui
