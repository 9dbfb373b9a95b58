// The server's users as configuration objects: `User` (one "USER" entry of the directory, edited
// in layers) and `Users` (every user with a password or a PIN).
#pragma once

#include <map>
#include <string>

#include "atl/atlbase.h"
#include "configurator/correlation_database.h"
#include "configurator/transaction.h"

inline constexpr IID IID_IUser = {0xE680011C, 0x0494, 0x41FE, {0xA7, 0x1D, 0xD0, 0x2E, 0x95, 0x70, 0x0B, 0x96}};

struct IUser : IqelObject {
  virtual HRESULT put_Acd(BSTR v) = 0;
  virtual HRESULT put_Field(BSTR key, BSTR v) = 0;
  virtual HRESULT put_Eft(BSTR v) = 0;
  virtual HRESULT put_Smtp(BSTR v) = 0;
  virtual HRESULT put_Exchange(BSTR v) = 0;
  virtual HRESULT put_Fax(BSTR v) = 0;
  virtual HRESULT put_FaxG3(BSTR v) = 0;
  virtual HRESULT put_FaxG4(BSTR v) = 0;
  virtual HRESULT put_TcpIp(BSTR v) = 0;
  virtual HRESULT put_Spx(BSTR v) = 0;
  virtual HRESULT put_Ln(BSTR v) = 0;
  virtual HRESULT put_PasswordText(BSTR v) = 0;
  virtual HRESULT put_PasswordNumber(ULONG v) = 0;
  virtual HRESULT put_PinText(BSTR v) = 0;
  virtual HRESULT put_Pin(BSTR v) = 0;
  virtual HRESULT put_Pipe(BSTR v) = 0;
  virtual HRESULT put_Preferred(BSTR v) = 0;
  virtual HRESULT put_Printer(BSTR v) = 0;
  virtual HRESULT put_Sms(BSTR v) = 0;
  virtual HRESULT put_Voice(BSTR v) = 0;
  virtual HRESULT put_Password(BSTR v) = 0;
  virtual HRESULT get_Acd(BSTR* v) = 0;
  virtual HRESULT get_Field(BSTR key, BSTR* v) = 0;
  virtual HRESULT get_Eft(BSTR* v) = 0;
  virtual HRESULT get_Smtp(BSTR* v) = 0;
  virtual HRESULT get_Exchange(BSTR* v) = 0;
  virtual HRESULT get_Fax(BSTR* v) = 0;
  virtual HRESULT get_FaxG3(BSTR* v) = 0;
  virtual HRESULT get_FaxG4(BSTR* v) = 0;
  virtual HRESULT get_TcpIp(BSTR* v) = 0;
  virtual HRESULT get_Spx(BSTR* v) = 0;
  virtual HRESULT get_Ln(BSTR* v) = 0;
  virtual HRESULT get_PasswordNumber(ULONG* v) = 0;
  virtual HRESULT get_Pin(BSTR* v) = 0;
  virtual HRESULT get_Pipe(BSTR* v) = 0;
  virtual HRESULT get_Preferred(BSTR* v) = 0;
  virtual HRESULT get_FieldDescriptions(SAFEARRAY** out) = 0;
  virtual HRESULT get_Printer(BSTR* v) = 0;
  virtual HRESULT get_Sms(BSTR* v) = 0;
  virtual HRESULT get_Voice(BSTR* v) = 0;
  virtual HRESULT get_Password(BSTR* v) = 0;
};

DECLARE_INTERFACE_IID(IUser);

BEGIN_DISP_TABLE(IUser)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
END_DISP_TABLE();

// The stored fields of a user; each has a getter and a setter of the same name.
#define CONFIGURATOR_USER_FIELDS(X) \
  X(Name, "NAME")                   \
  X(Acd, "ACD")                     \
  X(Eft, "EFT")                     \
  X(Smtp, "SMTP")                   \
  X(Exchange, "EXCH")               \
  X(FaxG3, "FAXG3#")                \
  X(FaxG4, "FAXG4#")                \
  X(Ln, "LN")                       \
  X(Password, "PASSWORD")           \
  X(Pin, "PIN")                     \
  X(Pipe, "PIPE")                   \
  X(Preferred, "PREFERRED")         \
  X(Printer, "PRINTER")             \
  X(Sms, "SMS")                     \
  X(Spx, "SPX")                     \
  X(TcpIp, "TCPIP")                 \
  X(Voice, "VOICE#")

