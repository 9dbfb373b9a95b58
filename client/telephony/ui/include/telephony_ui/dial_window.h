// The two tool windows of telephony: the dial window (a number field on top, a telephone keypad
// on the left, the calls in progress and the waiting calls on the right, and the commands that
// handle them) and the hot-phone frame, which shows the correspondence with the other party of
// the current call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "afxole.h"
#include "client_addressing_ui/addressing_ctrl.h"
#include "client_entries/file_object.h"
#include "docking/text_wnd.h"
#include "docking/tool_frame.h"
#include "telephony/call_list.h"
#include "telephony/list_ctrl_call_view.h"
#include "telephony/phone.h"
#include "telephony_ui/phone_state_ctrl.h"
#include "telephony_ui/rtf_combo_box.h"

namespace telephony {

// Command ids of the dial window.
inline constexpr UINT ID_DIAL_CALL = 33114;
inline constexpr UINT ID_DIAL_CONSULT = 33796;
inline constexpr UINT ID_DIAL_FORWARD = 33805;
inline constexpr UINT ID_DIAL_CONFERENCE = 33804;
inline constexpr UINT ID_DIAL_ALTERNATE = 33800;
inline constexpr UINT ID_DIAL_HOLD = 33797;
inline constexpr UINT ID_DIAL_HANGUP = 33107;
inline constexpr UINT ID_DIAL_FIND_CONTACT = 33803;
inline constexpr UINT ID_KEYPAD_0 = 38180;  // 38181-38189 are 1 to 9
inline constexpr UINT ID_KEYPAD_STAR = 38190;
inline constexpr UINT ID_KEYPAD_HASH = 38191;
inline constexpr UINT kNumberBoxId = 7890;
inline constexpr UINT kWaitingListId = 23502;
inline constexpr UINT kActiveListId = 23503;
inline constexpr UINT kHotphoneCaptionId = 6789;

// What the dial window needs of the program: the own telephone, the addressing control's
// services, the session's state and the directory. The shell installs them once
// (SetDialServices) because the frames are made by run-time class.
struct DialServices {
  TelephonyHost* host = nullptr;
  CTelephone* telephone = nullptr;
  veldra::addressing::AddressingServices addressing;
  std::function<bool()> loggedIn;
  // Logged in, the own phone at least in state 4 and no call in its list.
  std::function<bool()> phoneAvailable;
  // The find-contact dialog in dial mode; the chosen text, nothing when cancelled.
  std::function<std::optional<std::string>(CWnd* parent)> findContact;
  // The NAME and the phone number of a dropped directory object ("" when it has none).
  std::function<std::string(const CFileObject& object)> contactName;
  std::function<std::string(const CFileObject& object)> contactNumber;
  // The phone database's journal, which fills the recent numbers when the number box opens its
  // list before any load; the contact a number belongs to (nothing: shown as the number).
  PhoneJournal* journal = nullptr;
  std::function<std::optional<SolvedNumber>(const std::string& number)> solveNumber;
  // The program is shutting down (the hot-phone frame then closes instead of hiding).
  std::function<bool()> shuttingDown;
};
void SetDialServices(DialServices services);
DialServices& GetDialServices();

// Makes a view of the class the frame's active child (child and visible, no client edge); null
// when it cannot be created.
CView* CreatePaneView(CFrameWnd* frame, CRuntimeClass* viewClass, UINT id);
// Empties a rich-edit number field without showing the selection.
void ClearNumberField(CRichEditCtrl& field);

// The view's layout: keypad rows and the two lists for a client of width x height with the text
// line height h.
struct DialLayout {
  RECT keypad[4];
  RECT active, waiting;
};
DialLayout ComputeDialLayout(int width, int height, int lineHeight);

class CDialView;

class CDialFrame : public CToolFrame {
  DECLARE_DYNCREATE(CDialFrame)

 public:
  CDialFrame();
  ~CDialFrame() override;
  // The number box and its addressing control, the dial field.
  CRtfComboBox* NumberBox() { return numberBox_.get(); }
  veldra::addressing::CAddressingCtrl* DialField() { return numberBox_ ? &numberBox_->Field() : nullptr; }
  CDialView* View() const { return view_; }
  // A call request from elsewhere (a contact's Call): the number goes into the field and is called.
  bool CallRequest(const std::string& number);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnDestroy();
  void PostNcDestroy() override {}
  DECLARE_MESSAGE_MAP()

