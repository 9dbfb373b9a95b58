// The run-time layout of a record editor page: which rows a page takes (in order, with their
// vertical positions), the kind and id of each field's control, and the rectangles of every row's
// controls from the metrics of the dialog font. Pure arithmetic; the editor creates the windows.
#pragma once

#include <string>
#include <vector>

#include "client_records/record_rules.h"
#include "win32/windef.h"

namespace records {

// H the row height, S the height of the small text, A the average character width, X the
// horizontal scale factor of the label column.
struct RecordMetrics {
  int rowHeight = 0;
  int smallHeight = 0;
  int charWidth = 0;
  double scale = 1.0;
};
// From a font's text height and average character width: H = height + 8 (an edit with its
// border), S = height, A = width, X = A / 6 (the width the column sizes were made for).
RecordMetrics MetricsFor(int textHeight, int aveCharWidth);

// The rows of a page from its definitions: invisible ones skipped, at most `capacity`, y from 10
// on (rule +15, hint S + 33, header 0, field H + 4), the page's end tidied before each rule or hint
// and once at the end; y moves up by what a tidy removed.
std::vector<BuiltRow> BuildPageRows(const std::vector<FieldDef>& defs, int capacity, const RecordMetrics& metrics);

enum class FieldControl {
  PrivilegesButton,
  PreferredCombo,
  GroupCombo,
  PriorityCombo,
  TimeZoneCombo,
  SkillCombo,
  LayoutCombo,
  NumberConversionCombo,
  CheckBox,
  Edit,
};
FieldControl ControlKindFor(const std::string& key, int maxLength);
// The fixed control id of a kind; 0 for check boxes, and for edits (they take running ids).
int ControlIdFor(FieldControl kind);
inline bool IsCombo(FieldControl k) {
  return k != FieldControl::PrivilegesButton && k != FieldControl::CheckBox && k != FieldControl::Edit;
}
inline constexpr int kFirstFieldEditId = 17890;
// Drop-down lists are never narrower than this many characters and their arrow.
inline constexpr int kMinComboChars = 10;
inline constexpr int kComboArrowWidth = 16;
inline constexpr int kValueButtonId = 45678;

// The label column's width W on a page.
int LabelWidth(DbPageKind page, bool isGroup, const RecordMetrics& metrics);

// The rectangles of one row (view coordinates; empty where the row has no such control).
struct RowRects {
  RECT label{};    // field label, header icon, hint text, rule line
  RECT caption{};  // a captioned rule's caption
  RECT main{};     // the field's control (a combo box with its drop-down)
  RECT display{};  // beside a number edit: its display form
  RECT button{};   // a multi-value field's value button
};
// `captionWidth` is the width of a rule caption's text in the small font; `withDisplay` asks for the
// display edit of an editable number field.
RowRects RowLayout(const BuiltRow& row, DbPageKind page, bool isGroup, const RecordMetrics& metrics,
                   int captionWidth, bool withDisplay);

}  // namespace records
