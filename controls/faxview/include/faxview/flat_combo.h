// The flat combo box the font and size combo boxes derive from: a combo box that knows whether
// the focus is inside it (its edit field included) and passes its messages through the
// framework's pre-translation.
#pragma once

#include "afxwin.h"

class CCJFlatComboBox : public CComboBox {
  DECLARE_DYNAMIC(CCJFlatComboBox)

 public:
  // TRUE when the focus is the combo box or one of its children (its edit field).
  virtual BOOL HasFocus() const;
  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()
};
