// Running objects: the VARIANT marshaller, registration rules within one process, and calls from
// another process (the com_rot_peer program) including refusal of another account.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "com/objbase.h"
#include "com/rot.h"
#include "e2e/child_process.h"
#include "rot_peer/rot_object.h"
#include "rot_wire.h"
#include "testing/scoped_root.h"

namespace {

using com::rot::RotReader;
using com::rot::RotWriter;

// ---- the marshaller ---------------------------------------------------------------------------

SAFEARRAY* RotTestVector(VARTYPE vt, LONG lb, std::vector<VARIANT> items) {
  // Takes over the items: each one is copied into the new array and then cleared, so a caller can
  // pass temporaries and has just the array to free. An empty list gives a vector whose upper
  // bound lies one below its lower bound.
  SAFEARRAY* sa = SafeArrayCreateVector(vt, lb, static_cast<ULONG>(items.size()));
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    // Positions count from the lower bound, not from zero: with lb = -2 and three items they are
    // -2, -1 and 0.
    LONG at = lb + i;
    VARIANT& v = items[static_cast<std::size_t>(i)];
    // SafeArrayPutElement wants the BSTR itself for a string array, but a pointer to the data for
    // other types. For plain values the start of the VARIANT's union serves, whatever their width.
    if (vt == VT_VARIANT)
      SafeArrayPutElement(sa, &at, &v);
    else if (vt == VT_BSTR)
      SafeArrayPutElement(sa, &at, v.bstrVal);
    else
      SafeArrayPutElement(sa, &at, &v.llVal);
    // The array holds its own copy of a string or VARIANT by now, so without this the source's
    // BSTR would leak.
    VariantClear(&v);
  }
  return sa;
}

VARIANT RotTestBstr(const char16_t* s, std::size_t n) {
  VARIANT v;
  v.vt = VT_BSTR;
  // The length is given, not measured, so a string may hold NUL units. A null s stays a null BSTR,
  // which the round-trip test keeps apart from an empty one.
  v.bstrVal = s ? SysAllocStringLen(s, static_cast<UINT>(n)) : nullptr;
  return v;
}

VARIANT RotTestOf(VARTYPE vt, double d = 0, LONG l = 0) {
  VARIANT v;
  // Zeroes the whole union first. A VT_DISPATCH value made here thus holds a null pointer, and a
  // VT_I8 value has no stray upper half, although just lVal is set below.
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  if (vt == VT_R8 || vt == VT_DATE)
    v.dblVal = d;
  else if (vt == VT_I2 || vt == VT_BOOL)
    v.iVal = static_cast<SHORT>(l);
  else
    v.lVal = l;
  return v;
}

VARIANT RotTestArray(VARTYPE vt, SAFEARRAY* sa) {
  VARIANT v;
  // The VARIANT takes ownership of sa, so VariantClear on it destroys the array. sa may be null,
  // and vt is not checked against the array's own element type; the refusal test relies on that to
  // build a mismatch.
  v.vt = VT_ARRAY | vt;
  v.parray = sa;
  return v;
}

// Exact equality, arrays element by element (bounds included), BSTRs by their units.
bool RotTestSame(const VARIANT& a, const VARIANT& b) {
  // The type word must match in full, flags included: a VT_BYREF | VT_I4 is not the same as a
  // VT_I4 that holds the same number.
  if (a.vt != b.vt) return false;
  if (a.vt & VT_ARRAY) {
    // A null array equals just another null array, not an empty one.
    if (!a.parray || !b.parray) return a.parray == b.parray;
    LONG la, ua, lb, ub;
    SafeArrayGetLBound(a.parray, 1, &la);
    SafeArrayGetUBound(a.parray, 1, &ua);
    SafeArrayGetLBound(b.parray, 1, &lb);
    SafeArrayGetUBound(b.parray, 1, &ub);
    // The first argument is the expected value, built with one dimension, so the count of
    // dimensions is checked on the second. Equal bounds also let one index run over both arrays;
    // for an empty array (0 to -1) the loop below does not run.
    if (la != lb || ua != ub || SafeArrayGetDim(b.parray) != 1) return false;
    const VARTYPE elem = a.vt & ~VT_ARRAY;
    for (LONG i = la; i <= ua; ++i) {
      VARIANT x, y;
      VariantInit(&x);
      VariantInit(&y);
      // An array of VARIANTs yields complete values with their own types. Other arrays yield bare
      // data, so the element type is set by hand and the data goes into the union; the recursive
      // call can then treat both kinds alike.
      if (elem == VT_VARIANT) {
        SafeArrayGetElement(a.parray, &i, &x);
        SafeArrayGetElement(b.parray, &i, &y);
      } else {
        x.vt = y.vt = elem;
        SafeArrayGetElement(a.parray, &i, &x.llVal);
        SafeArrayGetElement(b.parray, &i, &y.llVal);
      }
      // The result is kept until both copies are cleared, because SafeArrayGetElement hands out
      // fresh copies of strings and an early return would leak them.
      const bool same = RotTestSame(x, y);
      VariantClear(&x);
      VariantClear(&y);
      if (!same) return false;
    }
    return true;
  }
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_I2:
    case VT_BOOL:
      return a.iVal == b.iVal;
    case VT_R8:
    case VT_DATE:
      return std::memcmp(&a.dblVal, &b.dblVal, 8) == 0;  // -0.0 and NaN keep their bits
    case VT_BSTR:
      // Null and empty BSTRs count as different here, although COM callers usually treat them
      // alike, because the marshaller is expected to keep the distinction.
      if (!a.bstrVal || !b.bstrVal) return a.bstrVal == b.bstrVal;
      // Compares by stored length, two bytes a unit, so text after an embedded NUL counts too.
      return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
             std::memcmp(a.bstrVal, b.bstrVal, SysStringLen(a.bstrVal) * 2) == 0;
    default:
      // Serves the 32-bit types such as VT_I4 and VT_ERROR. A type with wider data or a pointer
      // needs a case of its own, since this looks at lVal alone.
      return a.lVal == b.lVal;
  }
}

