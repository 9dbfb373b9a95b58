// Rating documents and containers against a target without converting them, and the list
// conversion by way of a container.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "richcvl/convert_graph.h"
#include "richcvl/convert_setup.h"
#include "richcvl/pmf_mail.h"

namespace {

// Caps how many records RatingContainer rates. Property records are skipped before they count, so
// the 202nd document and those after it have no effect on the points.
constexpr int kRatingMaxRecords = 201;

// Adds a document to a new container: a mail through the MIME adder, anything else as original.
int RatingPack(const std::string& container, const CVL_FILELIST& sources, bool oem,
               const char* tmpl) {
  PMF_HANDLE_PTR handle;
  int rc = PMF_Create(container.c_str(), handle, oem);
  if (rc != CVL_OK) return rc;
  for (const CVL_FILESPEC& s : sources) {
    rc = (s.format & CVL_MSK_EML)
             ? PMF_AddMimeFile(*handle, cvl_MakeFileSpec(s.path, s.name, CVL_MSK_EML, s.flags), tmpl)
             : PMF_AddOriginalFile(*handle, s);
    if (rc != CVL_OK) break;
  }
  // Closed even after a failed add, and the error of the add is returned in preference to that of
  // the close. The file itself stays on disk: both callers delete it when this returns an error.
  const int closed = PMF_Close(handle);
  return rc != CVL_OK ? rc : closed;
}

// The container's rating (step by step as the container's first record asks).
int RatingContainer(const char* path, std::uint32_t target, bool container, bool mailTarget,
                    bool fromMail, std::uint32_t* chosen, int* error) {
  PMF_HANDLE_PTR handle;
  int rc = PMF_Open(path, handle, false, false);
  if (rc != CVL_OK) {
    *error = rc;
    return 0;
  }
  std::vector<std::vector<PMF_RECORD>> sets;
  if (PMF_ListRecords(*handle, sets) != CVL_OK) {
    *error = CVL_ERR_READ;
    return 0;
  }
  // An empty container rates 0 without setting error, which tells it apart from one that could not
  // be opened or read.
  if (sets.empty() || sets[0].empty()) return 0;
  std::size_t set = 0;
  const PMF_RECORD& first = sets[0][0];
  // A mail in the first record moves the rating to the second set, so a mail without a link or
  // with a single set gets 0. For a mail target that second set is not looked at: the answer is 99
  // at once.
  if (first.format & CVL_MSK_EML) {
    if (first.setLink == -1 || sets.size() < 2) return 0;
    if (mailTarget) {
      *chosen = CVL_MSK_EML;
      return 99;
    }
    set = 1;
  }
  CVL_FILELIST docs;
  for (const PMF_RECORD& r : sets[set]) {
    if (static_cast<int>(docs.size()) >= kRatingMaxRecords) break;
    if (r.IsProperty()) continue;
    // Names are kept for the BIN, PS and JPG formats and blanked for the rest. The extension test
    // below therefore has to look at r.name, since the name in d may already be empty.
    const bool keepName = (r.format & (CVL_MSK_BIN | CVL_MSK_PS | CVL_MSK_JPG)) != 0;
    CVL_FILESPEC d = cvl_MakeFileSpec(r.path, keepName ? r.name : "", r.format, r.flags);
    if ((r.format & CVL_GRP_PLAIN_TEXT) && cvl_IsBinaryExtension(r.name)) d.format = CVL_MSK_BIN;
    docs.push_back(d);
  }
  // Records were present but all of them were properties, so there is no document left to convert.
  if (docs.empty()) return 100;
  int points = cvl_ListPoints(docs, target, container || mailTarget);
  // A full 100 is kept for a container target or for mail to mail. The same list rated for a plain
  // document target drops from 100 to 99, while 99 and less stay as they are.
  if (points == 100 && !(container || (mailTarget && fromMail))) points = 99;
  if (points > 0) {
    std::uint32_t s = 0, t = 0;
    // The chosen format comes from the first document alone, although the points cover the whole
    // list.
    cvl_BestConversion(docs[0].format, target, &s, &t, nullptr, nullptr);
    *chosen = t | (mailTarget ? CVL_MSK_EML : 0u);
    return points;
  }
  return CheckConversionExistance(*handle, target | (mailTarget ? CVL_MSK_EML : 0u), 1) ? 60 : 0;
}

}  // namespace

