// What a message or contact list shows, independent of its window: the sixteen report columns,
// the layout class of each list kind with its default columns and sort, the columns a kind never
// offers, the column texts stored in the registry, the cell texts that need formatting, the
// comparator of cached sort keys and the binary insertion that keeps a sorted list sorted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_entries/file_object.h"

namespace file_list {

inline constexpr int kColumnCount = 16;
enum Column : int {
  kColCallState = 0,
  kColCaller = 1,
  kColCalled = 2,
  kColDateTime = 3,
  kColDuration = 4,
  kColField = 5,
  kColName = 6,
  kColSkill = 7,
  kColFilename = 8,
  kColSize = 9,
  kColModified = 10,
  kColAddress = 11,
  kColService = 12,
  kColFullAddress = 13,
  kColPhoneNumber = 14,
  kColPhoneType = 15,
};

// Sort methods of a layout.
enum SortMethod : int { kSortNumber = 1, kSortTime = 2, kSortText = 3 };
// sortOrder 1 ascending; every other value descending.
inline constexpr int kAscending = 1;

// Kind 39 only loads every layout record.
inline constexpr std::uint32_t kKindLoadAllLayouts = 39;

// The column layout of one layout class.
struct ColumnLayout {
  int sortColumn = 0;
  int sortOrder = 0;
  int sortMethod = kSortText;
  std::string columns;  // "column,width,column,width..."
  int listClass = 0;
  bool loaded = false;
};

// The twelve layout classes, in the order of their records.
inline constexpr int kLayoutClasses[] = {2, 4, 11, 16, 17, 20, 21, 22, 23, 24, 25, 37};
inline constexpr int kLayoutClassCount = 12;
// The record index of a class, -1 for no class.
int LayoutIndex(int listClass);
// The layout class of a list kind; 0 for kinds without columns.
int LayoutClassOf(std::uint32_t kind);
// The kinds whose list removes every column when asked for its layout.
bool RemovesColumns(std::uint32_t kind);
// The class's defaults: each default column as "%d, 0, ", sort column and order.
ColumnLayout DefaultLayout(int listClass);
// Classes that always sort as text.
bool SortsAsText(int listClass);
// The sort method of a column in a kind (previous: the method kept for other columns).
int SortMethodOf(std::uint32_t kind, int column, int previous);

// Splits a column text at commas and blanks into (column, width) pairs; a column without a width
// ends the list.
std::vector<std::pair<int, int>> ParseColumnText(const std::string& text);
// "c,w,c,w..." of the valid columns (0 to columnCount - 1) in the given order.
std::string FormatColumnText(const std::vector<std::pair<int, int>>& columns, int columnCount = kColumnCount);

// What decides the excluded columns besides the kind.
struct ExclusionContext {
  std::uint32_t folderFlags = 0;
  bool skillShown = false;  // a queue group of the session and the user holds SYS_ACDSUPER
};
// Bit n set: column n is never shown nor offered in lists of the kind.
std::uint32_t ExcludedColumns(std::uint32_t kind, const ExclusionContext& context);

// ---- Cell texts (ANSI text of the entries, shown as given).

// "%lluKB" of the size in KiB, at least 1.
std::string FileSizeText(std::uint64_t bytes);
// "mm:ss" below an hour, "h:mm:ss" from an hour on, empty for 0.
std::string DurationText(std::uint32_t seconds);
// The skill cell: "%3d", or the "<No Agent>" text for -1; the sort text "%03d" or the same text.
std::string SkillText(int level, const std::string& noAgent);
std::string SkillSortText(int level, const std::string& noAgent);
// The skill level in a member's GROUP key (",SL=" and the level); -1 without one.
int SkillFromGroupKey(const std::string& key);
// The node of a "ZVK:<node>/..." key (prefix compared without case); empty for other keys.
std::string ServiceNode(const std::string& key);

// ---- Sorting.

// The order of two entries by their cached sort keys: < 0 when a goes first.
int CompareEntries(const CFileObject& a, const CFileObject& b, int sortMethod, int sortOrder);
// Where a new entry goes in sorted entries so that the list stays sorted and equal entries keep
// the order in which they came: after every entry that does not sort after it.
std::size_t InsertPosition(const std::vector<CFileObject*>& entries, const CFileObject& entry, int sortMethod,
                           int sortOrder);
std::size_t InsertPosition(const std::vector<std::unique_ptr<CFileObject>>& entries, const CFileObject& entry,
                           int sortMethod, int sortOrder);
// Sorts entries by their cached keys; equal entries keep their order.
void SortEntries(std::vector<std::unique_ptr<CFileObject>>& entries, int sortMethod, int sortOrder);

}  // namespace file_list
