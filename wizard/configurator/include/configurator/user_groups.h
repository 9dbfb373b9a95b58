// User groups: "USER" entries marked "ISGROUP" = "YES". A user belongs to the group named in its
// own "GROUP" field; a group's members are the very `User` objects of the users collection.
#pragma once

#include "configurator/users.h"

// Models a user group as an outer object over a stack of layers. UserGroup hands calls to its top
// layer; UserGroupDatabase is the bottom one and works on the correlation database, while a
// UserGroupTransaction above it holds a working name and passes the Id straight down. The bottom
// layer also serves as the correlation database of its own member collection, which can therefore
// address the group without knowing its Id. A transaction layer must be attached to its parent
// before calls reach it.
inline constexpr IID IID_IUserGroup = {0x0F702ADD, 0x1DEA, 0x48C4, {0xBE, 0x37, 0x6B, 0x9A, 0x28, 0xBC, 0x29, 0xE8}};
inline constexpr IID IID_IUserGroups = {0x94A040A5, 0xE66B, 0x4085, {0xAB, 0x18, 0x93, 0x03, 0x24, 0x97, 0x6D, 0xB8}};

struct IUserGroup : IqelObject {
  virtual HRESULT get_Members(IDynamicCollection** out) = 0;
};

struct IUserGroups : IDispatch {
  virtual HRESULT FindById(BSTR id, IUserGroup** out) = 0;
};

DECLARE_INTERFACE_IID(IUserGroup);
DECLARE_INTERFACE_IID(IUserGroups);

// Dispids 1 and 2 match those of IUser, so a late-bound caller reads Id and Name alike on both.
// Members has no put entry: the collection is changed through its own interface, not replaced.
BEGIN_DISP_TABLE(IUserGroup)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
DISP_PROPGET(3, u"Members", get_Members)
END_DISP_TABLE();

BEGIN_DISP_TABLE(IUserGroups)
DISP_METHOD_RET(1, u"FindById", FindById)
END_DISP_TABLE();

namespace configurator {

// The bottom layer of a group. It passes the correlation database on to its member collection,
// bound to this group: an empty class value means the group, and the "GROUP" field of users
// is read and written as this group's Id.
class ATL_NO_VTABLE UserGroupDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                        public ServiceContainer,
                                        public ICorrelationDatabaseFwd,
                                        public IDispatchImpl<IUserGroup>,
                                        public IqelObjectsFwd,
                                        public DatabasePart {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(UserGroupDatabase)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  COM_INTERFACE_ENTRY(IUserGroup)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IqelObjects)
  END_COM_MAP()

  UserGroupDatabase();
  void FinalRelease();
  IUnknown* ContainerUnknown() override { return GetUnknown(); }
  HRESULT GetTarget(ICorrelationDatabase** out) override { return FirstSink(out); }
  HRESULT GetTarget(IqelObjects** out) override { return FirstSink(out); }

  HRESULT get_Id(BSTR* v) override;
  HRESULT put_Id(BSTR v) override;
  HRESULT get_Name(BSTR* v) override;
  HRESULT put_Name(BSTR v) override;
  HRESULT get_Members(IDynamicCollection** out) override;

  HRESULT DeleteObject(BSTR name, BSTR classname, BSTR classvalue) override;
  HRESULT DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) override;
  HRESULT ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) override;
  HRESULT FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) override;
  // WalkObjects starts with an empty class value, meaning no object yet, and feeds each returned
  // value and class value back as the next position. An empty class value thus has a second
  // meaning here besides the one Bound gives it.
  HRESULT FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                         BSTR* nextclassvalue) override;
  HRESULT NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                    BSTR* value) override;
  HRESULT NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname, BSTR placeholder,
                      BSTR* value) override;
  HRESULT WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) override;

 private:
  // The class value, or this group's Id for an empty one.
  BSTR Bound(BSTR classvalue) const { return SysStringLen(classvalue) ? classvalue : id_; }
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  // Null until an Id is put, and Bound then returns null for an empty class value. With Id "7",
  // Bound turns "" or null into "7" and leaves "12" as it is. Its result is borrowed from the
  // argument or from this field, so it must not be freed.
  ObjectId id_;
  // Declared last so that it is destroyed first, while the Id and the service points still exist.
  ServedCollection members_;
};

class ATL_NO_VTABLE UserGroupTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                           public IDispatchImpl<IUserGroup>,
                                           public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(UserGroupTransaction, IUserGroup)

  void FinalRelease();
  // Has to succeed before the Id accessors are used, since they go through parent_ without a null
  // check.
  HRESULT AttachParent(IUnknown* parent) override;
  HRESULT CopyState(bool toParent) override;
  // UserTransaction overrides none of these three; a group layer does because its member
  // collection has to begin and end together with it.
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  // Not buffered: through any number of transaction layers the Id lands in the bottom one at once,
  // so it is not part of this layer's working state.
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override;
  // Changes this layer's copy only; the parent keeps its old name until the state is copied down.
  HRESULT put_Name(BSTR v) override { return SetString(name_, v); }
  HRESULT get_Members(IDynamicCollection** out) override;

 private:
  // A raw BSTR has no destructor, so this layer must free it itself.
  BSTR name_ = nullptr;
  CComPtr<IUserGroup> parent_;
  HeldTransaction members_;  // the member collection while this layer has it begun
};

class ATL_NO_VTABLE UserGroup : public LayeredObject<IUserGroup> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(UserGroup, IUserGroup)

  HRESULT get_Members(IDynamicCollection** out) override { return top_->get_Members(out); }

 protected:
  // Unlike User, no pointer to the bottom layer is kept, as nothing in this class calls it
  // directly.
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<UserGroupDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<UserGroupTransaction>(out); }
};

// Every group; a transaction on it begins one on each group.
class ATL_NO_VTABLE UserGroups : public CComObjectRootEx<CComSingleThreadModel>,
                                 public TransactionCollection,
                                 public IDispatchImpl<IUserGroups> {
 public:
  // The guard below holds a reference during FinalConstruct, so a layer that takes and drops one
  // meanwhile cannot destroy the object. In the map, IDispatch resolves to the collection's side;
  // a caller that wants FindById asks for IUserGroups.
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(UserGroups)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY2(IDispatch, IDynamicCollection)
  COM_INTERFACE_ENTRY(IUserGroups)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()

  HRESULT FinalConstruct() { return TransactionStack::FinalConstruct(); }
  void FinalRelease() { TransactionCollection::FinalRelease(); }
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  HRESULT FindById(BSTR id, IUserGroup** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override;
};

// The members of one group.
class ATL_NO_VTABLE UserGroupUsers : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(UserGroupUsers)
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  virtual HRESULT FindById(BSTR id, IUser** out);

 protected:
  // Only the bottom layer is specific to members; the transaction layer is the inherited one,
  // whereas UserGroups supplies both.
  HRESULT CreateDatabase(ITransaction** out) override;
};

}  // namespace configurator
