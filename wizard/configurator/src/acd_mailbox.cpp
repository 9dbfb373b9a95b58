/*
 * Gives access to a mailbox user and the Q&A URL stored under that user's id. ACDMailboxDatabase
 * forwards id and name to the user it was given through put_User, and uses the id as key for the
 * URL. ACDMailboxTransaction keeps a copy of the URL and runs a nested transaction on the user, so
 * commit and rollback each have two parts. The free functions at the top read and write the URL
 * templates and list their placeholders.
 */
#include "configurator/acd_mailbox.h"

#include <atomic>
#include <bit>

#include "configurator/qa_url.h"
#include "configurator/resource.h"
#include "configurator/text_value_table.h"
#include "item_database.h"

namespace configurator {

namespace {

std::atomic<int> gMailboxesLive{0};

}  // namespace

// ---- Q&A URLs ----------------------------------------------------------------------------------

HRESULT ReadQaUrl(ICorrelationDatabase* db, int kind, BSTR id, BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  QandAURL url(db, kind);
  if (!url.ReadDbObject(NarrowText(id))) return E_FAIL;
  *v = NewBstr(url.Template());
  return S_OK;
}

HRESULT WriteQaUrl(ICorrelationDatabase* db, int kind, BSTR id, BSTR v) {
  const std::string group = NarrowText(id);
  QandAURL url(db, kind), stored(db, kind);
  // A template that is refused ends the call before anything stored is touched.
  if (!url.SetTemplate(NarrowText(v))) return E_FAIL;
  // The old template must be read before the write, because afterwards the text needed for the way
  // back could be partly overwritten. The call still fails after restoring it.
  const bool old = stored.ReadDbObject(group);
  if (url.WriteDbObject(group)) return S_OK;
  // A template cut short would build wrong addresses: the chunks written so far are replaced by
  // the text that was there.
  if (old) stored.WriteDbObject(group);
  return E_FAIL;
}

HRESULT QaUrlFieldsTable(int kind, UINT firstString, UINT stringCount, bool byBit, SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  const CQaUrl url(0, kind, 0);
  std::vector<std::pair<std::string, CComVariant>> rows;
  for (int i = 0; i < url.PlaceholderCount(); ++i) {
    const std::string name = url.PlaceholderName(i);
    // Descriptions are found either by list position or by the placeholder's bit: bit value 8 has
    // three zeros below it and so takes string firstString + 3.
    const UINT k = byBit ? static_cast<UINT>(std::countr_zero(url.PlaceholderBit(i))) : static_cast<UINT>(i);
    std::string description = name;
    // Placeholders beyond the available strings show their own name as description. A string that
    // should exist but can't be loaded fails the whole table.
    if (k < stringCount && !ModuleText(firstString + k, description)) return E_FAIL;
    CComVariant placeholder;
    placeholder.vt = VT_BSTR;
    placeholder.bstrVal = NewBstr(name);
    rows.emplace_back(description, placeholder);
  }
  return TextValueTable(rows, v);
}

// ---- Database part -----------------------------------------------------------------------------

ACDMailboxDatabase::ACDMailboxDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

HRESULT ACDMailboxDatabase::get_Id(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  return user_ ? user_->get_Id(v) : kNotFound;
}

HRESULT ACDMailboxDatabase::put_Id(BSTR v) {
  if (!user_) return kNotFound;
  const HRESULT hr = user_->put_Id(v);
  // The user's Acd value follows the id, so both are set together; the second is skipped if the
  // first fails.
  return FAILED(hr) ? hr : user_->put_Acd(v);
}

HRESULT ACDMailboxDatabase::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  return user_ ? user_->get_Name(v) : kNotFound;
}

HRESULT ACDMailboxDatabase::put_Name(BSTR v) { return user_ ? user_->put_Name(v) : kNotFound; }

HRESULT ACDMailboxDatabase::WithId(const std::function<HRESULT(ICorrelationDatabase*, BSTR)>& use) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  // Both the database and the id must be available before the callback runs, so the URL functions
  // never see a missing user. The id is freed after the callback returns.
  if (FAILED(hr)) return hr;
  OwnedBstr id;
  hr = get_Id(&id);
  return FAILED(hr) ? hr : use(db, id);
}

