/*
 * Folds OEM text to upper or lower case in place by converting it to ANSI, folding byte by byte
 * and converting back; null is returned as it is.
 */
#include "dba/oem_case.h"

#include "foundation/char_table.h"
#include "win32/crt_text.h"

namespace dba {

namespace {

template <typename Fold>
char* FoldOem(char* text, Fold fold) {
  if (!text) return text;
  CharTable::OemToAnsiInPlace(text);
  for (char* p = text; *p; ++p) *p = fold(*p);
  CharTable::AnsiToOemInPlace(text);
  return text;
}

}  // namespace

char* OemStrUpper(char* text) { return FoldOem(text, toupper_acp); }
char* OemStrLower(char* text) { return FoldOem(text, tolower_acp); }

}  // namespace dba
