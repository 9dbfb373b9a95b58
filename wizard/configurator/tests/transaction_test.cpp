/*
 * Runs a collection built of transaction layers over a bottom layer that writes down what it is
 * told, and checks that edits inside a transaction reach that layer only through commits. A random
 * run is compared after every step with a plain model of the layers; further tests cover
 * positions, enumerators, service sinks, served collections, the sheet result and array
 * properties. Items are told apart by pointer and named by their index in a static list, which the
 * fixture fills before a test and empties after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "com/ref_counted.h"
#include "configurator/transaction.h"
#include "configurator_fakes.h"

namespace configurator {
namespace {

// What the bottom layer of the test collection is told, in order.
std::vector<std::string> gStored;

// The collection creates this part itself through CreateDatabase, so the item list, the refresh
// count and the chosen refresh result are static: a test can set and read them without a pointer
// to the part.
class ATL_NO_VTABLE RecordingDatabase : public CollectionDatabase {
 public:
  HRESULT OnAdd(VARIANT item) override { return Record("add", item); }
  HRESULT OnRemove(VARIANT item) override { return Record("remove", item); }
  HRESULT DoRefresh() override {
    ++refreshes;
    return refreshResult;
  }
  static inline std::vector<IUnknown*> items;  // the test's items, named by index
  static inline int refreshes = 0;
  static inline HRESULT refreshResult = S_OK;

 private:
  static HRESULT Record(const char* what, const VARIANT& item) {
    // Compares bare pointers, so an item must be passed with the same interface pointer that the
    // list holds. The third item gives "add 2"; a pointer not in the list would give the list's
    // size, 6 with this fixture.
    const auto at = std::find(items.begin(), items.end(), item.punkVal);
    gStored.push_back(std::string(what) + " " + std::to_string(at - items.begin()));
    return S_OK;
  }
};

class ATL_NO_VTABLE TestCollection : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(TestCollection)
  static inline int sheetResult = 1;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreateDatabaseOf<RecordingDatabase>(out); }
  // No window is opened: DoModal returns whatever sheetResult holds when the sheet runs. The new
  // sheet passes to the caller; nothing here keeps or deletes it.
  HRESULT CreateSheet(HWND, ConfigurationSheet** out) override {
    struct Scripted : ConfigurationSheet {
      int DoModal() override { return sheetResult; }
    };
    *out = new Scripted;
    return S_OK;
  }
};

// The variant holds a reference of its own and drops it when the temporary dies at the end of the
// calling statement.
CComVariant ObjectItem(IUnknown* unknown) { return CComVariant(unknown); }

CComVariant Position(long i) { return CComVariant(i); }

// The items of a collection as indexes into the test's items.
std::vector<int> Listed(IDynamicCollection* c) {
  std::vector<int> out;
  long count = 0;
  c->get_Count(&count);
  // Positions count from 1. Duplicates are kept, so a collection of items 2, 0 and 2 gives {2, 0,
  // 2}. A fresh variant in each turn releases the item that Item returned.
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    c->Item(Position(i), &item);
    const auto& items = RecordingDatabase::items;
    out.push_back(static_cast<int>(std::find(items.begin(), items.end(), item.punkVal) - items.begin()));
  }
  return out;
}

// The layers as lists, with what each open layer added and removed.
struct ModelLayer {
  // list may hold an index more than once. added and removed keep the order of the edits, because
  // Commit replays them in that order; both stay empty in layer 0.
  std::vector<int> list, added, removed;
};

// Layer 0 stands for the collection outside a transaction: its edits go straight to stored, in the
// same wording RecordingDatabase uses, so the two lists can be compared as they are. Higher layers
// only note their edits until Commit hands them to the layer below.
struct Model {
  std::vector<ModelLayer> layers{1};
  std::vector<std::string> stored;

  void Add(std::size_t layer, int x, std::size_t at) {
    auto& l = layers[layer];
    // at counts from 0, one less than the collection's position, and may equal the list's size,
    // which appends.
    l.list.insert(l.list.begin() + static_cast<std::ptrdiff_t>(at), x);
    if (layer == 0)
      stored.push_back("add " + std::to_string(x));
    else
      l.added.push_back(x);
  }
  // Takes off only the first occurrence. An item that is not listed changes nothing and leaves no
  // note, and the collection is expected to answer S_OK for it as well.
  void Remove(std::size_t layer, int x) {
    auto& l = layers[layer];
    auto it = std::find(l.list.begin(), l.list.end(), x);
    if (it == l.list.end()) return;
    l.list.erase(it);
    if (layer == 0) {
      stored.push_back("remove " + std::to_string(x));
      return;
    }
    // A removal first cancels an addition made in the same layer, so neither reaches the layer
    // below. With {4} below and another 4 added here, the list is {4, 4}; removing 4 leaves {4}
    // and no note, and the commit then has nothing to pass on.
    auto a = std::find(l.added.begin(), l.added.end(), x);
    if (a != l.added.end())
      l.added.erase(a);
    else
      l.removed.push_back(x);
  }
  // Changes only the visible list of the top layer and leaves no note, so a commit does not carry
  // it down. Clearing 2 in a transaction over {2} shows an empty list, and after the commit 2 is
  // listed again. An item added and then cleared in one transaction is still in added, so the
  // commit adds it below.
  void Clear(int x) {
    auto& l = layers.back().list;
    auto it = std::find(l.begin(), l.end(), x);
    if (it != l.end()) l.erase(it);
  }
  // Needs an open transaction, since popping layer 0 would leave no layer to replay into; the
  // random test calls it only when top is above 0.
  void Commit() {
    ModelLayer top = layers.back();
    layers.pop_back();
    // Going through Remove and Add lets the layer below treat these as its own edits: a
    // transaction notes them, layer 0 stores them. Removals come first, whatever the order of the
    // edits was.
    for (int r : top.removed) Remove(layers.size() - 1, r);
    // Additions are appended, because the position inside the transaction is not kept. Inserting 3
    // before 5 shows {3, 5} while the transaction is open, but {5, 3} after the commit.
    for (int a : top.added) Add(layers.size() - 1, a, layers.back().list.size());
  }
};

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    gStored.clear();
    RecordingDatabase::refreshes = 0;
    RecordingDatabase::refreshResult = S_OK;
    // Six items, to match the random() % 6 in the random test. Each is created with one reference,
    // which Attach takes over without counting again, while the static list keeps only the bare
    // pointer.
    for (int i = 0; i < 6; ++i) {
      IDynamicCollection* item = nullptr;
      CDynamicCollection::_CreatorClass::CreateInstance(nullptr, IID_IDynamicCollection,
                                                        reinterpret_cast<void**>(&item));
      RecordingDatabase::items.push_back(item);
      owned_items.emplace_back().Attach(item);
    }
    CComObject<TestCollection>* c = nullptr;
    ASSERT_EQ(CComObject<TestCollection>::CreateInstance(&c), S_OK);
    // CreateInstance returns the object with a count of zero, so this assignment takes the first
    // reference. transaction is not counted and is valid only as long as collection holds the
    // object.
    collection = c;
    transaction = c;
  }
  void TearDown() override {
    // The collection goes first, so that its layers and its database part are gone before
    // LiveObjects is read and the items lose their last references only afterwards.
    collection.Release();
    owned_items.clear();
    RecordingDatabase::items.clear();
    EXPECT_EQ(CollectionDatabase::LiveObjects(), 0);
    CoUninitialize();
  }
  IUnknown* item(int i) { return RecordingDatabase::items[static_cast<std::size_t>(i)]; }

  CComPtr<IDynamicCollection> collection;
  ITransaction* transaction = nullptr;  // the same object's
  std::vector<CComPtr<IUnknown>> owned_items;  // the references to RecordingDatabase::items
};

TEST_F(TransactionTest, RandomEditsMatchTheLayerModelAndReachTheDatabaseInOrder) {
  // The fixed seed gives the same sequence on every run, so a step number in a failure message can
  // be reached again.
  std::mt19937 random(83);
  Model model;
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(random() % 7);
    const int x = static_cast<int>(random() % 6);
    // The layer the operation works on, taken before a begin, commit or rollback changes the
    // number of layers.
    const std::size_t top = model.layers.size() - 1;
    std::string what;
    HRESULT hr = S_OK, expected = S_OK;
    switch (op) {
      case 0:
        what = "begin";
        // At most three transactions are open over layer 0. A begin beyond that is skipped for
        // both the collection and the model, so the checks after the step still hold.
        if (model.layers.size() < 4) {
          hr = transaction->Begin();
          ModelLayer layer;
          // A new transaction starts from the list as seen below it, with no notes of its own.
          layer.list = model.layers.back().list;
          model.layers.push_back(layer);
        }
        break;
      case 1:
      case 2: {
        what = op == 1 ? "commit" : "rollback";
        // Called even when no transaction is open; the collection must then answer E_UNEXPECTED
        // and the model stays as it is.
        hr = op == 1 ? transaction->Commit() : transaction->Rollback();
        if (top == 0)
          expected = E_UNEXPECTED;
        else if (op == 1)
          model.Commit();
        else
          model.layers.pop_back();
        break;
      }
      case 3:
        what = "add " + std::to_string(x);
        hr = collection->Add(ObjectItem(item(x)));
        model.Add(top, x, model.layers.back().list.size());
        break;
      case 4: {
        // Draws 0 to size + 1. With three items that is 0 to 4: positions 1 to 4 insert at model
        // indexes 0 to 3, and 0 has to be refused without a change.
        const long at = static_cast<long>(random() % (model.layers.back().list.size() + 2));
        what = "addat " + std::to_string(at) + " " + std::to_string(x);
        hr = collection->AddAt(Position(at), ObjectItem(item(x)));
        if (at < 1 || at > static_cast<long>(model.layers.back().list.size()) + 1)
          expected = E_INVALIDARG;
        else
          model.Add(top, x, static_cast<std::size_t>(at - 1));
        break;
      }
      case 5:
        what = "remove " + std::to_string(x);
        hr = collection->Remove(ObjectItem(item(x)));
        model.Remove(top, x);
        break;
      case 6:
        what = "clear " + std::to_string(x);
        hr = collection->ClearItem(ObjectItem(item(x)));
        model.Clear(x);
        break;
    }
    ASSERT_EQ(hr, expected) << "step " << step << ": " << what;
    ASSERT_EQ(Listed(collection), model.layers.back().list) << "step " << step << ": " << what;
    // Compares the whole history, so an edit that reaches the database before its commit fails at
    // the very step that let it through.
    ASSERT_EQ(gStored, model.stored) << "step " << step << ": " << what;
  }
}

TEST_F(TransactionTest, AnAddedThenRemovedItemIsDiscardedAndCommitRemovesBeforeAdding) {
  ASSERT_EQ(collection->Add(ObjectItem(item(0))), S_OK);
  // Forgets the "add 0" of the setup, so the list shows only what the transaction sends down.
  gStored.clear();
  ASSERT_EQ(transaction->Begin(), S_OK);
  ASSERT_EQ(collection->Add(ObjectItem(item(1))), S_OK);
  ASSERT_EQ(collection->Add(ObjectItem(item(2))), S_OK);
  ASSERT_EQ(collection->Remove(ObjectItem(item(2))), S_OK);  // never reaches the database
  ASSERT_EQ(collection->Remove(ObjectItem(item(0))), S_OK);
  EXPECT_TRUE(gStored.empty());
  ASSERT_EQ(transaction->Commit(), S_OK);
  // Item 1 was added before item 0 was removed, yet the removal is stored first.
  EXPECT_EQ(gStored, (std::vector<std::string>{"remove 0", "add 1"}));
  EXPECT_EQ(Listed(collection), (std::vector<int>{1}));
}

TEST_F(TransactionTest, PositionsAndItemTypesAreCheckedAndTheEnumeratorKeepsItsSnapshot) {
  ASSERT_EQ(collection->Add(ObjectItem(item(0))), S_OK);
  CComVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = NewBstr("1");
  CComVariant out;
  EXPECT_EQ(collection->Item(text, &out), E_INVALIDARG);
  EXPECT_EQ(collection->AddAt(text, ObjectItem(item(1))), E_INVALIDARG);
  EXPECT_EQ(collection->RemoveAt(text), E_NOTIMPL);  // deliberately not E_INVALIDARG
  EXPECT_EQ(collection->Remove(Position(1)), E_NOTIMPL);
  // With one item listed only position 1 exists, so both neighbours are refused.
  EXPECT_EQ(collection->Item(Position(0), &out), E_INVALIDARG);
  EXPECT_EQ(collection->Item(Position(2), &out), E_INVALIDARG);
  CComVariant fresh;
  EXPECT_EQ(collection->AddNew(&fresh), E_NOTIMPL);  // no database part makes items here
  text.Clear();

  CComPtr<IUnknown> unknown;
  ASSERT_EQ(collection->get__NewEnum(&unknown), S_OK);
  CComPtr<IEnumVARIANT> e;
  ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)), S_OK);
  unknown.Release();
  // The collection goes from {0} to {0, 1} and then to {1}, while the enumerator was made at {0}
  // and must still return item 0.
  ASSERT_EQ(collection->Add(ObjectItem(item(1))), S_OK);
  ASSERT_EQ(collection->RemoveAt(Position(1)), S_OK);
  ULONG fetched = 0;
  CComVariant got[3];
  // Asks for three items where the snapshot has one: S_FALSE reports the short result and fetched
  // tells how many variants were filled.
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].punkVal, item(0));
  got[0].Clear();
  e.Release();
}

TEST_F(TransactionTest, CommitAndRollbackWithoutTransactionAndTheDatabasePartRefuseToEnd) {
  EXPECT_EQ(transaction->Commit(), E_UNEXPECTED);
  EXPECT_EQ(transaction->Rollback(), E_UNEXPECTED);
  ASSERT_EQ(transaction->Begin(), S_OK);
  ASSERT_EQ(transaction->Commit(), S_OK);
  // A transaction without edits commits without a call to the database part.
  EXPECT_TRUE(gStored.empty());

  CComObject<RecordingDatabase>* part = nullptr;
  CComPtr<ITransaction> database;
  ASSERT_EQ(CreatePart<RecordingDatabase>(&database, &part), S_OK);
  // The part on its own answers E_NOTIMPL, as distinct from the E_UNEXPECTED a collection gives
  // when no transaction is open.
  EXPECT_EQ(database->Begin(), E_NOTIMPL);
  EXPECT_EQ(database->Commit(), E_NOTIMPL);
  EXPECT_EQ(database->Rollback(), E_NOTIMPL);
  database.Release();
}

// A sink that answers one service.
class ServiceSink : public ICorrelationDatabaseFwd {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICorrelationDatabase)) {
      *ppv = static_cast<ICorrelationDatabase*>(this);
      ++refs;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Starts at 1 for the test itself, and Release never deletes because the sink lives on the
  // stack. A count back at 1 shows that each connection has let go.
  ULONG refs = 1;
};

// An IqelObjects sink that forwards nothing.
class ObjectsSink : public IqelObjectsFwd {
 public:
  HRESULT GetTarget(IqelObjects**) override { return E_UNEXPECTED; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IqelObjects)) return E_NOINTERFACE;
    *ppv = static_cast<IqelObjects*>(this);
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

TEST_F(TransactionTest, TheListLoadsOnceWhenTheSecondServiceArrivesAndARefusedAdviseUndoesItself) {
  ServiceSink correlation;
  ObjectsSink objects;
  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(AtlAdvise(collection, static_cast<ICorrelationDatabase*>(&correlation), IID_ICorrelationDatabase, &c1),
            S_OK);
  // Only one of the two services is present, so the list is not loaded yet.
  EXPECT_EQ(RecordingDatabase::refreshes, 0);
  // A sink without the point's interface cannot connect.
  EXPECT_EQ(AtlAdvise(collection, static_cast<ICorrelationDatabase*>(&correlation), IID_IqelObjects, &c2),
            CONNECT_E_CANNOTCONNECT);
  // A failing load makes the advise fail and leaves the point without the sink.
  RecordingDatabase::refreshResult = E_FAIL;
  // Both services are there for the first time, so the load runs and fails. This is the first of
  // the two refreshes counted below; the successful advise after it is the second.
  EXPECT_EQ(AtlAdvise(collection, static_cast<IqelObjects*>(&objects), IID_IqelObjects, &c2), E_FAIL);
  EXPECT_EQ(c2, 0u);
  // The reference taken during the refused advise has been given back.
  EXPECT_EQ(objects.refs, 1u);
  RecordingDatabase::refreshResult = S_OK;
  ASSERT_EQ(AtlAdvise(collection, static_cast<IqelObjects*>(&objects), IID_IqelObjects, &c2), S_OK);
  EXPECT_EQ(RecordingDatabase::refreshes, 2);
  EXPECT_EQ(AtlAdvise(collection, static_cast<ICorrelationDatabase*>(&correlation), IID_ITpx, &c3),
            CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(AtlUnadvise(collection, IID_IqelObjects, 99), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(AtlUnadvise(collection, IID_IqelObjects, c2), S_OK);
  EXPECT_EQ(AtlUnadvise(collection, IID_ICorrelationDatabase, c1), S_OK);
  EXPECT_EQ(correlation.refs, 1u);
  EXPECT_EQ(objects.refs, 1u);
}

// A bottom layer that serves the correlation database and nothing else.
class ATL_NO_VTABLE CorrelationPart : public CComObjectRootEx<CComSingleThreadModel>, public ICorrelationDatabaseFwd {
 public:
  // The map below lists the correlation database alone, so a query for IqelObjects fails, which is
  // the failure Serve is given further down.
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(CorrelationPart)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  END_COM_MAP()
  HRESULT GetTarget(ICorrelationDatabase**) override { return E_UNEXPECTED; }
};

ULONG RefsOf(IUnknown* object) { return com::ReferenceCount(object); }

TEST_F(TransactionTest, AServedCollectionHoldsThePartUncountedAndAFailedServeTakesEverythingBack) {
  CComPtr<CComObject<CorrelationPart>> part;
  ASSERT_EQ(CComObject<CorrelationPart>::CreateInstance(&part), S_OK);
  // CreateInstance leaves the count at zero and writes the bare pointer into part, so this adds
  // the reference that the smart pointer later releases.
  part->AddRef();
  const ULONG collectionRefs = RefsOf(collection);

  // The part has no object factory: the correlation database advised first is taken back and the
  // collection given to Serve is released.
  ServedCollection failed;
  // Serve takes over one reference to the collection, even when it fails. This call supplies it,
  // and the count compared below shows that it was given up again.
  collection->AddRef();
  EXPECT_EQ(failed.Serve(*part, part->GetUnknown(), collection, {&IID_ICorrelationDatabase, &IID_IqelObjects}),
            E_NOINTERFACE);
  EXPECT_EQ(failed.Get(), nullptr);
  EXPECT_EQ(RefsOf(collection), collectionRefs);
  EXPECT_EQ(RefsOf(part->GetUnknown()), 1u);

  ServedCollection served;
  collection->AddRef();
  ASSERT_EQ(served.Serve(*part, part->GetUnknown(), collection, {&IID_ICorrelationDatabase}), S_OK);
  EXPECT_EQ(served.Get(), collection);
  EXPECT_EQ(RefsOf(part->GetUnknown()), 1u);  // the collection's sink does not count
  // Ends the connection and gives up the reference Serve took, which brings both counts back to
  // where they were.
  served.Release(*part);
  EXPECT_EQ(served.Get(), nullptr);
  EXPECT_EQ(RefsOf(collection), collectionRefs);
  EXPECT_EQ(RefsOf(part->GetUnknown()), 1u);
  part.Release();
}

// A login record answering as the connection object does.
class RecordSink : public IDispatchImpl<ITpx> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITpx)) return E_NOINTERFACE;
    *ppv = static_cast<ITpx*>(this);
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetProfileName(BSTR* v) override { return Text("Office", v); }
  HRESULT GetServerName(BSTR* v) override { return Text("SRV9", v); }
  HRESULT GetUserName(BSTR* v) override { return Text("ann", v); }
  HRESULT GetPasswordValue(long* v) override {
    *v = 7;
    return S_OK;
  }
  ULONG refs = 1;

 private:
  // Each call makes a new string that the caller has to free.
  static HRESULT Text(const char* text, BSTR* v) {
    *v = NewBstr(text);
    return S_OK;
  }
};

TEST_F(TransactionTest, TheDatabasePartPassesTheLoginRecordOnOnlyWhileItIsAdvised) {
  CComObject<RecordingDatabase>* part = nullptr;
  CComPtr<ITransaction> database;
  ASSERT_EQ(CreatePart<RecordingDatabase>(&database, &part), S_OK);
  CComPtr<ITpx> forwarded;
  // Fetched before a record is advised and used in both states, so the same pointer first answers
  // E_UNEXPECTED and later the record's values.
  ASSERT_EQ(database->QueryInterface(IID_ITpx, reinterpret_cast<void**>(&forwarded)), S_OK);
  BSTR server = nullptr;
  EXPECT_EQ(forwarded->GetServerName(&server), E_UNEXPECTED);
  RecordSink record;
  DWORD cookie = 0;
  ASSERT_EQ(AtlAdvise(database, static_cast<ITpx*>(&record), IID_ITpx, &cookie), S_OK);
  ASSERT_EQ(forwarded->GetServerName(&server), S_OK);
  EXPECT_EQ(NarrowText(server), "SRV9");
  SysFreeString(server);
  // The record lives on the stack, so its connection has to end before the test does.
  ASSERT_EQ(AtlUnadvise(database, IID_ITpx, cookie), S_OK);
  EXPECT_EQ(record.refs, 1u);
  forwarded.Release();
  database.Release();
}

TEST_F(TransactionTest, TheSheetShowsOkAndFinishAsConfirmed) {
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(collection->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  // DoModal reads the static when the sheet runs, so setting it before Show is enough. 1 and 12325
  // count as confirmed, 2 does not.
  for (const auto& [result, expected] : {std::pair{1, S_OK}, {12325, S_OK}, {2, S_FALSE}}) {
    TestCollection::sheetResult = result;
    CComPtr<IConfigSheet> sheet;
    ASSERT_EQ(support->get_ConfigSheet(12345, &sheet), S_OK);  // not a window: no parent
    EXPECT_EQ(sheet->Show(), expected) << result;
  }
}

// A working layer with one array property over a parent that holds {7, 8}.
class ArrayLayer : public TransactionPart {
 public:
  // copyResult decides whether the copy from the parent works. The layer owns parent_ and field_
  // and destroys both at its end.
  explicit ArrayLayer(HRESULT copyResult = S_OK) : copyResult_(copyResult) { parent_ = Longs({7, 8}); }
  ~ArrayLayer() override {
    if (field_) SafeArrayDestroy(field_);
    SafeArrayDestroy(parent_);
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // A fixed count: the layer lives on the stack and is not freed through Release.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CopyState(bool toParent) override {
    // Counts the attempt before returning the chosen result, so refused writes count as well.
    // Nothing is copied into parent_; the tests look only at the number of writes.
    if (toParent) return ++writes_, writeResult_;
    // Returns before field_ is touched, so a failed copy leaves it null.
    if (FAILED(copyResult_)) return copyResult_;
    return SafeArrayCopy(parent_, &field_);
  }
  HRESULT Set(SAFEARRAY* value) { return SetArray(field_, value); }

  static SAFEARRAY* Longs(std::vector<LONG> values) {
    // The element type VT_I4 matches the 32-bit LONG values, and the lower bound 0 lets the loop
    // index serve as the array index.
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) SafeArrayPutElement(a, &i, &values[i]);
    return a;
  }
  std::vector<LONG> Field() const {
    std::vector<LONG> out;
    // Stays -1 when the bound cannot be read, and a vector without elements reports -1 too, so the
    // loop then adds nothing. A null field also gives an empty result.
    LONG upper = -1;
    if (field_ && SUCCEEDED(SafeArrayGetUBound(field_, 1, &upper)))
      for (LONG i = 0; i <= upper; ++i) {
        LONG v = 0;
        SafeArrayGetElement(field_, &i, &v);
        out.push_back(v);
      }
    return out;
  }
  SAFEARRAY* field_ = nullptr;
  SAFEARRAY* parent_ = nullptr;
  int writes_ = 0;
  HRESULT writeResult_ = S_OK;

 private:
  HRESULT copyResult_;
};

// An array set copies the parent's properties first, stores a copy of the new array (the old
// one destroyed), marks the layer for its commit only when the buffer is another, and a null
// array clears the field; a failed copy of the parent's properties is the set's result.
TEST(TransactionArrayTest, SetArrayCopiesReplacesAndMarksByBuffer) {
  ArrayLayer layer;
  SAFEARRAY* mine = ArrayLayer::Longs({1, 2, 3});
  ASSERT_EQ(layer.Set(mine), S_OK);
  EXPECT_NE(layer.field_, mine) << "a copy is stored";
  EXPECT_EQ(layer.Field(), (std::vector<LONG>{1, 2, 3}));
  // Set leaves the passed array with the caller, who frees it here; the layer goes on with its own
  // copy.
  SafeArrayDestroy(mine);
  ASSERT_EQ(layer.Commit(), S_OK);
  EXPECT_EQ(layer.writes_, 1);

  ASSERT_EQ(layer.Set(layer.field_), S_OK);  // the stored buffer itself: nothing to write
  ASSERT_EQ(layer.Commit(), S_OK);
  EXPECT_EQ(layer.writes_, 1);

  ASSERT_EQ(layer.Set(nullptr), S_OK);
  EXPECT_EQ(layer.field_, nullptr);
  ASSERT_EQ(layer.Commit(), S_OK);
  // Clearing the field is a change like another and needs its own write.
  EXPECT_EQ(layer.writes_, 2);

  // A refused write keeps the change pending, so the next commit writes it again.
  SAFEARRAY* retried = ArrayLayer::Longs({4});
  ASSERT_EQ(layer.Set(retried), S_OK);
  SafeArrayDestroy(retried);
  layer.writeResult_ = E_ACCESSDENIED;
  EXPECT_EQ(layer.Commit(), E_ACCESSDENIED);
  layer.writeResult_ = S_OK;
  ASSERT_EQ(layer.Commit(), S_OK);
  // Four attempts so far: the first array, the cleared field, the refused write and its repeat.
  EXPECT_EQ(layer.writes_, 4);
  ASSERT_EQ(layer.Commit(), S_OK);  // written: nothing left
  EXPECT_EQ(layer.writes_, 4);

  ArrayLayer refused(E_ACCESSDENIED);
  SAFEARRAY* other = ArrayLayer::Longs({5});
  EXPECT_EQ(refused.Set(other), E_ACCESSDENIED);
  // The new array is not stored when the parent's properties could not be copied first.
  EXPECT_EQ(refused.field_, nullptr);
  SafeArrayDestroy(other);
}

}  // namespace
}  // namespace configurator
