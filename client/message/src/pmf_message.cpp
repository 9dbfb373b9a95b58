/*
 * Stores the journal record and the address lists as properties of a PMF container, and works out
 * from its contents what a message window shows. A container holds numbered sets, each a list of
 * documents in which some are marked as alternatives. The file extension can override the stored
 * format, and the choices by format build on that corrected value. FindMainPmfSet picks the set,
 * ExtractPmfSet writes its parts to files, and ChooseViewKind turns a format into the kind of
 * view.
 */
#include "message/pmf_message.h"

#include <cstdio>
#include <strings.h>
#include <vector>

#include "afx.h"
#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf_properties.h"
#include "dba/text_conversion.h"
#include "directory/privileges.h"
#include "foundation/fs_operations.h"
#include "trace.h"
#include "uicommon/temp_files.h"
#include "win32/path_map.h"

namespace message {

namespace jrn = directory::jrn;

namespace {

constexpr std::uint32_t kDocHtml = 11;
constexpr std::uint32_t kDocSms = 14;

// The extension of a name (behind its last "."), "" when none.
const char* Extension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  const char* sep = std::strrchr(name, '\\');
  const char* slash = std::strrchr(name, '/');
  if (slash > sep) sep = slash;
  // A dot counts only behind the last separator, so folder.v1\readme has no extension.
  return dot && dot > sep ? dot + 1 : "";
}

const char* NameOrPath(const char* name, const char* path) { return name[0] ? name : path; }

// Formats that a message window does not show first.
bool NotShownFirst(std::uint32_t f) {
  // The mail format is tested as a bit within the value, while the others must match exactly.
  return (f & CVL_MSK_EML) != 0 || f == CVL_MSK_PCM || f == CVL_MSK_PS || f == CVL_MSK_TG3 ||
         f == CVL_MSK_TIF_BMP || f == CVL_MSK_AIFF || f == CVL_MSK_JPG || f == CVL_MSK_BMP_COL ||
         f == CVL_MSK_AU || f == CVL_MSK_DCX;
}

int ListSet(PMF_HANDLE& pmf, int set, std::vector<PMF_DOCPOINTER>& pointers) {
  int index = 0;
  return PMF_GetDocumentPointersOfSet(pmf, pointers, set, nullptr, index);
}

// Writes the record and addresses into an open container.
int StoreProperties(PMF_HANDLE& pmf, const directory::JRNREC& record, const std::string& to,
                    const std::string& cc) {
  PMF_PROPERTIES table;
  int rc = PMF_ReadProperties(pmf, table);
  if (rc != CVL_OK) return rc;
  // The conversion works in place, so it is done on a copy and the caller's record stays in ANSI.
  // ReadJournalFromPmf converts back.
  directory::JRNREC stored = record;
  JournalRecordAnsiToOem(stored.entry());
  rc = PMF_SetPropertyBinary(table, "JRNREC", stored.bytes.data(), directory::JRNREC::kRecordSize);
  // The size includes the closing zero. For an empty list the property is not touched, so a value
  // already in the container stays.
  if (rc == CVL_OK && !to.empty()) rc = PMF_SetProperty(table, "TO", to.c_str(), static_cast<std::uint32_t>(to.size() + 1));
  if (rc == CVL_OK && !cc.empty()) rc = PMF_SetProperty(table, "CC", cc.c_str(), static_cast<std::uint32_t>(cc.size() + 1));
  if (rc != CVL_OK) return rc;
  return PMF_FlushProperties(table);
}

}  // namespace

