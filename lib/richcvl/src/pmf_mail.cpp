/*
 * Stores mails and their parts in a PMF container and gets documents back out of it, converting
 * them when needed. Set 0 holds the original and later sets hold split parts or conversions. A
 * request first looks for a stored set that satisfies the target mask, and only when there is none
 * does the converter run. The format mask of the first original record tells whether a mail has
 * been split, so it is rewritten after the parts have been stored. Functions pass data on as
 * temporary files, which they must remove on failure too.
 */
#include "richcvl/pmf_mail.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/mime_mail.h"
#include "richcvl/wave_file.h"
#include "win32/byte_order.h"

namespace {

constexpr long kPmfMailFormatOffset = 560;  // format mask inside a 620-byte record

void PmfMailRemoveFiles(const CVL_FILELIST& files) {
  for (const CVL_FILESPEC& f : files) std::remove(f.path);
}

// The sets of the container without their property records.
int PmfMailSets(PMF_HANDLE& handle, std::vector<std::vector<PMF_RECORD>>& sets) {
  std::vector<std::vector<PMF_RECORD>> all;
  if (int rc = PMF_ListRecords(handle, all)) return rc;
  sets.clear();
  for (auto& set : all) {
    std::vector<PMF_RECORD> files;
    // A set that holds nothing but property records stays in the list as an empty one. The indices
    // must match the container's set numbers, because callers pass them on to PMF_ExtractSet.
    for (const PMF_RECORD& r : set)
      if (!r.IsProperty()) files.push_back(r);
    sets.push_back(std::move(files));
  }
  return 0;
}

// Writes the part-formats word into the format mask of the first original record.
int PmfMailSetOriginalFormat(PMF_HANDLE& handle, std::uint32_t formats) {
  std::vector<std::vector<PMF_RECORD>> sets;
  if (int rc = PmfMailSets(handle, sets)) return rc;
  if (sets.empty() || sets[0].empty()) return CVL_ERR_READ;
  std::uint8_t bytes[4];
  win32::PutLe32(bytes, formats);
  // Changes four bytes in place: for a record at position 1000 these are the bytes 1560 to 1563.
  // Lists read earlier still show the old mask.
  if (std::fseek(handle.file, sets[0][0].ownPosition + kPmfMailFormatOffset, SEEK_SET) != 0)
    return CVL_ERR_SEEK;
  // The flush is also needed because C does not allow a read straight after a write on the same
  // stream.
  if (std::fwrite(bytes, 1, 4, handle.file) != 4 || std::fflush(handle.file) != 0)
    return CVL_ERR_WRITE;
  return 0;
}

// A file that cannot be examined gives -1, so the test for at most one byte in PMF_AddMimeFileVpim
// treats it as empty.
long PmfMailFileSize(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Tests for equality, not for the bit. A mask with further format bits belongs to a mail that has
// been split, and pmf_XConvert then reads the parts from set 1.
bool PmfMailIsEmlFirst(std::uint32_t format) { return format == CVL_MSK_EML; }

}  // namespace

// Splits the mail before the container is created. With parts, these become the originals and the
// whole mail is added as a conversion. Without parts, the mail itself is the original.
int PMF_CreateAsciiMailPMF(const char* mailPath, const char* pmfPath, const char* tmpl,
                           bool oem) {
  CVL_FILELIST parts;
  if (int rc = cvl_MailAsciiToPMF(mailPath, parts, tmpl)) return rc;
  PMF_HANDLE_PTR h;
  if (int rc = PMF_Create(pmfPath, h, oem)) {
    PmfMailRemoveFiles(parts);
    return rc;
  }
  // PMF_GetMailPointer recognises the stored mail by exactly this name.
  const CVL_FILESPEC whole = cvl_MakeFileSpec(mailPath, "Received.eml", CVL_MSK_ASC);
  int status = 0;
  if (parts.empty()) {
    status = PMF_AddOriginalFile(*h, whole);
  } else {
    for (std::size_t i = 0; i < parts.size() && status == 0; ++i) {
      status = PMF_AddOriginalFile(*h, parts[i]);
      if (status != 0)
        cvl_Trace(CVL_TRACE_ERROR, 0,
                  "Adding original file failed in PMF_CreateAsciiMailPMF: Pmf file: '%s', Add "
                  "File %s",
                  pmfPath, parts[i].path);
    }
    // The container has been given the parts by now, so the temporary files go whether or not
    // adding them worked.
    PmfMailRemoveFiles(parts);
    if (status == 0) status = PMF_AddConversion(*h, CVL_FILELIST{whole}, CVL_MSK_ASC);
  }
  PMF_Close(h);
  return status;
}

// Splits a mail into its parts and stores them as a conversion set. With addOriginal the mail is
// stored first; otherwise the container must already hold it as its only set.
int PMF_AddMimeFileVpim(PMF_HANDLE& handle, const CVL_FILESPEC& mail, const char* tmpl,
                        bool keepAll, bool voiceMail, bool addOriginal) {
  if (addOriginal) {
    if (int rc = PMF_AddOriginalFile(handle, mail)) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "Adding original file failed in PMF_AddMimeFile");
      return rc;
    }
  }
  int sets = 0;
  if (int rc = PMF_GetSetCount(handle, sets)) return rc;
  if (sets != 1) return CVL_ERR_READ;  // a conversion set exists already (or no original)

  CVL_FILELIST parts;
  std::uint32_t formats = 0;
  // Besides the part files this yields the mask of their formats, which goes into the original
  // record at the end.
  int status = cvl_MimeStrip(mail.path, parts, tmpl, &formats, &handle);
  // A mail without parts is no error: the result is 0 and no set is added.
  if (status != 0 || parts.empty()) {
    PmfMailRemoveFiles(parts);
    return status;
  }
  // When the original was there before, a first part of at most one byte means that there is
  // nothing worth storing. All parts are dropped and the call succeeds.
  if (!addOriginal && PmfMailFileSize(parts[0].path) <= 1) {
    cvl_Trace(CVL_TRACE_INFO, 0, "Removing empty files: <%s>", parts[0].path);
    PmfMailRemoveFiles(parts);
    return 0;
  }
  std::size_t appended = 0;
  // Joins the voice parts into the first file. The loop stops at the first part that is no voice
  // file or cannot be appended, so the joined ones are exactly the parts 1 to appended.
  if (voiceMail && (parts[0].format & PMF_VOICE_FORMATS)) {
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (!(parts[i].format & PMF_VOICE_FORMATS)) {
        cvl_Trace(CVL_TRACE_INFO, 0, "VPIM Message: no wave file %s", parts[i].path);
        break;
      }
      if (!WAV_Append(parts[0].path, parts[i].path, 100)) {
        cvl_Trace(CVL_TRACE_WARN, 0, "VPIM Message: failed to append attachment <%s> ",
                  parts[i].path);
        break;
      }
      cvl_Trace(CVL_TRACE_INFO, 0, "VPIM Message: appended voice-attachment (%s)", parts[i].path);
      ++appended;
    }
  }
  if (appended > 0) {
    // Only files whose sound is now in the first part are removed. With four parts of which the
    // first three are voice, appended is 2 and the parts 0 and 3 remain.
    for (std::size_t i = 1; i <= appended; ++i) std::remove(parts[i].path);
    parts.erase(parts.begin() + 1, parts.begin() + 1 + static_cast<long>(appended));
    cvl_SetText(parts[0].name, "message.wav");
  } else if (!keepAll && parts.size() == 2) {
    // Of exactly two parts only the second is kept, unless the caller wants all of them or voice
    // parts were joined.
    std::remove(parts[0].path);
    parts.erase(parts.begin());
  }
  status = PMF_AddConversion(handle, parts, PMF_TARGET_ALL_PARTS);
  // The mask is written only after the parts are stored. If storing them fails, the original still
  // counts as an unsplit mail and can be split later.
  if (status == 0) status = PmfMailSetOriginalFormat(handle, formats);
  PmfMailRemoveFiles(parts);
  return status;
}

