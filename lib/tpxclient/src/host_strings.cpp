// The host program's texts that the client library reads by id and language: the report status
// texts and the weekday and month names. A host registers them in its own module at start.
#include "tpxclient/host_strings.h"

#include "win32/module.h"
#include "win32/resources.h"

namespace {

struct HostText {
  UINT id;
  const char16_t* text;
};

constexpr HostText kTexts[] = {
    // Report status texts.
    {25000, u"OK"},
    {25001, u"Server %1 accepted send job"},
    {25012, u"Invalid address syntax"},
    {25031, u"Client: Transmission to server failed"},
    {25035, u"%1 unknown on server %2"},
    // Weekday names from Sunday, then month names.
    {25226, u"Sunday"},
    {25227, u"Monday"},
    {25228, u"Tuesday"},
    {25229, u"Wednesday"},
    {25230, u"Thursday"},
    {25231, u"Friday"},
    {25232, u"Saturday"},
    {25233, u"January"},
    {25234, u"February"},
    {25235, u"March"},
    {25236, u"April"},
    {25237, u"May"},
    {25238, u"June"},
    {25239, u"July"},
    {25240, u"August"},
    {25241, u"September"},
    {25242, u"October"},
    {25243, u"November"},
    {25244, u"December"},
};

}  // namespace

void RegisterHostStrings(HMODULE module) {
  if (module == nullptr) module = win32::MainModule();
  for (LANGID language : kHostLanguages)
    for (const HostText& t : kTexts) {
      const win32::StringResource entry{t.id, language, t.text};
      win32::RegisterStrings(module, &entry, 1);
    }
}