int WriteJournalToPmf(const std::string& path, const directory::JRNREC& record,
                      const std::string& to, const std::string& cc) {
  const std::uint32_t format = cvl_GetFileFormat(path.c_str());
  PMF_HANDLE_PTR pmf;
  int rc;
  // A container is updated where it is; there is no temporary copy in this branch.
  if (format == CVL_MSK_PMF) {
    rc = PMF_OpenUpdateOem(path.c_str(), pmf);
    if (rc == CVL_OK) rc = StoreProperties(*pmf, record, to, cc);
    // Closed whenever a handle exists, also after a failed update.
    if (pmf) PMF_Close(pmf, ".\\PmfUtility", 49);
    if (rc != CVL_OK) Trace().error("WriteJournalToPmf - <%s> failed with %d", path.c_str(), rc);
    return rc;
  }
  // Any other file, a TIFF fax among them, is wrapped into a new container.
  std::string tempFolder;
  const CString temp = GetTempDirectory();
  // The name stays empty when there is no temporary folder or its path cannot be mapped, and the
  // call then ends before any file is written.
  const std::string wrapper =
      !temp.IsEmpty() && win32::MapPath(temp.GetString(), tempFolder)
          ? directory::MakeUniqueUserFileName(tempFolder, "pmf")
          : std::string();
  if (wrapper.empty()) {
    Trace().error("WriteJournalToPmf - no file for the container of <%s>", path.c_str());
    return kNoContainerName;
  }
  rc = PMF_CreateOem(wrapper.c_str(), pmf);
  if (rc == CVL_OK) {
    const std::string name = record.text(jrn::kFileName, 128);
    // The file is stored under the name from the record, not under the path it is read from.
    rc = PMF_AddOriginalFile(*pmf, cvl_MakeFileSpec(path.c_str(), name.c_str(), format));
  }
  if (rc == CVL_OK) rc = StoreProperties(*pmf, record, to, cc);
  if (pmf) PMF_Close(pmf, ".\\PmfUtility", 49);
  // The container is copied to path only when every earlier step succeeded, so until then the file
  // there is untouched. The temporary container is deleted in either case.
  if (rc == CVL_OK && !Vo::FsCopyFile(wrapper.c_str(), Vo::FsPathFromText(path.c_str()), false)) rc = CVL_ERR_WRITE;
  std::remove(wrapper.c_str());
  if (rc != CVL_OK) Trace().error("WriteJournalToPmf - <%s> failed with %d", path.c_str(), rc);
  return rc;
}

bool ReadJournalFromPmf(const std::string& path, directory::JRNREC& record) {
  PMF_HANDLE_PTR pmf;
  if (PMF_OpenReadOem(path.c_str(), pmf) != CVL_OK) return false;
  PMF_PROPERTIES table;
  directory::JRNREC stored;
  std::uint32_t length = directory::JRNREC::kRecordSize;
  const bool found = PMF_ReadProperties(*pmf, table) == CVL_OK &&
                     PMF_GetPropertyBinary(table, "JRNREC", stored.bytes.data(), length) == CVL_OK;
  // Closed before the result is looked at, so the handle is released whether or not the record was
  // found.
  PMF_Close(pmf, ".\\PmfUtility", 49);
  if (!found) return false;
  JournalRecordOemToAnsi(stored.entry());
  // Assigned only at the end, so the caller's record is unchanged when the result is false.
  record = stored;
  return true;
}

void FixFileSpecFormat(CVL_FILESPEC& spec) {
  // Goes by the extension of the name, or of the path when the name is empty. A txt file that
  // already has one of the two text formats keeps it; with another format it becomes CVL_MSK_TXT.
  const char* ext = Extension(NameOrPath(spec.name, spec.path));
  if (strcasecmp(ext, "rtf") == 0) spec.format = CVL_MSK_RTF;
  else if (strcasecmp(ext, "html") == 0 || strcasecmp(ext, "htm") == 0) spec.format = kDocHtml;
  else if (strcasecmp(ext, "txt") == 0 && spec.format != CVL_MSK_ASC && spec.format != CVL_MSK_TXT)
    spec.format = CVL_MSK_TXT;
}

std::uint32_t GetPmfEntryFormat(const PMF_DOCPOINTER& p) {
  const char* ext = Extension(NameOrPath(p.name, p.path));
  if (strcasecmp(ext, "rtf") == 0) return CVL_MSK_RTF;
  if (strcasecmp(ext, "html") == 0 || strcasecmp(ext, "htm") == 0) return kDocHtml;
  // Here a txt entry becomes CVL_MSK_ASC whatever its stored format, unlike in FixFileSpecFormat.
  // FindPmfTextBody therefore reports it as ASCII.
  if (strcasecmp(ext, "txt") == 0) return CVL_MSK_ASC;
  return p.format;
}

