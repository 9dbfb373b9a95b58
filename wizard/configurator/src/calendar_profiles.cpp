/*
 * Supplies the database side of calendar profiles: a profile's rule collection, and a profile list
 * that leaves out Ids starting with '#'.
 */
#include "configurator/calendar_profiles.h"

#include <string>

#include "time_profile_items.h"

namespace configurator {

// Strips leading '#' characters, which IsCalendarProfileId rejects: "##A#1" gives "A#1", and "###"
// gives an empty text.
std::string CalendarProfileIdText(const std::string& name) {
  const std::size_t first = name.find_first_not_of('#');
  return first == std::string::npos ? std::string() : name.substr(first);
}

namespace {

HRESULT CalendarProfilesNewRules(IDynamicCollection** out) {
  return CreateConfigObject<CalendarRules>(IID_IDynamicCollection, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT CalendarProfileDatabase::get_CalendarRules(IDynamicCollection** out) {
  // Both services are named because CalendarRulesDatabase::DoRefresh fails if either is absent.
  return Fields(&CalendarProfilesNewRules, {&IID_ICorrelationDatabase, &IID_IqelObjects}, out);
}

namespace {

bool IsCalendarProfileId(const std::string& id) { return !id.empty() && id[0] != '#'; }

class ATL_NO_VTABLE CalendarProfilesDatabase
    : public TimeProfileItems<CalendarProfile, ICalendarProfile, ItemServices::All, IsCalendarProfileId> {
 public:
  // Polled by the profiles page: always S_OK.
  HRESULT DoGetEntriesUpdateId(unsigned long* updateId, unsigned int* count) override {
    return CountEntries(updateId, count, true);
  }
};

}  // namespace

HRESULT CalendarProfiles::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<CalendarProfilesDatabase>(out); }

}  // namespace configurator
