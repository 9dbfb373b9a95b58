// The recipient addressing control: a one-line rich edit in which the user types "name [SERVICE];"
// entries. It colours each entry while it is typed, completes names and services in place from
// the directory, shows the name proposals (list 1) and the addresses of the entry's contact
// (list 2) below itself, and turns its text into server addresses on request. It runs on the
// thread of its window; the background name search only posts its completion notice to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "afxcmn.h"
#include "afxole.h"
#include "afxwin.h"
#include "client_entries/contact_drop.h"
#include "client_entries/object_list.h"
#include "client_framework/virtual_report.h"
#include "client_addressing/name_resolution.h"
#include "client_addressing/name_search.h"

namespace veldra::addressing {

// Notifications of the control (WM_COMMAND ids).
inline constexpr UINT kCmdSearchDone = 38194;     // posted by the search, lParam = its generation
inline constexpr UINT kCmdDropDownNow = 38195;    // posted to itself
inline constexpr UINT kCmdFocusLostFrame = 38198; // to a message frame parent
inline constexpr UINT kCmdEnter = 38202;          // Enter without a list, to the owner
inline constexpr UINT kCmdFocusLostOwner = 38214;
inline constexpr UINT kCmdFocusLostParent = 38215;
inline constexpr UINT kCmdFocusGained = 38216;
inline constexpr UINT kCmdDeleteEntry = 38179;
inline constexpr UINT kProposalListId = 4567;
inline constexpr UINT kAddressListId = 4568;

// Colours of the entries.
inline constexpr COLORREF kColourText = RGB(0, 0, 0);
inline constexpr COLORREF kColourCompletion = RGB(128, 128, 128);
inline constexpr COLORREF kColourNotFound = RGB(255, 0, 0);
inline constexpr COLORREF kColourService = RGB(0, 128, 0);

// What the control reads: the directory (users, resolution) and the prefix lookups and walks of
// the name search. Both outlive the control.
struct AddressingServices {
  ResolutionDirectory* directory = nullptr;
  std::shared_ptr<SearchDirectory> search;
  std::string tenant;  // the session's tenant; empty without one
};

class CAddressingCtrl;

// The control's contact drop target with the control's own acceptance: while dragging the first
// entry of the object list decides; a drop takes the list only when every entry is a contact.
class CAddressingDropTarget : public COleDropTargetContactEdit {
 public:
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override;
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
};

class CAddressingCtrl : public CRichEditCtrl {
 public:
  // One name proposal.
  struct SendName {
    bool foundByName = true;
    bool isGroup = false;
    std::string displayName;
    std::string objectId;
    bool isPrivate = false;
    bool isList = false;
  };
  // One row of list 2.
  struct MenuStringId {
    std::string text;
    std::string service;
  };
  // The posted message by which a list hands a clicked row over (wParam list id, lParam row).
  static constexpr UINT kListChoice = WM_APP + 0x1A0;

  explicit CAddressingCtrl(AddressingServices services);
  ~CAddressingCtrl() override;

  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL PreTranslateMessage(MSG* msg) override;
  // Keys, and the commands and list choices they cause, are handled with the background search's
  // requests held back (the control's own look-ups do not queue behind them).
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Configuration, set by the embedding window after construction.
  CWnd* m_pOwner = nullptr;
  BYTE m_bHideOnLeave = 0;
  BYTE m_bPhoneMode = 0;
  BYTE m_bPreferSms = 0;
  BYTE m_bTwoColumn = 0;
  BYTE m_bShowService = 1;
  BYTE m_bForwardAlt = 0;  // the system-menu key goes to the main window first
  int m_nDisplayScale = 1;  // the application's integer display scale: list 2 is 70 x it wide
  std::vector<std::string> m_allowedServices;  // empty: every service
  std::vector<SendName> m_groups;              // the session's groups and lists
  std::vector<std::string> m_recentRecipients; // recently used recipient texts, most recent first
  ComposeKind m_compose = ComposeKind::Other;
  // The message frame that holds the control (compose windows): told when the focus leaves
  // (38198), except while its send document rewrites its fields (`m_isRewriting`).
  CWnd* m_pMessageFrame = nullptr;
  std::function<bool()> m_isRewriting;

  // The first line, cut at the first control character.
  std::string GetFirstLine();
  void SetNormalFormat();
  void ClearAll();
  // Appends "text; " and completes it as if the semicolon had been typed.
  void AppendEntry(std::string_view text);
  void SetEntries(const std::vector<std::string>& entries);
  std::vector<std::string> GetEntries();
  // Appends a directory user as a resolved entry (its preferred service, or SMTP).
  void AddRecipient(const DirectoryUser& user, bool asSmtp);
  void AddRecipients(const std::vector<DirectoryUser>& users);
  // The number of the first entry: its contact's phone number, else the dialable characters
  // of the line in the internal number form.
  std::string GetPhoneNumber();
  // The directory user the first entry names (no question when several match) and, when
  // `service` is given, the entry's service; false when the entry names no directory user.
  bool GetFirstRecipient(DirectoryUser& user, std::string* service = nullptr);
  ResolutionResult ResolveNames(bool showMessages, bool askOnAmbiguity);

  // State the embedding window and tests read.
  bool ProposalListShown() const;
  bool AddressListShown() const;
  // The open lists (null when closed): a list closes itself on a click outside it or when the
  // application loses the activation, so the control keeps only their windows.
  CDropDownView* ProposalList() const { return DropDownOf(list1_); }
  CDropDownView* AddressList() const { return DropDownOf(list2_); }
  const std::vector<SendName>& Proposals() const { return proposals_; }
  // Waits until the running background search has posted its notice (tests, shutdown).
  void WaitForSearch();
  // Waits until the recent recipients given before `Create` are resolved (they are resolved on
  // a thread of their own when the control is created; benchmarks, tests).
  void WaitForRecentRecipients();
  bool Underlined(int position);

