// The send options bar of a message window: the address lines To, CC and BCC (the real
// addressing controls), the subject and the optional rows send time, priority, fax stationery
// and additional fax text. It gives a send its values, and its commands show or hide the
// optional rows; which rows show is kept in the user's settings. Splitter is the small bar that
// moves the border between two sibling windows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "afxcmn.h"
#include "afxext.h"
#include "afxwin.h"
#include "client_addressing_ui/addressing_ctrl.h"
#include "client_controls/priority_combo.h"
#include "foundation/smi_date.h"
#include "message/message_document.h"

class COptions;

namespace veldra::addressing {
class ContactDirectory;
class FindContactHost;
struct ContactRecord;
struct ContactRow;
}  // namespace veldra::addressing

namespace message_ui {

using FindContactHook =
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& entries, int viewKind)>;
// The compose window's contact search: the find-contact dialog of the send mode over the
// directory, the session's host answering its questions (null: the defaults).
FindContactHook FindContactInDialog(std::shared_ptr<veldra::addressing::ContactDirectory> directory,
                                    std::function<std::optional<veldra::addressing::ContactRecord>(
                                        const veldra::addressing::ContactRow&)> recordOf,
                                    std::string tenant, veldra::addressing::FindContactHost* host);

// Dialog items of the bar.
inline constexpr UINT kItemTo = 8050, kItemCc = 8052, kItemBcc = 8057, kItemSubject = 8056, kItemSendDate = 3091,
                      kItemSendTime = 3093, kItemPriority = 4037, kItemStationery = 8051, kItemFaxText = 8086;
// Row toggles.
inline constexpr UINT kCmdRowCc = 33246, kCmdRowBcc = 33247, kCmdRowSendTime = 33091, kCmdRowPriority = 33092,
                      kCmdRowStationery = 33090, kCmdRowFaxText = 33209;
inline constexpr std::uint32_t kHiddenPriority = 5000;
inline constexpr int kRowHeight = 24;
inline constexpr int kLabelWidth = 80;

// The optional rows and the settings that keep them.
enum class Row { Cc, Bcc, SendTime, Priority, Stationery, FaxText };
// The row a toggle command shows or hides (nullopt for another command).
std::optional<Row> RowOfCommand(UINT command);
BOOL& RowSetting(COptions& options, Row row);

// One fax stationery of the session: display name and value.
struct Stationery {
  std::string name, value;
};
// The value the bar gives for a chosen entry: index 0 (no stationery) a single blank, a valid
// other index its value, anything else nothing.
std::optional<std::string> StationeryValue(const std::vector<Stationery>& list, int index);

// The tops of the rows that show and the form's height (pure geometry).
struct RowLayout {
  int to = -1, cc = -1, bcc = -1, subject = -1, sendTime = -1, priority = -1, stationery = -1, faxText = -1;
  int height = 0;
};
RowLayout LayoutRows(const COptions& options, bool forceCc, bool forcePriority);

class CSendOptionsWin : public CControlBar, public message::SendOptionsFields, public message::RecipientFields {
  DECLARE_DYNAMIC(CSendOptionsWin)

 public:
  CSendOptionsWin(veldra::addressing::AddressingServices addressing, COptions& options);
  ~CSendOptionsWin() override;

  BOOL CreateBar(CWnd* parent, UINT id = 10450);
  // The session's stationeries and its default value.
  void SetStationeries(std::vector<Stationery> list, std::string defaultValue);
  // Converts a local send time of the pickers to UTC (the user's zone); unset: taken as UTC.
  std::function<std::optional<SmiDate>(const SmiDate& local)> toUtc;
  // The contact search of the focused line, given the line's entries: the entries the line then
  // holds (nullopt: cancelled).
  FindContactHook findContact;
  // Send and find-contact commands of the bar go to the window that owns it.
  std::function<void()> onSend;

  veldra::addressing::CAddressingCtrl& Line(message::RecipientLine line);
  bool RowVisible(Row row) const;
  void ShowRow(Row row, bool show);
  // Shows a hidden CC line (a reply to all).
  void ShowCcLine() { ShowRow(Row::Cc, true); }
  void FindContact();
  int ChosenStationery() const { return chosenStationery_; }
  void ChooseStationery(int index);
  int FormHeight() const { return layout_.height; }
  // The view kind of the bound message (the contact search offers its services).
  void SetViewKind(int kind) { viewKind_ = kind; }

  // message::SendOptionsFields
  void SetSubject(const std::string& text) override;
  void ShowPriority(int level) override;
  std::string Subject() const override;
  std::uint32_t Priority() const override;
  std::optional<SmiDate> SendTime() const override;
  std::string FaxStationery() const override;
  std::string FaxText() const override;
  std::string Location() const override { return {}; }
  std::optional<std::pair<SmiDate, SmiDate>> MeetingTimes() const override { return std::nullopt; }
  void FocusSubject() override;
  // message::RecipientFields
  bool Resolve(message::RecipientLine line, std::uint32_t formatMask, std::vector<message::JobAddress>& entries,
               std::vector<std::uint32_t>& flags) override;
  bool LineVisible(message::RecipientLine line) const override;
  void SetLine(message::RecipientLine line, const std::vector<directory::DbaObject>& contacts) override;
  std::vector<std::string> TypedEntries() const override;

  // Any visible line holds an entry (the send command's enable rule).
  bool AnyRecipient();

  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  CSize CalcDynamicLayout(int length, DWORD mode) override;
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnStationeryChange();
  afx_msg void OnToggleRow(UINT command);
  afx_msg void OnUpdateToggleRow(CCmdUI* ui);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  void Relayout();
  void PlaceRow(CWnd& label, CWnd& field, int top, int height);

  veldra::addressing::AddressingServices addressing_;
  COptions& options_;
  std::array<std::unique_ptr<veldra::addressing::CAddressingCtrl>, 3> lines_;
  std::array<CStatic, 8> labels_;
  CEdit subject_, faxText_;
  CDateTimeCtrl sendDate_, sendTime_;
  CComboPriority priority_;
  CComboBox stationery_;
  std::vector<Stationery> stationeries_;
  std::string defaultStationery_;
  int chosenStationery_ = -1;
  bool forcePriority_ = false;
  int viewKind_ = 1;
  RowLayout layout_;
};

// A bar the user drags to move the border between its two siblings (window properties
// "Vantorel.Dnx.TopLeftSibling" and "Vantorel.Dnx.BottomRightSibling").
class Splitter : public CStatic {
 public:
  static constexpr const char16_t* kTopLeft = u"Vantorel.Dnx.TopLeftSibling";
  static constexpr const char16_t* kBottomRight = u"Vantorel.Dnx.BottomRightSibling";
  BOOL Create(const RECT& rect, CWnd* parent, UINT id, CWnd* topLeft, CWnd* bottomRight);
  bool Horizontal() const { return horizontal_; }
  // Moves the border by the delta along the bar's axis (what a drag does when the button goes up).
  void MoveBy(int delta);

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  bool horizontal_ = true, tracking_ = false;
  CPoint start_;
};

}  // namespace message_ui
