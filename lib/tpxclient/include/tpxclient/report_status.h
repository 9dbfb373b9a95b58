// Report status texts: numbered, language-dependent texts with arguments (%0 to %9). A report
// carries the status id and its arguments in the status block of its send record, so that every
// reader shows the text in its own language; the texts are string resources of the host program.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "tpxclient/tsend.h"
#include "win32/types.h"

// Results of the formatting functions.
inline constexpr int MST_OK = 0;
inline constexpr int MST_UNKNOWN_ID = 2;
inline constexpr int MST_ARGS_TOO_LONG = 3;
inline constexpr int MST_NOT_INITIALISED = 4;

inline constexpr int MST_MAX_ARGS = 12;          // placeholder text and eleven caller arguments
inline constexpr std::size_t MST_ARGS_MAX_BYTES = 122;
inline constexpr char MST_PLACEHOLDER[] = "XXX (mst_api)";

// Fixes the language of the status texts: the given one when the host has the texts in it, else
// the system default language 0x0800 when it has them in that, else neutral. Returns 0.
int MST_Init(LANGID language);
// The primary language (low 10 bits) or -1 before MST_Init.
int MST_GetLanguage();
// Loads status text `id` in `language` (else neutral) into the buffer; false when missing or empty.
bool MST_GetText(LANGID language, unsigned id, char* buffer, std::size_t size);

// Formats status `id` with the caller's arguments (a null-terminated array, may be null) into
// `out`. With a block (the 128-byte status block of a send record) also stores the id, the mark
// and the arguments there. MST_OK, MST_UNKNOWN_ID, MST_ARGS_TOO_LONG or MST_NOT_INITIALISED.
int MST_FormatStatus(char* out, std::size_t size, std::uint8_t* block, LANGID language,
                     unsigned id, const char* const* args);
int MST_FormatText(char* out, std::size_t size, LANGID language, unsigned id,
                   const char* const* args);
// In the current language; the variable arguments are texts ended by a null pointer.
int MST_FormatStatusV(char* out, std::size_t size, std::uint8_t* block, unsigned id,
                      const char* const* args);
int MST_FormatStatusVA(char* out, std::size_t size, std::uint8_t* block, unsigned id, ...);
int MST_Format(char* out, std::size_t size, LANGID language, unsigned id, ...);

// Status text and status block of a record in the current language.
int MST_SetReportStatus(t_send& record, unsigned id, const char* const* args);
// Clears the status text, then as MST_SetReportStatus; texts ended by a null pointer.
int APL_FormatReportStatus(t_send* record, unsigned id, ...);
// The record's status in the current language: rebuilt from a valid block when the text exists,
// else its status text. MST_NOT_INITIALISED before MST_Init, else MST_OK.
int MST_RenderReportStatus(const t_send& record, char* out, std::size_t size);
void MST_CopyReportStatus(t_send& target, const t_send& source);
void MST_ClearReportStatus(t_send& record);

// Replaces "%d" (d a digit below `count`) by argument d; everything else is copied. The output
// is always terminated within `size`. Returns 0.
int MST_ExpandArgv(const char* format, char* out, std::size_t size, const char* const* argv,
                   int count);
// The same with the arguments as texts ended by a null pointer.
int MST_ExpandV(const char* format, char* out, std::size_t size, va_list args);
int MST_Expand(const char* format, char* out, std::size_t size, ...);
// Fills `argv` with the placeholder text and then the given arguments up to the first null or
// `max` entries in all; returns the count.
int MST_BuildArgv(const char* const* args, const char** argv, int max);
