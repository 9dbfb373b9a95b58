// The configuration wizard's COM identities and interfaces: those of its type library (login,
// object set, collections, configuration sheets) and two of its own that the type library does
// not declare: the correlation database through which every object reads and writes the server's
// directory, and the login record's getters.
#pragma once

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/oleauto.h"

// Clients and objects find each other by these values alone, so changing one digit breaks every
// binary built with the old value.
inline constexpr CLSID CLSID_DynamicCollection = {0xB15E62DA, 0x8FF2, 0x4BB4, {0x90, 0xF2, 0x50, 0xF3, 0x8B, 0xF4, 0xA8, 0x7E}};
inline constexpr GUID LIBID_AcdConfiguratorLib = {0x86A57C19, 0x0A27, 0x4550, {0x87, 0xF0, 0xC1, 0x48, 0x1E, 0x44, 0x64, 0x76}};
// Type library marshalling cannot carry this interface or ITpx, because the library does not
// describe them.
inline constexpr IID IID_ICorrelationDatabase = {0x0C5F770B, 0xFB88, 0x4DB4, {0x83, 0x4B, 0xCE, 0x68, 0x24, 0x32, 0xF0, 0x57}};
inline constexpr IID IID_ITpx = {0xADCB0837, 0x2C3A, 0x45C7, {0x87, 0xA9, 0x91, 0x36, 0xA5, 0x5D, 0x1F, 0xA3}};

inline constexpr CLSID CLSID_TpxLogin = {0x4560A11C, 0x18EA, 0x427D, {0x90, 0x37, 0x30, 0xEC, 0x57, 0xB0, 0x7F, 0x76}};
inline constexpr IID IID_ITpxLogin = {0xF0DC2EF5, 0x11C9, 0x4DC5, {0x9D, 0x18, 0xE9, 0x8D, 0xE3, 0x76, 0xF6, 0xD2}};
inline constexpr IID IID_IqelObjects = {0x34D5CC76, 0x30B1, 0x4933, {0x93, 0x0F, 0xD4, 0x17, 0x51, 0x52, 0xFC, 0xB7}};
inline constexpr IID IID_IStaticCollection = {0xAFE971C9, 0x19AA, 0x473E, {0xB0, 0x0B, 0x31, 0x67, 0xF5, 0xA8, 0x86, 0x46}};
inline constexpr IID IID_IDynamicCollection = {0x587E1BB7, 0x1CE9, 0x4273, {0x9C, 0xF4, 0x9D, 0x7D, 0x8C, 0xD4, 0xF9, 0xAC}};
inline constexpr IID IID_IConfigSheetSupport = {0x4DF9756B, 0xA853, 0x42C0, {0x9C, 0x29, 0xB0, 0xFC, 0x73, 0x6C, 0x31, 0x74}};
inline constexpr IID IID_IConfigSheet = {0x796D629A, 0x3821, 0x429E, {0xA4, 0x6A, 0x9D, 0x80, 0x4C, 0x4C, 0x60, 0x34}};
inline constexpr IID IID_IqelObject = {0xD72BF762, 0x43B3, 0x4FD6, {0xB8, 0x1D, 0xEE, 0x45, 0x27, 0x37, 0xF6, 0xFD}};

struct IConfigSheet : IUnknown {
  // S_OK when the user confirmed.
  virtual HRESULT Show() = 0;
};

struct IConfigSheetSupport : IUnknown {
  virtual HRESULT get_ConfigSheet(long lParentWindow, IConfigSheet** ppcfgsheet) = 0;
};

// The order of the methods is the binary layout that callers are compiled against: adding, moving
// or removing one shifts the slots after it. By COM rules the caller frees a returned BSTR with
// SysFreeString.
struct IqelObject : IDispatch {
  virtual HRESULT get_Id(BSTR* pbstr) = 0;
  virtual HRESULT put_Id(BSTR bstr) = 0;
  virtual HRESULT get_Name(BSTR* pbstr) = 0;
  virtual HRESULT put_Name(BSTR bstr) = 0;
};

struct IStaticCollection : IDispatch {
  virtual HRESULT get_Count(long* plCount) = 0;
  virtual HRESULT Item(VARIANT varPos, VARIANT* pvarItem) = 0;
  // The double underscore is the "get_" prefix before the standard property name _NewEnum. The
  // enumerator comes back as a plain IUnknown, so the caller queries it for the enumeration
  // interface it needs.
  virtual HRESULT get__NewEnum(IUnknown** ppunkEnum) = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT GetEntriesUpdateId(unsigned long* pulUpdateId, unsigned int* puiEntriesNumber) = 0;
  virtual HRESULT ClearItem(VARIANT varItem) = 0;
};