int CountPmfSet(PMF_HANDLE& pmf, int set, bool& isMultiple, std::uint32_t& firstFormat,
                int& alternatives) {
  // Reset first, so the results are defined even when the set cannot be listed.
  isMultiple = false;
  firstFormat = 0;
  alternatives = 0;
  std::vector<PMF_DOCPOINTER> pointers;
  const int rc = ListSet(pmf, set, pointers);
  if (rc != CVL_OK) return rc;
  int documents = 0;
  for (const auto& p : pointers) {
    // Alternatives are counted apart: two alternatives and one unmarked entry make one document,
    // and the set is not multiple.
    if (p.flags & PMF_FLAG_ALTERNATIVE) ++alternatives;
    else ++documents;
  }
  if (!pointers.empty()) firstFormat = GetPmfEntryFormat(pointers.front());
  isMultiple = documents > 1;
  return rc;
}

int FindMainPmfSet(PMF_HANDLE& pmf, MainSet& out, bool htmlEditing) {
  out = MainSet{};
  int rc = PMF_GetSetCount(pmf, out.setCount);
  if (rc != CVL_OK) return rc;
  int psSet = -1, mailSet = -1, documents = 0;
  bool found = false;
  // Sets are tried in order, and a later one replaces an earlier choice until the search ends. If
  // set 0 holds a JPG followed by a text, the text is taken but the search goes on; a set 1 that
  // starts with a text then replaces it and ends the loop.
  for (int i = 0; i < out.setCount; ++i) {
    std::vector<PMF_DOCPOINTER> pointers;
    rc = ListSet(pmf, i, pointers);
    if (rc != CVL_OK) break;
    out.isMultiple = false;
    out.format = 0;
    out.alternatives = 0;
    bool clean = true, beforeFirstDocument = true, shown = false;
    for (std::size_t k = 0; k < pointers.size(); ++k) {
      const std::uint32_t f = GetPmfEntryFormat(pointers[k]);
      if (NotShownFirst(f)) {
        // Only such an entry ahead of the first document keeps the search going; a picture behind
        // the text does not.
        if (beforeFirstDocument) clean = false;
        // The first mail set and the first PS set are remembered as a fallback for a container
        // with nothing else to show.
        if ((f & CVL_MSK_EML) && mailSet < 0) mailSet = i;
        if (f == CVL_MSK_PS && psSet < 0) psSet = i;
        continue;
      }
      if (!shown) {
        out.set = i;
        out.format = f;
        shown = true;
      }
      found = true;
      if (pointers[k].flags & PMF_FLAG_ALTERNATIVE) {
        ++out.alternatives;
        if (k + 1 < pointers.size()) {
          const std::uint32_t next = GetPmfEntryFormat(pointers[k + 1]);
          // Holds the number of the alternative, counted from 1, whose next entry is RTF, or HTML
          // when HTML can be edited. One text alternative followed by RTF gives 1; a later match
          // replaces an earlier one.
          if (next == CVL_MSK_RTF || (next == kDocHtml && htmlEditing))
            out.alternative = out.alternatives;
        }
      } else {
        ++documents;
        beforeFirstDocument = false;
      }
    }
    if (found && clean) break;
  }
  if (!found) {
    // With nothing better found, a PS set goes before a mail set.
    if (psSet >= 0) out.set = psSet;
    else if (mailSet >= 0) out.set = mailSet;
  }
  out.isMultiple = documents > 1;
  return rc;
}

int FindPmfTextBody(PMF_HANDLE& pmf, std::int32_t& position, std::int32_t& length, bool& isAscii) {
  position = 0;
  length = 0;
  isAscii = false;
  int sets = 0;
  if (PMF_GetSetCount(pmf, sets) != CVL_OK) sets = 0;
  for (int i = 0; i < sets; ++i) {
    std::vector<PMF_DOCPOINTER> pointers;
    // A set that is empty or cannot be listed is passed over and does not end the search.
    if (ListSet(pmf, i, pointers) != CVL_OK || pointers.empty()) continue;
    const PMF_DOCPOINTER& first = pointers.front();
    const std::uint32_t f = GetPmfEntryFormat(first);
    // Plain text in the first place of a set ends the search at once. HTML or RTF below is only
    // remembered, so plain text in a later set still wins, and among several formatted bodies the
    // last one stays.
    if (f == CVL_MSK_ASC || f == CVL_MSK_TXT || f == CVL_MSK_AS7) {
      position = first.position;
      length = first.length;
      isAscii = f == CVL_MSK_ASC;
      return 1;
    }
    if (f == kDocHtml || f == CVL_MSK_RTF) {
      position = first.position;
      length = first.length;
      isAscii = false;
    }
  }
  // A length other than 0 shows that a formatted body was remembered.
  return length != 0 ? 1 : 0;
}

