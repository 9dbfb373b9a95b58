// A recording directory and small COM helpers for the configurator's tests.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "atl/atlbase.h"
#include "configurator/correlation_database.h"
#include "configurator/directory.h"
#include "win32/tickclock.h"

namespace configurator {

// Entries by (domain, class, class value, key); every change and sync is recorded as a line.
class FakeDirectory : public Directory {
 public:
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  // The map's order does real work: entries of one domain, class and class value lie next to each
  // other, sorted by key, and NextEntry walks them by relying on that.
  std::map<Key, std::string> entries;
  std::map<std::string, std::uint32_t> properties;  // key -> property bits
  std::vector<std::string> calls;
  bool syncResult = true;
  // When false, Delete still records its line but leaves the entry in place, so a test can see the
  // attempt and the unchanged data.
  bool deleteResult = true;
  // Reads and walks are recorded too when set.
  bool logReads = false;
  // The privilege catalog's names, the logged-in user's privileges and object rights.
  std::set<std::string> catalog{"SYS_SUPERVISOR", "SYS_ACDSUPER", "SYS_ACDRESTRICT"};
  std::set<std::string> privileges;
  std::set<std::string> objectRights;

  // Three answers: -1 for a name outside the catalog, even if it is listed in privileges, 0 for a
  // known name the user lacks, 1 for one held.
  int HasPrivilege(const std::string& name) override {
    if (!catalog.count(name)) return -1;
    return privileges.count(name) ? 1 : 0;
  }
  bool HasObjectRight(const std::string& object) override { return objectRights.count(object) != 0; }

  bool Read(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
            std::string& value) override {
    if (logReads) calls.push_back("read " + d + " " + c + " " + v + " " + k);
    auto it = entries.find({d, c, v, k});
    if (it == entries.end()) return false;
    value = it->second;
    return true;
  }
  bool Write(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
             const std::string& value) override {
    calls.push_back("write " + d + " " + c + " " + v + " " + k + " " + value);
    entries[{d, c, v, k}] = value;
    return true;
  }
  // Stores the plain value just as Write does, so Read gives back unencoded text; only the
  // recorded word "encoded" tells the two apart.
  bool WriteEncoded(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
                    const std::string& value) override {
    calls.push_back("encoded " + d + " " + c + " " + v + " " + k + " " + value);
    entries[{d, c, v, k}] = value;
    return true;
  }
  // False means either a forced failure or that no such entry existed; the call is recorded in
  // both cases.
  bool Delete(const std::string& d, const std::string& c, const std::string& v, const std::string& k) override {
    calls.push_back("delete " + d + " " + c + " " + v + " " + k);
    if (!deleteResult) return false;
    return entries.erase({d, c, v, k}) == 1;
  }
  // k is both cursor and result: pass it empty to start, then pass back the key last returned.
  // With keys "A" and "B" the calls yield "A", "B", then false, leaving k and value as they were.
  bool NextEntry(const std::string& d, const std::string& c, const std::string& v, std::string& k, std::string& value,
                 std::uint32_t& update) override {
    // upper_bound finds the first key strictly after k, so the walk goes on correctly even if the
    // entry for k was deleted in between.
    auto it = entries.upper_bound({d, c, v, k});
    if (it == entries.end() || std::get<0>(it->first) != d || std::get<1>(it->first) != c ||
        std::get<2>(it->first) != v)
      return false;
    k = std::get<3>(it->first);
    value = it->second;
    update = 1;
    return true;
  }
  // Walks the objects that have key k in order of (value, class value), with value and v as the
  // cursor. Given objects "x" = "2", "y" = "1" and "z" = "1", starting from empty strings yields
  // y, z, x and then false.
  bool FindNextObject(const std::string& d, const std::string& c, std::string& v, const std::string& k,
                      std::string& value) override {
    if (logReads) calls.push_back("find " + d + " " + c + " " + k + " " + value);
    const std::pair<std::string, std::string> from{value, v};
    const std::pair<std::string, std::string>* best = nullptr;
    std::pair<std::string, std::string> found;
    for (const auto& [key, text] : entries) {
      if (std::get<0>(key) != d || std::get<1>(key) != c || std::get<3>(key) != k) continue;
      std::pair<std::string, std::string> here{text, std::get<2>(key)};
      // The strict comparison leaves out the cursor's own pair, without which the walk would never
      // advance; objects sharing a value are told apart by their class value.
      if (here > from && (!best || here < found)) {
        found = here;
        // best always points at found and so serves as a flag that a candidate exists; later,
        // smaller candidates overwrite found in place.
        best = &found;
      }
    }
    if (!best) return false;
    value = found.first;
    v = found.second;
    return true;
  }
  // If several keys hold the same value, the one that sorts first is returned.
  bool FindByValue(const std::string& d, const std::string& c, const std::string& value, const std::string& v,
                   std::string& k) override {
    for (const auto& [key, text] : entries)
      if (std::get<0>(key) == d && std::get<1>(key) == c && std::get<2>(key) == v && text == value) {
        k = std::get<3>(key);
        return true;
      }
    return false;
  }
  // Hands the proposed text back unchanged, without looking at entries or recording a call.
  bool CreateUniqueValue(const std::string&, const std::string&, const std::string& text,
                         std::string& value) override {
    value = text;
    return true;
  }
  bool ValueHeldByOther(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
                        const std::string& value) override {
    for (const auto& [key, text] : entries) {
      const std::string& name = std::get<3>(key);
      // A key also matches with a dot and exactly two more characters: for k "Phone", "Phone.01"
      // counts as the same key, "Phone.1" and "Phone.001" do not.
      const bool sameKey = name == k || (name.size() == k.size() + 3 && name.compare(0, k.size() + 1, k + ".") == 0);
      if (std::get<0>(key) == d && std::get<1>(key) == c && std::get<2>(key) != v && sameKey && text == value)
        return true;
    }
    return false;
  }
  std::uint32_t KeyProperties(const std::string& key, const std::string&) override {
    auto it = properties.find(key);
    return it == properties.end() ? 0 : it->second;
  }
  bool EncodeValue(const std::string& owner, const std::string& key, const std::string&, const std::string& value,
                   std::string& out) override {
    // Key "K", owner "ann" and value "5" give "{K:ann}5", so a test can read from the result which
    // owner and key were passed.
    out = "{" + key + ":" + owner + "}" + value;
    return true;
  }
  bool Sync(const std::string& d, bool) override {
    calls.push_back("sync " + d);
    return syncResult;
  }
  std::string Localize(const std::string& value) override {
    // "030123" becomes "+4930123", and Normalize turns it back. A lone "0" stays as it is because
    // of the length check.
    return value.size() > 1 && value[0] == '0' ? "+49" + value.substr(1) : value;
  }
  std::string Normalize(const std::string& value) override {
    return value.rfind("+49", 0) == 0 ? "0" + value.substr(3) : value;
  }
};

// The owner of an interface part: counts only.
class TestOwner : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, so the owner can live on the stack and refs can still be read
  // afterwards; balanced calls bring it back to 1.
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

// The texts of a collection of VT_BSTR items, in order.
inline std::vector<std::string> CollectionTexts(IStaticCollection* collection) {
  std::vector<std::string> texts;
  long count = 0;
  collection->get_Count(&count);
  // Collection items are numbered from 1. Items that fail or hold another type are skipped, so the
  // result can be shorter than count.
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    if (collection->Item(CComVariant(i), &item) == S_OK && item.vt == VT_BSTR) texts.push_back(NarrowText(item.bstrVal));
  }
  return texts;
}

