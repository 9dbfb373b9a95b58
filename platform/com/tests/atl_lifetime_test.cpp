// Object lifetimes under the ATL wrappers, aggregation, connection points and dispatch.
#include <gtest/gtest.h>

#include <thread>

#include "atl/atlcom.h"
#include "com_test_support.h"

namespace {

// The ids differ only in the first field and the trailing bytes. COM maps and connection point
// lookups select by id value, so a new id has to differ from every one here.
inline constexpr IID IID_ILifeThing = {0x3A1C0001, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IInnerThing = {0x3A1C0002, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_ICounter = {0x3A1C0003, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 3}};
inline constexpr IID IID_ICounterEvents = {0x3A1C0004, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 4}};
inline constexpr IID IID_IOtherEvents = {0x3A1C0005, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 5}};
// No C++ interface stands behind this id. Its sinks are called through IDispatch::Invoke, as
// FireValue does.
inline constexpr IID DIID_CounterDispEvents = {0x3A1C0006, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 6}};
inline constexpr CLSID CLSID_LifeCounter = {0x3A1C0100, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 1, 0}};

struct ILifeThing : IUnknown {
  virtual HRESULT Name(BSTR* out) = 0;
};
struct IInnerThing : IUnknown {
  virtual HRESULT Depth(LONG* out) = 0;
};
struct ICounterEvents : IUnknown {
  virtual HRESULT Changed(LONG value) = 0;
};
struct IOtherEvents : IUnknown {
  virtual HRESULT Other() = 0;
};
struct ICounter : IDispatch {
  virtual HRESULT get_Value(LONG* p) = 0;
  virtual HRESULT put_Value(LONG v) = 0;
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT Describe(BSTR prefix, BSTR* out) = 0;
  virtual HRESULT Fail() = 0;
  virtual HRESULT get_IsBig(VARIANT_BOOL* p) = 0;
  virtual HRESULT Swap(LONG* inout) = 0;
};

}  // namespace

// Ties an interface type to its id, so typed calls such as outer.QueryInterface(&inner) need no
// explicit IID.
DECLARE_INTERFACE_IID(ILifeThing);
DECLARE_INTERFACE_IID(IInnerThing);
DECLARE_INTERFACE_IID(ICounterEvents);
DECLARE_INTERFACE_IID(IOtherEvents);
DECLARE_INTERFACE_IID(ICounter);

// Value's getter and setter share id 1, and the invoke flags choose between them. IsBig has a
// getter only, so a put on 5 finds no member. It names VT_BOOL because VARIANT_BOOL is a plain
// short and the C++ type alone would not tell it from VT_I2.
BEGIN_DISP_TABLE(ICounter)
DISP_PROPGET(1, u"Value", get_Value)
DISP_PROPPUT(1, u"Value", put_Value)
DISP_METHOD_RET(2, u"Add", Add)
DISP_METHOD_RET(3, u"Describe", Describe)
DISP_METHOD(4, u"Fail", Fail)
DISP_PROPGET_VT(5, u"IsBig", get_IsBig, VT_BOOL)
DISP_METHOD(6, u"Swap", Swap)
END_DISP_TABLE();

