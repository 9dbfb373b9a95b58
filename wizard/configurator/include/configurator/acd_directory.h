// Directory helpers of the ACD objects: the correlation database an object offers the objects it
// holds (an empty class value standing for its own Id), keys made from the tick count, and the
// member-list values that name a required skill.
#pragma once

#include <functional>
#include <string>

#include "configurator/users.h"

namespace configurator {

// Passes every call to the container's database (`OwnDatabase`), an empty class value replaced by
// the object's Id. Object walks and unique values name no object and pass unchanged. Before the
// object has an Id its own object holds nothing: reads find no entry, walks end at once, and a
// write is refused (E_UNEXPECTED), as there is no object to write into.
class OwnIdCorrelation : public ICorrelationDatabase {
 public:
  virtual ~OwnIdCorrelation() = default;
  virtual HRESULT OwnDatabase(ICorrelationDatabase** db) = 0;
  virtual BSTR OwnId() const = 0;

  HRESULT DeleteObject(BSTR name, BSTR classname, BSTR classvalue) override;
  HRESULT DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) override;
  HRESULT CreateUniqueValue(BSTR name, BSTR classname, BSTR text, BSTR* value) override;
  HRESULT ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) override;
  HRESULT FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) override;
  HRESULT FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                         BSTR* nextclassvalue) override;
  HRESULT NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                    BSTR* value) override;
  HRESULT NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname, BSTR placeholder,
                      BSTR* value) override;
  HRESULT WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) override;
  HRESULT Sync(BSTR name) override;

 private:
  BSTR ValueFor(BSTR classvalue) const { return SysStringLen(classvalue) == 0 ? OwnId() : classvalue; }
};

// Finds a key name of the object (`cls`, the container's own object) that holds no entry yet:
// `candidate` is asked for one key after another until a read finds none. A failing read ends
// the search with its error.
HRESULT FindFreeKey(ICorrelationDatabase* db, const char* cls, const std::function<std::string()>& candidate,
                    std::string& key);
// The tick count in milliseconds, the source of the ACD objects' keys.
unsigned long TickNow();
// Writes `value` under a free key made from the tick count read anew on every try ("%lu").
HRESULT WriteUnderTickKey(ICorrelationDatabase* db, const char* cls, const std::string& value);

// Walks the entries of the container's own object of class `cls` in key order: `each`(key,
// value) until the end (S_OK) or the first error, its own included.
HRESULT WalkOwnEntries(ICorrelationDatabase* db, const char* cls,
                       const std::function<HRESULT(const std::string&, const std::string&)>& each);

// Walks the container's object of class `cls` and, for every value `pick` takes (setting the Id it
// names), looks the Id up in `source` (a VT_BSTR position) and hands what it finds to `append`;
// a value whose Id names nothing there is left out.
HRESULT FillFromEntries(ICorrelationDatabase* db, const char* cls, IStaticCollection* source,
                        const std::function<bool(const std::string& value, std::string& id)>& pick,
                        const std::function<HRESULT(const VARIANT& found)>& append);

// Deletes the entry of the container's object of class `cls` that holds `value`; S_FALSE, and
// nothing deleted, when no entry holds it.
HRESULT DeleteEntryByValue(ICorrelationDatabase* db, const char* cls, const std::string& value);

// Whether a value of a group's member list names a required skill ("GRP:" in any letter case).
bool IsSkillReference(const std::string& value);
inline constexpr char kSkillReferencePrefix[] = "GRP:";

// The key of a skill link: the tick count modulo 100000000, ",SL=" and the level.
std::string SkillLinkKey(unsigned long tick, long level);
// The level a link key carries: the number after its first ",SL=" (leading blanks and a sign
// allowed, 0 without digits), 100 for a key without one.
long SkillLinkLevel(const std::string& key);

}  // namespace configurator