// A tick clock that answers the given ticks in turn, the last one from then on; the real clock
// again when it goes.
class ScriptedTicks {
 public:
  explicit ScriptedTicks(std::vector<ULONGLONG> ticks) : ticks_(std::move(ticks)) {
    // Ticks {10, 20} answer 10, 20, 20 and so on. The list must hold at least one tick, as the
    // fallback index is size() - 1.
    win32::SetTickClock([this] { return ticks_[next_ < ticks_.size() ? next_++ : ticks_.size() - 1]; });
  }
  ~ScriptedTicks() { win32::SetTickClock(nullptr); }
  // The installed clock captures this, so the object must stay where it is; a copy's destructor
  // would also remove the clock early.
  ScriptedTicks(const ScriptedTicks&) = delete;
  ScriptedTicks& operator=(const ScriptedTicks&) = delete;

 private:
  std::vector<ULONGLONG> ticks_;
  std::size_t next_ = 0;
};

// A BSTR that frees itself.
class Bstr {
 public:
  explicit Bstr(const std::string& text) : b_(NewBstr(text)) {}
  ~Bstr() { SysFreeString(b_); }
  // A copy would free the same string twice.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // Lends the string without giving up ownership: it is valid only while this object lives, and
  // the receiver must not free it.
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

}  // namespace configurator

#include "configurator/client_library.h"

namespace configurator {

// A client library that records its calls and keeps the state a real one would.
class FakeLibrary : public ClientLibrary {
 public:
  std::vector<std::string> calls;
  // 0 before Startup and after Cleanup, 1 once started or logged out, 2 while logged in. Tests may
  // set it directly to begin in a given state.
  int state = 0;
  // Decides both Login and Validate; on failure the call is recorded but state and the record stay
  // unchanged.
  bool loginResult = true;
  LoginInfo filled{"Office", "SRV1", "ann", 77, ""};
  bool listResult = true;
  std::vector<std::string> listing;

  int State() override { return state; }
  bool Startup(const std::string&) override {
    calls.push_back("startup");
    state = 1;
    return true;
  }
  bool Login(const std::string& profile, LoginInfo& record) override {
    calls.push_back("login " + profile);
    if (!loginResult) return false;
    record = filled;
    state = 2;
    return true;
  }
  bool Validate(const LoginInfo& record) override {
    calls.push_back("validate " + record.server + " " + record.user);
    if (!loginResult) return false;
    state = 2;
    return true;
  }
  // Fills the record even when it returns false, and leaves no line in calls.
  bool Session(LoginInfo& record) override {
    record = filled;
    return state == 2;
  }
  void Logout() override {
    calls.push_back("logout");
    state = 1;
  }
  void Cleanup() override {
    calls.push_back("cleanup");
    state = 0;
  }
  bool List(const std::string& folder, std::vector<std::string>& paths) override {
    calls.push_back("list " + folder);
    // The listing is handed over even when listResult is false.
    paths = listing;
    return listResult;
  }
};

// Installs fakes for the connection objects made while it lives.
struct UseFakes {
  // Only addresses are passed on, so declare this after both fakes, so that it is destroyed before
  // them. The destructor passes null rather than an earlier pair, so an inner scope also ends the
  // outer one's fakes.
  UseFakes(ClientLibrary& library, Directory& directory) { UseServices(&library, &directory); }
  ~UseFakes() { UseServices(nullptr, nullptr); }
};

}  // namespace configurator