// Returns the points; 0 means no conversion or a failure, and error tells which. When ratedPath
// and tmpl are both given, a source that is not yet a container is packed into a new one. On
// success that file is left to the caller, as nothing here deletes it.
int CVL_OptimalConversionGet(const char* source, const char* originalName, std::string* ratedPath,
                             const char* tmpl, std::uint32_t sourceMask, std::uint32_t targetMask,
                             std::uint32_t* chosenTarget, int* error, bool oem) {
  std::uint32_t chosenLocal = 0;
  int errorLocal = 0;
  if (!chosenTarget) chosenTarget = &chosenLocal;
  if (!error) error = &errorLocal;
  *chosenTarget = 0;
  *error = 0;
  if (!source) return 0;
  const bool container = (targetMask & CVL_MSK_PMF) != 0;
  // The container bit is remembered above and then removed, so that the rating below sees the
  // document format alone.
  targetMask &= ~CVL_MSK_PMF;
  bool isContainer = (sourceMask & CVL_MSK_PMF) != 0;
  const bool fromMail = (sourceMask & CVL_MSK_EML) != 0;
  std::string rated = source;
  if (ratedPath && tmpl && !isContainer) {
    std::string name;
    if (!CVL_GetFilename(name, tmpl, "PMF", 1)) {
      *error = CVL_ERR_TEMPLATE;
      return 0;
    }
    const CVL_FILELIST one = {cvl_MakeFileSpec(source, originalName ? originalName : "", sourceMask)};
    if (int rc = RatingPack(name, one, oem, tmpl)) {
      std::remove(name.c_str());
      *error = rc;
      return 0;
    }
    rated = name;
    // A packed mail is rated from the records of its container, any other packed document still by
    // its source mask. ratedPath names the new container in both cases.
    if (fromMail) isContainer = true;
  }
  if (ratedPath) *ratedPath = rated;
  if (!isContainer) {
    int points = cvl_BestConversion(sourceMask, targetMask, nullptr, chosenTarget, nullptr, originalName);
    if (targetMask & CVL_MSK_EML) {
      *chosenTarget |= CVL_MSK_EML;
      // The same ceiling as for containers: a mail target turns 100 into 99.
      if (points > 99) points = 99;
    }
    return points;
  }
  const bool mailTarget = (targetMask & CVL_MSK_EML) != 0;
  return RatingContainer(rated.c_str(), targetMask & ~CVL_MSK_EML, container, mailTarget, fromMail,
                         chosenTarget, error);
}

// Packs the sources into a container of its own, extracts that to the target format and appends
// the outcome to results. A lone source that is already a container is opened in place and is not
// deleted here.
int cvl_XConvertPMF(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t target,
                    const char* tmpl, const void* options, std::vector<std::uint16_t>* errors,
                    bool oem) {
  if (!CVL_Initstandard()) return CVL_ERR_INIT;
  if (sources.empty()) return CVL_ERR_NOTHING_PRODUCED;
  std::string container;
  bool made = false;
  if (sources.size() == 1 && (sources[0].format & CVL_MSK_PMF)) {
    container = sources[0].path;
  } else {
    if (!CVL_GetFilename(container, tmpl, "PMF", 1)) return CVL_ERR_TEMPLATE;
    if (int rc = RatingPack(container, sources, oem, tmpl)) {
      std::remove(container.c_str());
      return rc;
    }
    made = true;
  }
  std::vector<std::uint16_t> localErrors;
  std::vector<std::uint16_t>& errs = errors ? *errors : localErrors;
  CVL_FILELIST produced;
  int rc;
  {
    // The handle has its own block and is closed before the fax step and the removal below. An
    // error of the close counts only if the extraction succeeded.
    PMF_HANDLE_PTR handle;
    rc = PMF_Open(container.c_str(), handle, true, oem);
    if (rc == CVL_OK) {
      // The extraction reads the record as the container's extra information (its first word).
      std::uint32_t extra = 0;
      if (options) std::memcpy(&extra, options, sizeof extra);
      rc = PMF_FileExtract(*handle, produced, tmpl, target, options ? &extra : nullptr, errs,
                           container.c_str(), true, &cvl_DefaultConverter());
      const int closed = PMF_Close(handle);
      if (rc == CVL_OK) rc = closed;
    }
  }
  for (std::uint32_t fax : {CVL_MSK_FG3, CVL_MSK_FG4, CVL_MSK_TG3, CVL_MSK_TG4})
    if (rc == CVL_OK) rc = AddAllFaxes(produced, fax, tmpl);
  bool keepContainer = false;
  // The container itself can be among the produced files; deleting it then would leave results
  // naming a file that is gone.
  for (const CVL_FILESPEC& p : produced) keepContainer |= container == p.path;
  if (made && !keepContainer) std::remove(container.c_str());
  // Appended before the error is checked, so files produced ahead of a failure still reach the
  // caller together with the error code.
  results.insert(results.end(), produced.begin(), produced.end());
  if (rc != CVL_OK) return rc;
  return produced.empty() ? static_cast<int>(CVL_ERR_NOTHING_PRODUCED) : static_cast<int>(CVL_OK);
}