// Decides whether a stored set can answer a request without a new conversion. An empty set never
// does.
bool pmf_SetSatisfies(PMF_HANDLE&, const std::uint32_t* extraInfo,
                      const std::vector<PMF_RECORD>& set, std::uint32_t target, int& status) {
  status = 0;
  if (set.empty()) return false;
  const PMF_RECORD& first = set.front();
  // With extra info the first word selects which other word is compared with the record: word 1 in
  // one case, word 2 in the other. The stored target must then equal the requested one exactly,
  // and an unknown selector matches no set.
  if (extraInfo) {
    if (extraInfo[0] == PMF_EXTRA_INFO_2345) {
      cvl_Trace(CVL_TRACE_INFO2, 0, "Faxstationery extra info %u %u",
                static_cast<unsigned>(first.extraInfo), extraInfo[1]);
      return static_cast<std::uint32_t>(first.extraInfo) == extraInfo[1] && first.target == target;
    }
    if (extraInfo[0] == PMF_EXTRA_INFO_2378) {
      cvl_Trace(CVL_TRACE_INFO2, 0, "Logo extra info %u, %u",
                static_cast<unsigned>(first.extraInfo), extraInfo[2]);
      return static_cast<std::uint32_t>(first.extraInfo) == extraInfo[2] && first.target == target;
    }
    return false;
  }
  if (!(target & CVL_MSK_EML)) {
    // Without mail in the target, each file needs at least one format bit in common with it, and
    // one error record rules the set out. For target 6, files of formats 2 and 4 fit, but a file
    // of format 8 does not.
    for (const PMF_RECORD& r : set) {
      if (r.IsProperty()) continue;
      if (r.IsError() || !(r.format & target)) return false;
    }
    return true;
  }
  if (first.IsError()) return false;
  // A first file without the mail bit fits only if the set was made for a mail target and the file
  // has no format bit outside the requested ones.
  if (!(first.format & CVL_MSK_EML))
    return (first.target & CVL_MSK_EML) && (first.format & ~target) == 0;
  // A mask of mail alone is an unsplit mail and does not fit. With further bits, all of them must
  // lie within the target.
  return first.format != CVL_MSK_EML && (first.format & ~target) == 0;
}

