/*
 * Keeps user groups and their members in a directory where groups and users are both objects of
 * class USER: ISGROUP marks a group, and a user's GROUP entry holds the Id of the group it belongs
 * to. The database part of a group reads and writes through to the directory and serves as the
 * data source of its own member collection, narrowing GROUP requests to its own Id. The
 * transaction part holds a working copy of the name and a nested transaction over the members, and
 * commits both to its parent. Since a user has one GROUP entry, adding it to a group also takes it
 * out of the member list of the previous one.
 */
#include "configurator/user_groups.h"

#include <cctype>
#include <string>

#include "com/comerror.h"
#include "item_database.h"

namespace configurator {

namespace {

// Compares without regard to case, so "yes" and "Yes" pass while "Y" fails on its length before
// any character is read.
bool GroupsIsYes(const std::string& text) {
  static const char yes[] = "YES";
  if (text.size() != 3) return false;
  // The cast keeps characters above 127 from reaching toupper as negative numbers, for which its
  // behaviour is undefined.
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != yes[i]) return false;
  return true;
}

// True just for the entry that records membership. USER with NAME, for example, does not match and
// gets no special handling in WriteEntry or FindNextObject.
bool GroupsIsUserGroupKey(BSTR classname, BSTR keyname) {
  return NarrowText(classname) == "USER" && NarrowText(keyname) == "GROUP";
}

}  // namespace

// ---- group Database part -----------------------------------------------------------------------

UserGroupDatabase::UserGroupDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

void UserGroupDatabase::FinalRelease() {
  members_.Release(*this);
  id_.Reset();
}

HRESULT UserGroupDatabase::get_Id(BSTR* v) { return id_.Get(v); }

HRESULT UserGroupDatabase::put_Id(BSTR v) { return id_.Put(v); }

// The name is not cached here: it is read from the directory under the current id_ on each call,
// so the Id must be set before the name means anything.
HRESULT UserGroupDatabase::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  OwnedBstr domain(""), cls("USER"), key("NAME");
  return ICorrelationDatabaseFwd::ReadEntry(domain, cls, id_, key, v);
}

HRESULT UserGroupDatabase::put_Name(BSTR v) {
  OwnedBstr domain(""), cls("USER"), key("NAME");
  return ICorrelationDatabaseFwd::WriteEntry(domain, cls, id_, key, v);
}

// The member collection is created on the first request and kept in members_, so later callers
// share one collection. Each caller receives a reference of its own to release.
HRESULT UserGroupDatabase::get_Members(IDynamicCollection** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!members_.Get()) {
    CComObject<UserGroupUsers>* members = nullptr;
    HRESULT hr = CComObject<UserGroupUsers>::CreateInstance(&members);
    if (FAILED(hr)) return hr;
    // CreateInstance returns an object with a reference count of zero. Taking a reference first
    // keeps a passing AddRef and Release inside Serve from destroying it.
    members->AddRef();
    hr = members_.Serve(*this, GetUnknown(), members, {&IID_ICorrelationDatabase, &IID_IqelObjects});
    if (FAILED(hr)) return hr;
  }
  *out = members_.Get();
  (*out)->AddRef();
  return S_OK;
}

// The member collection's view of the directory: this group's memberships only.
HRESULT UserGroupDatabase::DeleteObject(BSTR name, BSTR classname, BSTR classvalue) {
  return ICorrelationDatabaseFwd::DeleteObject(name, classname, Bound(classvalue));
}
HRESULT UserGroupDatabase::DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) {
  return ICorrelationDatabaseFwd::DeleteEntry(name, classname, Bound(classvalue), keyname);
}
HRESULT UserGroupDatabase::ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) {
  return ICorrelationDatabaseFwd::ReadEntry(name, classname, Bound(classvalue), keyname, value);
}
HRESULT UserGroupDatabase::FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) {
  return ICorrelationDatabaseFwd::FindByValue(name, classname, Bound(classvalue), value, keyname);
}
HRESULT UserGroupDatabase::NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                                     BSTR* value) {
  return ICorrelationDatabaseFwd::NextEntry(name, classname, Bound(classvalue), keyname, placeholder, value);
}
HRESULT UserGroupDatabase::NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname,
                                       BSTR placeholder, BSTR* value) {
  return ICorrelationDatabaseFwd::NextEntryEx(name, classname, Bound(classvalue), info, keyname, placeholder, value);
}

// For a membership entry the caller's value is ignored and this group's Id is stored, so a write
// through this part can only put a user into this group.
HRESULT UserGroupDatabase::WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) {
  if (GroupsIsUserGroupKey(classname, keyname)) value = id_;
  return ICorrelationDatabaseFwd::WriteEntry(name, classname, Bound(classvalue), keyname, value);
}

