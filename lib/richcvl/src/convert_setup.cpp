// Process-wide set-up of the conversion library (coder tables, text-to-fax fonts, switches) and
// the dispatch of one file to the converter of its pair of format codes.
#include "richcvl/convert_setup.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/cvl_stream.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/language_guess.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/text_codepages.h"
#include "foundation/fs_operations.h"
#include "richcvl/convert_graph.h"
#include "richcvl/fax_convert.h"
#include "richcvl/g3_codec.h"
#include "richcvl/text_fax.h"
#include "richcvl/wave_file.h"

namespace {

// Use counts of what the prepared conversions hold, and the text-to-fax flag, under one mutex.
struct SetupState {
  // Not recursive: a function that holds it must not call another one here that locks it, such as
  // SetupLoadItem or CVL_InitTextToFax.
  std::mutex mutex;
  // Counted by item name, not by the resource behind it: g3dec and g3enc have separate counts
  // although both start the same coder pair.
  std::map<std::string, int> uses;
  bool textToFax = false;
  unsigned textToFaxGroups = 0;  // font groups CVL_InitTextToFax loaded, one bit each
};

// The font groups of text to fax, in loading order, and their releases.
int (*const kSetupFontLoads[])() = {cvl_LoadTelexFont, cvl_LoadOemFonts, cvl_LoadAnsiFonts,
                                    cvl_LoadLargeFonts};
// Must keep the order of kSetupFontLoads, because one index, which is also the bit number in
// textToFaxGroups, selects the load and its release.
void (*const kSetupFontReleases[])() = {cvl_ReleaseTelexFont, cvl_ReleaseOemFonts,
                                        cvl_ReleaseAnsiFonts, cvl_ReleaseLargeFonts};

SetupState& SetupShared() {
  // Built on first use, so it is ready even if another file's static initialiser calls in here
  // early.
  static SetupState state;
  return state;
}

std::mutex setup_coders_mutex;  // loads and releases of the standard coders
// Changed only under setup_coders_mutex; being atomic, it can be read by cvl_FaxCodersLoaded
// without that lock.
std::atomic<bool> setup_coders_loaded{false};
std::atomic<bool> setup_ocr{false};
std::atomic<bool> setup_fax_printing{false};
std::atomic<std::uint8_t> setup_dcx_resolution{1};
std::atomic<std::uint16_t> setup_picture_width{800};

// The process's own use of the coder tables: decoding and encoding of G3 and G4 (the tables are
// built together, so one use each for decoder and encoder).
int SetupLoadCoders() {
  // The pairs are (21, 14) and (21, 15). cvl_ReleaseFaxCoders has to stop the same pairs, while
  // prepared conversions use (14, 21) and (15, 21).
  for (int family : {14, 15})
    if (int rc = FaxCoderStart(21, family)) return rc;
  return CVL_OK;
}

// True for regular files only: a directory of that name or a failing stat gives false.
bool SetupFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One prepared item: a coder table use or a font group.
int SetupLoadItem(const std::string& item) {
  int rc = CVL_OK;
  if (item == "g3dec" || item == "g3enc")
    rc = FaxCoderStart(14, 21);
  else if (item == "g4dec" || item == "g4enc")
    rc = FaxCoderStart(15, 21);
  else if (item == "oem")
    rc = cvl_LoadOemFonts();
  else if (item == "ansi")
    rc = cvl_LoadAnsiFonts();
  else if (item == "telex" || item == "telexdcx")
    rc = cvl_LoadTelexFont();
  // Counted only after a successful load, so a failed item leaves nothing for SetupReleaseItem to
  // give back. The load itself runs outside the lock.
  if (rc == CVL_OK) {
    std::lock_guard<std::mutex> lock(SetupShared().mutex);
    ++SetupShared().uses[item];
  }
  return rc;
}

void SetupReleaseItem(const std::string& item) {
  {
    // The count is checked and lowered under the lock, and the resource is released after it. A
    // surplus release stops at the count of 0 and so cannot take away a use that belongs to the
    // standard coders or to CVL_InitTextToFax.
    std::lock_guard<std::mutex> lock(SetupShared().mutex);
    int& n = SetupShared().uses[item];
    if (n <= 0) {
      cvl_Trace(CVL_TRACE_WARN, 0, "cvl_ReleaseConversion: %s released more often than prepared",
                item.c_str());
      return;
    }
    --n;
  }
  if (item == "g3dec" || item == "g3enc")
    FaxCoderStop(14, 21);
  else if (item == "g4dec" || item == "g4enc")
    FaxCoderStop(15, 21);
  else if (item == "oem")
    cvl_ReleaseOemFonts();
  else if (item == "ansi")
    cvl_ReleaseAnsiFonts();
  else if (item == "telex" || item == "telexdcx")
    cvl_ReleaseTelexFont();
}

bool SetupIsTextFaxTarget(int code) {
  return code == CVL_FRM_FG3 || code == CVL_FRM_FG4 || code == CVL_FRM_DCX ||
         code == CVL_FRM_TG3 || code == CVL_FRM_TG4;
}

bool SetupIsDecodeTarget(int code) {
  return code == 13 || code == CVL_FRM_DCX || code == CVL_FRM_PCL || code == CVL_FRM_BMP;
}

// What a pair of codes needs, in loading order.
std::vector<std::string> SetupItemsFor(int source, int target) {
  // The first matching rule decides. Preparing and releasing both call this function, so its
  // answer for a pair must not change between the two calls, or the counts in SetupState go wrong.
  if ((source == CVL_FRM_ASC || source == CVL_FRM_AS7) && SetupIsTextFaxTarget(target)) return {"oem"};
  if (source == CVL_FRM_TXT && SetupIsTextFaxTarget(target)) return {"ansi"};
  if (source == CVL_FRM_TLX && SetupIsTextFaxTarget(target))
    return {target == CVL_FRM_DCX ? "telexdcx" : "telex"};
  if (source == CVL_FRM_FG3 && SetupIsDecodeTarget(target)) return {"g3dec"};
  // Going from one fax coding to the other needs two items, the decoder of the source and the
  // encoder of the target. This and the reverse pair are the cases where cvl_PrepareConversion may
  // have to undo a first item.
  if (source == CVL_FRM_FG3 && target == CVL_FRM_FG4) return {"g3dec", "g4enc"};
  if (source == CVL_FRM_FG4 && SetupIsDecodeTarget(target)) return {"g4dec"};
  if (source == CVL_FRM_FG4 && target == CVL_FRM_FG3) return {"g4dec", "g3enc"};
  if (source == CVL_FRM_DCX || source == CVL_FRM_BMP) {
    if (target == CVL_FRM_FG3 || target == CVL_FRM_PCL) return {"g3enc"};
    if (target == CVL_FRM_FG4) return {"g4enc"};
  }
  // An empty list is not an error: cvl_PrepareConversion then loads nothing and returns CVL_OK.
  return {};
}

bool SetupIsVoice(int code) {
  return code == CVL_FRM_PCM || code == CVL_FRM_WAV || code == CVL_FRM_WAV_A ||
         code == CVL_FRM_WAV_MU || code == CVL_FRM_WAV_16;
}

// The voice pairs and which direction serves them: 1 wave to voice, 2 voice to wave, 0 none.
int SetupVoiceConverter(int source, int target) {
  const bool waveSource = source == CVL_FRM_WAV || source == CVL_FRM_WAV_16;
  const bool lawSource = source == CVL_FRM_WAV_A || source == CVL_FRM_PCM || source == CVL_FRM_WAV_MU;
  if (waveSource && (target == CVL_FRM_WAV_A || target == CVL_FRM_PCM || target == CVL_FRM_WAV_MU))
    return 1;
  // WAV and WAV_16 into each other also count as direction 1, although both sides are wave
  // formats.
  if ((source == CVL_FRM_WAV_16 && target == CVL_FRM_WAV) ||
      (source == CVL_FRM_WAV && target == CVL_FRM_WAV_16))
    return 1;
  // Equal codes are excluded, so WAV_A to WAV_A ends at 0, which ConvertFileFormat turns into
  // CVL_ERR_NO_MATCH.
  if (lawSource && source != target && (target == CVL_FRM_WAV || target == CVL_FRM_WAV_A || target == CVL_FRM_PCM ||
                    target == CVL_FRM_WAV_MU))
    return 2;
  // WAV_16 is reached from WAV_A and WAV_MU but not from PCM, which gets 0.
  if ((source == CVL_FRM_WAV_A || source == CVL_FRM_WAV_MU) && target == CVL_FRM_WAV_16) return 2;
  return 0;
}

// The text converters of the 8 by 8 table (codes 0 to 5).
bool SetupHasTextConverter(int source, int target) {
  switch (source) {
    case CVL_FRM_ASC:
    case CVL_FRM_TXT:
    case CVL_FRM_AS7:
      // ASC, TXT and AS7 convert into each other and to TLX and MIT. TLX and MIT lead back to
      // those three only, so there is no direct way between TLX and MIT. A format is never
      // converted to itself.
      return source != target && (target == CVL_FRM_ASC || target == CVL_FRM_TXT ||
                                  target == CVL_FRM_TLX || target == CVL_FRM_AS7 ||
                                  target == CVL_FRM_MIT);
    case CVL_FRM_TLX:
      return target == CVL_FRM_ASC || target == CVL_FRM_TXT || target == CVL_FRM_AS7;
    case CVL_FRM_MIT:
      return target == CVL_FRM_ASC || target == CVL_FRM_TXT || target == CVL_FRM_AS7;
    default:
      return false;
  }
}

int SetupConvertText(const char* source, int sourceCode, const char* target, int targetCode) {
  CVL_STREAM in, out;
  int rc = StreamOpenBuffered(in, source, CVL_MODE_READ);
  if (rc != CVL_OK) return rc;
  // The target is created only once the source is open, so an unreadable source does not leave a
  // new target file behind. If the target fails, the source has to be closed here, as the common
  // closing below is not reached.
  if ((rc = StreamOpenBuffered(out, target, CVL_MODE_CREATE)) != CVL_OK) {
    StreamClose(in);
    return rc;
  }
  rc = cvl_ConvertText(sourceCode, targetCode, in, out);
  StreamClose(in);
  StreamClose(out);
  return rc;
}

}  // namespace

std::int32_t cvl_OptionsMagic(const void* options) {
  if (!options) return 0;
  std::int32_t magic;
  // Copied bytewise because options has no known type or alignment. A pointer that is not null
  // must therefore have at least four readable bytes; null gives 0.
  std::memcpy(&magic, options, sizeof magic);
  return magic;
}

// Returns the caller's own pointer, not a copy, and only if the leading magic number matches. Null
// and option blocks of another kind both give null, so callers need a single check.
const CVL_CONVOPTIONS* cvl_AsConvOptions(const void* options) {
  return cvl_OptionsMagic(options) == CVL_CONVOPTIONS_MAGIC
             ? static_cast<const CVL_CONVOPTIONS*>(options)
             : nullptr;
}

// Ensured on every call, so that the coders come back after a release.
bool CVL_Initstandard() { return cvl_InitFaxCoders() == CVL_OK; }

int cvl_InitFaxCoders() {
  // Held during the whole load, so that threads arriving together load the tables once and the
  // later ones return only when they are ready. After a failure the flag stays false and the next
  // call tries again.
  std::lock_guard<std::mutex> lock(setup_coders_mutex);
  if (setup_coders_loaded.load()) return CVL_OK;
  const int rc = SetupLoadCoders();
  setup_coders_loaded.store(rc == CVL_OK);
  return rc;
}

void cvl_ReleaseFaxCoders() {
  std::lock_guard<std::mutex> lock(setup_coders_mutex);
  // The exchange makes a repeated release do nothing, so each successful load is matched by one
  // stop per family.
  if (!setup_coders_loaded.exchange(false)) return;
  for (int family : {14, 15}) FaxCoderStop(21, family);
}

bool cvl_FaxCodersLoaded() { return setup_coders_loaded.load(); }

// Returns true on every path, also when font files are missing or a group fails to load, and the
// flag is set in those cases too. Another attempt is made only after CVL_ReleaseTextToFax;
// textToFaxGroups tells what is really held.
bool CVL_InitTextToFax() {
  SetupState& s = SetupShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.textToFax) return true;
  CVL_FILELIST missing;
  const bool found = cvl_CheckTextToFaxFiles(missing) == CVL_OK;
  if (found) {
    cvl_Trace(CVL_TRACE_INFO, 0, "CVL init: all needed files found");
  } else {
    cvl_Trace(CVL_TRACE_WARN, 0,
              "A font file is missing. The file is only needed if you are using old format "
              "fax-logos");
    for (const CVL_FILESPEC& f : missing) cvl_Trace(CVL_TRACE_WARN, 0, "  %s", f.path);
  }
  // Each group is loaded in turn; when one fails it and those loaded before it are released.
  // Without the files nothing is loaded, so that the release gives back nothing either.
  s.textToFaxGroups = 0;
  for (int g = 0; found && g < 4; ++g) {
    // If group 2 fails, groups 1 and 0 are released in that order and the mask returns to 0. With
    // all four loaded the mask is 1 + 2 + 4 + 8 = 15.
    if (kSetupFontLoads[g]() != CVL_OK) {
      for (int r = g - 1; r >= 0; --r) kSetupFontReleases[r]();
      s.textToFaxGroups = 0;
      cvl_Trace(CVL_TRACE_WARN, 0, "CVL_InitTextToFax: font group %d failed", g);
      break;
    }
    s.textToFaxGroups |= 1u << g;
  }
  s.textToFax = true;
  return true;
}

void CVL_ReleaseTextToFax() {
  SetupState& s = SetupShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.textToFax) return;
  // Only the groups the initialisation holds: the others are other users' uses.
  for (int g = 0; g < 4; ++g)
    if (s.textToFaxGroups & (1u << g)) kSetupFontReleases[g]();
  s.textToFaxGroups = 0;
  s.textToFax = false;
}

// Takes all items of the pair or none, and adds one use per call, so each success needs one
// cvl_ReleaseConversion with the same codes.
int cvl_PrepareConversion(int sourceCode, int targetCode) {
  const auto items = SetupItemsFor(sourceCode, targetCode);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // For FG3 to FG4 the items are g3dec and g4enc. If g4enc fails, i is 1, and the loop below
    // releases item 0 and then ends; the failed item is not released, as it was never counted.
    if (int rc = SetupLoadItem(items[i])) {
      while (i-- > 0) SetupReleaseItem(items[i]);
      return rc;
    }
  }
  return CVL_OK;
}

int cvl_ReleaseConversion(int sourceCode, int targetCode) {
  for (const std::string& item : SetupItemsFor(sourceCode, targetCode)) SetupReleaseItem(item);
  return CVL_OK;
}

int cvl_PrepareConversionMasks(std::uint32_t sourceMask, std::uint32_t targetMask) {
  return cvl_PrepareConversion(cvl_FormatMaskToCode(sourceMask), cvl_FormatMaskToCode(targetMask));
}

int cvl_ReleaseConversionMasks(std::uint32_t sourceMask, std::uint32_t targetMask) {
  return cvl_ReleaseConversion(cvl_FormatMaskToCode(sourceMask), cvl_FormatMaskToCode(targetMask));
}

int cvl_PreparedUses(const char* item) {
  std::lock_guard<std::mutex> lock(SetupShared().mutex);
  // Uses find rather than the index operator, so asking about an unknown item does not add an
  // entry to the map.
  const auto it = SetupShared().uses.find(item ? item : "");
  return it == SetupShared().uses.end() ? 0 : it->second;
}

void cvl_SetDataDirectory(const char* path) { cvl_SetTextToFaxDataDir(path); }

std::string cvl_DataDirectory() { return cvl_GetTextToFaxDataDir(); }

// A null or overlong directory, or one without the program, leaves the points as they were.
void cvl_SetSoundExchanger(const char* directory) {
  if (!directory || std::strlen(directory) > 251) return;
  const std::string dir = directory;
  cvl_Trace(CVL_TRACE_INFO, 0, "Sound exchanger: %s/sox", dir.c_str());
  if (!SetupFileExists(dir + "/sox.exe")) return;
  const std::uint32_t sound[] = {CVL_MSK_AU, CVL_MSK_AIFF, CVL_MSK_WAV};
  // Sets 70 points for the six ordered pairs of three different sound formats. This concerns the
  // rating only: ConvertFileFormat itself still answers AU and AIFF codes with CVL_ERR_SOUND.
  for (std::uint32_t a : sound)
    for (std::uint32_t b : sound)
      if (a != b)
        cvl_SetDirectPoints(cvl_FormatRow(a), cvl_FormatRow(b), 70);
}

// Enables recognition only after a trial run: the program in the directory is started with the
// argument "test" and must exit with 0. The call blocks until that process ends.
void cvl_SetOcr(bool on, const char* directory) {
  // Cleared first, so every early return below leaves recognition off.
  setup_ocr.store(false);
  if (!on || !directory || std::strlen(directory) >= 247) return;
  const std::string program = std::string(directory) + "/recognit";
  // Writable arrays, because the argument vector of posix_spawn holds pointers to non-const char.
  char arg0[] = "recognit";
  char arg1[] = "test";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid;
  // Started directly (no shell): the directory is never interpreted.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  // An end by signal counts as failure just as a nonzero exit code does.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
  setup_ocr.store(true);
  cvl_SetDirectPoints(cvl_FormatRow(CVL_MSK_FG3), cvl_FormatRow(CVL_MSK_BIN), 51);
  cvl_SetDirectPoints(cvl_FormatRow(CVL_MSK_FG4), cvl_FormatRow(CVL_MSK_BIN), 53);
}

bool cvl_OcrEnabled() { return setup_ocr.load(); }

void cvl_SetFaxPrinting(bool on) {
  setup_fax_printing.store(on);
  if (!on) return;
  // BIN and JPG each get 90 points to the two G3 targets and 93 to the two G4 targets.
  for (std::uint32_t from : {CVL_MSK_BIN, CVL_MSK_JPG}) {
    const int row = cvl_FormatRow(from);
    cvl_SetDirectPoints(row, cvl_FormatRow(CVL_MSK_FG3), 90);
    cvl_SetDirectPoints(row, cvl_FormatRow(CVL_MSK_TG3), 90);
    cvl_SetDirectPoints(row, cvl_FormatRow(CVL_MSK_FG4), 93);
    cvl_SetDirectPoints(row, cvl_FormatRow(CVL_MSK_TG4), 93);
  }
}

void cvl_SetDcxResolution(std::uint8_t on) { setup_dcx_resolution.store(on); }
std::uint8_t cvl_DcxResolution() { return setup_dcx_resolution.load(); }
void cvl_SetPictureWidth(std::uint16_t width) { setup_picture_width.store(width); }
std::uint16_t cvl_PictureWidth() { return setup_picture_width.load(); }

void cvl_SetLanguages(const std::uint8_t (&switches)[9]) { cvl_SetLanguageSwitches(switches); }

int cvl_LanguageCount() { return cvl_LanguageSwitchCount(); }

