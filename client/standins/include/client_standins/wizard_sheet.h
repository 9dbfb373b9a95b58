// Stand-in of the wizard framework's sheet: a property sheet (header bitmap and themed tabs in
// the real one) to which pages are added and which runs modally. Records its runs.
#pragma once

#include "afxdlgs.h"
#include "client_standins/call_log.h"

namespace Vo {

class WizardSheet : public CPropertySheet {
 public:
  explicit WizardSheet(LPCWSTR caption, CWnd* parent = nullptr, UINT headerBitmapId = 0);
  static standins::CallLog& Log();
  UINT HeaderBitmapId() const { return m_headerBitmapId; }
  INT_PTR DoModal() override;

 private:
  UINT m_headerBitmapId;
};

}  // namespace Vo
