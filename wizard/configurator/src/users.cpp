/*
 * Stores users as USER entries of the correlation database, lists them as a collection and
 * describes their fields for display. A value set on a user may first pass a uniqueness check
 * against the database, then goes to the top layer of the object. A transaction layer keeps its
 * own copies of the fields and hands them to its parent when state is copied up, and the database
 * layer turns each one into a keyed entry under the user's id. That id comes into being with the
 * first value written, so the order of writes matters for fields that store the id itself. The
 * remaining functions look objects up by id and query the server for its lines.
 */
#include "configurator/users.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "com/comdef.h"
#include "com/comerror.h"
#include "configurator/client_library.h"
#include "configurator/correlation_database.h"
#include "configurator/text_value_table.h"
#include "item_database.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/charcase.h"
#include "win32/locale.h"
#include "win32/resources.h"

namespace configurator {

namespace {

// Atomic, so that users made and destroyed on different threads still count correctly.
std::atomic<int> gUsersLive{0};

// This table and the accessor table below expand from the same field list, so one UserField value
// indexes both. A field added to the list appears in both at the same position.
constexpr const char* kUserKeys[] = {
#define CONFIGURATOR_USER_KEY(name, key) key,
    CONFIGURATOR_USER_FIELDS(CONFIGURATOR_USER_KEY)
#undef CONFIGURATOR_USER_KEY
};

struct UserAccessors {
  HRESULT (IUser::*get)(BSTR*);
  HRESULT (IUser::*put)(BSTR);
};

// The pointers name members of the interface, so a call through them dispatches to whichever layer
// the parent pointer holds.
constexpr UserAccessors kUserAccessors[] = {
#define CONFIGURATOR_USER_ACCESSORS(name, key) {&IUser::get_##name, &IUser::put_##name},
    CONFIGURATOR_USER_FIELDS(CONFIGURATOR_USER_ACCESSORS)
#undef CONFIGURATOR_USER_ACCESSORS
};

// The decimal number of a text; 0 for a text that is no number.
ULONG UsersNumber(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text.c_str(), &end, 10);
  // The number must reach the end of the text: "42" gives 42, while "42a" stops at the "a" and
  // gives 0. A real "0" cannot be told from a text that is no number.
  return end && *end == '\0' ? static_cast<ULONG>(n) : 0;
}

// Zero becomes the empty text, which UsersNumber reads back as 0, so the pair round-trips.
std::string UsersNumberText(ULONG n) { return n ? std::to_string(n) : std::string(); }

}  // namespace

// The field is not range checked; it has to be below UserField::Count.
const char* UserFieldKey(UserField field) { return kUserKeys[static_cast<int>(field)]; }

// ---- Database part -----------------------------------------------------------------------------

UserDatabase::UserDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

HRESULT UserDatabase::get_Id(BSTR* v) { return id_.Get(v); }

HRESULT UserDatabase::put_Id(BSTR v) { return id_.Put(v); }

// Keys flagged as localized are stored with a trailing "#". A localized "VOICE" becomes "VOICE#",
// and a key that already ends in "#" stays as it is, so applying this twice changes nothing.
std::string UserDatabase::StoredKey(BSTR key) {
  std::string k = NarrowText(key);
  if ((CurrentDirectory().KeyProperties(k, "USER") & kKeyLocalized) && (k.empty() || k.back() != '#')) k += '#';
  return k;
}

HRESULT UserDatabase::Read(const std::string& key, BSTR* v) {
  // The pointer is checked and cleared before anything can fail, so a caller gets a null text with
  // an error from the sink lookup.
  if (!v) return E_POINTER;
  *v = nullptr;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls("USER"), id(NarrowText(id_)), k(key);
  return db->ReadEntry(domain, cls, id, k, v);
}

HRESULT UserDatabase::Write(const std::string& key, BSTR v) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls("USER"), k(key);
  // An empty id marks a user without an entry. Later writes find the id set and go straight to the
  // existing entry.
  if (SysStringLen(id_) == 0) {
    // The first field written makes the user's entry, named after the value.
    BSTR id = nullptr;
    hr = db->CreateUniqueValue(domain, cls, v, &id);
    if (FAILED(hr)) return hr;
    // The id is kept even if the write below fails, so another attempt uses the entry just made
    // instead of creating a second one.
    id_.Take(id);
  }
  OwnedBstr value(NarrowText(v));
  return db->WriteEntry(domain, cls, id_, k, value);
}