// A negative firstSet searches from the start. A container that cannot be listed gives false, like
// one without a matching set.
bool CheckConversionExistance(PMF_HANDLE& handle, std::uint32_t targetMask, int firstSet) {
  cvl_Trace(CVL_TRACE_INFO2, 0, "Inside CheckConversionExistance");
  std::vector<std::vector<PMF_RECORD>> sets;
  if (PmfMailSets(handle, sets) != 0) return false;
  int status = 0;
  for (std::size_t i = firstSet < 0 ? 0 : static_cast<std::size_t>(firstSet); i < sets.size(); ++i)
    if (pmf_SetSatisfies(handle, nullptr, sets[i], targetMask, status)) return true;
  return false;
}

int pmf_WriteErrorRecord(PMF_HANDLE& handle, std::uint32_t targetMask, int error) {
  // An error of 0 is replaced, because a record with the success code would say nothing about the
  // failure.
  const auto code = static_cast<std::uint16_t>(error != 0 ? error : CVL_ERR_NO_MATCH);
  return PMF_AddErrorRecord(handle, cvl_MakeFileSpec("Error", "", targetMask), code);
}

// Extracts the source files, runs the converter on them and hands the results to the caller. A
// failed conversion is recorded in the container and in errors.
int pmf_XConvert(PMF_HANDLE& handle, CVL_FILELIST& files, std::uint32_t targetMask,
                 const char* tmpl, std::uint32_t* extraInfo, std::vector<std::uint16_t>& errors,
                 bool keepSources, CvlConverter* converter) {
  std::vector<std::vector<PMF_RECORD>> sets;
  if (int rc = PmfMailSets(handle, sets)) return rc;
  if (sets.empty() || sets[0].empty()) return CVL_ERR_READ;
  const PMF_RECORD original = sets[0][0];
  cvl_Trace(CVL_TRACE_INFO, 0, "  Adding to PMF new conversions (main frm: %u, nxt: %d)",
            original.format, original.setLink);

  CVL_FILELIST input;
  int status;
  if (PmfMailIsEmlFirst(original.format)) {
    // A mail never split: split it now and store its parts as a set.
    cvl_Trace(CVL_TRACE_INFO, 0,
              "PMF has only MIME inside, This should never occurr, but is not harmfull, only "
              "slower");
    CVL_FILELIST mails;
    if ((status = PMF_ExtractSet(handle, mails, tmpl, 0, nullptr, nullptr, false, false)))
      return status;
    if (mails.empty()) return CVL_ERR_READ;
    std::uint32_t formats = 0;
    // The extracted mail file is needed only for the split and is removed straight after it,
    // whatever the result.
    status = cvl_MimeStrip(mails[0].path, input, tmpl, &formats, &handle);
    PmfMailRemoveFiles(mails);
    if (status == 0 && !input.empty()) {
      PMF_RECORD last = sets.back().front();
      status = pmf_AddConversionSet(handle, last, input, PMF_TARGET_ALL_PARTS, nullptr, nullptr);
      if (status == 0) status = PmfMailSetOriginalFormat(handle, formats);
    }
    if (status != 0) {
      PmfMailRemoveFiles(input);
      return status;
    }
    // The parts are already the answer when all parts are wanted, so no converter is needed. The
    // files then belong to the caller.
    if (targetMask == PMF_TARGET_ALL_PARTS || targetMask == PMF_TARGET_ALL_PARTS_PMF) {
      files.insert(files.end(), input.begin(), input.end());
      return 0;
    }
  } else {
    // A split mail has its parts in set 1, and these are what the converter should work on. In all
    // other cases the original in set 0 is the source.
    const int setNumber = (original.format & CVL_MSK_EML) && sets.size() > 1 ? 1 : 0;
    if ((status = PMF_ExtractSet(handle, input, tmpl, setNumber, nullptr, nullptr, false, false)))
      return status;
  }

  CVL_FILELIST results;
  cvl_Trace(CVL_TRACE_INFO, 0, "  >> PMF begin XConvert()");
  // A missing converter is handled like one that finds no match, so this failure is recorded as
  // well.
  status = converter ? converter->XConvert(input, results, targetMask, tmpl, extraInfo, &errors)
                     : CVL_ERR_NO_MATCH;
  cvl_Trace(CVL_TRACE_INFO, 0, "  >> PMF end XConvert()");
  // Success without any file counts as CVL_ERR_NO_MATCH, so from here on there is at least one
  // result and results[0] may be read.
  if (status != 0 || results.empty()) {
    if (status == 0) status = CVL_ERR_NO_MATCH;
    PmfMailRemoveFiles(input);
    PmfMailRemoveFiles(results);
    errors.push_back(static_cast<std::uint16_t>(status));
    if (int rc = pmf_WriteErrorRecord(handle, targetMask, status)) return rc;
    // errors.back() is the status that was just added, narrowed to 16 bits.
    return errors.back();
  }
  if ((results[0].format & CVL_MSK_EML) && (results[0].format & CVL_MSK_TIF_BMP) && converter) {
    // The mail's parts in the same formats, kept as a further set.
    CVL_FILELIST parts;
    // This further set is an extra. If making or storing it fails, the main result is still
    // returned as a success.
    if (converter->XConvert(input, parts, targetMask & ~CVL_MSK_EML, tmpl, extraInfo, &errors) ==
            0 &&
        !parts.empty()) {
      std::vector<std::vector<PMF_RECORD>> now;
      if (PmfMailSets(handle, now) == 0) {
        PMF_RECORD last = now.back().front();
        pmf_AddConversionSet(handle, last, parts, targetMask & ~CVL_MSK_EML, nullptr, nullptr);
      }
    }
    PmfMailRemoveFiles(parts);
  }
  // With keepSources the extracted input files stay on disk, but they are not added to files.
  if (!keepSources) pmf_RemoveUnlisted(input, results);
  files.insert(files.end(), results.begin(), results.end());
  return 0;
}

