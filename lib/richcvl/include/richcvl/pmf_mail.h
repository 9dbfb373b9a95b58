// PMF containers as mail messages: a container built from a received plain or MIME mail
// (voice-mail parts joined into one "message.wav"), the test whether a set already satisfies a
// wanted format, conversion of a container's documents with failures recorded as error records,
// extraction for a target, and the listing of where documents lie inside a container.
//
// Conversions the container operations do not make themselves go through a CvlConverter (the
// conversion engine); without one such a conversion fails with 14 and is recorded as failed.
#pragma once

#include <cstdint>
#include <vector>

#include "cheapcvl/pmf.h"
#include "richcvl/converter_hook.h"

// Status numbers beyond those of the container.
enum : int { PMF_ERR_NO_SET = 121 };  // no such set, or none satisfying the target

// Every format but EML and PMF (the target of a mail split), and the same with PMF.
inline constexpr std::uint32_t PMF_TARGET_ALL_PARTS = 0xFFF9FFFFu;
inline constexpr std::uint32_t PMF_TARGET_ALL_PARTS_PMF = 0xFFFDFFFFu;
// Formats of voice files (joined in a voice mail).
inline constexpr std::uint32_t PMF_VOICE_FORMATS = 0xB2C000C0u;

// Where one document lies inside a container.
struct PMF_DOCPOINTER {
  std::int32_t position = 0;
  std::int32_t length = 0;
  std::uint32_t format = 0;
  std::uint32_t flags = 0;
  char path[PMF_TEXT_SIZE] = {};
  char name[PMF_TEXT_SIZE] = {};
};

// A container from a received plain-text mail: its text segments and uuencoded attachments as
// originals, the whole mail (ASC, "Received.eml") as the first conversion set.
int PMF_CreateAsciiMailPMF(const char* mailPath, const char* pmfPath, const char* tmpl, bool oem);
inline int PMF_CreateAsciiMailPmfAnsi(const char* pmfPath, const char* mailPath,
                                      const char* tmpl) {
  return PMF_CreateAsciiMailPMF(mailPath, pmfPath, tmpl, false);
}
inline int PMF_CreateAsciiMailPmfOem(const char* pmfPath, const char* mailPath,
                                     const char* tmpl) {
  return PMF_CreateAsciiMailPMF(mailPath, pmfPath, tmpl, true);
}

// Adds a MIME mail (optionally as an original) and its parts as the first conversion set; the
// part-formats word goes into the first original record's format. With `voiceMail`, voice parts
// after the first are appended to it (100 ms of silence between) and the result is named
// "message.wav"; without `keepAll`, a split of exactly two parts keeps only the second.
// 11 when a conversion set exists already.
int PMF_AddMimeFileVpim(PMF_HANDLE& handle, const CVL_FILESPEC& mail, const char* tmpl,
                        bool keepAll, bool voiceMail, bool addOriginal);
inline int PMF_AddMimeFile(PMF_HANDLE& handle, const CVL_FILESPEC& mail, const char* tmpl) {
  return PMF_AddMimeFileVpim(handle, mail, tmpl, true, false, true);
}
inline int PMF_AddMimeFileMain(PMF_HANDLE& handle, const CVL_FILESPEC& mail, const char* tmpl) {
  return PMF_AddMimeFileVpim(handle, mail, tmpl, false, false, true);
}

// Whether the set that starts with `first` satisfies the target: with extra information of
// magic 2345 or 2378 by the request number it carries; otherwise by the formats of its files
// (an error record never satisfies). `status` receives a read failure.
bool pmf_SetSatisfies(PMF_HANDLE& handle, const std::uint32_t* extraInfo,
                      const std::vector<PMF_RECORD>& set, std::uint32_t targetMask, int& status);
// Whether any set from number `firstSet` on satisfies the target (no extra information).
bool CheckConversionExistance(PMF_HANDLE& handle, std::uint32_t targetMask, int firstSet);

// Appends an error record for the target as a new set at the end of the chain.
int pmf_WriteErrorRecord(PMF_HANDLE& handle, std::uint32_t targetMask, int error);

// Converts the container's documents to the target through the converter; results go to the
// caller (who deletes them). A failure appends an error record and adds its status to `errors`.
int pmf_XConvert(PMF_HANDLE& handle, CVL_FILELIST& files, std::uint32_t targetMask,
                 const char* tmpl, std::uint32_t* extraInfo, std::vector<std::uint16_t>& errors,
                 bool keepSources, CvlConverter* converter);

// The container's documents in the target format, from the first satisfying set or by
// conversion; with the PMF bit in the target, the container itself (`pmfPath`).
int PMF_FileExtract(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl,
                    std::uint32_t targetMask, std::uint32_t* extraInfo,
                    std::vector<std::uint16_t>& errors, const char* pmfPath, bool keepSources,
                    CvlConverter* converter);

// PMF_FileExtract with the lists emptied first and the extracted sources removed.
int PMF_FileExtractClean(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl,
                         std::uint32_t targetMask, std::uint32_t* extraInfo,
                         std::vector<std::uint16_t>& errors, const char* pmfPath,
                         CvlConverter* converter);

// Lists the documents of set `setNumber`, or (with -1) of the first set satisfying the target,
// converting when allowed and nothing satisfies. Error records add their codes to `errors`.
// 121 when there is no such set.
int PMF_GetDocumentPointers(PMF_HANDLE& handle, std::vector<PMF_DOCPOINTER>& pointers,
                            std::uint32_t targetMask, std::vector<std::uint16_t>* errors,
                            int& setIndex, bool conversionAllowed, int setNumber,
                            CvlConverter* converter);
// The documents of the first set satisfying the target (converting when allowed), or of the
// set numbered `setNumber` (121 for a negative or missing set).
int PMF_GetDocumentPointersFor(PMF_HANDLE& handle, std::vector<PMF_DOCPOINTER>& pointers,
                               std::uint32_t targetMask, std::vector<std::uint16_t>* errors,
                               int& setIndex, bool conversionAllowed, CvlConverter* converter);
int PMF_GetDocumentPointersOfSet(PMF_HANDLE& handle, std::vector<PMF_DOCPOINTER>& pointers,
                                 int setNumber, std::vector<std::uint16_t>* errors, int& setIndex);
// The whole received mail ("Received.eml" in set 1), else the first document of the set that
// satisfies the target.
int PMF_GetMailPointer(PMF_HANDLE& handle, std::int32_t& position, std::int32_t& length,
                       int& setIndex, std::uint32_t targetMask, CvlConverter* converter);