// Only these two pass the key through StoredKey; the methods with a fixed key hand it to Read and
// Write unchanged.
HRESULT UserDatabase::put_Field(BSTR key, BSTR v) { return Write(StoredKey(key), v); }
HRESULT UserDatabase::get_Field(BSTR key, BSTR* v) { return Read(StoredKey(key), v); }

HRESULT UserDatabase::put_PasswordNumber(ULONG v) {
  // A number of 0 is written as an empty text; the entry is not deleted.
  OwnedBstr text(UsersNumberText(v));
  return Write("PASSWORD", text);
}

HRESULT UserDatabase::get_PasswordNumber(ULONG* v) {
  if (!v) return E_POINTER;
  OwnedBstr text;
  // A failed read also sets the number to 0, so only the returned code tells a failure from a user
  // without a number.
  const HRESULT hr = Read("PASSWORD", &text);
  *v = SUCCEEDED(hr) ? UsersNumber(text.Narrow()) : 0;
  return hr;
}

// An empty value deletes the entry instead of storing an empty text. The values "ACD" and
// "MAILBOX" additionally set the field of that name to the user's own id.
HRESULT UserDatabase::put_Preferred(BSTR v) {
  if (SysStringLen(v) == 0) {
    if (SysStringLen(id_) == 0) return S_OK;  // no entry yet: nothing to delete
    CComPtr<ICorrelationDatabase> db;
    const HRESULT hr = FirstSink(&db);
    if (FAILED(hr)) return hr;
    OwnedBstr domain(""), cls("USER"), k("PREFERRED");
    return db->DeleteEntry(domain, cls, id_, k);
  }
  // This has to come first: for a new user Write creates the entry and fills id_, which the two
  // cases below pass on as their value.
  HRESULT hr = Write("PREFERRED", v);
  if (FAILED(hr)) return hr;
  const std::string preferred = NarrowText(v);
  if (preferred == "ACD") return put_Acd(id_);
  if (preferred == "MAILBOX") return Write("MAILBOX", id_);
  return hr;
}

// The user's own id goes along so that setting a value the user already has is no conflict.
HRESULT UserDatabase::CheckUnique(const std::string& key, BSTR value) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  return CheckUniqueValue(db, "USER", key, value, NarrowText(id_), true);
}

// Fails with kAlreadyExists when an object other than ownId holds the value under the key. With
// masked set, the check applies just to keys whose field definition asks for it.
HRESULT CheckUniqueValue(ICorrelationDatabase* db, const char* cls, const std::string& key, BSTR value,
                         const std::string& ownId, bool masked) {
  if (masked) {
    OwnedBstr domain("$SYSTEM"), maskClass("MASK"), cv(cls), k(key), definition;
    const HRESULT hr = db->ReadEntry(domain, maskClass, cv, k, &definition);
    if (FAILED(hr)) return hr;
    // S_FALSE is taken as no definition, so the key is free of the rule. "UNIQUE" may stand
    // anywhere in the definition text.
    if (hr == S_FALSE || definition.Narrow().find("UNIQUE") == std::string::npos) return S_OK;
  }
  const std::string wanted = NarrowText(value);
  // The walk starts at the value: its holders come first, and the first other value ends it.
  return WalkObjects(db, cls, key.c_str(), wanted, [&](const std::string& found, const std::string& name) {
    if (found != wanted) return S_FALSE;
    // The object's own entry returns S_OK so that the walk goes on to further holders. If ANNA
    // checks "100" and both ANNA and BOB hold it, ANNA's entry is passed over and BOB's gives the
    // conflict.
    return name != ownId ? kAlreadyExists : S_OK;
  });
}

// ---- Transaction part --------------------------------------------------------------------------

void UserTransaction::FinalRelease() {
  // Each pointer is nulled after its string is freed, so no freed text stays reachable through the
  // array.
  for (BSTR& b : fields_) {
    SysFreeString(b);
    b = nullptr;
  }
  for (auto& [key, value] : generic_) SysFreeString(value);
  generic_.clear();
  parent_.Release();
}

HRESULT UserTransaction::AttachParent(IUnknown* parent) {
  return QueryInterfaceInto(parent, parent_);
}

