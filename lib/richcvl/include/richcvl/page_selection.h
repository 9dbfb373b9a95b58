// Page selection texts ("1-3,5", "1-2/3-4"): page numbers from 1, "-" ranges, "," lists and the
// group marks "/", "\" and "|", ended by the end of the text, a line feed or a carriage return.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cheapcvl/pmf.h"

inline constexpr int CVL_MAX_SELECTED_PAGE = 200;
using FaxPageMarks = std::array<bool, CVL_MAX_SELECTED_PAGE>;

// Clears the marks and marks every selected page (index from 0); 0 or 79. A range written
// downwards ("3-1") marks nothing.
int cvl_ParsePageSelection(const char* text, FaxPageMarks* marks, int pageCount);

// The pages of each group in the order of the text, ranges ascending whichever way they are
// written, repeats kept; 79 for a text that does not parse against the page count.
int cvl_PageSelectionGroups(const char* text, int pageCount,
                            std::vector<std::vector<int>>& groups);

// One file per group of the text, through the fax file converter; the source must be a single
// FG3, FG4, TG3 or TG4 file whose format the target mask holds (else 14). An empty text makes
// nothing and answers 0.
int cvl_SplitFax(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t targetMask,
                 const char* tmpl, const char* selection);

// The same for NFF files, copying page data and records without re-coding; outputs are named
// from the template with the extension "bin". 11/13 read/write errors, 12 bad magic, 15 no
// name, 79 bad text, 80 more than 198 pages into one output.
int cvl_SplitNffFile(const char* path, CVL_FILELIST& results, const char* tmpl,
                     const char* selection);
