// The host program's report status texts. A host registers them in its own module at start;
// the client library loads them by id and language.
#include "tpxclient/report_status.h"
#include "win32/module.h"
#include "win32/resources.h"

namespace {

struct StatusText {
  UINT id;
  const char16_t* text;
};

// Texts of the status ids; every language the host offers carries these until translations
// exist, and the neutral table is the fallback for any other language.
constexpr StatusText kTexts[] = {
    {25000, u"OK"},
    {25001, u"Server %1 accepted send job"},
    {25012, u"Invalid address syntax"},
    {25031, u"Client: Transmission to server failed"},
    {25035, u"%1 unknown on server %2"},
};

// German, English, Spanish, French, Italian, Dutch, Portuguese, Russian, Turkish, Portuguese
// (Brazil), and neutral.
constexpr LANGID kLanguages[] = {7, 9, 10, 12, 16, 19, 22, 25, 31, 1046, 0};

}  // namespace

void RegisterReportStatusTexts(HMODULE module) {
  if (module == nullptr) module = win32::MainModule();
  for (LANGID language : kLanguages)
    for (const StatusText& t : kTexts) {
      const win32::StringResource entry{t.id, language, t.text};
      win32::RegisterStrings(module, &entry, 1);
    }
}