 private:
  struct FieldClearer;
  std::unique_ptr<CRtfComboBox> numberBox_;
  std::unique_ptr<FieldClearer> clearer_;
  CDialView* view_ = nullptr;
};

class CDialView : public CView, public PhoneStateOwner {
  DECLARE_DYNCREATE(CDialView)

 public:
  CDialView();
  ~CDialView() override;

  // The number of the dial field's first entry; "" without a field.
  std::string Number();
  // The call the commands act on (0: none).
  std::uint32_t SelectedCall();
  CPhoneStateCtrl& ActiveList() { return active_; }
  CPhoneStateCtrl& WaitingList() { return waiting_; }
  CToolBar& KeypadRow(int row) { return keypad_[row]; }
  int LineHeight() const { return lineHeight_; }

  // PhoneStateOwner.
  CTelephone& Telephone() override;
  bool AllowsConsultation() override;
  bool AllowsForwarding() override;
  void CallNumber(const std::string& number) override;
  std::string ContactNumber(const CFileObject& object) override;

  // The drop of an "ObjectList" on the view: accepted for one contact or journal entry, whose
  // NAME then fills the dial field.
  DROPEFFECT EvaluateDrop(COleDataObject* data, bool dropping);

 protected:
  void OnDraw(CDC* dc) override;
  // Active: the main window shows the phone menu under "&Dial Assistant".
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnDestroy();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnCall();
  afx_msg void OnConsult();
  afx_msg void OnForward();
  afx_msg void OnConference();
  afx_msg void OnAlternate();
  afx_msg void OnHold();
  afx_msg void OnHangUp();
  afx_msg void OnFindContact();
  afx_msg void OnKeypad(UINT id);
  afx_msg void OnUpdateCall(CCmdUI* ui);
  afx_msg void OnUpdateConsult(CCmdUI* ui);
  afx_msg void OnUpdateForward(CCmdUI* ui);
  afx_msg void OnUpdateConference(CCmdUI* ui);
  afx_msg void OnUpdateAlternate(CCmdUI* ui);
  afx_msg void OnUpdateHold(CCmdUI* ui);
  afx_msg void OnUpdateHangUp(CCmdUI* ui);
  afx_msg void OnUpdateFindContact(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  class DropTarget : public COleDropTarget {
   public:
    explicit DropTarget(CDialView& view) : view_(view) {}
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD, CPoint) override { return view_.EvaluateDrop(data, false); }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) override { return view_.EvaluateDrop(data, false); }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override {
      return view_.EvaluateDrop(data, true) != DROPEFFECT_NONE;
    }

   private:
    CDialView& view_;
  };

  veldra::addressing::CAddressingCtrl* Field() const;
  TelephonyHost& Host();
  std::uint32_t ConnectedCall();

  DropTarget dropTarget_{*this};
  CPhoneStateCtrl waiting_;
  CPhoneStateCtrl active_;
  CToolBar keypad_[4];
  CString callCaption_, waitingCaption_;
  HWND dialFieldWindow_ = nullptr;
  int lineHeight_ = 16;
  std::unique_ptr<ListCtrlCallView> activeView_, waitingView_;
};

// The journal list the hot-phone frame shows (the message store's view, or a test's).
class CorrespondenceList {
 public:
  virtual ~CorrespondenceList() = default;
  // Filters on the user (kind-9 list object; empty: none) and shows the result.
  virtual void ShowUser(const std::string& userId) = 0;
};

class CHotphoneFrame : public CToolFrame {
  DECLARE_DYNCREATE(CHotphoneFrame)

 public:
  CHotphoneFrame() = default;
  void SetList(CorrespondenceList* list) { list_ = list; }
  void ShowCorrespondence(const std::string& userId, const std::string& name, const std::string& address);
  // The other party of the first call of the own telephone; true when it is a known user.
  bool UpdateFromFirstCall();
  CString CaptionText() const { return caption_; }
  CTextWnd& CaptionLine() { return captionLine_; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnClose();
  void PostNcDestroy() override {}
  DECLARE_MESSAGE_MAP()

 private:
  CTextWnd captionLine_;
  CTelephone* telephone_ = nullptr;
  CorrespondenceList* list_ = nullptr;
  CString caption_;
};

// The shell's part on events 19 and 25: the hot-phone frame follows the first call and its tab is
// brought to the front (by `selectTab`) when the other party is a known user.
void OnHotPhoneEvent(CHotphoneFrame& frame, const std::function<void()>& selectTab);

}  // namespace telephony
