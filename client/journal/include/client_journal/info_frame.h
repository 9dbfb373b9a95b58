// The "Document Information" window of a journal entry: a tabbed frame with the general
// information (the record's fields as formatted rich text) and the family and carbon-copy trees;
// and the tool frame that hosts a journal list view for the main frame's per-box frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "client_journal/jrn_list_view.h"
#include "directory/journal_record.h"
#include "docking/tabbed_frame.h"
#include "docking/tool_frame.h"

namespace journal {

// One piece of the information text: Arial of the size, bold or not.
struct InfoRun {
  std::string text;
  int points = 8;
  bool bold = false;
};
// "h:mm:ss" below a day, "1 day, h:mm:ss" below two days, "n days, h:mm:ss" from two on.
std::string FormatDuration(long seconds);
// The information text of a record: headings, label lines ("label\tvalue\r\n") and blank lines
// between the groups, every "&" left out.
std::vector<InfoRun> BuildInformationRuns(const directory::JRNREC& record);
// The runs as plain text (tests, the clipboard).
std::string RunsText(const std::vector<InfoRun>& runs);

}  // namespace journal

class CJournalInfoView : public CView {
  DECLARE_DYNCREATE(CJournalInfoView)

 public:
  static constexpr UINT kCmdCopy = 57634;
  static constexpr UINT kContextMenu = 9246;
  static constexpr int kTabStopTwips = 2300;

  // Fills the view from the entry's record (any box) and shows its frame; an entry that cannot be
  // read leaves the view empty.
  void ShowEntry(std::uint32_t mid);
  CRichEditCtrl& Edit() { return m_wndEdit; }

 protected:
  void OnDraw(CDC*) override {}
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnCopy();
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void Append(const journal::InfoRun& run);
  CRichEditCtrl m_wndEdit;
};

class CJournalInfoFrame : public CToolFrame {
  DECLARE_DYNCREATE(CJournalInfoFrame)

 public:
  // Made with Create, never LoadFrame: the frame goes with its window.
  CJournalInfoFrame() { DeleteWithWindow(); }
  CJournalInfoView* GetInfoView() const { return m_pView; }

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  DECLARE_MESSAGE_MAP()

 private:
  CJournalInfoView* m_pView = nullptr;
};

class CInfoFrame : public CTabbedFrame {
  DECLARE_DYNCREATE(CInfoFrame)

 public:
  // Made with Create, never LoadFrame: the frame goes with its window.
  CInfoFrame() { DeleteWithWindow(); }
  static constexpr UINT kIconId = 7104;


  // A new window for the entry (kind 41, 42 or 43), owned by the main window, centred, its
  // general tab shown; it frees itself when closed. Null when it could not be made.
  static CInfoFrame* Open(std::uint32_t mid, std::uint32_t kind);
  // Selects the tab; the first time a tab is shown its content is loaded.
  virtual void ShowTab(int tab);
  // How often a tab's content was loaded (tests).
  int LoadCount(int tab) const { return tab >= 0 && tab < 3 ? m_loads[tab] : 0; }

  std::uint32_t m_mid = 0;
  std::uint32_t m_boxKind = 39;
  std::uint32_t m_third = 0;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDestroy();
  afx_msg void OnTabChange(NMHDR* hdr, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  int m_loads[3] = {};
};

class CJrnListFrame : public CToolFrame {
  DECLARE_DYNCREATE(CJrnListFrame)

 public:
  // Made with Create, never LoadFrame: the frame goes with its window.
  CJrnListFrame() { DeleteWithWindow(); }
  CJrnListView* GetJournalView() const { return m_pView; }

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;

 private:
  CJrnListView* m_pView = nullptr;
};
