// Windows that take contacts (the recipient entry control, the send options dialog) accept the
// contacts of an object list dragged from the lists and the folder tree; the contacts' address
// texts become one line of names joined by "; ".
#pragma once

#include "afxole.h"

// Contacts are entries of kind 46 (directory user or contact) and 47 (user info file).
bool IsContactKind(unsigned kind);

// Without bCollect: TRUE when the first entry of the data's object list is a contact (FALSE
// for an empty list). With bCollect: the address texts of every contact, in list order, joined
// by "; " into pszNames (nMax characters with the terminator); a text that does not fit is left
// out with the message "Not all contacts could be added to the list." (owned by pWnd), once for
// each; TRUE when a name was written. FALSE when the data offers no object list.
BOOL GetDroppedContactNames(CWnd* pWnd, COleDataObject* pDataObject, BOOL bCollect, char* pszNames, int nMax);

// A drop target that takes contacts: copy over any object list holding a contact; a drop hands
// the joined names (at most 2048 characters) to OnDropContacts.
class COleDropTargetContact : public COleDropTarget {
 public:
  static constexpr int kNamesMax = 2048;
  DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override;
  BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point) override;
  virtual void OnDropContacts(CWnd* pWnd, const char* pszNames) = 0;
};

// The send options dialog's target: the dialog takes the names through its recipient field.
class COleDropTargetContactSendwin : public COleDropTargetContact {
 public:
  void OnDropContacts(CWnd*, const char*) override {}
};

// The recipient entry control's target: the control takes the dropped data itself.
class COleDropTargetContactEdit : public COleDropTargetContact {
 public:
  void OnDropContacts(CWnd*, const char*) override {}
};
