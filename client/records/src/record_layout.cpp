/*
 * Turns a page's field definitions into rows with a vertical position, and a row into the pixel
 * rectangles of its label, control, value button and display form. BuildPageRows fixes each y,
 * skipping hidden fields and dropping the headings they leave empty; RowLayout then works from
 * that stored y. Both steps need the same RecordMetrics, or the spacing no longer fits the control
 * heights. Nothing is kept between calls.
 */
#include "client_records/record_layout.h"

#include <algorithm>
#include <cmath>

namespace records {

RecordMetrics MetricsFor(int textHeight, int aveCharWidth) {
  return {textHeight + 8, textHeight, aveCharWidth, aveCharWidth / 6.0};
}

std::vector<BuiltRow> BuildPageRows(const std::vector<FieldDef>& defs, int capacity, const RecordMetrics& metrics) {
  std::vector<BuiltRow> rows;
  int y = 10;
  // A header advances by 0 and so shares its y with the next row: its label ends at x 37, a
  // field's label starts at 45. With rowHeight 19 a field takes 23.
  auto advance = [&](DbRowType type) {
    switch (type) {
      case DbRowType::Rule: return 15;
      case DbRowType::Hint: return metrics.smallHeight + 33;
      case DbRowType::Field: return metrics.rowHeight + 4;
      default: return 0;
    }
  };
  // The next row takes the place of the first removed one, so that nothing overlaps or leaves a gap.
  auto trim = [&] {
    // The positions are copied first because the trim pops the rows. With a rule at 102 and a
    // header at 117 both removed, tail[0] puts y back to 102.
    const std::vector<int> tail = rows.size() >= 2 ? std::vector<int>{rows[rows.size() - 2].y, rows.back().y}
                                  : rows.empty()    ? std::vector<int>{}
                                                    : std::vector<int>{rows.back().y};
    const int removed = TrimTrailingRules(rows);
    if (removed > 0) y = tail[tail.size() - static_cast<std::size_t>(removed)];
  };
  for (const FieldDef& def : defs) {
    if (static_cast<int>(rows.size()) >= capacity) break;
    if (!def.visible) continue;
    // When all fields of a section are hidden, its rule and header are the last rows here. They go
    // before the next rule is added, so two separators never stand together.
    if (def.type == DbRowType::Rule || def.type == DbRowType::Hint) trim();
    rows.push_back({def, y});
    y += advance(def.type);
  }
  trim();
  return rows;
}

// The key decides before the length does: a list whose mask allows one character stays a list, and
// other fields of length 1 become check boxes.
FieldControl ControlKindFor(const std::string& key, int maxLength) {
  if (key == "PRIVILEGES") return FieldControl::PrivilegesButton;
  if (key == "PREFERRED") return FieldControl::PreferredCombo;
  if (key == "GROUP") return FieldControl::GroupCombo;
  if (key == "ACDPRIO") return FieldControl::PriorityCombo;
  if (key == "TIMEZONE") return FieldControl::TimeZoneCombo;
  if (key == "ACDSKILL") return FieldControl::SkillCombo;
  if (key == "LAYOUT") return FieldControl::LayoutCombo;
  if (key.find("NCO_") != std::string::npos) return FieldControl::NumberConversionCombo;
  if (maxLength == 1) return FieldControl::CheckBox;
  return FieldControl::Edit;
}

int ControlIdFor(FieldControl kind) {
  switch (kind) {
    case FieldControl::PrivilegesButton: return 30450;
    case FieldControl::PreferredCombo: return 30451;
    case FieldControl::GroupCombo: return 30452;
    // The priority and the time-zone lists share an id; the editor reaches both by pointer.
    case FieldControl::PriorityCombo:
    case FieldControl::TimeZoneCombo: return 30453;
    case FieldControl::SkillCombo: return 30454;
    case FieldControl::LayoutCombo: return 30455;
    case FieldControl::NumberConversionCombo: return 23456;
    case FieldControl::CheckBox:
    case FieldControl::Edit: return 0;
  }
  return 0;
}

// The base widths hold for scale 1.0; a character width of 7 turns 140 into 163.
int LabelWidth(DbPageKind page, bool isGroup, const RecordMetrics& metrics) {
  int base = 140;
  switch (page) {
    case DbPageKind::Addressing:
    case DbPageKind::Personal: base = 140; break;
    case DbPageKind::ServerAccess: base = 210; break;
    case DbPageKind::Advanced: base = isGroup ? 340 : 250; break;
    case DbPageKind::Agent: base = 150; break;
  }
  return static_cast<int>(std::lround(base * metrics.scale));
}

RowRects RowLayout(const BuiltRow& row, DbPageKind page, bool isGroup, const RecordMetrics& metrics,
                   int captionWidth, bool withDisplay) {
  RowRects r;
  const int y = row.y, h = metrics.rowHeight, s = metrics.smallHeight;
  switch (row.def.type) {
    case DbRowType::Header: r.label = {5, y - 6, 37, y + 26}; break;
    case DbRowType::Hint: r.label = {15, y + 7, 500, y + 40 + s}; break;
    case DbRowType::Rule:
      r.label = {5, y + 4, 500, y + 6};
      if (!row.def.caption.empty()) r.caption = {5, y - 3, 5 + captionWidth + 5, y + s};
      break;
    case DbRowType::Field: {
      const int w = LabelWidth(page, isGroup, metrics), left = 45 + w;
      r.label = {45, y + 3, left, y + h + 8};
      const FieldControl kind = ControlKindFor(row.def.key, row.def.maxLength);
      int width = kind == FieldControl::CheckBox ? 18 : (metrics.charWidth + 1) * row.def.maxLength;
      // A list shows its longest usual item ("Default", a zone name) beside its arrow.
      if (IsCombo(kind)) width = std::max(width, (metrics.charWidth + 1) * kMinComboChars + kComboArrowWidth);
      // A combo box's window height includes its drop-down list, hence 300 instead of the row
      // height.
      r.main = {left, y, left + width, IsCombo(kind) ? y + 300 : y + h};
      // The button covers the right end of the label column, from 30 to 10 pixels before the edit,
      // so a long label can run beneath it.
      if (kind == FieldControl::Edit && (row.def.properties & kPropMulti)) r.button = {left - 30, y, left - 10, y + h};
      if (withDisplay) r.display = {r.main.right + 13, y + 3, r.main.right + 13 + width, y + 3 + h};
      break;
    }
    case DbRowType::Empty: break;
  }
  return r;
}

}  // namespace records