int ExtractPmfSet(PMF_HANDLE& pmf, int set, bool dropAlternatives, CVL_FILELIST& parts,
                  const char* tmpl, bool keepNonPictures) {
  CVL_FILELIST files;
  const int rc = PMF_ExtractSet(pmf, files, tmpl, set, nullptr, nullptr, false, keepNonPictures);
  if (rc != CVL_OK) return rc;
  // Cleared only after the extraction succeeded, so the caller's list survives a failure.
  parts.clear();
  parts.reserve(files.size());
  bool keptMarked = false, previousMarked = false;
  for (CVL_FILESPEC& f : files) {
    const bool marked = (f.flags & PMF_FLAG_ALTERNATIVE) != 0;
    if (marked && dropAlternatives) {
      std::remove(f.path);
      previousMarked = true;
      continue;
    }
    // A group is a run of marked files closed by one unmarked file. For marked A, marked B, then
    // unmarked C and D, the list gets A, B and D. With dropAlternatives A and B are deleted,
    // keptMarked stays false, and the list gets C and D.
    if (!marked && previousMarked && keptMarked) {
      previousMarked = false;  // the last member of a group whose first member is shown
      continue;
    }
    if (marked) keptMarked = true;
    previousMarked = marked;
    FixFileSpecFormat(f);
    parts.push_back(f);
  }
  return rc;
}

int ChooseViewKind(std::uint32_t shown, std::uint32_t documentFileFormat,
                   bool containerFirstPartIsRtf) {
  // The format on display decides first; the document file is asked only when no case matches.
  switch (shown) {
    case CVL_MSK_FG3: case CVL_MSK_FG4: case CVL_MSK_TIF_MUL: case CVL_MSK_TG3: case CVL_MSK_TG4:
      return kViewFax;
    case CVL_MSK_WAV: case CVL_MSK_WAV_A: case CVL_MSK_WAV_MU: case CVL_MSK_WAV_C: case CVL_MSK_WAV_16:
      return kViewVoice;
    case 3: case 6: case 9: return kViewPicture;
    case kDocHtml: return kViewHtml;
    case kDocSms: return kViewSms;
    default: break;
  }
  // A container counts as RTF by its first part, a single file by its own format. What is left is
  // shown as text.
  if ((documentFileFormat == CVL_MSK_PMF && containerFirstPartIsRtf) ||
      documentFileFormat == CVL_MSK_RTF)
    return kViewRtf;
  return kViewText;
}

int GetPriorityOfRecord(const directory::JRNREC& r) {
  const std::uint32_t bits = r.entry_flags() & 0xC0;
  // Two bits carry three levels: both set give 2, 0x40 alone gives 0, and neither or 0x80 alone
  // gives 1.
  return bits == 0xC0 ? 2 : (bits == 0x40 ? 0 : 1);
}

bool IsFlagged(const directory::JRNREC& r) { return (r.read_flags() & 0x8000000) != 0; }

bool IsInvitation(const directory::JRNREC& r) {
  // The flag byte is used only when the mark says that the record has the extended subject layout.
  return r.i16(jrn::kSubjectMark) == directory::kExtendedSubjectMark &&
         (r.bytes[jrn::kExtendedFlags] & 0x04) != 0;
}

std::string GetFullSubject(const directory::JRNREC& r) {
  std::string s = r.subject();
  // A subject of 79 characters may go on in a second field, which is appended when the mark
  // confirms it. A shorter one is complete.
  if (s.size() == 79 && r.i16(jrn::kSubjectMark) == directory::kExtendedSubjectMark)
    s += r.text(jrn::kSubjectMore, 130);
  return s;
}

}  // namespace message