namespace configurator {

// A copy of a BSTR; an empty one for none.
inline BSTR CopyBstr(BSTR v) { return v ? SysAllocStringLen(v, SysStringLen(v)) : NewBstr(""); }

// The Id of a configuration object: given once (a second one is refused while it has one), read
// as a BSTR.
class ObjectId {
 public:
  ObjectId() = default;
  ~ObjectId() { Reset(); }
  ObjectId(const ObjectId&) = delete;
  ObjectId& operator=(const ObjectId&) = delete;
  HRESULT Get(BSTR* v) const {
    if (!v) return E_POINTER;
    *v = CopyBstr(id_);
    return S_OK;
  }
  // E_UNEXPECTED when the object has an Id.
  HRESULT Put(BSTR v) {
    if (SysStringLen(id_) != 0) return E_UNEXPECTED;
    Take(CopyBstr(v));
    return S_OK;
  }
  // Holds `owned` in place of the Id.
  void Take(BSTR owned) {
    SysFreeString(id_);
    id_ = owned;
  }
  void Reset() { Take(nullptr); }
  operator BSTR() const { return id_; }

 private:
  BSTR id_ = nullptr;
};

enum class UserField {
#define CONFIGURATOR_USER_ENUM(name, key) name,
  CONFIGURATOR_USER_FIELDS(CONFIGURATOR_USER_ENUM)
#undef CONFIGURATOR_USER_ENUM
      Count
};

// The directory key of a stored field.
const char* UserFieldKey(UserField field);

// The common getters and setters of every user layer, written once over two field operations.
class UserFields : public IDispatchImpl<IUser> {
 public:
#define CONFIGURATOR_USER_ACCESS(name, key)                                             \
  HRESULT get_##name(BSTR* v) override { return GetField(UserField::name, v); }         \
  HRESULT put_##name(BSTR v) override { return PutField(UserField::name, v); }
  CONFIGURATOR_USER_FIELDS(CONFIGURATOR_USER_ACCESS)
#undef CONFIGURATOR_USER_ACCESS
  virtual ~UserFields() = default;

