// Case folding of texts stored in the OEM code page: each text goes to the ANSI code page, is
// upper- or lower-cased there by the ANSI page's rules, and comes back (in place). While the OEM
// conversion switch is set the text is taken as it is.
#pragma once

namespace dba {

char* OemStrUpper(char* text);
char* OemStrLower(char* text);

}  // namespace dba