namespace {

// Logs its steps under a name; FinalConstruct result chosen per test.
template <class Derived>
class Logged {
 public:
  // Runs while Derived is still unbuilt, which is fine for kName because it is a static constant.
  Logged() {
    ++LifeLog::Live();
    LifeLog::Add(std::string("construct ") + Derived::kName);
  }
  // Lowers the count that the fixture compares with 0 after the test, so an object that never gets
  // here fails its test.
  ~Logged() {
    --LifeLog::Live();
    LifeLog::Add(std::string("destroy ") + Derived::kName);
  }
};

class ATL_NO_VTABLE CPlain : public CComObjectRootEx<CComSingleThreadModel>,
                             public ILifeThing,
                             public Logged<CPlain> {
 public:
  static constexpr const char* kName = "plain";
  // Shared by every CPlain and, through inheritance, CChained. A test that changes it has to put
  // S_OK back, or later creations fail.
  static inline HRESULT sFinalConstructResult = S_OK;
  // Creation with an outer object is refused with CLASS_E_NOAGGREGATION;
  // AggregationRulesOfTheFactory relies on that.
  DECLARE_NOT_AGGREGATABLE(CPlain)
  BEGIN_COM_MAP(CPlain)
  COM_INTERFACE_ENTRY(ILifeThing)
  END_COM_MAP()
  HRESULT FinalConstruct() {
    LifeLog::Add("FinalConstruct plain");
    return sFinalConstructResult;
  }
  // Also runs when FinalConstruct has failed, so cleanup written here must cope with a
  // half-prepared object.
  void FinalRelease() { LifeLog::Add("FinalRelease plain"); }
  // The caller owns the returned string and frees it with SysFreeString.
  HRESULT Name(BSTR* out) override {
    *out = SysAllocString(u"plain");
    return S_OK;
  }
};

// Takes and drops a reference to itself in FinalConstruct, which only the protection survives.
class ATL_NO_VTABLE CProtected : public CComObjectRootEx<CComSingleThreadModel>,
                                 public ILifeThing,
                                 public Logged<CProtected> {
 public:
  static constexpr const char* kName = "protected";
  DECLARE_NOT_AGGREGATABLE(CProtected)
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(CProtected)
  COM_INTERFACE_ENTRY(ILifeThing)
  END_COM_MAP()
  HRESULT FinalConstruct() {
    // The object starts with count 0, so self raises it to 1 and, on leaving this function, drops
    // it to 0 again. Without the extra count held by the protect macro, that drop would destroy
    // the object inside its own FinalConstruct.
    CComPtr<ILifeThing> self;
    return GetUnknown()->QueryInterface(&self);
  }
  HRESULT Name(BSTR* out) override {
    *out = SysAllocString(u"protected");
    return S_OK;
  }
};

// The aggregated part in the tests. It logs its FinalRelease so that its end can be ordered
// against the end of the outer object.
class ATL_NO_VTABLE CInner : public CComObjectRootEx<CComSingleThreadModel>,
                             public IInnerThing,
                             public Logged<CInner> {
 public:
  static constexpr const char* kName = "inner";
  DECLARE_AGGREGATABLE(CInner)
  BEGIN_COM_MAP(CInner)
  COM_INTERFACE_ENTRY(IInnerThing)
  END_COM_MAP()
  void FinalRelease() { LifeLog::Add("FinalRelease inner"); }
  HRESULT Depth(LONG* out) override {
    *out = 7;
    return S_OK;
  }
};

// Aggregates a CInner created in FinalConstruct and hands out its IInnerThing.
class ATL_NO_VTABLE COuter : public CComObjectRootEx<CComSingleThreadModel>,
                             public ILifeThing,
                             public Logged<COuter> {
 public:
  static constexpr const char* kName = "outer";
  DECLARE_NOT_AGGREGATABLE(COuter)
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  DECLARE_GET_CONTROLLING_UNKNOWN()
  BEGIN_COM_MAP(COuter)
  COM_INTERFACE_ENTRY(ILifeThing)
  COM_INTERFACE_ENTRY_AGGREGATE(IID_IInnerThing, m_inner)
  END_COM_MAP()
  HRESULT FinalConstruct() {
    // An aggregate may be asked for IID_IUnknown only; another id gives CLASS_E_NOAGGREGATION.
    // What comes back is the inner object's own unknown, whose count is separate from the outer
    // one, so releasing it ends the inner object.
    return CInner::_CreatorClass::CreateInstance(GetControllingUnknown(), IID_IUnknown,
                                                 reinterpret_cast<void**>(&m_inner));
  }
  // The inner object is released here, while the outer one is still whole, and not in the
  // destructor. The null check matters because FinalRelease also follows a failed FinalConstruct,
  // when m_inner may never have been set.
  void FinalRelease() {
    LifeLog::Add("FinalRelease outer");
    if (m_inner) m_inner->Release();
  }
  HRESULT Name(BSTR* out) override {
    *out = SysAllocString(u"outer");
    return S_OK;
  }
  // A raw pointer that owns one reference, given back in FinalRelease.
  IUnknown* m_inner = nullptr;
};

// Keeps each value it is told, in order, so a test can check both the number of calls and their
// sequence. Its map has ICounterEvents only, which makes it the unsuitable sink for IOtherEvents.
class ATL_NO_VTABLE CSink : public CComObjectRootEx<CComSingleThreadModel>,
                            public ICounterEvents,
                            public Logged<CSink> {
 public:
  static constexpr const char* kName = "sink";
  BEGIN_COM_MAP(CSink)
  COM_INTERFACE_ENTRY(ICounterEvents)
  END_COM_MAP()
  HRESULT Changed(LONG value) override {
    seen.push_back(value);
    return S_OK;
  }
  std::vector<LONG> seen;
};

// Each event id has its own IConnectionPointImpl base. Their members share names, so calls have to
// name the base they mean, as FireValue and put_Value do.
class ATL_NO_VTABLE CCounter : public CComObjectRootEx<CComSingleThreadModel>,
                               public CComCoClass<CCounter, &CLSID_LifeCounter>,
                               public IDispatchImpl<ICounter>,
                               public ISupportErrorInfoImpl<&IID_ICounter>,
                               public IObjectSafetyImpl<CCounter, INTERFACESAFE_FOR_UNTRUSTED_CALLER>,
                               public IConnectionPointContainerImpl<CCounter>,
                               public IConnectionPointImpl<CCounter, &IID_ICounterEvents>,
                               public IConnectionPointImpl<CCounter, &IID_IOtherEvents>,
                               public IConnectionPointImpl<CCounter, &DIID_CounterDispEvents>,
                               public Logged<CCounter> {
 public:
  static constexpr const char* kName = "counter";
  // Advise refuses a sink that does not answer the point's id, so the DIID entry is what lets one
  // counter listen to another. IDispatch is reached by way of ICounter.
  BEGIN_COM_MAP(CCounter)
  COM_INTERFACE_ENTRY(ICounter)
  COM_INTERFACE_ENTRY2(IDispatch, ICounter)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY(IObjectSafety)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY_IID(DIID_CounterDispEvents, IDispatch)  // answers its own events as a sink
  END_COM_MAP()
  BEGIN_CONNECTION_POINT_MAP(CCounter)
  CONNECTION_POINT_ENTRY(IID_ICounterEvents)
  CONNECTION_POINT_ENTRY(IID_IOtherEvents)
  CONNECTION_POINT_ENTRY(DIID_CounterDispEvents)
  END_CONNECTION_POINT_MAP()

  HRESULT FireValue(LONG v) {
    // Sent as a property put on id 1, which is Value in the dispatch table, so a listening counter
    // ends up in its own put_Value. put_Value does not fire this point, so the event is not passed
    // on from there.
    CComVariant arg(static_cast<int>(v));
    return IConnectionPointImpl<CCounter, &DIID_CounterDispEvents>::FireInvoke(1, &arg, 1, DISPATCH_PROPERTYPUT);
  }

  HRESULT get_Value(LONG* p) override {
    *p = value_;
    return S_OK;
  }
  HRESULT put_Value(LONG v) override {
    // Stored before the sinks are told, so a sink that reads Value during the call sees the new
    // number.
    value_ = v;
    // GetSinks hands out one counted reference per sink, and the loop gives each back after the
    // call. Leaving out the Release would leak one reference per sink on every put.
    for (CONNECTDATA& c : IConnectionPointImpl<CCounter, &IID_ICounterEvents>::GetSinks()) {
      // The downcast is right only while the stored pointer is the sink's ICounterEvents pointer
      // and not some other IUnknown.
      static_cast<ICounterEvents*>(c.pUnk)->Changed(v);
      c.pUnk->Release();
    }
    return S_OK;
  }
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  // Detach moves the string to the caller; otherwise the destructor of s would free what *out
  // points to. A prefix "p" comes back as "p:v".
  HRESULT Describe(BSTR prefix, BSTR* out) override {
    CComBSTR s(prefix);
    s.Append(u":");
    s.Append(std::to_string(value_).size() ? u"v" : u"");
    *out = s.Detach();
    return S_OK;
  }
  // Records an error object with the text and returns E_ACCESSDENIED. Called through Invoke, the
  // two come back in EXCEPINFO.
  HRESULT Fail() override { return Error(u"it failed", IID_ICounter, E_ACCESSDENIED); }
  // The limit itself is not big: 100 gives VARIANT_FALSE and 101 gives VARIANT_TRUE.
  HRESULT get_IsBig(VARIANT_BOOL* p) override {
    *p = value_ > 100 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Exchanges without telling any sink. With value_ 42 and a caller's 9, the caller ends with 42
  // and the counter with 9.
  HRESULT Swap(LONG* inout) override {
    std::swap(*inout, value_);
    return S_OK;
  }

 private:
  LONG value_ = 0;
};

// Inherits its base's COM map through a chain entry.
class ATL_NO_VTABLE CChained : public CPlain, public IInnerThing {
 public:
  // This map replaces the one inherited from CPlain, so without the chain entry ILifeThing could
  // no longer be reached. FinalConstruct, FinalRelease and the log name still come from CPlain, so
  // the object logs as "plain".
  BEGIN_COM_MAP(CChained)
  COM_INTERFACE_ENTRY(IInnerThing)
  COM_INTERFACE_ENTRY_CHAIN(CPlain)
  END_COM_MAP()
  HRESULT Depth(LONG* out) override {
    *out = 2;
    return S_OK;
  }
};

// Uses the multi-threaded model, so its count may be changed from several threads at once, as
// MultiThreadedCountsStayExact does.
class ATL_NO_VTABLE CShared : public CComObjectRootEx<CComMultiThreadModel>,
                              public ILifeThing,
                              public Logged<CShared> {
 public:
  static constexpr const char* kName = "shared";
  // One class serves both cases: created without an outer it stands alone, created with one it
  // joins that object.
  DECLARE_POLY_AGGREGATABLE(CShared)
  BEGIN_COM_MAP(CShared)
  COM_INTERFACE_ENTRY(ILifeThing)
  END_COM_MAP()
  HRESULT Name(BSTR* out) override {
    *out = SysAllocString(u"shared");
    return S_OK;
  }
};

class AtlLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    LifeLog::Reset();
    ASSERT_EQ(LifeLog::Live(), 0);
    // The lock count is compared with this starting value, not with 0, so locks held from outside
    // the test do not matter.
    locks_ = gComTestModule.GetLockCount();
  }
  // Runs after the test body has returned, so smart pointers local to the test have already let
  // go. A derived fixture that holds objects as members must release them before calling this.
  void TearDown() override {
    EXPECT_EQ(LifeLog::Live(), 0) << "objects left alive";
    EXPECT_EQ(gComTestModule.GetLockCount(), locks_) << "module locks left";
  }
  LONG locks_ = 0;
  // As a member it is built before SetUp and destroyed after TearDown, so it spans the whole test,
  // checks included.
  ComScope com_;
};