// These methods follow the slots of IStaticCollection, so a new method in the base moves all of
// them. The two interfaces have separate IIDs, and QueryInterface must recognise both for callers
// to reach either one.
struct IDynamicCollection : IStaticCollection {
  virtual HRESULT Add(VARIANT varItem) = 0;
  virtual HRESULT AddAt(VARIANT varPos, VARIANT varItem) = 0;
  // Unlike Add, which takes an item from the caller, this hands an item back; the caller clears
  // the VARIANT.
  virtual HRESULT AddNew(VARIANT* pvarItem) = 0;
  virtual HRESULT AddNewAt(VARIANT varPos, VARIANT* pvarItem) = 0;
  virtual HRESULT Remove(VARIANT varItem) = 0;
  virtual HRESULT RemoveAt(VARIANT varPos) = 0;
};

// Derived from IUnknown and not IDispatch, so these methods are reached through the vtable and not
// by name at run time. Each returned collection carries a reference that the caller releases.
struct IqelObjects : IUnknown {
  virtual HRESULT GetQueueAgents(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetACDGroups(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetACDLoopPlaybackFiles(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetACDSkills(IDynamicCollection** ppcol) = 0;
  // The one collection here typed as static: this pointer offers no Add or Remove.
  virtual HRESULT GetUserGroups(IStaticCollection** ppcol) = 0;
  virtual HRESULT GetUsers(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetCalendarProfiles(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetDayProfiles(IDynamicCollection** ppcol) = 0;
};

struct ITpxLogin : IDispatch {
  virtual HRESULT Login(BSTR bstrProfileName, IqelObjects** ppobj) = 0;
  // Takes the server, user and password value directly where Login takes a profile name; both
  // deliver the same IqelObjects interface.
  virtual HRESULT AlternativeLogin(BSTR bstrServerName, BSTR bstrUserName, long lPasswordValue, BSTR bstrHashSec,
                                   IqelObjects** ppobj) = 0;
};

// The macro receives just the type name; each interface listed has a constant above called IID_
// plus that name. Keep the pair together when adding or renaming an interface.
DECLARE_INTERFACE_IID(IConfigSheet);
DECLARE_INTERFACE_IID(IConfigSheetSupport);
DECLARE_INTERFACE_IID(IqelObject);
DECLARE_INTERFACE_IID(IStaticCollection);
DECLARE_INTERFACE_IID(IDynamicCollection);
DECLARE_INTERFACE_IID(IqelObjects);
DECLARE_INTERFACE_IID(ITpxLogin);

// "No more items": the end of a walk over entries or objects.
inline constexpr HRESULT kNoMoreItems = static_cast<HRESULT>(0x80070103u);

// Every operation takes the database name first; the domain is the server name, "/" and the
// name, or the server name alone for an empty name.
struct ICorrelationDatabase : IUnknown {
  // Takes no key name, so it addresses a whole object, while DeleteEntry addresses one key of it.
  // For example, on server TESTSRV the name "$AUDIT" means the domain "TESTSRV/$AUDIT", and an
  // empty name means "TESTSRV".
  virtual HRESULT DeleteObject(BSTR name, BSTR classname, BSTR classvalue) = 0;
  virtual HRESULT DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) = 0;
  virtual HRESULT CreateUniqueValue(BSTR name, BSTR classname, BSTR text, BSTR* value) = 0;
  virtual HRESULT ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) = 0;
  // The reverse of ReadEntry: the value goes in and the key name comes out.
  virtual HRESULT FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) = 0;
  // The class value passed in cannot be replaced by the call, so the next one comes back
  // separately in nextclassvalue.
  virtual HRESULT FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                                 BSTR* nextclassvalue) = 0;
  // Here keyname is a pointer, unlike in ReadEntry, so the call can replace it. The end code
  // kNoMoreItems has the failure bit set: a loop must test for it before treating FAILED as an
  // error.
  virtual HRESULT NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                            BSTR* value) = 0;
  virtual HRESULT NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname,
                              BSTR placeholder, BSTR* value) = 0;
  virtual HRESULT WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) = 0;
  virtual HRESULT Sync(BSTR name) = 0;
};

// The fields of the login record.
struct ITpx : IDispatch {
  virtual HRESULT GetProfileName(BSTR* value) = 0;
  virtual HRESULT GetServerName(BSTR* value) = 0;
  virtual HRESULT GetUserName(BSTR* value) = 0;
  // The same type as lPasswordValue in AlternativeLogin, a number and not a text.
  virtual HRESULT GetPasswordValue(long* value) = 0;
};

DECLARE_INTERFACE_IID(ICorrelationDatabase);
DECLARE_INTERFACE_IID(ITpx);