// Confines a membership walk to one group. Here classvalue goes on as given, without Bound. *value
// must be null or an owned string on entry, because it is freed and replaced.
HRESULT UserGroupDatabase::FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                                          BSTR* nextclassvalue) {
  if (!GroupsIsUserGroupKey(classname, keyname))
    return ICorrelationDatabaseFwd::FindNextObject(name, classname, classvalue, keyname, value, nextclassvalue);
  if (!value || !nextclassvalue) return E_POINTER;
  // Starting from the own Id makes the search begin at this group's entries. With Id "7", results
  // carrying "7" are returned, and the first one carrying "9" ends the walk with kNoMoreItems.
  SysFreeString(*value);
  *value = CopyBstr(id_);
  BSTR next = nullptr;
  HRESULT hr = ICorrelationDatabaseFwd::FindNextObject(name, classname, classvalue, keyname, value, &next);
  if (FAILED(hr)) return hr;
  if (NarrowText(*value) != NarrowText(id_)) {  // past this group's members
    // The object found belongs to another group and is not handed out, so its string has to be
    // freed here.
    SysFreeString(next);
    return kNoMoreItems;
  }
  *nextclassvalue = next;
  return hr;
}

// ---- group Transaction part --------------------------------------------------------------------

void UserGroupTransaction::FinalRelease() {
  SysFreeString(name_);
  name_ = nullptr;
  members_.Reset();
  parent_.Release();
}

HRESULT UserGroupTransaction::AttachParent(IUnknown* parent) {
  return QueryInterfaceInto(parent, parent_);
}

// Reading goes into a local string first, so a failed get_Name leaves the old working copy intact.
// On success name_ takes over the returned string without copying it.
HRESULT UserGroupTransaction::CopyState(bool toParent) {
  if (toParent) return parent_->put_Name(name_);
  BSTR name = nullptr;
  const HRESULT hr = parent_->get_Name(&name);
  if (FAILED(hr)) return hr;
  SysFreeString(name_);
  name_ = name;
  return hr;
}

// The members' transaction is opened on the parent's collection, and only after the part's own
// Begin has succeeded.
HRESULT UserGroupTransaction::Begin() {
  HRESULT hr = TransactionPart::Begin();
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> members;
  hr = parent_->get_Members(&members);
  return FAILED(hr) ? hr : members_.Begin(members);
}

// The members first, then the name.
HRESULT UserGroupTransaction::Commit() {
  // If the members fail to commit, the part's own commit is not run and the error is returned.
  const HRESULT hr = members_.Commit();
  return FAILED(hr) ? hr : TransactionPart::Commit();
}

HRESULT UserGroupTransaction::Rollback() { return members_.Rollback(); }

HRESULT UserGroupTransaction::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  // Outside an open transaction the parent's stored name is returned; inside one, a copy of the
  // working name, which the caller frees.
  if (!opened_) return parent_->get_Name(v);
  *v = CopyBstr(name_);
  return S_OK;
}

HRESULT UserGroupTransaction::get_Members(IDynamicCollection** out) {
  if (!out) return E_POINTER;
  // While no member transaction is held, callers get the parent's collection directly. Otherwise
  // they get the transaction's, so their edits wait for Commit.
  if (!members_.Get()) return parent_->get_Members(out);
  return members_.Get()->QueryInterface(IID_IDynamicCollection, reinterpret_cast<void**>(out));
}

// ---- the collections ---------------------------------------------------------------------------

namespace {

class ATL_NO_VTABLE UserGroupsDatabase : public ItemLoader<UserGroup, ItemServices::All> {
 public:
  HRESULT DoRefresh() override {
    // A filled list is not loaded again, which also prevents duplicates. An empty one is walked
    // anew at each refresh.
    if (!Items().empty()) return S_OK;
    CComPtr<ICorrelationDatabase> db;
    const HRESULT hr = FirstSink(&db);
    if (FAILED(hr)) return hr;
    return WalkObjects(db, "USER", "ISGROUP", "", [&](const std::string& value, const std::string& name) {
      // Objects whose ISGROUP value is anything but YES are passed over, and returning S_OK for
      // them lets the walk go on.
      return GroupsIsYes(value) ? AppendStored(name) : S_OK;
    });
  }
};

// Stored member list of one group. Its ICorrelationDatabase sink is the group's database part, so
// the USER/GROUP requests made here are already tied to that group.
class ATL_NO_VTABLE UserGroupUsersDatabase : public CollectionDatabase {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnAdd(VARIANT item) override;
  HRESULT OnRemove(VARIANT item) override;

