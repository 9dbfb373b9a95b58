// The conversion graph: a weighted table of direct converters between the 31 formats (the
// points matrix, indexed by format row), the search for the best target and route (direct or
// through one intermediate format), the rating of a list of documents, and the conversion of a
// whole list of documents (alternatives, error faxes, logo cover page, merging of fax results).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cheapcvl/pmf.h"
#include "richcvl/converter_hook.h"

// Status numbers of the list conversion.
enum : int {
  CVL_ERR_ALREADY_CONVERTED = 60,  // the container holds a conversion set for the target
  CVL_ERR_NOTHING_PRODUCED = 88,
  CVL_ERR_ERROR_FAX = 100,         // an error fax replaced a document
  CVL_ERR_ALL_SKIPPED = 128,       // every document was skipped (no text data)
};

// The row of a one-format mask; for other masks the first row holding one of its bits, 0 when
// none does.
int cvl_FormatRow(std::uint32_t mask);
// Direct points of a row pair (0 when no direct converter).
int cvl_DirectPoints(int fromRow, int toRow);
// Sets the direct points of a row pair (the set-up's run-time edges).
void cvl_SetDirectPoints(int fromRow, int toRow, int points);
// Points of the best route from one row to another: the direct points when not 0 (`via` -1),
// else the best route through one intermediate row, (S->I x I->T) / 100, the first row in table
// order on a tie; 0 and -1 when there is none.
int cvl_ConversionPoints(int fromRow, int toRow, int* via);
// The best pair of one source format and one target format of the two sets (rows in table
// order, a later pair wins only with more points): its points, the chosen masks and the
// intermediate row (-1 for a direct converter or when nothing was found). An EML source answers
// 100 (target unchanged) when the target holds every source bit, else 0. `name` is for the log.
int cvl_BestConversion(std::uint32_t sources, std::uint32_t targets, std::uint32_t* chosenSource,
                       std::uint32_t* chosenTarget, int* via, const char* name);
// Points of a list of documents for a target set (the product of the documents' points, where
// alternatives without a converter are passed over); 0 for an empty list. With `wholeDocuments`
// a later (or attached) EML or PDF document counts 100 when the target holds BIN.
int cvl_ListPoints(const CVL_FILELIST& files, std::uint32_t targets, bool wholeDocuments);

// True when a text file holds no text data: it opens, is at most 35 bytes long, and its first
// characters (up to ten) are all CR, LF or blank (or 0xA0 in ANSI text).
bool cvl_NoTextData(const char* path, std::uint32_t formatMask);

// Converts a list of documents to formats of the target set; results (files the caller then
// owns; a document taken over as it is keeps its own path) are appended to `results`, failed
// documents add their status to `errors` when given. Options: null, conversion options (2378)
// or another record (which only affects how alternatives are chosen). An EML first document is
// split into its parts (with `container` receiving their Content-IDs); an EML target makes one
// mail of all documents. 0, or a status (88 nothing produced, 128 every document skipped, ...).
int cvl_XConvert(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t targets,
                 const char* tmpl, const void* options, std::vector<std::uint16_t>* errors,
                 PMF_HANDLE* container = nullptr);
// Converts the first document of the list by one direct converter into a new file named from the
// template and appends it to `results` (with the target mask and the source's part flags).
int CVL_XConvertSingle(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t target,
                       const char* tmpl, const void* options, bool render);
// Merges every entry of one fax format (at least two) into one multi-page fax appended at the end
// of the list; the merged files are deleted. 0 or the converter's status (14 when the first of
// them is not of that very format).
int AddAllFaxes(CVL_FILELIST& files, std::uint32_t faxMask, const char* tmpl);
// Re-writes a fax in its own format when the conversion options carry a logo for the page in
// question; 0 when nothing was to be done.
int cvl_AddFaxLogo(const char* path, int formatCode, const void* options);

// Rates, without converting, how well a document (or a PMF container) reaches the target: the
// points (0..100; a MIME or mail target at most 99), the chosen target and an error (11
// unreadable container, 15 no name, or the container writer's). With `ratedPath` and a template,
// a document that is not a container is first packed into a new container (named from the
// template), whose path is then given back; else the source's own path is.
int CVL_OptimalConversionGet(const char* source, const char* originalName, std::string* ratedPath,
                             const char* tmpl, std::uint32_t sourceMask, std::uint32_t targetMask,
                             std::uint32_t* chosenTarget, int* error, bool oem);
// Packs the sources into a container (unless the only source is one), extracts their conversion
// to the target through the container's extraction, and merges fax results as cvl_XConvert
// does. 88 when nothing results.
int cvl_XConvertPMF(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t target,
                    const char* tmpl, const void* options, std::vector<std::uint16_t>* errors,
                    bool oem);

// Name helpers: the extension after the last dot when at most four characters long ("" else);
// the name without an extension of at most five characters, a dot and the new extension; the
// position of the last "/" or "\" (npos when none).
std::string cvl_GetExtension(const char* name);
std::string cvl_ReplaceExtension(const char* name, const char* extension);
std::size_t cvl_LastSeparator(const char* path);

// The library's converter for the mail operations (container and MIME conversions).
CvlConverter& cvl_DefaultConverter();