HRESULT UserTransaction::GetField(UserField field, BSTR* v) {
  if (!v) return E_POINTER;
  // Until the layer is opened it has no values of its own, and reads go to the parent. Once it is
  // opened, the caller gets a copy and must free it.
  if (!opened_) return (parent_->*kUserAccessors[static_cast<int>(field)].get)(v);
  *v = CopyBstr(fields_[static_cast<int>(field)]);
  return S_OK;
}

HRESULT UserTransaction::PutField(UserField field, BSTR v) {
  return SetString(fields_[static_cast<int>(field)], v);
}

// The number maps onto the layer's "PASSWORD" text, so it is copied and committed with it.
HRESULT UserTransaction::put_PasswordNumber(ULONG v) {
  OwnedBstr text(UsersNumberText(v));
  return PutField(UserField::Password, text);
}

HRESULT UserTransaction::get_PasswordNumber(ULONG* v) {
  if (!v) return E_POINTER;
  // Same rule as in GetField: an unopened layer asks its parent, an opened one converts its own
  // text.
  if (!opened_) return parent_->get_PasswordNumber(v);
  *v = UsersNumber(NarrowText(fields_[static_cast<int>(UserField::Password)]));
  return S_OK;
}

HRESULT UserTransaction::put_Field(BSTR key, BSTR v) {
  // Opening comes before the map is touched, so a failure leaves the buffered values unchanged.
  const HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  // For a new key the map makes a null slot, which SysFreeString accepts. For a repeated key the
  // earlier text is freed and the last value wins.
  BSTR& slot = generic_[NarrowText(key)];
  SysFreeString(slot);
  slot = CopyBstr(v);
  modified_ = true;
  return S_OK;
}

HRESULT UserTransaction::get_Field(BSTR key, BSTR* v) {
  if (!v) return E_POINTER;
  auto it = generic_.find(NarrowText(key));
  // Generic fields are not copied when the layer opens, so a key that was not set here is read
  // from the parent.
  if (it == generic_.end()) return parent_->get_Field(key, v);
  *v = CopyBstr(it->second);
  return S_OK;
}