 private:
  // The group's Id, from the group part that serves this collection.
  HRESULT GroupId(ICorrelationDatabase* db, OwnedBstr& id);
};

HRESULT UserGroupUsersDatabase::GroupId(ICorrelationDatabase* db, OwnedBstr& id) {
  CComPtr<IqelObject> group;
  // The group part that supplies the directory interface also answers for IqelObject, which is
  // where the Id comes from.
  const HRESULT hr = db->QueryInterface(IID_IqelObject, reinterpret_cast<void**>(&group));
  return FAILED(hr) ? hr : group->get_Id(&id);
}

// Finds the Ids of the members in the directory, then looks each one up in the shared user list.
// An Id that the list cannot resolve to an object is skipped rather than failing the load.
HRESULT UserGroupUsersDatabase::DoRefresh() {
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> users;
  hr = objects->GetUsers(&users);
  if (FAILED(hr)) return hr;
  return WalkObjects(db, "USER", "GROUP", "", [&](const std::string& value, const std::string& name) -> HRESULT {
    if (value.empty()) return S_OK;
    CComVariant pos, user;
    // The variant owns the new string and frees it when it goes out of scope.
    pos.vt = VT_BSTR;
    pos.bstrVal = NewBstr(name);
    if (SUCCEEDED(users->Item(pos, &user)) && IsObjectItem(user)) Append(user.punkVal);  // the very user
    return S_OK;
  });
}

// Moves the user: reads its previous group, writes the new one, then removes it from the previous
// group's list. Moving from "5" to "7" stores "7" first, so when the removal reaches OnRemove of
// group "5", it sees "7" and leaves the entry alone.
HRESULT UserGroupUsersDatabase::OnAdd(VARIANT item) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  CComPtr<IUser> user;
  HRESULT hr = item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects);
  if (FAILED(hr)) return hr;
  OwnedBstr id, previous, self, domain(""), cls("USER"), key("GROUP");
  hr = user->get_Id(&id);
  if (FAILED(hr)) return hr;
  // The previous group must be read before the write below, which overwrites the same entry.
  hr = db->ReadEntry(domain, cls, id, key, &previous);
  if (FAILED(hr)) return hr;
  hr = db->WriteEntry(domain, cls, id, key, previous);  // the group part writes its own Id
  if (FAILED(hr)) return hr;
  // A user added to the group it already belongs to stays a member.
  if (SUCCEEDED(GroupId(db, self)) && self.Narrow() == previous.Narrow()) return S_OK;

  CComPtr<IStaticCollection> groups;
  hr = objects->GetUserGroups(&groups);
  if (FAILED(hr)) return hr;
  CComVariant pos(previous), found;
  hr = groups->Item(pos, &found);
  if (hr == kNotFound) return S_FALSE;  // no previous group: the addition stands
  if (FAILED(hr)) return hr;
  CComPtr<IUserGroup> group;
  // A found item that is not an object is reported as E_UNEXPECTED.
  hr = IsObjectItem(found) ? found.punkVal->QueryInterface(IID_IUserGroup, reinterpret_cast<void**>(&group))
                           : E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> members;
  hr = group->get_Members(&members);
  if (FAILED(hr)) return hr;
  // The member is looked up by the user's Id, and the item found in that list is the one passed to
  // Remove.
  pos = CComVariant(id);
  CComVariant member;
  hr = members->Item(pos, &member);
  if (hr == kNotFound) return S_OK;  // not listed there (yet)
  if (SUCCEEDED(hr)) hr = members->Remove(member);
  return hr;
}

// A removal that reaches the stored list takes the user out of the group on the server too,
// unless the user has meanwhile moved to another group.
HRESULT UserGroupUsersDatabase::OnRemove(VARIANT item) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  CComPtr<IUser> user;
  HRESULT hr = item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr id, current, self, domain(""), cls("USER"), key("GROUP");
  hr = user->get_Id(&id);
  if (SUCCEEDED(hr)) hr = db->ReadEntry(domain, cls, id, key, &current);
  if (SUCCEEDED(hr)) hr = GroupId(db, self);
  if (FAILED(hr)) return hr;
  // S_FALSE reports that nothing was deleted. Without the comparison, removing a moved user from
  // its old group would erase its new membership.
  if (SysStringLen(id) == 0 || current.Narrow() != self.Narrow()) return S_FALSE;
  // Deletes just the GROUP entry; the user object itself stays in the directory.
  return db->DeleteEntry(domain, cls, id, key);
}

}  // namespace

HRESULT UserGroups::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<UserGroupsDatabase>(out); }

HRESULT UserGroups::CreateTransaction(ITransaction** out) { return CreatePart<ItemTransactionsCollection>(out); }

HRESULT UserGroups::FindById(BSTR id, IUserGroup** out) {
  return FindQelObjectById(static_cast<IDynamicCollection*>(this), id, IID_IUserGroup, reinterpret_cast<void**>(out));
}

// A string is taken as an Id, any other variant type as a position for the base class. The string
// "12" therefore asks for the group with Id 12, while the integer 12 goes to
// TransactionCollection.
HRESULT UserGroups::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(static_cast<IDynamicCollection*>(this), varPos.bstrVal, pvarItem)
                              : TransactionCollection::Item(varPos, pvarItem);
}

HRESULT UserGroupUsers::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<UserGroupUsersDatabase>(out); }

HRESULT UserGroupUsers::FindById(BSTR id, IUser** out) {
  return FindQelObjectById(this, id, IID_IUser, reinterpret_cast<void**>(out));
}

// Strings select a member by user Id, as in UserGroups::Item.
HRESULT UserGroupUsers::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

}  // namespace configurator