using Events = std::vector<std::string>;

// A failing FinalConstruct gives the same four log steps as a full life, and its code reaches the
// caller unchanged.
TEST_F(AtlLifetime, FinalConstructOutcomesTable) {
  struct Case {
    HRESULT finalConstruct;
    HRESULT expected;
    Events events;
  } cases[] = {
      {S_OK, S_OK, {"construct plain", "FinalConstruct plain", "FinalRelease plain", "destroy plain"}},
      {E_OUTOFMEMORY, E_OUTOFMEMORY, {"construct plain", "FinalConstruct plain", "FinalRelease plain", "destroy plain"}},
      {static_cast<HRESULT>(0x80040155u), static_cast<HRESULT>(0x80040155u),
       {"construct plain", "FinalConstruct plain", "FinalRelease plain", "destroy plain"}},
  };
  for (const Case& c : cases) {
    LifeLog::Reset();
    CPlain::sFinalConstructResult = c.finalConstruct;
    // A non-null start value proves that failure writes null into the out pointer and does not
    // just leave it alone.
    ILifeThing* thing = reinterpret_cast<ILifeThing*>(1);
    HRESULT hr = CPlain::_CreatorClass::CreateInstance(nullptr, IID_ILifeThing, reinterpret_cast<void**>(&thing));
    EXPECT_EQ(hr, c.expected);
    if (SUCCEEDED(hr)) {
      ASSERT_NE(thing, nullptr);
      EXPECT_EQ(LifeLog::Live(), 1);
      // The creator returns the object with one reference, the caller's. The count goes to 2, then
      // 1, then 0, and the last Release destroys it.
      EXPECT_EQ(thing->AddRef(), 2u);
      EXPECT_EQ(thing->Release(), 1u);
      EXPECT_EQ(thing->Release(), 0u);
    } else {
      EXPECT_EQ(thing, nullptr);
    }
    EXPECT_EQ(LifeLog::Events(), c.events);
    EXPECT_EQ(LifeLog::Live(), 0);
  }
  // The setting is static and would outlive this test.
  CPlain::sFinalConstructResult = S_OK;
}

