/*
 * Runs a property sheet modally and, once it has closed, logs the page count and result in a log
 * shared by all sheets.
 */
#include "client_standins/wizard_sheet.h"

namespace Vo {

WizardSheet::WizardSheet(LPCWSTR caption, CWnd* parent, UINT headerBitmapId)
    : CPropertySheet(caption, parent), m_headerBitmapId(headerBitmapId) {}

standins::CallLog& WizardSheet::Log() {
  static standins::CallLog log;
  return log;
}

INT_PTR WizardSheet::DoModal() {
  const INT_PTR result = CPropertySheet::DoModal();
  Log().Add("DoModal", GetPageCount(), static_cast<long long>(result));
  return result;
}

}  // namespace Vo