 protected:
  virtual HRESULT GetField(UserField field, BSTR* v) = 0;
  virtual HRESULT PutField(UserField field, BSTR v) = 0;
};

// The bottom layer of a user: every get and put is one call to the correlation database.
class ATL_NO_VTABLE UserDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                   public ServiceContainer,
                                   public UserFields,
                                   public DatabasePart {
 public:
  CONFIGURATOR_DATABASE_PART(UserDatabase, IUser)

  UserDatabase();
  IUnknown* ContainerUnknown() override { return GetUnknown(); }

  HRESULT get_Id(BSTR* v) override;
  HRESULT put_Id(BSTR v) override;
  HRESULT put_Field(BSTR key, BSTR v) override;
  HRESULT get_Field(BSTR key, BSTR* v) override;
  HRESULT put_Fax(BSTR) override { return E_UNEXPECTED; }
  HRESULT get_Fax(BSTR*) override { return E_UNEXPECTED; }
  HRESULT put_PasswordText(BSTR) override { return E_UNEXPECTED; }
  HRESULT put_PinText(BSTR) override { return E_UNEXPECTED; }
  HRESULT get_FieldDescriptions(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT put_PasswordNumber(ULONG v) override;
  HRESULT get_PasswordNumber(ULONG* v) override;
  HRESULT put_Preferred(BSTR v) override;

  // Fails with 0x800700B7 when another user holds `value` in a key defined "UNIQUE".
  HRESULT CheckUnique(const std::string& key, BSTR value);
  using ServiceContainer::FirstSink;

 protected:
  HRESULT GetField(UserField field, BSTR* v) override { return Read(UserFieldKey(field), v); }
  HRESULT PutField(UserField field, BSTR v) override { return Write(UserFieldKey(field), v); }

 private:
  HRESULT Read(const std::string& key, BSTR* v);
  HRESULT Write(const std::string& key, BSTR v);
  std::string StoredKey(BSTR key);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ObjectId id_;
};

// A working layer of a user.
class ATL_NO_VTABLE UserTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                      public UserFields,
                                      public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(UserTransaction, IUser)

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override;
  HRESULT CopyState(bool toParent) override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT put_Field(BSTR key, BSTR v) override;
  HRESULT get_Field(BSTR key, BSTR* v) override;
  HRESULT put_Fax(BSTR v) override { return parent_->put_Fax(v); }
  HRESULT get_Fax(BSTR* v) override { return parent_->get_Fax(v); }
  HRESULT put_PasswordText(BSTR v) override { return parent_->put_PasswordText(v); }
  HRESULT put_PinText(BSTR v) override { return parent_->put_PinText(v); }
  HRESULT get_FieldDescriptions(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT put_PasswordNumber(ULONG v) override;
  HRESULT get_PasswordNumber(ULONG* v) override;

 protected:
  HRESULT GetField(UserField field, BSTR* v) override;
  HRESULT PutField(UserField field, BSTR v) override;

 private:
  CComPtr<IUser> parent_;
  BSTR fields_[static_cast<int>(UserField::Count)] = {};
  std::map<std::string, BSTR> generic_;
};

// One user: the outer object over its layers.
class ATL_NO_VTABLE User : public LayeredObject<IUser> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(User, IUser)

  User();
  ~User() override;
  void FinalRelease();
  static int LiveObjects();

  HRESULT put_Name(BSTR v) override { return Checked("NAME", v, &IUser::put_Name); }
  HRESULT put_Acd(BSTR v) override { return top_->put_Acd(v); }
  HRESULT put_Field(BSTR key, BSTR v) override;
  HRESULT put_Eft(BSTR v) override { return Checked("EFT", v, &IUser::put_Eft); }
  HRESULT put_Smtp(BSTR v) override { return Checked("SMTP", v, &IUser::put_Smtp); }
  HRESULT put_Exchange(BSTR v) override { return Checked("EXCH", v, &IUser::put_Exchange); }
  HRESULT put_Fax(BSTR v) override;
  HRESULT put_FaxG3(BSTR v) override { return Checked("FAXG3", v, &IUser::put_FaxG3); }
  HRESULT put_FaxG4(BSTR v) override { return Checked("FAXG4", v, &IUser::put_FaxG4); }
  HRESULT put_TcpIp(BSTR v) override { return top_->put_TcpIp(v); }
  HRESULT put_Spx(BSTR v) override { return top_->put_Spx(v); }
  HRESULT put_Ln(BSTR v) override { return Checked("LN", v, &IUser::put_Ln); }
  HRESULT put_PasswordText(BSTR v) override;
  HRESULT put_PasswordNumber(ULONG v) override { return top_->put_PasswordNumber(v); }
  HRESULT put_PinText(BSTR v) override;
  HRESULT put_Pin(BSTR v) override { return top_->put_Pin(v); }
  HRESULT put_Pipe(BSTR v) override { return top_->put_Pipe(v); }
  HRESULT put_Preferred(BSTR v) override { return top_->put_Preferred(v); }
  HRESULT put_Printer(BSTR v) override { return top_->put_Printer(v); }
  HRESULT put_Sms(BSTR v) override { return Checked("SMS", v, &IUser::put_Sms); }
  HRESULT put_Voice(BSTR v) override { return Checked("VOICE", v, &IUser::put_Voice); }
  HRESULT put_Password(BSTR v) override { return top_->put_Password(v); }
  HRESULT get_Acd(BSTR* v) override { return top_->get_Acd(v); }
  HRESULT get_Field(BSTR key, BSTR* v) override { return top_->get_Field(key, v); }
  HRESULT get_Eft(BSTR* v) override { return top_->get_Eft(v); }
  HRESULT get_Smtp(BSTR* v) override { return top_->get_Smtp(v); }
  HRESULT get_Exchange(BSTR* v) override { return top_->get_Exchange(v); }
  HRESULT get_Fax(BSTR* v) override { return get_FaxG3(v); }
  HRESULT get_FaxG3(BSTR* v) override { return top_->get_FaxG3(v); }
  HRESULT get_FaxG4(BSTR* v) override { return top_->get_FaxG4(v); }
  HRESULT get_TcpIp(BSTR* v) override { return top_->get_TcpIp(v); }
  HRESULT get_Spx(BSTR* v) override { return top_->get_Spx(v); }
  HRESULT get_Ln(BSTR* v) override { return top_->get_Ln(v); }
  HRESULT get_PasswordNumber(ULONG* v) override { return top_->get_PasswordNumber(v); }
  HRESULT get_Pin(BSTR* v) override { return top_->get_Pin(v); }
  HRESULT get_Pipe(BSTR* v) override { return top_->get_Pipe(v); }
  HRESULT get_Preferred(BSTR* v) override { return top_->get_Preferred(v); }
  HRESULT get_FieldDescriptions(SAFEARRAY** out) override;
  HRESULT get_Printer(BSTR* v) override { return top_->get_Printer(v); }
  HRESULT get_Sms(BSTR* v) override { return top_->get_Sms(v); }
  HRESULT get_Voice(BSTR* v) override { return top_->get_Voice(v); }
  HRESULT get_Password(BSTR* v) override { return top_->get_Password(v); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<UserDatabase>(out, &database_); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<UserTransaction>(out); }

 private:
  // The uniqueness check against the stored users, then the put on the top layer.
  HRESULT Checked(const char* key, BSTR v, HRESULT (IUser::*put)(BSTR));
  CComObject<UserDatabase>* database_ = nullptr;
};

// Every user with a password or a PIN.
class ATL_NO_VTABLE Users : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(Users)
  // A VT_BSTR position is a user's Id.
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  // The user with this Id; 0x80070490 when none.
  virtual HRESULT FindById(BSTR id, IUser** out);
  // The users sheet listing this collection.
  HRESULT CreateSheet(HWND parent, ConfigurationSheet** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
};

// A CComBSTR made from and read as narrow text (the ANSI code page), for the length of a call.
class OwnedBstr : public CComBSTR {
 public:
  explicit OwnedBstr(const std::string& text) { Attach(NewBstr(text)); }
  OwnedBstr() = default;
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  std::string Narrow() const { return NarrowText(m_str); }
};

// Walks the objects of a class that hold a value in `key`: (value, object name) pairs in the
// directory's order. Returns S_OK at the walk's end, or the first error (of the walk or of `each`).
template <class Each>
HRESULT WalkObjects(ICorrelationDatabase* db, const char* cls, const char* key, const std::string& from, Each each) {
  OwnedBstr domain(""), classname(cls), keyname(key), name("");
  BSTR value = NewBstr(from);
  HRESULT hr = S_OK;
  for (;;) {
    BSTR next = nullptr;
    hr = db->FindNextObject(domain, classname, name, keyname, &value, &next);
    if (hr == kNoMoreItems) {
      hr = S_OK;
      break;
    }
    if (FAILED(hr)) break;
    const std::string found = NarrowText(next);
    SysFreeString(*&name);
    *&name = next;
    hr = each(NarrowText(value), found);
    if (hr != S_OK) break;
  }
  SysFreeString(value);
  return hr == S_FALSE ? S_OK : hr;
}

// Fails with 0x800700B7 when an object of `cls` other than `ownId` holds `value` in `key` (a new
// object, with an empty `ownId`, conflicts with every holder). With `masked`, only a key whose
// field mask ("$SYSTEM", "MASK", `cls`, `key`) says "UNIQUE" is checked.
HRESULT CheckUniqueValue(ICorrelationDatabase* db, const char* cls, const std::string& key, BSTR value,
                         const std::string& ownId, bool masked);

// The user interface's language id, determined once.
unsigned short GetUserUILanguage();
// The name under which field descriptions of a language are stored (the id in decimal when the
// language has none).
std::string LanguageName(unsigned short id);
// Whether a field key is defined for users or profiles on the server.
bool HasSystemMask(ICorrelationDatabase* db, const std::string& key);
// The display text of a field key in the user interface's language; the key itself, capitalised,
// when the server has none.
std::string GetFieldDescription(ICorrelationDatabase* db, const std::string& key);
// The server's lines as its message transfer agent reports them: their number, and the node name
// of line n (empty when the line names no server node). Both throw _com_error(E_INVALIDARG) when
// the server does not answer so.
long GetServerLineCount();
std::string GetServerLineNode(long line);

// The "not found" answer of a look-up by Id.
inline constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);
// The answer to a value that another user already holds in a unique field.
inline constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x800700B7u);

// The first item of a collection whose Id (as IUser or IqelObject) equals `id`, as T.
HRESULT FindQelObjectById(IStaticCollection* collection, BSTR id, const IID& iid, void** out);
// The item whose Id is `id`, as VT_DISPATCH (a collection's Item with a VT_BSTR position).
HRESULT ItemById(IStaticCollection* collection, BSTR id, VARIANT* out);

}  // namespace configurator
