// The mailbox of an ACD group: `ACDMailbox` presents a user of the server as the group's mailbox
// (its Id and name are the user's) and adds the message Q&A URL, stored in "URLMSG1".."URLMSG14"
// of the "GROUPATTR" object named like the mailbox. Its transaction holds the user's own.
#pragma once

#include <functional>

#include "configurator/users.h"

inline constexpr IID IID_IACDMailbox = {0x06BEA834, 0xB41A, 0x4F54, {0xBC, 0xAA, 0x8B, 0x83, 0x06, 0x43, 0xB4, 0xAC}};

struct IACDMailbox : IqelObject {
  // 2 columns (description, placeholder) by the placeholders of a message's Q&A URL.
  virtual HRESULT get_QaUrlFields(SAFEARRAY** v) = 0;
  virtual HRESULT get_QaUrl(BSTR* v) = 0;
  virtual HRESULT put_QaUrl(BSTR v) = 0;
  virtual HRESULT get_User(IUser** v) = 0;
  virtual HRESULT put_User(IUser* v) = 0;
};

DECLARE_INTERFACE_IID(IACDMailbox);

BEGIN_DISP_TABLE(IACDMailbox)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
DISP_PROPGET(3, u"QaUrl", get_QaUrl)
DISP_PROPPUT(3, u"QaUrl", put_QaUrl)
END_DISP_TABLE();

namespace configurator {

// A Q&A URL template of `kind` (CQaUrl kinds) stored in the "GROUPATTR" object `id`: read joined,
// or written in chunks with the keys beyond its end deleted. A write that fails part-way puts
// the text that was stored back (as far as the directory lets it) and answers E_FAIL.
HRESULT ReadQaUrl(ICorrelationDatabase* db, int kind, BSTR id, BSTR* v);
HRESULT WriteQaUrl(ICorrelationDatabase* db, int kind, BSTR id, BSTR v);
// The placeholders of `kind` as 2 columns by rows: the description of each (string
// `firstString` + its row, or with `byBit` + the number of its flag bit; a row past the kind's
// strings is described by its placeholder) and the placeholder. E_FAIL when a string is missing.
HRESULT QaUrlFieldsTable(int kind, UINT firstString, UINT stringCount, bool byBit, SAFEARRAY** v);

class ATL_NO_VTABLE ACDMailboxDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                         public ServiceContainer,
                                         public IDispatchImpl<IACDMailbox>,
                                         public ICorrelationDatabaseFwd,
                                         public DatabasePart {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(ACDMailboxDatabase)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IACDMailbox)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  END_COM_MAP()

  ACDMailboxDatabase();
  void FinalRelease() { user_.Release(); }
  IUnknown* ContainerUnknown() override { return GetUnknown(); }
  HRESULT GetTarget(ICorrelationDatabase** out) override { return FirstSink(out); }

  HRESULT get_Id(BSTR* v) override;
  // The user's Id and then its "ACD" address.
  HRESULT put_Id(BSTR v) override;
  HRESULT get_Name(BSTR* v) override;
  HRESULT put_Name(BSTR v) override;
  HRESULT get_QaUrlFields(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_QaUrl(BSTR* v) override;
  HRESULT put_QaUrl(BSTR v) override;
  HRESULT get_User(IUser** v) override;
  HRESULT put_User(IUser* v) override;

 private:
  // Runs `use` with the correlation database and the mailbox's Id.
  HRESULT WithId(const std::function<HRESULT(ICorrelationDatabase*, BSTR)>& use);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  CComPtr<IUser> user_;
};

// A working layer: the cached Q&A URL, and the user's transaction, begun and ended with it.
class ATL_NO_VTABLE ACDMailboxTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                            public IDispatchImpl<IACDMailbox>,
                                            public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(ACDMailboxTransaction, IACDMailbox)

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override { return QueryInterfaceInto(parent, parent_); }
  HRESULT CopyState(bool toParent) override;
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override { return parent_->get_Name(v); }
  HRESULT put_Name(BSTR v) override { return parent_->put_Name(v); }
  HRESULT get_QaUrlFields(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_QaUrl(BSTR* v) override;
  HRESULT put_QaUrl(BSTR v) override { return SetString(qaUrl_, v); }
  HRESULT get_User(IUser** v) override;
  // Holds a user (when none is held) and begins its transaction.
  HRESULT put_User(IUser* v) override;

 private:
  CComPtr<IACDMailbox> parent_;
  HeldTransaction user_;
  BSTR qaUrl_ = nullptr;
};

class ATL_NO_VTABLE ACDMailbox : public LayeredObject<IACDMailbox> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(ACDMailbox, IACDMailbox)

  ACDMailbox();
  ~ACDMailbox() override;
  static int LiveObjects();

  HRESULT get_QaUrlFields(SAFEARRAY** v) override;
  HRESULT get_QaUrl(BSTR* v) override { return top_->get_QaUrl(v); }
  HRESULT put_QaUrl(BSTR v) override { return top_->put_QaUrl(v); }
  HRESULT get_User(IUser** v) override { return top_->get_User(v); }
  HRESULT put_User(IUser* v) override { return top_->put_User(v); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<ACDMailboxDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ACDMailboxTransaction>(out); }
};

}  // namespace configurator