// One round-trip case. The name labels failures, and the value owns its string or array until the
// test loop clears it.
struct RotWireCase {
  const char* name;
  VARIANT value;
};

// Writes a value, reads it back and compares the two, then feeds the reader cut-off copies of the
// same bytes. The cases sit at the edges: extreme integers, negative zero, NaN, null against empty
// strings and arrays, and a negative lower bound.
TEST(RotWire, ValuesRoundTripExactly) {
  // Six UTF-16 units: a, NUL, b, ü and the two surrogates of the emoji. The count passed below
  // must be 6, as a measured length would stop at the NUL after one unit.
  const char16_t nul[] = u"a\0b\u00fc\U0001F600";
  std::vector<RotWireCase> cases = {
      {"empty", RotTestOf(VT_EMPTY)},
      {"null", RotTestOf(VT_NULL)},
      {"i2", RotTestOf(VT_I2, 0, -32768)},
      {"i4 min", RotTestOf(VT_I4, 0, INT_MIN)},
      {"i4 max", RotTestOf(VT_I4, 0, INT_MAX)},
      {"bool true", RotTestOf(VT_BOOL, 0, VARIANT_TRUE)},
      {"bool false", RotTestOf(VT_BOOL, 0, VARIANT_FALSE)},
      {"error", RotTestOf(VT_ERROR, 0, DISP_E_PARAMNOTFOUND)},
      {"r8", RotTestOf(VT_R8, 1.0 / 3)},
      {"r8 -0", RotTestOf(VT_R8, -0.0)},
      {"r8 nan", RotTestOf(VT_R8, std::nan(""))},
      {"date", RotTestOf(VT_DATE, 46000.75)},
      {"bstr", RotTestBstr(u"C:\\Fax\\Offer 2024.tif", 22)},
      {"bstr empty", RotTestBstr(u"", 0)},
      {"bstr null", RotTestBstr(nullptr, 0)},
      {"bstr nul and surrogates", RotTestBstr(nul, 6)},
      {"i4 array, lower bound -2",
       RotTestArray(VT_I4, RotTestVector(VT_I4, -2, {RotTestOf(VT_I4, 0, 7), RotTestOf(VT_I4, 0, -1),
                                                     RotTestOf(VT_I4, 0, INT_MAX)}))},
      {"bool array", RotTestArray(VT_BOOL, RotTestVector(VT_BOOL, 0, {RotTestOf(VT_BOOL, 0, VARIANT_TRUE)}))},
      {"bstr array with a null",
       RotTestArray(VT_BSTR, RotTestVector(VT_BSTR, 0, {RotTestBstr(u"x", 1), RotTestBstr(nullptr, 0)}))},
      {"variant array",
       RotTestArray(VT_VARIANT,
                    RotTestVector(VT_VARIANT, 1, {RotTestBstr(u"to", 2), RotTestOf(VT_I4, 0, 5),
                                                  RotTestOf(VT_BOOL, 0, VARIANT_TRUE), RotTestOf(VT_NULL)}))},
      {"empty array", RotTestArray(VT_R8, RotTestVector(VT_R8, 0, {}))},
      {"null array", RotTestArray(VT_DATE, nullptr)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RotWriter w;
    ASSERT_EQ(w.Variant(c.value), S_OK);
    RotReader r(w.bytes().data(), w.bytes().size());
    VARIANT back;
    // Starts as a type that none of these values should report, so that VT_EMPTY afterwards proves
    // the reader stored "not a reference" and did not just leave the variable alone.
    VARTYPE ref = VT_I4;
    EXPECT_EQ(r.Variant(&back, &ref), S_OK);
    // The reader must use up exactly what the writer produced; a leftover byte would be taken for
    // the start of whatever follows in a message.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(ref, VT_EMPTY);
    EXPECT_TRUE(RotTestSame(c.value, back));
    VariantClear(&back);

    // Every shorter prefix is refused cleanly (nothing leaks, the result stays empty).
    for (std::size_t n = 0; n < w.bytes().size(); ++n) {
      // The lengths run from 0 to one less than the full size, so the cut falls inside fields as
      // well as between them.
      RotReader cut(w.bytes().data(), n);
      VARIANT part;
      EXPECT_EQ(cut.Variant(&part, nullptr), RPC_E_INVALID_DATA) << n;
      EXPECT_EQ(part.vt, VT_EMPTY);
    }
    VariantClear(&c.value);
  }
}

// A reference cannot cross as a pointer, so the writer sends the value it points to and the reader
// reports the referenced type separately. The two cases are an I4 holding 42 and a VARIANT holding
// the string "in".
TEST(RotWire, ByReferenceTravelsAsTheValueAndItsType) {
  LONG count = 42;
  VARIANT inner = RotTestBstr(u"in", 2);
  VARIANT refs[2];
  // Both references borrow local variables. Clearing inner at the end is therefore the one release
  // needed on this side.
  refs[0].vt = VT_BYREF | VT_I4;
  refs[0].plVal = &count;
  refs[1].vt = VT_BYREF | VT_VARIANT;
  refs[1].pvarVal = &inner;
  const VARTYPE expectRef[] = {VT_I4, VT_VARIANT};
  for (int i = 0; i < 2; ++i) {
    RotWriter w;
    ASSERT_EQ(w.Variant(refs[i]), S_OK);
    RotReader r(w.bytes().data(), w.bytes().size());
    VARIANT back;
    VARTYPE ref;
    ASSERT_EQ(r.Variant(&back, &ref), S_OK);
    EXPECT_EQ(ref, expectRef[i]);
    // What comes back is the plain value without VT_BYREF; RotTestSame would report a difference
    // if the flag were still set.
    EXPECT_TRUE(RotTestSame(back, i == 0 ? RotTestOf(VT_I4, 0, 42) : inner));
    VariantClear(&back);
    // Needs a new reader over the same bytes, as the first has consumed them. Passing no place for
    // the reference type tells the reader that a reference is not acceptable here.
    RotReader strict(w.bytes().data(), w.bytes().size());
    EXPECT_EQ(strict.Variant(&back, nullptr), DISP_E_BADVARTYPE);  // where no reference may come
  }
  VariantClear(&inner);
}

// Each refused value must leave the writer's bytes as they were, so that a caller can still use
// the buffer after the error.
TEST(RotWire, TypesThatCannotTravelAreRefusedWithoutWriting) {
  // Each pair is a count and a lower bound, which makes a 2 by 2 array starting at 0 in both
  // dimensions.
  SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
  VARIANT inner = RotTestOf(VT_I4, 0, 1);
  VARIANT byrefInArray;
  // The element points at a local VARIANT, so the array holds a reference one level down, where
  // looking at the outer type alone would not reveal it.
  byrefInArray.vt = VT_BYREF | VT_VARIANT;
  byrefInArray.pvarVal = &inner;
  SAFEARRAY* holdsRef = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  std::memcpy(holdsRef->pvData, &byrefInArray, sizeof byrefInArray);  // not owned: no clear
  // An array of BSTRs that the case below labels as VT_I4. Trusting the label would send pieces of
  // pointers as numbers.
  SAFEARRAY* wrongKind = SafeArrayCreateVector(VT_BSTR, 0, 1);
  struct {
    const char* name;
    VARIANT value;
  } cases[] = {
      {"dispatch", RotTestOf(VT_DISPATCH)},
      {"i8", RotTestOf(VT_I8)},
      {"two dimensions", RotTestArray(VT_I4, SafeArrayCreate(VT_I4, 2, two))},
      {"array of dispatch", RotTestArray(VT_DISPATCH, SafeArrayCreateVector(VT_DISPATCH, 0, 1))},
      {"element by reference", RotTestArray(VT_VARIANT, holdsRef)},
      {"array type differs from its elements", RotTestArray(VT_I4, wrongKind)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RotWriter w;
    // One byte goes in first, so the size of 1 checked below shows both that the refused value
    // added nothing and that earlier content was kept.
    w.U8(9);
    EXPECT_EQ(w.Variant(c.value), DISP_E_BADVARTYPE);
    EXPECT_EQ(w.bytes().size(), 1u);
  }
  // Turns the borrowed element back into VT_EMPTY before its array is destroyed by the clearing
  // loop, so the destruction finds no reference there.
  std::memset(holdsRef->pvData, 0, sizeof(VARIANT));
  for (auto& c : cases) VariantClear(&c.value);
}

// The messages are built by hand because the writer would not produce them. A count taken at its
// word would lead to a huge allocation or an overflowing size: 0x40000000 elements of 4 bytes make
// 2^32, which is 0 in 32 bits.
TEST(RotWire, CountsBeyondTheBytesAreRefusedBeforeAllocating) {
  // The numbers are little-endian, so 0x03, 0x20 is 0x2003, VT_ARRAY | VT_I4. In the array rows
  // the lower bound comes before the count. The last row really carries its two elements, so its
  // size is consistent and just the bound is wrong: 0x7FFFFFFF + 2 - 1 does not fit a LONG.
  const unsigned char claims[][20] = {
      // BSTR of 0x7FFFFFFF units with two bytes behind it
      {VT_BSTR, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0},
      // I4 array of 0x40000000 elements
      {0x03, 0x20, 1, 0, 0, 0, 0, 0, 0, 0, 0x40, 1, 0, 0, 0},
      // I4 array whose upper bound passes INT_MAX
      {0x03, 0x20, 1, 0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
  };
  // The true lengths of the rows. The array pads them with zeros to 20 bytes, and the padding must
  // not pass for received data.
  const std::size_t sizes[] = {8, 15, 19};
  for (int i = 0; i < 3; ++i) {
    RotReader r(claims[i], sizes[i]);
    VARIANT v;
    EXPECT_EQ(r.Variant(&v, nullptr), RPC_E_INVALID_DATA) << i;
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
}

// ---- within one process -----------------------------------------------------------------------

class RotLocal : public ::testing::Test {
 protected:
  // S_FALSE, for a thread that is already initialised, is accepted too; it also has to be balanced
  // by the CoUninitialize in TearDown.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
  // As a member it is built before SetUp and destroyed after TearDown, so the folder is there for
  // the whole time that COM is initialised.
  testing_support::ScopedRoot root_;
};

// The hand-off call: SendDocument(path, copies); the text it answers, or "" when it failed.
std::u16string RotTestSend(IDispatch* disp, const char16_t* path, LONG copies) {
  // DispatchInvoke takes the arguments in call order, path first. The direct calls to Invoke
  // further down have to reverse them.
  VARIANT args[2] = {RotTestBstr(path, std::char_traits<char16_t>::length(path)),
                     RotTestOf(VT_I4, 0, copies)};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = com::DispatchInvoke(disp, 1, DISPATCH_METHOD, args, 2, &result);
  // A failed call gives an empty text, so the comparison in the test fails with a readable
  // message.
  std::u16string text = SUCCEEDED(hr) && result.vt == VT_BSTR ? result.bstrVal : u"";
  VariantClear(&result);
  // The string is the one argument that owns memory; the I4 needs no clearing.
  VariantClear(&args[0]);
  return text;
}

// Returns the object with one reference, which the caller must release. The thread that calls this
// becomes the object's home thread, which decides between "home" and "away" in SendDocument's
// answer.
CComObject<CRotPeerObject>* RotTestObject() {
  CComObject<CRotPeerObject>* obj = nullptr;
  CComObject<CRotPeerObject>::CreateInstance(&obj);
  obj->AddRef();
  return obj;
}

// Follows one object through strong and weak registration and reads the reference count from what
// AddRef returns, with a Release after each probe to undo it.
TEST_F(RotLocal, RegistrationRules) {
  auto* obj = RotTestObject();
  IUnknown* found = nullptr;
  EXPECT_EQ(GetActiveObject(CLSID_RotPeerObject, nullptr, &found), MK_E_UNAVAILABLE);

  DWORD cookie = 0, second = 0;
  ASSERT_EQ(RegisterActiveObject(obj->GetUnknown(), CLSID_RotPeerObject, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  EXPECT_EQ(obj->AddRef(), 3u);  // ours, the registration's, this one
  obj->Release();
  // Within the process the object itself comes back.
  ASSERT_EQ(GetActiveObject(CLSID_RotPeerObject, nullptr, &found), S_OK);
  // Pointer identity shows that no proxy stands between caller and object inside one process.
  EXPECT_EQ(found, obj->GetUnknown());
  found->Release();
  // A live registration is not taken over, not even by its own process.
  EXPECT_EQ(RegisterActiveObject(obj->GetUnknown(), CLSID_RotPeerObject, ACTIVEOBJECT_STRONG, &second),
            CO_E_OBJISREG);
  // A refused registration must not hand out a cookie, or the caller might later try to revoke
  // something it does not own.
  EXPECT_EQ(second, 0u);

  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), CO_E_OBJNOTREG);
  // Back to two, ours and this probe: revoking gave up the registration's reference, and the
  // second, failing revoke did not release it again.
  EXPECT_EQ(obj->AddRef(), 2u);
  obj->Release();
  EXPECT_EQ(GetActiveObject(CLSID_RotPeerObject, nullptr, &found), MK_E_UNAVAILABLE);

  // A weak registration holds no reference.
  ASSERT_EQ(RegisterActiveObject(obj->GetUnknown(), CLSID_RotPeerObject, ACTIVEOBJECT_WEAK, &cookie), S_OK);
  // Two where the strong registration gave three. The owner must therefore keep the object alive
  // itself and revoke before its last Release, the order followed below.
  EXPECT_EQ(obj->AddRef(), 2u);
  obj->Release();
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  obj->Release();
}

// Only IDispatch crosses processes: an object without it is found, but not served.
TEST_F(RotLocal, ObjectWithoutDispatchIsNotServed) {
  // Lives on the stack, so Release just counts and does not delete. The counter starts at 1 for
  // the test's own hold and lets the test see whether references balance.
  struct Plain : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      *ppv = riid == IID_IUnknown ? this : nullptr;
      return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
  } plain;
  DWORD cookie = 0;
  ASSERT_EQ(RegisterActiveObject(&plain, CLSID_RotPeerObject, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  EXPECT_EQ(plain.refs, 2u);
  IUnknown* unk = nullptr;
  // Goes through the socket on purpose: GetActiveObject in this process would return the object
  // directly and not touch the service that has to refuse it.
  EXPECT_EQ(com::rot::RotConnect(com::rot::RotSocketName(com::rot::RotFolder(), CLSID_RotPeerObject), &unk),
            E_NOINTERFACE);
  EXPECT_EQ(unk, nullptr);
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  // The refused connection left no reference behind; just the test's own remains.
  EXPECT_EQ(plain.refs, 1u);
}

TEST_F(RotLocal, NeedsAnInitialisedThread) {
  auto* obj = RotTestObject();
  HRESULT hr = S_OK;
  DWORD cookie = 0;
  // Initialisation belongs to a thread: the fixture initialised the test's thread, not this one.
  // The join comes before hr is read, so there is no race on it.
  std::thread([&] { hr = RegisterActiveObject(obj->GetUnknown(), CLSID_RotPeerObject, 0, &cookie); }).join();
  EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
  obj->Release();
}

// Registered on a multithreaded-apartment thread: calls run on the connection's thread. A client
// that sends nonsense loses its connection; the next one is served.
TEST_F(RotLocal, MultithreadedObjectIsCalledOnTheServiceThreadAndSurvivesBadClients) {
  // Made on the test's thread, so home is this thread and a call served on another one answers
  // "away".
  auto* obj = RotTestObject();
  DWORD cookie = 0;
  // The registering thread leaves its apartment and ends before a client connects, so the
  // registration must outlast the thread that made it.
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(RegisterActiveObject(obj->GetUnknown(), CLSID_RotPeerObject, 0, &cookie), S_OK);
    CoUninitialize();
  }).join();
  const std::string path = com::rot::RotSocketName(com::rot::RotFolder(), CLSID_RotPeerObject);

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The explicit length of 9 matters because the text holds NUL bytes. The first four bytes are
  // the little-endian number 5, which is how many bytes follow.
  const std::string junk("\x05\x00\x00\x00\x01\x02\x00\x00\x00", 9);  // hello with protocol 2
  ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  char c;
  // A read of 0 is end of stream: the server closed the connection and sent no error message.
  EXPECT_EQ(::read(fd, &c, 1), 0);  // closed without an answer
  ::close(fd);

  IUnknown* unk = nullptr;
  ASSERT_EQ(com::rot::RotConnect(path, &unk), S_OK);
  CComQIPtr<IDispatch> disp(unk);
  // disp has its own reference from QueryInterface, so the first pointer can go at once.
  unk->Release();
  EXPECT_EQ(RotTestSend(disp, u"a.tif", 1), u"a.tif x1 away");
  disp.Release();
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  obj->Release();
}

// ---- two processes ------------------------------------------------------------------------------

class RotProcesses : public RotLocal {
 protected:
  // Starts the peer and waits until it has registered.
  void Serve(e2e::Child& peer, const char* expect = "registered 0x00000000") {
    // A failing ASSERT in a helper leaves the helper, not the test that called it. The line waited
    // for is printed after registration, so from then on a client can find the object.
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(peer.WaitFor(expect)) << peer.output();
  }
  CComPtr<IDispatch> Connect() {
    IUnknown* unk = nullptr;
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. On failure the
    // result is a null pointer, which callers check.
    EXPECT_EQ(GetActiveObject(CLSID_RotPeerObject, nullptr, &unk), S_OK);
    CComPtr<IDispatch> disp;
    if (unk) {
      unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
      unk->Release();
    }
    return disp;
  }
};

// Runs the object in a second process and sends each kind of argument across: in, out, in and out,
// and nested arrays. "home" in the answer shows that the call was carried over to the registering
// thread and did not run on the connection's.
TEST_F(RotProcesses, CallsReachTheObjectOnItsOwnThread) {
  e2e::Child peer(COM_ROT_PEER, {"serve"});
  Serve(peer);
  CComPtr<IDispatch> disp = Connect();
  ASSERT_TRUE(disp);

  DISPID id = 0;
  // The name is in lower case on purpose: lookup by name has to ignore case, as Automation clients
  // expect.
  EXPECT_EQ(com::DispatchGetIdOfName(disp, u"senddocument", &id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(com::DispatchGetIdOfName(disp, u"OnSend", &id), DISP_E_UNKNOWNNAME);

  // The hand-off: a BSTR and an I4 in, a BSTR back, run on the registering thread.
  EXPECT_EQ(RotTestSend(disp, u"/var/fax/Offer 2024.tif", 3), u"/var/fax/Offer 2024.tif x3 home");

  // [out] and [in,out] arguments come back.
  LONG state = 0;
  VARIANT out;
  out.vt = VT_BYREF | VT_I4;
  out.plVal = &state;
  EXPECT_EQ(com::DispatchInvoke(disp, 2, DISPATCH_METHOD, &out, 1, nullptr), S_OK);
  EXPECT_EQ(state, 1);
  // Rename replaces the string, so after the call name refers to a new BSTR. It must be freed
  // through the variable; a copy of the old pointer would be stale.
  BSTR name = SysAllocString(u"job");
  out.vt = VT_BYREF | VT_BSTR;
  out.pbstrVal = &name;
  EXPECT_EQ(com::DispatchInvoke(disp, 5, DISPATCH_METHOD, &out, 1, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"job.done");
  SysFreeString(name);

  // An array of VARIANTs goes and comes back unchanged.
  VARIANT result;
  VariantInit(&result);
  VARIANT list = RotTestArray(
      VT_VARIANT, RotTestVector(VT_VARIANT, 0, {RotTestBstr(u"a@b", 3), RotTestOf(VT_I4, 0, -9),
                                                RotTestOf(VT_BOOL, 0, VARIANT_TRUE)}));
  EXPECT_EQ(com::DispatchInvoke(disp, 4, DISPATCH_METHOD, &list, 1, &result), S_OK);
  EXPECT_TRUE(RotTestSame(list, result));
  VariantClear(&result);
  VariantClear(&list);
}

// The launcher's way in: creation as a local server finds the running object.
TEST_F(RotProcesses, LocalServerCreationFindsTheRunningObject) {
  // With no peer running there is nothing to find, which shows that the later success comes from
  // the running object.
  CComPtr<IDispatch> disp;
  EXPECT_EQ(CoCreateInstance(CLSID_RotPeerObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&disp)),
            REGDB_E_CLASSNOTREG);
  e2e::Child peer(COM_ROT_PEER, {"serve"});
  Serve(peer);
  // The object is running now, but a caller that asked just for an in-process server must not be
  // given one from another process.
  EXPECT_EQ(CoCreateInstance(CLSID_RotPeerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&disp)),
            REGDB_E_CLASSNOTREG);
  CComPtr<IUnknown> unk;
  ASSERT_EQ(CoCreateInstance(CLSID_RotPeerObject, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                             IID_IUnknown, reinterpret_cast<void**>(&unk)),
            S_OK);
  ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  void* typed = nullptr;  // only IDispatch crosses processes
  EXPECT_EQ(unk->QueryInterface(IID_IRotPeerObject, &typed), E_NOINTERFACE);
  EXPECT_EQ(RotTestSend(disp, u"f.tif", 1), u"f.tif x1 home");
}

TEST_F(RotProcesses, FailuresComeBackWithTheirDetails) {
  e2e::Child peer(COM_ROT_PEER, {"serve"});
  Serve(peer);
  CComPtr<IDispatch> disp = Connect();
  ASSERT_TRUE(disp);

  VARIANT why = RotTestBstr(u"printer offline", 15);
  EXCEPINFO ei{};
  // Fail reports E_FAIL with a text and a source. Invoke itself answers DISP_E_EXCEPTION, and the
  // method's own code moves to scode.
  EXPECT_EQ(com::DispatchInvoke(disp, 3, DISPATCH_METHOD, &why, 1, nullptr, &ei), DISP_E_EXCEPTION);
  EXPECT_EQ(ei.scode, E_FAIL);
  EXPECT_EQ(std::u16string(ei.bstrDescription), u"printer offline");
  EXPECT_EQ(std::u16string(ei.bstrSource), u"RotPeer");
  // The receiver of an EXCEPINFO owns its strings. SysFreeString accepts null, so the help file
  // needs no check.
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  VariantClear(&why);

  EXPECT_EQ(com::DispatchInvoke(disp, 99, DISPATCH_METHOD, nullptr, 0, nullptr), DISP_E_MEMBERNOTFOUND);
  // The callee's verdict on an argument names it (rgvarg is in reverse order: copies is 0).
  VARIANT wrong[2] = {RotTestBstr(u"many", 4), RotTestBstr(u"a.tif", 5)};
  DISPPARAMS bad{wrong, nullptr, 2, 0};
  // Starts at 7, an index that two arguments cannot produce, so a 0 afterwards must have been
  // stored by the call.
  UINT badArg = 7;
  EXPECT_EQ(disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &bad, nullptr, nullptr, &badArg), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(badArg, 0u);
  VariantClear(&wrong[0]);
  VariantClear(&wrong[1]);
  // A type that cannot travel is refused here, naming the argument.
  VARIANT obj;
  // Borrows disp without adding a reference, so this VARIANT must not be cleared: that would
  // release a reference it does not hold.
  obj.vt = VT_DISPATCH;
  obj.pdispVal = disp;
  DISPPARAMS dp{&obj, nullptr, 1, 0};
  UINT argErr = 7;
  EXPECT_EQ(disp->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, &argErr), DISP_E_BADVARTYPE);
  EXPECT_EQ(argErr, 0u);
  // The connection still serves.
  LONG state = 0;
  VARIANT out;
  out.vt = VT_BYREF | VT_I4;
  out.plVal = &state;
  EXPECT_EQ(com::DispatchInvoke(disp, 2, DISPATCH_METHOD, &out, 1, nullptr), S_OK);
}

TEST_F(RotProcesses, RevokedOrGoneObjectsAreUnavailable) {
  {
    e2e::Child peer(COM_ROT_PEER, {"serve"});
    Serve(peer);
    CComPtr<IDispatch> disp = Connect();
    ASSERT_TRUE(disp);
    ASSERT_TRUE(peer.Send("revoke"));
    // Waits until the peer has reported the revocation; without this the next call could still
    // arrive in time and succeed.
    ASSERT_TRUE(peer.WaitFor("revoked 0x00000000")) << peer.output();
    LONG state = 0;
    VARIANT out;
    out.vt = VT_BYREF | VT_I4;
    out.plVal = &state;
    EXPECT_EQ(com::DispatchInvoke(disp, 2, DISPATCH_METHOD, &out, 1, nullptr), RPC_E_DISCONNECTED);
    // The second call shows that the proxy stays disconnected once it has found the object gone.
    EXPECT_EQ(com::DispatchInvoke(disp, 2, DISPATCH_METHOD, &out, 1, nullptr), RPC_E_DISCONNECTED);
    IUnknown* unk = nullptr;
    EXPECT_EQ(GetActiveObject(CLSID_RotPeerObject, nullptr, &unk), MK_E_UNAVAILABLE);
    peer.Send("exit");
    EXPECT_EQ(peer.Wait(), 0);
  }
  {
    // A killed server leaves its socket behind: callers see it gone at once, and the next
    // process to register replaces it; while that one lives, nobody else can register.
    e2e::Child peer(COM_ROT_PEER, {"serve"});
    Serve(peer);
    CComPtr<IDispatch> disp = Connect();
    ASSERT_TRUE(disp);
    ::kill(peer.pid(), SIGKILL);
    // Waits for the process to be really gone, as kill merely sends the signal.
    peer.Wait();
    EXPECT_EQ(com::DispatchInvoke(disp, 2, DISPATCH_METHOD, nullptr, 0, nullptr), RPC_E_DISCONNECTED);
    IUnknown* unk = nullptr;
    EXPECT_EQ(GetActiveObject(CLSID_RotPeerObject, nullptr, &unk), MK_E_UNAVAILABLE);

    e2e::Child next(COM_ROT_PEER, {"serve"});
    Serve(next);
    e2e::Child rival(COM_ROT_PEER, {"serve"});
    // The code is CO_E_OBJISREG, the same refusal as within one process. The rival keeps running
    // with a cookie of 0, so its exit does not revoke the registration held by next.
    Serve(rival, "registered 0x800401FC");
    rival.Send("exit");
    EXPECT_EQ(rival.Wait(), 0);
    // The first server can still be found after the rival has come and gone.
    ASSERT_TRUE(Connect());
    next.Send("exit");
    EXPECT_EQ(next.Wait(), 0);
  }
}

// Quit revokes the registration while its own call is still in progress. The caller must still get
// S_OK, so revoking may neither wait for the running call nor cut its connection before the answer
// is sent.
TEST_F(RotProcesses, ObjectMayRevokeItselfInACall) {
  e2e::Child peer(COM_ROT_PEER, {"serve"});
  Serve(peer);
  CComPtr<IDispatch> disp = Connect();
  ASSERT_TRUE(disp);
  EXPECT_EQ(com::DispatchInvoke(disp, 6, DISPATCH_METHOD, nullptr, 0, nullptr), S_OK);
  EXPECT_TRUE(peer.WaitFor("quitting")) << peer.output();
  EXPECT_EQ(peer.Wait(), 0);
  IUnknown* unk = nullptr;
  EXPECT_EQ(GetActiveObject(CLSID_RotPeerObject, nullptr, &unk), MK_E_UNAVAILABLE);
}

// Another account that can reach the socket (the modes are opened up for this) is refused by the
// server's check of its credentials.
TEST_F(RotProcesses, AnotherAccountIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a second account";
  e2e::Child peer(COM_ROT_PEER, {"serve"});
  Serve(peer);
  const std::string folder = com::rot::RotFolder();
  const std::string path = com::rot::RotSocketName(folder, CLSID_RotPeerObject);
  // Opens the root, the folder and the socket in turn, since one closed level would stop the other
  // account at the file modes and the credentials check would not be reached.
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);

  auto other = e2e::Run(COM_ROT_PEER, {"call", path}, 65534);
  // "reachable" comes from a plain connect, so the access-denied code on the next line can be put
  // down to the server and not to the file system.
  EXPECT_NE(other.output.find("reachable"), std::string::npos) << other.output;
  EXPECT_NE(other.output.find("connect 0x80070005"), std::string::npos) << other.output;
  EXPECT_EQ(other.output.find("call "), std::string::npos) << other.output;

  // The same account is still served.
  auto same = e2e::Run(COM_ROT_PEER, {"call", path});
  EXPECT_NE(same.output.find("call 0x00000000 /tmp/fax.tif x2 home"), std::string::npos) << same.output;
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  peer.Send("exit");
  EXPECT_EQ(peer.Wait(), 0);
}

// Another account makes an ordinary user's private folder names in the shared run folder first
// (objects-u<uid>, desktop-u<uid>, open to all). That user's programs still register their
// objects: the folders are theirs alone in the runtime folder the login gave them, and the
// squatter's folders are left as they were, unused.
TEST_F(RotProcesses, AnotherAccountsFoldersUnderAUsersNamesDoNotStopIt) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const int user = 65534, squatter = 65533;
  const std::filesystem::path root = root_.path(), run = root / "run";
  std::filesystem::create_directories(run);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  // World-writable with the sticky bit, as /tmp is: accounts may add entries, but an ordinary user
  // cannot remove or rename another's. The user's programs therefore cannot clear the squatter's
  // folders away.
  ASSERT_EQ(::chmod(run.c_str(), 01777), 0);
  const std::vector<std::string> names = {"objects-u" + std::to_string(user), "desktop-u" + std::to_string(user)};
  for (const auto& name : names)
    ASSERT_EQ(std::system(("/usr/bin/setpriv --reuid=" + std::to_string(squatter) + " --regid=" +
                           std::to_string(squatter) + " --clear-groups mkdir -m 0777 " + (run / name).string())
                              .c_str()),
              0);
  // The user's runtime folder, as a login makes it (a short path: sockets live under it).
  const std::string runtime = "/tmp/vrt-" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  // The folder was made by root, and with mode 0700 the user could not enter it without this
  // change of owner.
  ASSERT_EQ(::chown(runtime.c_str(), user, user), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  {
    e2e::Child peer(COM_ROT_PEER, {"serve"}, user);
    // The child got its copy of the environment when it started, so the variable is taken back at
    // once and does not affect the test process or later tests.
    unsetenv("XDG_RUNTIME_DIR");
    Serve(peer);
    peer.Send("exit");
    EXPECT_EQ(peer.Wait(), 0) << peer.output();
  }
  for (const auto& name : names) {
    // lstat does not follow links, so a folder swapped for a link would be judged by the link's
    // own owner. Owner and emptiness together show that the folders were neither taken over nor
    // used.
    struct stat st {};
    ASSERT_EQ(::lstat((run / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, unsigned(squatter));
    EXPECT_TRUE(std::filesystem::is_empty(run / name)) << name;
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace

