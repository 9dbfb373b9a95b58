// The conversion library's process-wide set-up and its single-file conversion: the fax code
// tables and text-to-fax fonts are loaded on first use (once per process, from any thread), what a
// pair of formats needs is prepared and released by use count, and `ConvertFileFormat` hands one
// file to the converter for its pair of format codes. No converter outside the library is started.
#pragma once

#include <cstdint>
#include <string>

#include "richcvl/conv_options.h"

// Status numbers of the set-up and the single-file conversion (with those of the converters).
enum : int {
  CVL_ERR_COPY = 18,            // PS to BIN copy failed
  CVL_ERR_SOURCE_CODE = 38,     // source code above 37
  CVL_ERR_TARGET_CODE = 39,     // target code above 37
  CVL_ERR_SOUND = 95,           // AIFF or AU: no converter in the library
  CVL_ERR_INIT = 123,           // standard initialisation failed
};

// The conversion options (CVL_CONVOPTIONS, magic 2378) are declared in conv_options.h; a record
// whose first 32-bit word is 2345 is instead a fax-logo request of the text-to-fax renderer, and
// a record with any other first word is ignored.

// The first 32-bit word of an options record, 0 for none.
std::int32_t cvl_OptionsMagic(const void* options);
// The record as conversion options when it carries their magic, else null.
const CVL_CONVOPTIONS* cvl_AsConvOptions(const void* options);

// Ensures the standard initialisation (the G3 and G4 code tables); true when it holds. Runs once
// per process however many threads call it.
bool CVL_Initstandard();
// Loads (once) or releases the code tables; 0 or the failing load's status.
int cvl_InitFaxCoders();
void cvl_ReleaseFaxCoders();
bool cvl_FaxCodersLoaded();

// Loads the text-to-fax fonts once (a group that fails is released again with the groups loaded
// before it in the same call); always true. The release counterpart releases every group.
bool CVL_InitTextToFax();
void CVL_ReleaseTextToFax();

// Loads or releases, counted per use, what one conversion between two format codes needs (coder
// tables, font groups). 0 for pairs that need nothing; else the first failing load's status.
int cvl_PrepareConversion(int sourceCode, int targetCode);
int cvl_ReleaseConversion(int sourceCode, int targetCode);
int cvl_PrepareConversionMasks(std::uint32_t sourceMask, std::uint32_t targetMask);
int cvl_ReleaseConversionMasks(std::uint32_t sourceMask, std::uint32_t targetMask);
// The current use count of one prepared item, by the names the set-up uses ("g3dec", "g4dec",
// "g3enc", "g4enc", "oem", "ansi", "telex", "telexdcx"); for tests and diagnostics.
int cvl_PreparedUses(const char* item);

// Process values. The programs of this system set none of them; they keep their start values.
// The data directory is kept with a trailing "/" (a path of 510 characters or more is ignored).
void cvl_SetDataDirectory(const char* path);
std::string cvl_DataDirectory();
// The sound exchanger ("<dir>/sox") is recorded; when the program file exists, the sound points
// (WAV, AU, AIFF among each other) become 70. It is never run by the library.
void cvl_SetSoundExchanger(const char* directory);
// The OCR switch: the program "<dir>/recognit" is run with the single argument "test" (no shell);
// exit code 0 turns OCR on and sets the points FG3 to BIN (51) and FG4 to BIN (53).
void cvl_SetOcr(bool on, const char* directory);
bool cvl_OcrEnabled();
// Fax printing on the server: sets the converter flags and the points BIN and JPG to the fax
// formats (which every path search clears again).
void cvl_SetFaxPrinting(bool on);
void cvl_SetDcxResolution(std::uint8_t on);
std::uint8_t cvl_DcxResolution();
void cvl_SetPictureWidth(std::uint16_t width);
std::uint16_t cvl_PictureWidth();
// Nine language switches; the answer of the sum form is the number switched on.
void cvl_SetLanguages(const std::uint8_t (&switches)[9]);
int cvl_LanguageCount();

// Converts one file from one format code to another. Options: null, conversion options (2378) or
// a fax-logo request (2345). 0 or a status: 14 no converter for the pair, 18 copy failed, 38/39
// unknown source/target code, 95 sound formats, 123 initialisation failed, or the converter's.
int ConvertFileFormat(const char* source, int sourceCode, const char* target, int targetCode,
                      const void* options);
// The same by format masks; a mask that is not exactly one format becomes the code 38.
int cvl_ConvertFile(const char* source, std::uint32_t sourceMask, const char* target,
                    std::uint32_t targetMask, const void* options);