// Takes the first stored set that satisfies the target and converts only if there is none. A PMF
// target needs neither, as the container file itself is the answer.
int PMF_FileExtract(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl,
                    std::uint32_t targetMask, std::uint32_t* extraInfo,
                    std::vector<std::uint16_t>& errors, const char* pmfPath, bool keepSources,
                    CvlConverter* converter) {
  files.clear();
  errors.clear();
  if (targetMask & CVL_MSK_PMF) {
    cvl_Trace(CVL_TRACE_INFO, 0, "PMF_FileExtract: Destination is also of format PMF");
    if (pmfPath) files.push_back(cvl_MakeFileSpec(pmfPath, pmfPath, CVL_MSK_PMF));
    return 0;
  }
  std::vector<std::vector<PMF_RECORD>> sets;
  if (int rc = PmfMailSets(handle, sets)) return rc;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    int status = 0;
    if (pmf_SetSatisfies(handle, extraInfo, sets[i], targetMask, status))
      return PMF_ExtractSet(handle, files, tmpl, static_cast<int>(i), &errors, nullptr, false,
                            false);
    if (status != 0) return status;
  }
  return pmf_XConvert(handle, files, targetMask, tmpl, extraInfo, errors, keepSources, converter);
}

int PMF_FileExtractClean(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl,
                         std::uint32_t targetMask, std::uint32_t* extraInfo,
                         std::vector<std::uint16_t>& errors, const char* pmfPath,
                         CvlConverter* converter) {
  return PMF_FileExtract(handle, files, tmpl, targetMask, extraInfo, errors, pmfPath, false,
                         converter);
}

// The set number -1 makes the general function search by target mask.
int PMF_GetDocumentPointersFor(PMF_HANDLE& handle, std::vector<PMF_DOCPOINTER>& pointers,
                               std::uint32_t targetMask, std::vector<std::uint16_t>* errors,
                               int& setIndex, bool conversionAllowed, CvlConverter* converter) {
  return PMF_GetDocumentPointers(handle, pointers, targetMask, errors, setIndex,
                                 conversionAllowed, -1, converter);
}