// Copies the fixed fields in either direction, but the generic ones only upwards. The first
// failure ends the copy, and fields already handed over stay that way.
HRESULT UserTransaction::CopyState(bool toParent) {
  for (int i = 0; i < static_cast<int>(UserField::Count); ++i) {
    HRESULT hr;
    if (toParent) {
      hr = (parent_->*kUserAccessors[i].put)(fields_[i]);
    } else {
      // The parent's value arrives in a local first, so a failed read keeps the old text and the
      // old one is freed only when its replacement is there.
      BSTR value = nullptr;
      hr = (parent_->*kUserAccessors[i].get)(&value);
      if (SUCCEEDED(hr)) {
        SysFreeString(fields_[i]);
        fields_[i] = value;
      }
    }
    if (FAILED(hr)) return hr;
  }
  if (!toParent) return S_OK;
  // The generic values follow the fixed fields, so where both reach the same stored key the
  // generic one is written last.
  for (auto& [key, value] : generic_) {
    OwnedBstr k(key);
    HRESULT hr;
    // The buffered text is not used for this key: the user's id is written instead. It is asked
    // for only now because the fixed fields above may just have created the entry that gives a new
    // user its id.
    if (key == "MAILBOX") {
      OwnedBstr id;
      hr = get_Id(&id);
      if (SUCCEEDED(hr)) hr = parent_->put_Field(k, id);
    } else {
      hr = parent_->put_Field(k, value);
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- the user ----------------------------------------------------------------------------------

User::User() { ++gUsersLive; }
User::~User() { --gUsersLive; }
int User::LiveObjects() { return gUsersLive.load(); }

void User::FinalRelease() {
  // The base class releases the layers while database_ is still set; the pointer is cleared
  // afterwards so that it cannot outlive them.
  LayeredObject<IUser>::FinalRelease();
  database_ = nullptr;
}

// The check asks the database layer, while the value goes to the top layer. On a conflict the top
// layer is not called and keeps its value.
HRESULT User::Checked(const char* key, BSTR v, HRESULT (IUser::*put)(BSTR)) {
  const HRESULT hr = database_->CheckUnique(key, v);
  return FAILED(hr) ? hr : (top_->*put)(v);
}

HRESULT User::put_Field(BSTR key, BSTR v) {
  const HRESULT hr = database_->CheckUnique(NarrowText(key), v);
  return FAILED(hr) ? hr : top_->put_Field(key, v);
}

// One fax number fills both fields. If the first is refused, the second is not touched.
HRESULT User::put_Fax(BSTR v) {
  const HRESULT hr = put_FaxG4(v);
  return FAILED(hr) ? hr : put_FaxG3(v);
}

HRESULT User::put_PinText(BSTR v) {
  // CharUpperBuffW changes the text in place and v belongs to the caller, so a copy is converted:
  // "ab12" is stored as "AB12" and the caller still has "ab12".
  BSTR upper = CopyBstr(v);
  CharUpperBuffW(upper, SysStringLen(upper));
  const HRESULT hr = top_->put_Pin(upper);
  SysFreeString(upper);
  return hr;
}

// The user's name is an input of the encoding, so the name should be set before the password. If
// the encoding fails, the stored password stays as it was.
HRESULT User::put_PasswordText(BSTR v) {
  OwnedBstr name;
  HRESULT hr = top_->get_Name(&name);
  if (FAILED(hr)) return hr;
  std::string encoded;
  if (!CurrentDirectory().EncodeValue(name.Narrow(), "PASSWORD", "USER", NarrowText(v), encoded)) return E_FAIL;
  OwnedBstr stored(encoded);
  return top_->put_Password(stored);
}

// ---- server lines ------------------------------------------------------------------------------

namespace {

// The 512-byte answer field of a synchronous query to the server's message transfer agent; throws
// when the call fails. The wait is ten seconds (a bare 10 would be milliseconds here and never
// see an answer).
void AskTransferAgent(const std::string& query, char (&answer)[512]) {
  std::uint32_t status = 0, timedOut = 0;
  // Zeroing the whole buffer keeps a shorter answer terminated and makes bytes the server did not
  // fill read as 0.
  std::memset(answer, 0, sizeof answer);
  if (!APL_TransactionCallSimple("ZVK:MTA", query.c_str(), 10000, &status, answer, &timedOut))
    throw _com_error(E_INVALIDARG);
}

}  // namespace

long GetServerLineCount() {
  char answer[512];
  AskTransferAgent("GET PARAM=LINECOUNT", answer);
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like an error.
  errno = 0;
  const long count = std::strtol(answer, &end, 10);
  // The answer must be a plain number: an empty text, "12x", "-1" and an overflowing number all
  // throw, while "0" is a valid count.
  if (end == answer || *end != '\0' || errno != 0 || count < 0) throw _com_error(E_INVALIDARG);
  return count;
}

// Gives an empty text for a line whose answer is not of the expected form, and throws if the call
// fails or the address cannot be parsed.
std::string GetServerLineNode(long line) {
  char answer[512];
  AskTransferAgent("GET PARAM=LINE#" + std::to_string(line), answer);
  // "RST", and bits 0x1 and 0x8 of byte 120: the text at byte 4 is the line's server address.
  if (std::strcmp(answer, "RST") != 0 || (static_cast<unsigned char>(answer[120]) & 0x9) != 0x9) return {};
  // "RST" and its terminator take bytes 0 to 3, so the text starts at 4. The limit of 116 ends it
  // at byte 119, just before the flags at 120, even without a terminator.
  const std::string address(answer + 4, strnlen(answer + 4, 116));
  char system[ADDRESS_SIZE] = {};
  // The length is tested before parsing, so a text of ADDRESS_SIZE or more does not reach the
  // parser.
  if (address.size() >= ADDRESS_SIZE || !Adress_Parse(address.c_str(), system, nullptr, nullptr))
    throw _com_error(E_INVALIDARG);
  return std::string(system, strnlen(system, ADDRESS_SYSTEM_MAX));
}

// ---- field descriptions ------------------------------------------------------------------------

unsigned short GetUserUILanguage() {
  // Determined once, on the first call; a later change of the language has no effect while the
  // program runs.
  static const unsigned short language = [] {
    LANGID id = GetUserDefaultUILanguage();
    // The low word of a locale id is its language id.
    if (id == 0) id = static_cast<LANGID>(GetThreadLocale() & 0xFFFF);
    return static_cast<unsigned short>(id);
  }();
  return language;
}

std::string LanguageName(unsigned short id) {
  static const std::map<unsigned short, std::string> names = {
      {1043, "DUTCH"},      {1033, "ENGLISH"},   {1036, "FRENCH"},  {1031, "GERMAN"},
      {1040, "ITALIAN"},    {2070, "PORTUGUESE"}, {1046, "BRAZILIAN"}, {3082, "SPANISH"}};
  // The full language id has to match, not just the primary language: 1033 gives "ENGLISH", but
  // British English, 2057, gives the text "2057".
  auto it = names.find(id);
  return it == names.end() ? std::to_string(id) : it->second;
}

namespace {

// With a start position of 0, rfind tests only the beginning and does not search the rest of the
// text.
bool UsersStartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Calls `each` for the keys after "SAPR3" of a field-definition entry that begin with "SAPR3".
template <class Each>
void UsersSapKeys(ICorrelationDatabase* db, const char* cv, Each each) {
  OwnedBstr domain("$SYSTEM"), cls("MASK"), classvalue(cv);
  // The key is both the start of the walk and its cursor: each call replaces it with the next one.
  // "SAPR3" itself is therefore not reported.
  BSTR key = NewBstr("SAPR3");
  for (;;) {
    BSTR value = nullptr;
    const HRESULT hr = db->NextEntry(domain, cls, classvalue, &key, nullptr, &value);
    SysFreeString(value);
    const std::string k = NarrowText(key);
    // The walk relies on the keys coming in order, so the first one without the prefix ends it.
    if (hr != S_OK || !UsersStartsWith(k, "SAPR3")) break;
    each(k);
  }
  SysFreeString(key);
}

}  // namespace

// A definition for either users or profiles is enough. S_FALSE and errors both count as no
// definition.
bool HasSystemMask(ICorrelationDatabase* db, const std::string& key) {
  OwnedBstr domain("$SYSTEM"), cls("MASK"), k(key);
  for (const char* cv : {"USER", "PROFILE"}) {
    OwnedBstr classvalue(cv), value;
    if (db->ReadEntry(domain, cls, classvalue, k, &value) == S_OK) return true;
  }
  return false;
}

// Looks the key up in the user's language and falls back to a readable form of the key, so a
// missing text does not show as an empty label.
std::string GetFieldDescription(ICorrelationDatabase* db, const std::string& given) {
  std::string key = given;
  if ((CurrentDirectory().KeyProperties(key, "USER") & kKeyLocalized) && (key.empty() || key.back() != '#')) key += '#';
  key = key.substr(0, 15);
  OwnedBstr domain("$SYSTEM"), cls("FIELDDESC"), cv(key), language(LanguageName(GetUserUILanguage())), text;
  if (db->ReadEntry(domain, cls, cv, language, &text) == S_OK && SysStringLen(text) != 0) return text.Narrow();
  // Starts at 1 to keep the first letter: "PRINTER" becomes "Printer" and "VOICE#" becomes
  // "Voice#".
  for (std::size_t i = 1; i < key.size(); ++i) key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
  return key;
}

HRESULT User::get_FieldDescriptions(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = database_->FirstSink(&db);
  if (FAILED(hr)) return hr;
  // The mailbox is listed without a check; the keys below need a system mask.
  std::map<std::string, std::string> table{{"MAILBOX", GetFieldDescription(db, "MAILBOX")}};
  for (const char* key :
       {"ACD", "EXCH", "LN", "SMTP", "FAXG3#", "FAXG4#", "VOICE#", "SMS#", "TCPIP", "SPX", "PRINTER", "STAND-IN"})
    if (HasSystemMask(db, key)) table[key] = GetFieldDescription(db, key);
  UsersSapKeys(db, "PROFILE", [&](const std::string& key) { table[key] = GetFieldDescription(db, key); });
  // User definitions only renew the text of rows that are there already. A key defined for users
  // but not for profiles adds no row.
  UsersSapKeys(db, "USER", [&](const std::string& key) {
    auto it = table.find(key);
    if (it != table.end()) it->second = GetFieldDescription(db, key);
  });
  std::vector<std::pair<std::string, CComVariant>> rows;
  // The map orders the rows by key, not by the text shown.
  for (const auto& [key, text] : table) {
    CComVariant value;
    value.vt = VT_BSTR;
    // The variant owns this string and frees it at the end of the round; the row holds its own
    // copy.
    value.bstrVal = NewBstr(key);
    rows.emplace_back(text, value);
  }
  return TextValueTable(rows, out);
}

// ---- the collection ----------------------------------------------------------------------------

namespace {

// Users load as soon as the correlation database is there.
class ATL_NO_VTABLE UsersDatabase : public ItemDatabase<User, IUser, ItemServices::Correlation> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnRemove(VARIANT item) override;
};

// Fills the list only while it is empty, in two walks: users with a password first, then those who
// have just a PIN.
HRESULT UsersDatabase::DoRefresh() {
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  auto load = [&](const std::string& value, const std::string& name) -> HRESULT {
    return value.empty() ? S_OK : AppendStored(name);
  };
  hr = WalkObjects(db, "USER", "PASSWORD", "", load);
  if (FAILED(hr)) return hr;
  return WalkObjects(db, "USER", "PIN", "", [&](const std::string& value, const std::string& name) -> HRESULT {
    OwnedBstr domain(""), cls("USER"), id(name), key("PASSWORD"), password;
    // The read tells the two groups apart. A user with both values is found in each walk, and S_OK
    // here keeps the second from adding a duplicate; a user with only a PIN gives another success
    // code and is loaded.
    const HRESULT read = db->ReadEntry(domain, cls, id, key, &password);
    if (FAILED(read)) return read;
    return read == S_OK ? S_OK : load(value, name);  // users with a password are listed already
  });
}

HRESULT UsersDatabase::OnRemove(VARIANT item) {
  return DropItem(item, true, [](ICorrelationDatabase* db, BSTR id) -> HRESULT {
    OwnedBstr domain(""), cls("USER");
    // The user goes first: if this fails, the group memberships are left alone.
    const HRESULT hr = db->DeleteObject(domain, cls, id);
    if (FAILED(hr)) return hr;
    // Its memberships of skill groups go with it; failures here are not reported.
    WalkObjects(db, "GROUPATTR", "SKILL", "", [&](const std::string&, const std::string& group) -> HRESULT {
      OwnedBstr groups("GROUP"), groupName(group), key;
      // Searches the group for the entry whose value is the user's id. What comes back is that
      // entry's key, which is needed to delete this one membership and leave the others.
      const HRESULT found = db->FindByValue(domain, groups, groupName, id, &key);
      if (FAILED(found)) return found;
      if (found == S_OK && SysStringLen(key) != 0) return db->DeleteEntry(domain, groups, groupName, key);
      return S_OK;
    });
    return S_OK;
  });
}

}  // namespace

HRESULT Users::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<UsersDatabase>(out); }

// Goes through the items one by one and compares ids exactly, including case. On success the
// caller owns the reference in *out; if no item matches, *out is null and kNotFound comes back.
HRESULT FindQelObjectById(IStaticCollection* collection, BSTR id, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  long count = 0;
  HRESULT hr = collection->get_Count(&count);
  if (FAILED(hr)) return hr;
  const std::string wanted = NarrowText(id);
  // Positions in the collection start at 1.
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    hr = ItemAt(collection, i, &item);
    if (FAILED(hr)) return hr;
    // The test guards the use of punkVal below, which is valid only for items that hold an object.
    if (!IsObjectItem(item)) return E_UNEXPECTED;
    CComPtr<IqelObject> object;
    hr = item.punkVal->QueryInterface(IID_IqelObject, reinterpret_cast<void**>(&object));
    OwnedBstr itemId;
    if (SUCCEEDED(hr)) hr = object->get_Id(&itemId);
    if (SUCCEEDED(hr) && itemId.Narrow() == wanted) hr = item.punkVal->QueryInterface(iid, out);
    // An item that fails ends the search with its error, even if a later one would match. The same
    // holds for a match that lacks the wanted interface.
    if (FAILED(hr) || *out) return hr;
  }
  return kNotFound;
}

HRESULT Users::FindById(BSTR id, IUser** out) {
  return FindQelObjectById(this, id, IID_IUser, reinterpret_cast<void**>(out));
}

HRESULT ItemById(IStaticCollection* collection, BSTR id, VARIANT* out) {
  if (!out) return E_POINTER;
  // VariantInit does not free earlier contents, so the caller must pass a variant that holds
  // nothing. After a failed lookup it is left empty.
  VariantInit(out);
  IDispatch* item = nullptr;
  const HRESULT hr = FindQelObjectById(collection, id, IID_IDispatch, reinterpret_cast<void**>(&item));
  if (FAILED(hr)) return hr;
  out->vt = VT_DISPATCH;
  // The reference from the lookup passes to the variant, and clearing the variant releases it.
  out->pdispVal = item;
  return S_OK;
}

HRESULT Users::Item(VARIANT varPos, VARIANT* pvarItem) {
  // A string is taken as an id, even "3"; other types go to the base class as a position.
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

}  // namespace configurator