  // The parent hands the control's selection-change notice (EN_SELCHANGE) to this: a caret put by
  // a left click outside an entry settles a pending completion, and the lists close.
  void OnSelChange(const SELCHANGE& change);

  // A row of a list was chosen (click, or Enter on its selected row).
  void ChooseRow(UINT listId, int row);
  // A drop or paste of an object list: taken only when every entry is a contact; each contact's
  // address text is appended as an entry (as many as fit into 2048 characters, message 9016
  // for the rest). False when refused.
  bool DropObjectList(const std::vector<CFileObject>& entries);

 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnListChoice(WPARAM listId, LPARAM row);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The lists' row requests and their clicked rows.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  DECLARE_MESSAGE_MAP()

 private:
  struct EntryContact {
    std::string name;  // NAME of the user, or the group's display name
    std::optional<DirectoryUser> user;
    bool isGroup = false;
    bool resolved = false;
  };

  std::string RefreshLine();
  void Replace(int from, int to, std::string_view text);
  void FormatRange(int from, int to, COLORREF colour, bool underline);
  void ColorEntry(int start, int caret, int serviceStart, int serviceEnd, int end, bool resolved,
                  bool notFound);
  void WriteEntry(std::string_view name, int start, int replaceEnd, std::string_view service,
                  int caret, bool colour);
  void EnsureBlankAfter(int position);
  bool Validate();
  void InputChanged(bool async, bool closing);
  std::optional<SendName> SearchContactName(std::string_view fragment, bool async, bool dropDown);
  // The search's best contact made the entry contact (resolved).
  std::optional<SendName> SearchContactAndSet(std::string_view fragment, bool async, bool dropDown);
  // Users whose value of `key` begins with the fragment: the first that may be proposed.
  std::optional<SendName> CorrelSearch(std::string_view fragment, std::string_view key = "NAME");
  // A user found by the beginning of a service value (SMTP: tried in lower, then upper case),
  // made the entry contact.
  std::optional<SendName> CorrelSearchService(std::string_view key, std::string_view fragment);
  std::optional<SendName> SearchRecentRecipients(std::string_view fragment, std::size_t compared);
  // A recently used recipient as resolution sees it: resolved once per text (and per phone,
  // SMS and compose setting) for the control's lifetime, not on every key.
  struct RecentResolution {
    bool usable = false;  // resolved to an address that parses
    std::string lastName, system, user;
    std::optional<std::string> directoryId;  // the directory user of that name, if any
  };
  int RecentMode() const;
  RecentResolution ResolveRecent(const std::string& text);
  static RecentResolution ResolveRecentText(ResolutionDirectory& directory, const std::string& text, int mode);
  void StopRecentResolution();
  void RequestDropDown();
  void OnWantDropDown(std::uint64_t generation);
  void OnWantDropDownNow();
  bool ExcludeCandidate(const SendName& candidate);
  bool IsServiceAllowed(std::string_view service) const;
  void DropDownList(std::string_view fragment, int fragmentPosition);
  void ShowAddressList(bool restrictToBracket);
  // Opens or refills list `id` with rows (a second column after a tab) in columns of `widths`,
  // below the character, with the first row selected.
  void PlaceList(UINT id, std::vector<CString> rows, const std::vector<int>& widths, int characterPosition, int width);
  static CDropDownView* DropDownOf(HWND list);
  void DestroyProposalList();
  void SetEntryContact(const SendName& proposal);
  std::optional<std::string> ContactService(bool phone);
  void ReplaceSelWithContact(std::string_view service, std::string_view displayName);
  bool DeleteUnderlinedEntry(int direction);
  void CopyWithMarker();
  void PasteChecked(bool plainOnly);
  void MoveListSelection(int step);
  int Caret();

  AddressingServices services_;
  std::unique_ptr<BackgroundNameSearch> search_;
  std::shared_ptr<std::atomic<HWND>> notifyTarget_;
  std::vector<SendName> proposals_;
  std::vector<std::size_t> indexMap_;
  std::vector<MenuStringId> addresses_;
  HWND list1_ = nullptr, list2_ = nullptr;
  std::vector<CString> rows1_, rows2_;  // their rows
  std::string line_;
  std::string fragment_, lastSearched_;
  int fragmentPosition_ = 0;
  int kind_ = 2;
  int pendingStart_ = -1, pendingEnd_ = -1, serviceStart_ = -1, serviceEnd_ = -1;
  int pendingDropDowns_ = 0;
  int typedDelta_ = 0;  // length change of the character being typed
  bool hasFocus_ = false, refocus_ = false;
  bool mouseDown_ = false, selChangeGuard_ = false;
  EntryContact contact_;
  std::string service_;
  std::string recentService_;  // the service of the recently used recipient the search found
  // Resolved recent recipients by settings and text; filled by the control's thread and by the
  // thread that resolves the recent recipients when the control is created.
  struct RecentCache {
    std::mutex mutex;
    std::map<std::pair<int, std::string>, RecentResolution> resolved;
    std::atomic<bool> stop{false};
  };
  std::shared_ptr<RecentCache> recentCache_;
  std::thread recentResolver_;
  CAddressingDropTarget dropTarget_;
};

}  // namespace veldra::addressing
