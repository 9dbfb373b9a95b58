// The list of calls in the dial window: one line per call (one per member of a conference), the
// call id as the line's data. The lines of one call stay selected together; calls can be dragged
// as an "ObjectList" of kind-50 entries, and a contact dropped on the list is called.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "afxcmn.h"
#include "afxole.h"
#include "client_entries/file_object.h"
#include "telephony/phone.h"

namespace telephony {

inline constexpr UINT_PTR kPhoneStateTimerId = 0;

// Contacts and journal entries (kinds 41-43, 46-48): what can be called when dropped.
bool IsCallableKind(std::uint32_t kind);
// The one object of an "ObjectList" on offer; nothing for another format, a block that does not
// hold what its count announces, or more than one object.
std::optional<CFileObject> SingleDroppedObject(COleDataObject* data);
inline constexpr UINT kPhoneStateTimerMs = 900;

// What the list asks of the window that holds it (the dial view).
class PhoneStateOwner {
 public:
  virtual ~PhoneStateOwner() = default;
  virtual CTelephone& Telephone() = 0;
  // The consultation and forward commands would be allowed now.
  virtual bool AllowsConsultation() = 0;
  virtual bool AllowsForwarding() = 0;
  // Calls the number from the owner's window.
  virtual void CallNumber(const std::string& number) = 0;
  // The phone number of a dropped contact or journal entry; empty when it has none.
  virtual std::string ContactNumber(const CFileObject& object) = 0;
};

class CPhoneStateCtrl;

class COleDropTargetPhonestate : public COleDropTarget {
 public:
  explicit COleDropTargetPhonestate(CPhoneStateCtrl& list) : list_(list) {}
  DROPEFFECT OnDragEnter(CWnd* window, COleDataObject* data, DWORD keys, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* window, COleDataObject* data, DWORD keys, CPoint point) override;
  BOOL OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point) override;

 private:
  CPhoneStateCtrl& list_;
};

class CPhoneStateCtrl : public CListCtrl {
 public:
  CPhoneStateCtrl();
  // Registers the list view class first.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Mode 1 waiting calls, 5 active calls; 2, 3 and 4 take contacts to call, consult or forward.
  void SetOwner(std::uint32_t mode, PhoneStateOwner* owner);
  // Selects every line of the call of the first selected line; line 0 when none is selected.
  void SyncSelection();
  // The effect of the data dragged over the list, or of dropping it (which acts on it).
  DROPEFFECT Evaluate(COleDataObject* data, bool dropping);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnClick(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginDrag(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  PhoneStateOwner* owner_ = nullptr;
  std::uint32_t mode_ = 0;
  COleDropTargetPhonestate dropTarget_{*this};
  CImageList images_;
};

}  // namespace telephony