TEST_F(AtlLifetime, CreateInstanceLeavesCountZeroAndQueryFailureDestroys) {
  CComObject<CPlain>* raw = nullptr;
  ASSERT_EQ(CComObject<CPlain>::CreateInstance(&raw), S_OK);
  // A living object holds one module lock, which the fixture expects to be gone at the end.
  EXPECT_EQ(gComTestModule.GetLockCount(), locks_ + 1);
  EXPECT_EQ(raw->AddRef(), 1u);  // created with count 0
  // Takes the count from 1 to 0 and so destroys the object; raw dangles from here on.
  raw->Release();

  void* p = reinterpret_cast<void*>(1);
  LifeLog::Reset();
  // CPlain has no IDispatch. The log shows that the object is fully constructed first and the
  // interface asked for afterwards, so a failed query has to tear a finished object down.
  EXPECT_EQ(CPlain::_CreatorClass::CreateInstance(nullptr, IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(LifeLog::Events(), (Events{"construct plain", "FinalConstruct plain", "FinalRelease plain", "destroy plain"}));
}

TEST_F(AtlLifetime, ProtectedFinalConstructSurvivesSelfReference) {
  CComPtr<ILifeThing> thing;
  ASSERT_EQ(CProtected::_CreatorClass::CreateInstance(nullptr, IID_ILifeThing, reinterpret_cast<void**>(&thing)), S_OK);
  EXPECT_EQ(LifeLog::Live(), 1);
  thing.Release();
  // A single destroy entry, and only after thing let go, shows that the self reference in
  // FinalConstruct ended nothing early.
  EXPECT_EQ(LifeLog::Events(), (Events{"construct protected", "destroy protected"}));
}

TEST_F(AtlLifetime, AggregateSharesOneIdentityAndOneCount) {
  CComPtr<ILifeThing> outer;
  ASSERT_EQ(COuter::_CreatorClass::CreateInstance(nullptr, IID_ILifeThing, reinterpret_cast<void**>(&outer)), S_OK);
  EXPECT_EQ(LifeLog::Live(), 2);

  CComPtr<IInnerThing> inner;
  ASSERT_EQ(outer.QueryInterface(&inner), S_OK);
  LONG depth = 0;
  EXPECT_EQ(inner->Depth(&depth), S_OK);
  EXPECT_EQ(depth, 7);

  // The inner interface answers for the outer object: same IUnknown, outer interfaces reachable.
  CComPtr<IUnknown> a, b;
  // COM identity is decided by comparing IUnknown pointers, so both queries must give the same
  // address.
  outer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  EXPECT_EQ(a.p, b.p);
  CComPtr<ILifeThing> back;
  EXPECT_EQ(inner.QueryInterface(&back), S_OK);
  EXPECT_EQ(back.p, outer.p);
  // References taken through the inner interface count on the outer object.
  ULONG before = outer->AddRef();
  outer->Release();
  inner->AddRef();
  // Five pointers count on the outer object here: outer, inner, a, b and back. So before was 6,
  // and after inner->AddRef() this call gives 7. If the inner interface kept its own count, it
  // would give 6 again.
  EXPECT_EQ(outer->AddRef(), before + 1);
  outer->Release();
  inner->Release();

  a.Release();
  b.Release();
  back.Release();
  inner.Release();
  // Dropping the last IInnerThing pointer does not end the inner object, because m_inner still
  // holds it.
  EXPECT_EQ(LifeLog::Live(), 2);
  outer.Release();
  // The inner object is created in the outer one's FinalConstruct and released in its
  // FinalRelease, so its whole life lies inside the outer one's.
  EXPECT_EQ(LifeLog::Events(), (Events{"construct outer", "construct inner", "FinalRelease outer",
                                       "FinalRelease inner", "destroy inner", "destroy outer"}));
}

TEST_F(AtlLifetime, AggregationRulesOfTheFactory) {
  CComObjectCached<CComClassFactory>* factory = nullptr;
  // The class factory takes its creator function through the parameter that otherwise carries the
  // outer unknown, hence the cast to void*.
  auto make = [&](_ATL_CREATORFUNC creator) {
    CComPtr<IClassFactory> cf;
    CComCreator<CComObjectCached<CComClassFactory>>::CreateInstance(reinterpret_cast<void*>(creator), IID_IClassFactory,
                                                                    reinterpret_cast<void**>(&cf));
    return cf;
  };
  (void)factory;
  CComPtr<IClassFactory> aggregatable = make(CInner::_CreatorClass::CreateInstance);
  CComPtr<IClassFactory> refusing = make(CPlain::_CreatorClass::CreateInstance);

  // A fake outer object: the aggregate delegates its references to it.
  CComPtr<ILifeThing> outerObject;
  ASSERT_EQ(CPlain::_CreatorClass::CreateInstance(nullptr, IID_ILifeThing, reinterpret_cast<void**>(&outerObject)), S_OK);
  // Drops only the logged events of outerObject's creation. The live count stays, and has to fall
  // to 0 when outerObject goes.
  LifeLog::Reset();
  // Aggregation needs both a class that allows it and a request for IID_IUnknown; the first two
  // rows each miss one. The factory pointers are uncounted and borrow from the two smart pointers
  // above.
  struct Case {
    IClassFactory* factory;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {refusing, &IID_IUnknown, CLASS_E_NOAGGREGATION},
      {aggregatable, &IID_IInnerThing, CLASS_E_NOAGGREGATION},
      {aggregatable, &IID_IUnknown, S_OK},
  };
  for (const Case& c : cases) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.factory->CreateInstance(outerObject, *c.iid, &p), c.expected);
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(p, nullptr);
      // p is the aggregate's own unknown, so this ends the inner object and leaves outerObject
      // alone.
      static_cast<IUnknown*>(p)->Release();
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  // Just one object was built, so the refused requests failed before constructing anything.
  EXPECT_EQ(LifeLog::Events(), (Events{"construct inner", "FinalRelease inner", "destroy inner"}));
}

TEST_F(AtlLifetime, ConnectionPointsCountSinksAndKeepUncountedBackReferences) {
  CComPtr<ICounter> counter;
  ASSERT_EQ(CCounter::CreateInstance(&counter), S_OK);
  CComObject<CSink>* sink = nullptr;
  ASSERT_EQ(CComObject<CSink>::CreateInstance(&sink), S_OK);
  EXPECT_EQ(sink->AddRef(), 1u);

  DWORD cookie = 0;
  ASSERT_EQ(AtlAdvise(counter, sink->GetUnknown(), IID_ICounterEvents, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // The sink drops the reference the point holds, and takes it back before unadvising.
  EXPECT_EQ(sink->Release(), 1u);
  counter->put_Value(5);
  counter->put_Value(6);
  EXPECT_EQ(sink->seen, (std::vector<LONG>{5, 6}));
  // A result of 2 shows that both puts left the count at 1. The reference is also needed: without
  // it Unadvise would drop the last one and destroy the sink, which is still read below.
  EXPECT_EQ(sink->AddRef(), 2u);
  EXPECT_EQ(AtlUnadvise(counter, IID_ICounterEvents, cookie), S_OK);
  // A cookie is spent after one Unadvise.
  EXPECT_EQ(AtlUnadvise(counter, IID_ICounterEvents, cookie), CONNECT_E_NOCONNECTION);
  counter->put_Value(7);
  EXPECT_EQ(sink->seen.size(), 2u);
  EXPECT_EQ(sink->Release(), 0u);

  // Point lookup, a sink without the interface, enumeration, and the container's end with a sink
  // still advised.
  CComQIPtr<IConnectionPointContainer> container(counter.p);
  ASSERT_TRUE(container);
  CComPtr<IConnectionPoint> point;
  // The counter has no point for this id. A failed lookup leaves point empty, so it can be used
  // again on the next line.
  EXPECT_EQ(container->FindConnectionPoint(IID_ILifeThing, &point), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(IID_IOtherEvents, &point), S_OK);
  DWORD other = 0;
  CComObject<CSink>* wrongSink = nullptr;
  CComObject<CSink>::CreateInstance(&wrongSink);
  // CreateInstance leaves the count at 0, so this holder takes the first reference and later ends
  // the sink.
  CComPtr<IUnknown> wrongHolder(wrongSink->GetUnknown());
  EXPECT_EQ(point->Advise(wrongHolder, &other), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(other, 0u);
  CComPtr<IConnectionPointContainer> parent;
  EXPECT_EQ(point->GetConnectionPointContainer(&parent), S_OK);
  EXPECT_EQ(parent.p, container.p);

  CComObject<CSink>* late = nullptr;
  CComObject<CSink>::CreateInstance(&late);
  CComPtr<IUnknown> lateHolder(late->GetUnknown());
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(AtlAdvise(counter, lateHolder, IID_ICounterEvents, &c1), S_OK);
  // The same sink may be advised twice. Each time gives its own cookie and takes its own
  // reference.
  ASSERT_EQ(AtlAdvise(counter, lateHolder, IID_ICounterEvents, &c2), S_OK);
  EXPECT_NE(c1, c2);
  // Emptied before its address is passed again, since writing over a held pointer would leak its
  // reference.
  point.Release();
  ASSERT_EQ(container->FindConnectionPoint(IID_ICounterEvents, &point), S_OK);
  CComPtr<IEnumConnections> list;
  ASSERT_EQ(point->EnumConnections(&list), S_OK);
  CONNECTDATA got[3] = {};
  ULONG fetched = 0;
  // Three were asked for and two exist, hence S_FALSE. That is still a success code, so fetched
  // tells how many entries are valid.
  EXPECT_EQ(list->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].dwCookie, c1);
  EXPECT_EQ(got[1].dwCookie, c2);
  // Next hands out counted pointers that the caller has to release.
  for (ULONG i = 0; i < fetched; ++i) got[i].pUnk->Release();
  // These pointers go first so that counter.Release() below drops the last reference and really
  // ends the counter.
  list.Release();
  point.Release();
  parent.Release();
  container.Release();
  counter.Release();  // the counter ends with `late` still advised twice: both references go back
  // Only lateHolder is left, so AddRef gives 2. A reference forgotten by the point would make it
  // 3.
  EXPECT_EQ(lateHolder->AddRef(), 2u);
  lateHolder->Release();
}

TEST_F(AtlLifetime, ObjectSafetyStaysWithinTheSupportedOptions) {
  CComPtr<ICounter> counter;
  ASSERT_EQ(CCounter::CreateInstance(&counter), S_OK);
  CComQIPtr<IObjectSafety> safety(counter.p);
  ASSERT_TRUE(safety);
  // The 9s are filler, to show that both values really get written.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  EXPECT_EQ(enabled, 0u);
  // The data option is not among those CCounter declares, so the request is refused; the caller
  // option below is accepted.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                              INTERFACESAFE_FOR_UNTRUSTED_DATA), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER), S_OK);
  safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
  EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  // Options can be asked only for an interface the object has, and the counter has no ILifeThing.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_ILifeThing, &supported, &enabled), E_NOINTERFACE);
}

TEST_F(AtlLifetime, ChainedMapsAndPolyObjects) {
  CComObject<CChained>* chained = nullptr;
  ASSERT_EQ(CComObject<CChained>::CreateInstance(&chained), S_OK);
  CComPtr<IUnknown> holder(chained->GetUnknown());
  CComPtr<ILifeThing> fromBase;
  // CChained lists only IInnerThing itself, so this answer comes through the chain to CPlain's
  // map. IDispatch is in neither map.
  EXPECT_EQ(holder.QueryInterface(&fromBase), S_OK);
  CComPtr<IDispatch> none;
  EXPECT_EQ(holder.QueryInterface(&none), E_NOINTERFACE);
  fromBase.Release();
  holder.Release();

  // Standalone, the poly object is its own outer; aggregated, it delegates to the given one.
  CComPtr<ILifeThing> alone;
  ASSERT_EQ(CShared::_CreatorClass::CreateInstance(nullptr, IID_ILifeThing, reinterpret_cast<void**>(&alone)), S_OK);
  CComPtr<IUnknown> identity;
  alone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  CComPtr<ILifeThing> again;
  identity.QueryInterface(&again);
  EXPECT_EQ(again.p, alone.p);
  again.Release();
  identity.Release();

  CComPtr<IUnknown> inner;
  // Here alone acts as the outer object. Locals are destroyed in reverse order, so viaInner and
  // inner go before the object they delegate to.
  ASSERT_EQ(CShared::_CreatorClass::CreateInstance(alone.p, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  CComPtr<ILifeThing> viaInner;
  ASSERT_EQ(inner.QueryInterface(&viaInner), S_OK);
  CComPtr<IUnknown> outerIdentity;
  viaInner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerIdentity));
  CComPtr<IUnknown> aloneIdentity;
  alone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&aloneIdentity));
  // Asked through the aggregate, IUnknown is the outer object's.
  EXPECT_EQ(outerIdentity.p, aloneIdentity.p);
}

TEST_F(AtlLifetime, MultiThreadedCountsStayExact) {
  CComPtr<ILifeThing> shared;
  ASSERT_EQ(CShared::_CreatorClass::CreateInstance(nullptr, IID_ILifeThing, reinterpret_cast<void**>(&shared)), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([p = shared.p] {
      // The threads use a raw pointer without a reference of their own; shared keeps the object
      // alive until they are joined.
      for (int i = 0; i < 20000; ++i) {
        p->AddRef();
        p->Release();
      }
    });
  for (auto& t : threads) t.join();
  // After 80000 balanced pairs only shared is left, so AddRef must give 2. A lost update would
  // shift this number or destroy the object early.
  EXPECT_EQ(shared->AddRef(), 2u);
  shared->Release();
}

// ---- dispatch ----------------------------------------------------------------------------------

class AtlDispatch : public AtlLifetime {
 protected:
  void SetUp() override {
    // The base goes first so that the lock count is noted before the counter exists.
    AtlLifetime::SetUp();
    ASSERT_EQ(CCounter::CreateInstance(&disp_), S_OK);
  }
  void TearDown() override {
    // Released before the base checks run. As a member, disp_ would otherwise live until the
    // fixture is destroyed and be reported as left alive.
    disp_.Release();
    AtlLifetime::TearDown();
  }
  CComPtr<IDispatch> disp_;
};

TEST_F(AtlDispatch, NamesResolveWithoutCase) {
  DISPID id = 0;
  EXPECT_EQ(com::DispatchGetIdOfName(disp_, u"vALUE", &id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(com::DispatchGetIdOfName(disp_, u"Nope", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // The second entry is a parameter name. The table holds member names only, so the call fails as
  // a whole, yet the member's id is still filled in.
  LPOLESTR names[2] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"a")};
  DISPID ids[2];
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(AtlDispatch, InvokeConvertsArgumentsAndResults) {
  CComVariant put(42);
  ASSERT_EQ(com::DispatchInvoke(disp_, 1, DISPATCH_PROPERTYPUT, &put, 1, nullptr), S_OK);
  CComVariant value;
  ASSERT_EQ(com::DispatchInvoke(disp_, 1, DISPATCH_PROPERTYGET, nullptr, 0, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);

  // Script hosts call with METHOD|PROPERTYGET and pass numbers as text or doubles.
  CComVariant args[2] = {CComVariant(u"40"), CComVariant(2.4)};
  CComVariant sum;
  // The text "40" becomes 40 and 2.4 is rounded to 2, so the sum is 42. Both flags are passed
  // together, and Add is still found as a method.
  ASSERT_EQ(com::DispatchInvoke(disp_, 2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, 2, &sum), S_OK);
  EXPECT_EQ(sum.vt, VT_I4);
  EXPECT_EQ(sum.lVal, 42);

  CComVariant prefix(u"p");
  CComVariant text;
  ASSERT_EQ(com::DispatchInvoke(disp_, 3, DISPATCH_METHOD, &prefix, 1, &text), S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(text.bstrVal), u"p:v");

  CComVariant big;
  ASSERT_EQ(com::DispatchInvoke(disp_, 5, DISPATCH_PROPERTYGET, nullptr, 0, &big), S_OK);
  EXPECT_EQ(big.vt, VT_BOOL);
  // The value is 42 from the put above, which is not over 100.
  EXPECT_EQ(big.boolVal, VARIANT_FALSE);

  // [in,out] parameter by reference.
  LONG slot = 9;
  // Carries the address of slot, so Swap writes straight into it: slot goes from 9 to 42.
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &slot;
  ASSERT_EQ(com::DispatchInvoke(disp_, 6, DISPATCH_METHOD, &ref, 1, nullptr), S_OK);
  EXPECT_EQ(slot, 42);
}

TEST_F(AtlDispatch, InvokeErrorsTable) {
  // A property put has to name its value argument with this id; the row that leaves it out gets
  // DISP_E_PARAMNOTFOUND.
  DISPID putId = DISPID_PROPERTYPUT;
  CComVariant one(1), word(u"abc"), two[2] = {CComVariant(1), CComVariant(2)};
  VARIANT wrongRef;
  SHORT shortSlot = 0;
  // Swap takes a LONG*. A reference cannot be converted as a value can, and writing a LONG through
  // a pointer to a SHORT would run past it.
  wrongRef.vt = VT_BYREF | VT_I2;
  wrongRef.piVal = &shortSlot;
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    VARIANT* args;
    UINT cArgs;
    DISPID* named;
    UINT cNamed;
    HRESULT expected;
    UINT argErr;
  } cases[] = {
      {"unknown member", 99, DISPATCH_METHOD, nullptr, 0, nullptr, 0, DISP_E_MEMBERNOTFOUND, 0},
      {"method call of a property", 1, DISPATCH_METHOD, &one, 1, nullptr, 0, DISP_E_MEMBERNOTFOUND, 0},
      {"put without the named argument", 1, DISPATCH_PROPERTYPUT, &one, 1, nullptr, 0, DISP_E_PARAMNOTFOUND, 0},
      {"put on a get-only property", 5, DISPATCH_PROPERTYPUT, &one, 1, &putId, 1, DISP_E_MEMBERNOTFOUND, 0},
      {"too few arguments", 2, DISPATCH_METHOD, &one, 1, nullptr, 0, DISP_E_BADPARAMCOUNT, 0},
      {"text that is no number", 2, DISPATCH_METHOD, nullptr, 2, nullptr, 0, DISP_E_TYPEMISMATCH, 1},
      {"named argument of a method", 2, DISPATCH_METHOD, two, 2, &putId, 1, DISP_E_PARAMNOTFOUND, 0},
      {"reference of the wrong type", 6, DISPATCH_METHOD, &wrongRef, 1, nullptr, 0, DISP_E_TYPEMISMATCH, 0},
  };
  // DISPPARAMS stores arguments last to first, so the first argument sits at index 1, which is
  // also the index expected in argErr.
  VARIANT mixed[2];
  mixed[0] = one;    // second argument
  mixed[1] = word;   // first argument: "abc"
  // Index 5 is the "text that is no number" row, which has null arguments in the table. Adding or
  // moving rows above it means changing this index.
  cases[5].args = mixed;
  for (const Case& c : cases) {
    DISPPARAMS params{c.args, c.named, c.cArgs, c.cNamed};
    // 77 is filler. The index is checked only for type mismatches, where it has a meaning.
    UINT argErr = 77;
    CComVariant result;
    EXPECT_EQ(disp_->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, nullptr, &argErr), c.expected) << c.what;
    if (c.expected == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argErr, c.argErr) << c.what;
    }
    // A failed call must leave the result empty.
    EXPECT_EQ(result.vt, VT_EMPTY) << c.what;
  }
}

TEST_F(AtlDispatch, DriverCallsAndDispatchEvents) {
  // Given as a plain IUnknown, so the driver has to find IDispatch itself.
  CComDispatchDriver driver(static_cast<IUnknown*>(disp_.p));
  CComVariant value(12);
  ASSERT_EQ(driver.PutProperty(1, &value), S_OK);
  CComVariant a(1), b(2), sum, got;
  ASSERT_EQ(driver.Invoke2(2, &a, &b, &sum), S_OK);
  EXPECT_EQ(sum.lVal, 3);
  ASSERT_EQ(driver.GetProperty(1, &got), S_OK);
  EXPECT_EQ(got.lVal, 12);
  CComVariant prefix(u"x"), text;
  // Called by name and in lower case, so the name is resolved before the call.
  ASSERT_EQ(driver.Invoke1(u"describe", &prefix, &text), S_OK);
  EXPECT_EQ(std::u16string(text.bstrVal), u"x:v");

  // A second counter listens to the first one's dispatch events with its IDispatch.
  CComPtr<ICounter> listener;
  ASSERT_EQ(CCounter::CreateInstance(&listener), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(AtlAdvise(disp_, listener, DIID_CounterDispEvents, &cookie), S_OK);
  CComQIPtr<ICounter> source(disp_.p);
  // FireValue is in no interface, so the test casts down to the class; this holds because the
  // fixture created a CCounter. The event reaches the listener's Invoke as a put of id 1 and so
  // its put_Value(31).
  ASSERT_EQ(static_cast<CCounter*>(source.p)->FireValue(31), S_OK);
  LONG heard = 0;
  listener->get_Value(&heard);
  EXPECT_EQ(heard, 31);
  EXPECT_EQ(AtlUnadvise(disp_, DIID_CounterDispEvents, cookie), S_OK);
}

TEST_F(AtlDispatch, FailingMemberReportsException) {
  CComQIPtr<ISupportErrorInfo> support(disp_.p);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICounter), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

  EXCEPINFO info{};
  // The member's own code moves to scode, and the call itself returns DISP_E_EXCEPTION.
  EXPECT_EQ(com::DispatchInvoke(disp_, 4, DISPATCH_METHOD, nullptr, 0, nullptr, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, E_ACCESSDENIED);
  ASSERT_NE(info.bstrDescription, nullptr);
  EXPECT_EQ(std::u16string(info.bstrDescription), u"it failed");
  // The caller owns the three strings. SysFreeString accepts null, so unset ones need no test.
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  IErrorInfo* left = nullptr;
  // S_FALSE means that no error object is waiting on this thread.
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE) << "the error object went into EXCEPINFO";
}

}  // namespace