int PMF_GetDocumentPointersOfSet(PMF_HANDLE& handle, std::vector<PMF_DOCPOINTER>& pointers,
                                 int setNumber, std::vector<std::uint16_t>* errors, int& setIndex) {
  // A negative number is refused here, because the general function would take it as a request to
  // search by mask.
  if (setNumber < 0) {
    pointers.clear();
    if (errors) errors->clear();
    return PMF_ERR_NO_SET;
  }
  return PMF_GetDocumentPointers(handle, pointers, 0, errors, setIndex, false, setNumber, nullptr);
}

// Lists where the files of one set lie inside the container, without extracting them. With
// setNumber 0 or more the set is taken directly; otherwise the target mask decides, and a
// conversion may add the set. setIndex changes only on success.
int PMF_GetDocumentPointers(PMF_HANDLE& handle, std::vector<PMF_DOCPOINTER>& pointers,
                            std::uint32_t targetMask, std::vector<std::uint16_t>* errors,
                            int& setIndex, bool conversionAllowed, int setNumber,
                            CvlConverter* converter) {
  pointers.clear();
  if (errors) errors->clear();
  std::vector<std::vector<PMF_RECORD>> sets;
  if (int rc = PmfMailSets(handle, sets)) return rc;
  if (sets.empty()) return PMF_ERR_NO_SET;
  // The value sets.size() stands for "none found" and also ends the search loop after the first
  // match.
  std::size_t chosen = sets.size();
  if (setNumber >= 0) {
    chosen = static_cast<std::size_t>(setNumber);
  } else {
    int status = 0;
    for (std::size_t i = 0; i < sets.size() && chosen == sets.size(); ++i)
      if (pmf_SetSatisfies(handle, nullptr, sets[i], targetMask, status)) chosen = i;
    if (chosen == sets.size()) {
      if (!conversionAllowed) return PMF_ERR_NO_SET;
      // Convert, drop the produced files and list what the conversion added.
      CVL_FILELIST produced;
      std::vector<std::uint16_t> converted;
      const std::string tmpl =
          (std::filesystem::temp_directory_path() / "cvlptr%d.tmp").string();
      // The result is not looked at. What counts is whether the container has gained a set, and
      // error records in that set reach the caller through errors.
      pmf_XConvert(handle, produced, targetMask, tmpl.c_str(), nullptr, converted, false,
                   converter);
      PmfMailRemoveFiles(produced);
      const std::size_t before = sets.size();
      if (int rc = PmfMailSets(handle, sets)) return rc;
      if (sets.size() == before) return PMF_ERR_NO_SET;
      // The old number of sets is the index of the first new one: with 2 sets before and 3 after,
      // set 2 is chosen.
      chosen = before;
    }
  }
  if (chosen >= sets.size()) return PMF_ERR_NO_SET;
  for (const PMF_RECORD& r : sets[chosen]) {
    // Error records give no pointer. A set made up of them returns 0 with an empty pointer list,
    // so callers must test for that.
    if (r.IsError()) {
      if (errors) errors->push_back(static_cast<std::uint16_t>(r.error));
      continue;
    }
    PMF_DOCPOINTER p;
    p.position = r.contentPosition;
    p.length = r.length;
    p.format = r.format;
    p.flags = r.flags;
    std::memcpy(p.path, r.path, sizeof p.path);
    std::memcpy(p.name, r.name, sizeof p.name);
    pointers.push_back(p);
  }
  setIndex = static_cast<int>(chosen);
  return 0;
}

// Looks first for the whole mail as PMF_CreateAsciiMailPMF stores it, in set 1. If it is not
// there, the set is searched by target mask.
int PMF_GetMailPointer(PMF_HANDLE& handle, std::int32_t& position, std::int32_t& length,
                       int& setIndex, std::uint32_t targetMask, CvlConverter* converter) {
  std::vector<PMF_DOCPOINTER> pointers;
  if (PMF_GetDocumentPointers(handle, pointers, targetMask, nullptr, setIndex, false, 1,
                              converter) == 0 &&
      !pointers.empty() && std::strcmp(pointers[0].name, "Received.eml") == 0) {
    position = pointers[0].position;
    length = pointers[0].length;
    setIndex = 1;
    return 0;
  }
  // Conversion is allowed in this second attempt, so asking for a pointer can add sets to the
  // container.
  if (int rc = PMF_GetDocumentPointers(handle, pointers, targetMask, nullptr, setIndex, true, -1,
                                       converter))
    return rc;
  if (pointers.empty()) return PMF_ERR_NO_SET;
  position = pointers[0].position;
  length = pointers[0].length;
  return 0;
}
