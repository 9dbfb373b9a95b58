// Cells of the tables that a group and its loop hand to their pages (SAFEARRAYs of VARIANT, the
// first dimension the column), and the insertion of a placeholder into an edit.
#pragma once

#include "win32/crt_text.h"

#include "configurator/config_pages.h"

namespace configurator {

// The number of rows (second dimension) of a 2-D table; 0 for none.
inline long TableRowCount(SAFEARRAY* table) {
  LONG lower = 0, upper = -1;
  if (!table || SafeArrayGetDim(table) != 2 || FAILED(SafeArrayGetLBound(table, 2, &lower)) ||
      FAILED(SafeArrayGetUBound(table, 2, &upper)))
    return 0;
  return upper - lower + 1;
}

inline bool TableCell(SAFEARRAY* table, long column, long row, CComVariant& cell) {
  cell.Clear();
  if (!table) return false;
  LONG at[2] = {static_cast<LONG>(column), static_cast<LONG>(row)};
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(table, &vt))) return false;
  if (vt == VT_VARIANT) return SUCCEEDED(SafeArrayGetElement(table, at, &cell));
  if (vt == VT_I4) {
    LONG value = 0;
    if (FAILED(SafeArrayGetElement(table, at, &value))) return false;
    cell = value;
    return true;
  }
  return false;
}

inline CString TableText(SAFEARRAY* table, long column, long row) {
  CComVariant cell;
  if (!TableCell(table, column, row, cell)) return CString();
  if (cell.vt == VT_BSTR) return cell.bstrVal ? CString(cell.bstrVal) : CString();
  if (FAILED(cell.ChangeType(VT_BSTR)) || !cell.bstrVal) return CString();
  return CString(cell.bstrVal);
}

inline long TableNumber(SAFEARRAY* table, long column, long row) {
  CComVariant cell;
  if (!TableCell(table, column, row, cell)) return -1;
  if (cell.vt == VT_BOOL) return cell.boolVal != VARIANT_FALSE ? 1 : 0;
  if (cell.vt == VT_BSTR) return cell.bstrVal ? crt::wcstol(cell.bstrVal, nullptr, 10) : 0;
  if (FAILED(cell.ChangeType(VT_I4))) return -1;
  return cell.lVal;
}

inline void SetTableCell(SAFEARRAY* table, long column, long row, const CComVariant& value) {
  if (!table) return;
  LONG at[2] = {static_cast<LONG>(column), static_cast<LONG>(row)};
  SafeArrayPutElement(table, at, const_cast<VARIANT*>(static_cast<const VARIANT*>(&value)));
}

// Replaces the edit's selection (at the caret when nothing is selected) with the text.
inline void InsertIntoEdit(CWnd* edit, const CString& text) {
  if (!edit || text.IsEmpty()) return;
  edit->SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.GetString()));
}

}  // namespace configurator
