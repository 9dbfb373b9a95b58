// The link between a message file and the journal: the journal record and the addresses stored
// inside a message's PMF container, the analysis of the container's file sets that finds what a
// message window shows first, the extraction of a set, and the representation (view kind) chosen
// for a format. Free functions over the container library.
#pragma once

#include <cstdint>
#include <string>

#include "cheapcvl/pmf.h"
#include "directory/journal_record.h"
#include "richcvl/pmf_mail.h"

namespace message {

// Status of WriteJournalToPmf beyond the container library's own codes.
inline constexpr int kNoContainerName = 9;  // no unique file for the wrapping container

// Stores the record (converted for storage, as binary property "JRNREC") and the non-empty "TO"
// and "CC" texts into the message file. A file that is not a container yet (a text, a fax image
// of any kind) is first wrapped: a new container holding it as its original document replaces
// it. Returns 0 on success, else the failing step's status; the file is then left as it was, and
// the failure is logged.
int WriteJournalToPmf(const std::string& path, const directory::JRNREC& record,
                      const std::string& to, const std::string& cc);

// The record stored in a message file ("JRNREC", at most 2032 bytes, converted back from
// storage). False when the file is no container or has no record.
bool ReadJournalFromPmf(const std::string& path, directory::JRNREC& record);

// The format a part's extension implies ("rtf" RTF, "html"/"htm" HTML, "txt" TXT unless the part
// is ASC or TXT already), else the given one.
void FixFileSpecFormat(CVL_FILESPEC& spec);
// The same for a document pointer, where "txt" gives ASC.
std::uint32_t GetPmfEntryFormat(const PMF_DOCPOINTER& pointer);

int CountPmfSet(PMF_HANDLE& pmf, int set, bool& isMultiple, std::uint32_t& firstFormat,
                int& alternatives);

struct MainSet {
  int set = 0;
  int alternative = 0;
  bool isMultiple = false;
  std::uint32_t format = 0;
  int alternatives = 0;
  int setCount = 0;
};
// Chooses the set and alternative a message window shows first; htmlEditing says whether an HTML
// alternative counts as the richer member. Returns the last list call's status or the set
// count's error.
int FindMainPmfSet(PMF_HANDLE& pmf, MainSet& out, bool htmlEditing);

// The text body for a preview: the first set whose first file is text, else the last HTML or RTF
// first file found. 1 when a body was found.
int FindPmfTextBody(PMF_HANDLE& pmf, std::int32_t& position, std::int32_t& length, bool& isAscii);

// Extracts a set into parts (formats fixed by extension), dropping (and deleting) the marked
// alternatives when asked, else leaving out the last member of each group once a marked file was
// kept. Returns the extraction's status.
int ExtractPmfSet(PMF_HANDLE& pmf, int set, bool dropAlternatives, CVL_FILELIST& parts,
                  const char* tmpl, bool keepNonPictures);

// View kinds of a message window.
enum ViewKind { kViewText = 1, kViewRtf = 2, kViewFax = 3, kViewVoice = 4, kViewHtml = 5,
                kViewPicture = 6, kViewSms = 7 };
// The view kind for the shown part's format (masks, or the viewers' own document types 3, 6, 9
// for pictures, 11 HTML, 14 SMS); plain text becomes rich text when the document file is RTF or
// is a container whose first listed part is RTF.
int ChooseViewKind(std::uint32_t shownFormat, std::uint32_t documentFileFormat,
                   bool containerFirstPartIsRtf);

// Record helpers.
int GetPriorityOfRecord(const directory::JRNREC& record);  // 2 high, 0 low, 1 normal
bool IsFlagged(const directory::JRNREC& record);
bool IsInvitation(const directory::JRNREC& record);
std::string GetFullSubject(const directory::JRNREC& record);

}  // namespace message
