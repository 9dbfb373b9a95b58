// Guessing the language of a plain-text document from its common words: nine languages, each
// switched on or off process-wide, scored by how many words of a sample belong to their lists.
#pragma once

#include <cstdint>

// Language codes of the guess.
enum : int {
  CVL_LANG_NONE = 0,
  CVL_LANG_GERMAN = 7,
  CVL_LANG_ENGLISH = 9,
  CVL_LANG_SPANISH = 10,
  CVL_LANG_FRENCH = 12,
  CVL_LANG_ITALIAN = 16,
  CVL_LANG_DUTCH = 19,
  CVL_LANG_PORTUGUESE = 22,
  CVL_LANG_RUSSIAN = 25,
  CVL_LANG_TURKISH = 31,
};

// The nine switches in the order German, English, French, Dutch, Spanish, Italian, Portuguese,
// Russian, Turkish (all on at start), and how many are on.
void cvl_SetLanguageSwitches(const std::uint8_t (&switches)[9]);
int cvl_LanguageSwitchCount();

// Guesses the language of a text file (TLX, ASC, TXT, AS7 or MIT; `formatMask` 0 detects it)
// from a sample of `sampleLength` bytes (kept within 255 and 8191). With fewer than two languages
// switched on it succeeds at once with code 0. False when no guess is made: another format, a
// sample of 9 bytes or less, no word or no word of any list. `confidence` is in percent.
bool cvl_GuessLanguage(const char* path, int sampleLength, int& code, int& confidence,
                       std::uint32_t formatMask);
bool cvl_GuessLanguageSample(const char* path, int sampleLength, int& code, int& confidence);
// The language code from a sample of 8000 bytes, or 0.
int cvl_GetLanguage(const char* path);
int cvl_GetLanguageOf(const char* path, std::uint32_t formatMask);