HRESULT ACDMailboxDatabase::get_QaUrl(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  return WithId([v](ICorrelationDatabase* db, BSTR id) { return ReadQaUrl(db, CQaUrl::kMessage, id, v); });
}

HRESULT ACDMailboxDatabase::put_QaUrl(BSTR v) {
  return WithId([v](ICorrelationDatabase* db, BSTR id) { return WriteQaUrl(db, CQaUrl::kMessage, id, v); });
}

HRESULT ACDMailboxDatabase::get_User(IUser** v) {
  if (!v) return E_POINTER;
  *v = user_;
  if (!user_) return kNotFound;
  // The caller receives its own reference and must release it.
  user_->AddRef();
  return S_OK;
}

HRESULT ACDMailboxDatabase::put_User(IUser* v) {
  user_ = v;
  return S_OK;
}

// ---- Transaction part --------------------------------------------------------------------------

void ACDMailboxTransaction::FinalRelease() {
  SysFreeString(qaUrl_);
  qaUrl_ = nullptr;
  user_.Reset();
  parent_.Release();
}

HRESULT ACDMailboxTransaction::Begin() {
  if (!parent_) return E_UNEXPECTED;
  CComPtr<IUser> user;
  const HRESULT hr = parent_->get_User(&user);
  if (FAILED(hr)) return hr;
  // The edits go to a transaction on the parent's user, so a mailbox without a user can't be
  // opened.
  return user ? user_.Begin(user) : kNotFound;
}

HRESULT ACDMailboxTransaction::Commit() {
  // The mailbox's own part goes first; if it fails, the user's transaction is left uncommitted.
  const HRESULT hr = TransactionPart::Commit();
  return FAILED(hr) ? hr : user_.Commit();
}

HRESULT ACDMailboxTransaction::Rollback() {
  const HRESULT hr = user_.Rollback();
  // The flags are cleared only once the user's rollback has worked. The URL copy may stay, since
  // reads go to the parent while opened_ is off and CopyState frees it when it loads a new one.
  if (FAILED(hr)) return hr;
  opened_ = modified_ = false;
  return S_OK;
}

HRESULT ACDMailboxTransaction::get_QaUrl(BSTR* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_QaUrl(v);
  *v = CopyBstr(qaUrl_);
  return S_OK;
}

HRESULT ACDMailboxTransaction::get_User(IUser** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!user_.Get()) return kNotFound;
  // Hands out the user inside the transaction, not the parent's, so changes made through it wait
  // for Commit.
  return user_.Get()->QueryInterface(IID_IUser, reinterpret_cast<void**>(v));
}

HRESULT ACDMailboxTransaction::put_User(IUser* v) {
  // The user can be set once: a second call would replace a transaction already under way.
  if (user_.Get()) return E_UNEXPECTED;
  if (!v) return E_POINTER;
  return user_.Begin(v);
}

HRESULT ACDMailboxTransaction::CopyState(bool toParent) {
  if (toParent) return parent_->put_QaUrl(qaUrl_);
  // Reading into a local first keeps the current copy intact if the parent's read fails.
  BSTR value = nullptr;
  const HRESULT hr = parent_->get_QaUrl(&value);
  if (FAILED(hr)) return hr;
  SysFreeString(qaUrl_);
  qaUrl_ = value;
  return S_OK;
}

// ---- the mailbox -------------------------------------------------------------------------------

ACDMailbox::ACDMailbox() { ++gMailboxesLive; }
ACDMailbox::~ACDMailbox() { --gMailboxesLive; }
int ACDMailbox::LiveObjects() { return gMailboxesLive.load(); }

HRESULT ACDMailbox::get_QaUrlFields(SAFEARRAY** v) {
  return QaUrlFieldsTable(CQaUrl::kMessage, IDS_MAILBOX_QA_FIELDS, 10, true, v);
}

}  // namespace configurator