// Picks the converter by a fixed order of checks: PostScript, sound, system-font or TIFF pages,
// bitmap-font fax, voice, and last plain text. Earlier branches return, so moving one changes
// which converter serves a pair that fits several.
int ConvertFileFormat(const char* source, int sourceCode, const char* target, int targetCode,
                      const void* options) {
  // Both codes are checked before the masks are derived from them; 0 to 37 is accepted.
  if (sourceCode < 0 || sourceCode > 37) return CVL_ERR_SOURCE_CODE;
  if (targetCode < 0 || targetCode > 37) return CVL_ERR_TARGET_CODE;
  if (!source || !target) return CVL_ERR_OPEN;
  if (!CVL_Initstandard()) return CVL_ERR_INIT;

  if (sourceCode == CVL_FRM_PS) {
    // PostScript is not converted: the one target allowed is BINARY, and that is a plain file
    // copy.
    if (targetCode != CVL_FRM_BINARY) return CVL_ERR_NO_MATCH;
    return Vo::FsCopyFile(source, target, false) ? static_cast<int>(CVL_OK) : static_cast<int>(CVL_ERR_COPY);
  }
  if (sourceCode == CVL_FRM_AIFF || sourceCode == CVL_FRM_AU || targetCode == CVL_FRM_AIFF ||
      targetCode == CVL_FRM_AU)
    return CVL_ERR_SOUND;

  const bool textSource = sourceCode == CVL_FRM_ASC || sourceCode == CVL_FRM_TXT ||
                          sourceCode == CVL_FRM_TLX || sourceCode == CVL_FRM_AS7;
  const bool pageTarget = targetCode == CVL_FRM_FG3 || targetCode == CVL_FRM_FG4 ||
                          targetCode == CVL_FRM_DCX || targetCode == CVL_FRM_PCL ||
                          targetCode == CVL_FRM_TG3 || targetCode == CVL_FRM_TG4;
  const std::uint32_t sourceMask = cvl_FormatCodeToMask(sourceCode);
  const std::uint32_t targetMask = cvl_FormatCodeToMask(targetCode);
  // A logo request is recognised by the first word of options. It keeps text away from the page
  // renderer and is passed on to cvl_TextToFax further down.
  const bool logoRequest = cvl_OptionsMagic(options) == CVL_FAXLOGO_MAGIC;

  // Telex always goes to the bitmap-font renderer: the system-font pages serve plain text only.
  if (pageTarget && !logoRequest && sourceCode != CVL_FRM_TLX &&
      (sourceCode == CVL_FRM_RTF || textSource || (sourceMask & CVL_GRP_TIFF_SOURCES))) {
    // AS7 is handed over as ASC; other sources keep their own mask. The result of tif_Convert is
    // final, with no fallback to the bitmap fonts.
    CVL_FILELIST sources = {
        cvl_MakeFileSpec(source, "", sourceCode == CVL_FRM_AS7 ? CVL_MSK_ASC : sourceMask)};
    CVL_FILELIST targets = {cvl_MakeFileSpec(target, "", targetMask)};
    return tif_Convert(sources, targets, nullptr, targetMask, nullptr, nullptr, true);
  }
  // What arrives here is telex, or other text with a logo request; text without one has already
  // returned above.
  if (textSource && pageTarget) {
    const int kind = sourceCode == CVL_FRM_AS7 ? CVL_FRM_ASC : sourceCode;
    bool initialised;
    {
      // The lock ends with this block, because CVL_InitTextToFax takes the same mutex and would
      // otherwise deadlock.
      std::lock_guard<std::mutex> lock(SetupShared().mutex);
      initialised = SetupShared().textToFax;
    }
    if (!initialised) cvl_Trace(CVL_TRACE_WARN, 0, "CVL_InitTextToFax not called, fix this");
    CVL_InitTextToFax();
    // Takes a use of the fonts for this one conversion, in addition to those CVL_InitTextToFax
    // holds, so they stay loaded if another thread releases text to fax meanwhile. A PCL target
    // has no items, so nothing is loaded for it here.
    int rc = cvl_PrepareConversion(kind, targetCode);
    if (rc != CVL_OK) return rc;
    rc = cvl_TextToFax(source, target, kind, targetCode, CVL_TEXTFAX_PLAIN,
                       logoRequest ? static_cast<const FaxLogoRequest*>(options) : nullptr);
    // Given back whether or not the rendering succeeded, and with kind, not sourceCode, to match
    // the preparation above.
    cvl_ReleaseConversion(kind, targetCode);
    return rc;
  }
  // Both sides must be voice formats. A pair with only one of them goes on to the text check.
  if (SetupIsVoice(sourceCode) && SetupIsVoice(targetCode)) {
    switch (SetupVoiceConverter(sourceCode, targetCode)) {
      case 1: return cvl_WaveToVoice(source, sourceCode, target, targetCode);
      case 2: return cvl_VoiceToWave(source, sourceCode, target, targetCode);
      default: return CVL_ERR_NO_MATCH;
    }
  }
  // Last resort: only pairs of the text table are left. Equal text codes, such as ASC to ASC, also
  // end in CVL_ERR_NO_MATCH rather than in a copy.
  if (sourceCode > 7 || targetCode > 7 || !SetupHasTextConverter(sourceCode, targetCode))
    return CVL_ERR_NO_MATCH;
  return SetupConvertText(source, sourceCode, target, targetCode);
}

// The same dispatch for callers that hold format masks; a mask whose code falls outside 0 to 37 is
// rejected by the range checks of ConvertFileFormat.
int cvl_ConvertFile(const char* source, std::uint32_t sourceMask, const char* target,
                    std::uint32_t targetMask, const void* options) {
  return ConvertFileFormat(source, cvl_FormatMaskToCode(sourceMask), target,
                           cvl_FormatMaskToCode(targetMask), options);
}
