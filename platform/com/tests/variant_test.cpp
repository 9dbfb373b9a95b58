// BSTR, VARIANT conversions and copies, SAFEARRAY and IEnumVARIANT.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "atl/atlcom.h"
#include "com_test_support.h"
#include "win32/utf.h"

namespace {

// These tests drive the BSTR, VARIANT, SAFEARRAY and enumerator functions directly and check the
// result codes and contents they leave behind. Most results are compared as text through Show, so
// a wrong type and a wrong value both appear in the failure message. CValueObject supplies an
// object whose default property reads "77", which lets the conversion tests turn an object into a
// number. The tests share no state. Wrapper classes free what they hold, while raw BSTR, VARIANT
// and SAFEARRAY values are released by hand at the point where ownership ends.
inline constexpr IID IID_IValueObject = {0x7D4F0001, 0x4444, 0x4555, {0x86, 0x66, 0, 0, 0, 0, 0, 1}};
struct IValueObject : IDispatch {
  // The caller owns the returned string and must free it.
  virtual HRESULT get_Value(BSTR* out) = 0;
};

}  // namespace

DECLARE_INTERFACE_IID(IValueObject);
// Binding the property to DISPID_VALUE makes it the default one, which is what VariantChangeType
// reads when an object must become a plain value.
BEGIN_DISP_TABLE(IValueObject)
DISP_PROPGET(DISPID_VALUE, u"Value", get_Value)
END_DISP_TABLE();

namespace {

// Abstract until wrapped: CComObject supplies the IUnknown methods, so instances are made through
// CComObject<CValueObject>::CreateInstance.
class ATL_NO_VTABLE CValueObject : public CComObjectRootEx<CComSingleThreadModel>,
                                   public IDispatchImpl<IValueObject> {
 public:
  // QueryInterface answers from this map. The IDispatch entry is needed for the step from
  // VT_UNKNOWN back to VT_DISPATCH.
  BEGIN_COM_MAP(CValueObject)
  COM_INTERFACE_ENTRY(IValueObject)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_Value(BSTR* out) override {
    *out = SysAllocString(u"77");
    return S_OK;
  }
};

// "TYPE:value" of a VARIANT, for tables.
std::string Show(const VARIANT& v) {
  // The longest %.17g output is 24 characters, so a prefix and the terminator fit easily.
  char buf[64];
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    // to_string promotes the char to int, so this prints a number and not a character.
    case VT_I1: return "I1:" + std::to_string(v.cVal);
    case VT_UI1: return "UI1:" + std::to_string(v.bVal);
    case VT_I2: return "I2:" + std::to_string(v.iVal);
    case VT_UI2: return "UI2:" + std::to_string(v.uiVal);
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
    case VT_I8: return "I8:" + std::to_string(v.llVal);
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    // Prints the raw scaled integer: 5 units of currency show as CY:50000.
    case VT_CY: return "CY:" + std::to_string(v.cyVal.int64);
    // Nine significant digits identify a float exactly, and 17 do so for a double, so two
    // different values can't print alike.
    case VT_R4: std::snprintf(buf, sizeof buf, "R4:%.9g", v.fltVal); return buf;
    case VT_R8: std::snprintf(buf, sizeof buf, "R8:%.17g", v.dblVal); return buf;
    case VT_DATE: std::snprintf(buf, sizeof buf, "DATE:%.17g", v.date); return buf;
    // The explicit length keeps embedded zeros. A null BSTR has length 0 and therefore shows the
    // same as an empty one.
    case VT_BSTR: return "BSTR:" + win32::Utf16ToUtf8(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
    default: return "vt" + std::to_string(v.vt);
  }
}

// Takes the amount in ten-thousandths: 12345678 stands for 1234.5678.
CComVariant Cy(long long scaled) {
  CComVariant v;
  v.vt = VT_CY;
  v.cyVal.int64 = scaled;
  return v;
}

// Days are counted from 30 December 1899 and the fraction is the time of day, so 36526.5 is noon
// on 1 January 2000.
CComVariant Date(double d) { return CComVariant(d, VT_DATE); }

// Differs from a default-constructed CComVariant, which is VT_EMPTY: empty converts to 0 or "",
// while null is refused.
CComVariant Null() {
  CComVariant v;
  v.vt = VT_NULL;
  return v;
}

TEST(Bstr, LengthPrefixNullAndEmbeddedZeros) {
  BSTR b = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  std::uint32_t prefix;
  // The four bytes before the characters hold the length in bytes, without the terminator: 3
  // characters of 2 bytes give 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(b[3], 0);
  // The string may move, so b is passed by address and the old pointer must not be used
  // afterwards.
  EXPECT_TRUE(SysReAllocString(&b, u"longer text"));
  EXPECT_EQ(SysStringLen(b), 11u);
  SysFreeString(b);

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // The character count is the byte count halved and rounded down: 3 bytes give 1.
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);
  SysFreeString(nullptr);
  // One wrapper holds a null pointer and the other a zero-length string; the comparison treats
  // them as equal.
  CComBSTR empty, none(u"");
  EXPECT_TRUE(empty == none);
}

// Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range is checked on the
// rounded value: 2147483647.4 still fits VT_I4, but 2147483647.5 rounds up to 2147483648 and
// overflows. In a negative date the fraction still counts forward within the day: -1.25 is one day
// back, at 6:00 AM.
TEST(VariantChange, ConversionTable) {
  struct Case {
    CComVariant src;
    VARTYPE to;
    HRESULT hr;
    // Ignored for rows that expect a failure, hence empty there.
    std::string expected;
    USHORT flags = 0;
  } cases[] = {
      {CComVariant(42), VT_BSTR, S_OK, "BSTR:42"},
      {CComVariant(-7), VT_I8, S_OK, "I8:-7"},
      {CComVariant(2.5), VT_I4, S_OK, "I4:2"},
      {CComVariant(3.5), VT_I4, S_OK, "I4:4"},
      {CComVariant(-2.5), VT_I2, S_OK, "I2:-2"},
      {CComVariant(2147483647.4), VT_I4, S_OK, "I4:2147483647"},
      {CComVariant(2147483647.5), VT_I4, DISP_E_OVERFLOW, ""},
      {CComVariant(1e10), VT_I4, DISP_E_OVERFLOW, ""},
      {CComVariant(300), VT_UI1, DISP_E_OVERFLOW, ""},
      {CComVariant(255), VT_UI1, S_OK, "UI1:255"},
      {CComVariant(-1), VT_UI2, DISP_E_OVERFLOW, ""},
      {CComVariant(-129), VT_I1, DISP_E_OVERFLOW, ""},
      {CComVariant(u" 12 "), VT_I2, S_OK, "I2:12"},
      {CComVariant(u"1.5e2"), VT_I4, S_OK, "I4:150"},
      {CComVariant(u"-0.5"), VT_I4, S_OK, "I4:0"},
      {CComVariant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(u""), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(u"99999"), VT_I2, DISP_E_OVERFLOW, ""},
      {CComVariant(u"TRUE"), VT_BOOL, S_OK, "BOOL:-1"},
      {CComVariant(u"0"), VT_BOOL, S_OK, "BOOL:0"},
      {CComVariant(u"maybe"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(0.001), VT_BOOL, S_OK, "BOOL:-1"},
      {CComVariant(true), VT_I4, S_OK, "I4:-1"},
      {CComVariant(true), VT_BSTR, S_OK, "BSTR:-1"},
      {CComVariant(false), VT_BSTR, S_OK, "BSTR:False", VARIANT_ALPHABOOL},
      {CComVariant(), VT_I4, S_OK, "I4:0"},
      {CComVariant(), VT_BSTR, S_OK, "BSTR:"},
      {Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(0.1), VT_BSTR, S_OK, "BSTR:0.1"},
      {CComVariant(1e20), VT_BSTR, S_OK, "BSTR:1E+20"},
      {CComVariant(1.0f / 3), VT_BSTR, S_OK, "BSTR:0.3333333"},
      {CComVariant(7), VT_R4, S_OK, "R4:7"},
      {CComVariant(1e39), VT_R4, DISP_E_OVERFLOW, ""},
      {Date(36526.5), VT_BSTR, S_OK, "BSTR:1/1/2000 12:00:00 PM"},
      {Date(36526), VT_BSTR, S_OK, "BSTR:1/1/2000"},
      {Date(0.25), VT_BSTR, S_OK, "BSTR:6:00:00 AM"},
      {Date(-1.25), VT_BSTR, S_OK, "BSTR:12/29/1899 6:00:00 AM"},
      {CComVariant(u"2000-01-01 12:00"), VT_DATE, S_OK, "DATE:36526.5"},
      {CComVariant(u"12/31/1999 11:59:59 PM"), VT_DATE, S_OK, "DATE:36525.999988425923"},
      {CComVariant(u"2/30/2000"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(3e6), VT_DATE, DISP_E_OVERFLOW, ""},
      {Date(36526.75), VT_I4, S_OK, "I4:36527"},
      {Cy(12345678), VT_BSTR, S_OK, "BSTR:1234.5678"},
      {Cy(-5000), VT_BSTR, S_OK, "BSTR:-0.5"},
      {Cy(25000), VT_I4, S_OK, "I4:2"},
      {CComVariant(5), VT_CY, S_OK, "CY:50000"},
      {CComVariant(u"1.23456"), VT_CY, S_OK, "CY:12346"},
      {CComVariant(static_cast<IUnknown*>(nullptr)), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(42), static_cast<VARTYPE>(0x7F), DISP_E_BADVARTYPE, ""},
      {CComVariant(42), VT_NULL, DISP_E_TYPEMISMATCH, ""},
      {CComVariant(42), VT_EMPTY, S_OK, "EMPTY"},
  };
  for (Case& c : cases) {
    // Starting with a string makes a destination that was cleared or overwritten by a failed
    // conversion visible.
    CComVariant dest(u"untouched");
    HRESULT hr = VariantChangeType(&dest, &c.src, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << Show(c.src) << " -> " << c.to;
    if (SUCCEEDED(c.hr))
      EXPECT_EQ(Show(dest), c.expected) << Show(c.src);
    else
      EXPECT_EQ(Show(dest), "BSTR:untouched") << "a failed conversion leaves the destination";
  }
}

TEST(VariantChange, ObjectsReferencesAndInPlace) {
  CComObject<CValueObject>* obj = nullptr;
  ASSERT_EQ(CComObject<CValueObject>::CreateInstance(&obj), S_OK);
  // A new CComObject has a reference count of 0; this variant takes the first reference. The cast
  // to IDispatch selects the VT_DISPATCH form.
  CComVariant object(static_cast<IDispatch*>(static_cast<IValueObject*>(obj)));
  CComVariant number;
  // Two steps: the default property yields the text "77", which is then parsed as a number.
  EXPECT_EQ(VariantChangeType(&number, &object, 0, VT_I4), S_OK);
  EXPECT_EQ(Show(number), "I4:77");
  // The flag forbids reading the default property, which leaves nothing to convert.
  EXPECT_EQ(VariantChangeType(&number, &object, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  CComVariant unknown;
  ASSERT_EQ(VariantChangeType(&unknown, &object, 0, VT_UNKNOWN), S_OK);
  CComVariant dispatchAgain;
  ASSERT_EQ(VariantChangeType(&dispatchAgain, &unknown, 0, VT_DISPATCH), S_OK);
  EXPECT_TRUE(dispatchAgain == object) << "same object pointer";
  // Once all three variants have let go, the object is destroyed and obj dangles.
  object.Clear();
  unknown.Clear();
  dispatchAgain.Clear();

  LONG value = 9;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  // A by-reference VARIANT borrows the variable, so ref needs no clearing, but value must outlive
  // it.
  ref.plVal = &value;
  CComVariant text;
  ASSERT_EQ(VariantChangeType(&text, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Show(text), "BSTR:9");
  // Source and destination are the same, so the text must be read before its storage is released.
  ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_I4), S_OK);  // the BSTR is freed, not leaked
  EXPECT_EQ(Show(text), "I4:9");
}

TEST(VariantCopy, DeepCopiesAndReferences) {
  CComVariant text(u"hello");
  CComVariant copy;
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_TRUE(copy == text);

  CComObject<CValueObject>* obj = nullptr;
  ASSERT_EQ(CComObject<CValueObject>::CreateInstance(&obj), S_OK);
  // Our own reference keeps the object alive when a and b release theirs at the end of the block.
  obj->AddRef();
  {
    CComVariant a(static_cast<IUnknown*>(static_cast<IValueObject*>(obj)));
    CComVariant b(a);
    EXPECT_EQ(obj->AddRef(), 4u);  // ours, a, b, this one
    obj->Release();
  }
  // Reaching 0 shows that both variants gave back exactly what they took.
  EXPECT_EQ(obj->Release(), 0u);

  BSTR inner = SysAllocString(u"by ref");
  VARIANT ref;
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &inner;
  CComVariant shallow, deep;
  ASSERT_EQ(VariantCopy(&shallow, &ref), S_OK);
  // VariantCopy duplicates only the pointer of a by-reference value, whereas VariantCopyInd
  // follows it and makes an independent string.
  EXPECT_EQ(shallow.pbstrVal, &inner);
  ASSERT_EQ(VariantCopyInd(&deep, &ref), S_OK);
  EXPECT_EQ(Show(deep), "BSTR:by ref");
  EXPECT_NE(deep.bstrVal, inner);
  // Frees the one original. Clearing shallow later doesn't free it again, because a by-reference
  // VARIANT doesn't own its target.
  SysFreeString(inner);

  VARIANT bad;
  bad.vt = 0x7F;
  EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(SafeArray, TwoDimensionsWithBoundsAndLayout) {
  // Two rows of four (as a [2][4] table of texts and codes), dimension 1 varying fastest.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {4, 0}};
  // Each bound is a count and a lower bound, so the first index runs 0 to 1 and the second 0 to 3.
  SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), sizeof(VARIANT));
  VARTYPE vt = 0;
  SafeArrayGetVartype(psa, &vt);
  EXPECT_EQ(vt, VT_VARIANT);
  for (LONG j = 0; j < 4; ++j) {
    LONG idx[2] = {0, j};
    CComVariant name((std::u16string(u"mode") + char16_t(u'0' + j)).c_str());
    ASSERT_EQ(SafeArrayPutElement(psa, idx, &name), S_OK);
    idx[0] = 1;
    CComVariant code(static_cast<int>(j));
    ASSERT_EQ(SafeArrayPutElement(psa, idx, &code), S_OK);
  }
  LONG lb = -1, ub = -1;
  // Dimensions are numbered from 1, which is why 0 and 3 are rejected below.
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
  EXPECT_EQ(ub, 1);
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ub), S_OK);
  EXPECT_EQ(ub, 3);
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lb), S_OK);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(SafeArrayGetLBound(psa, 3, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);

  VARIANT* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  // Element {i, j} lies at i + 2 * j, so {0, 3} is at 6 and {1, 3} at 7.
  EXPECT_EQ(Show(data[0 + 2 * 3]), "BSTR:mode3");
  EXPECT_EQ(Show(data[1 + 2 * 3]), "I4:3");
  // The access above holds a lock, and a locked array can't be destroyed, either directly or
  // through a VARIANT that owns it.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  VARIANT holder;
  holder.vt = VT_ARRAY | VT_VARIANT;
  // From here holder owns the array, so psa must not also be destroyed.
  holder.parray = psa;
  EXPECT_EQ(VariantClear(&holder), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(holder.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);

  struct Bad {
    LONG i, j;
  } outside[] = {{2, 0}, {0, 4}, {-1, 0}, {0, -1}};
  // Each index must be checked against its own dimension: {2, 0} would otherwise compute position
  // 2, which is the valid element {0, 1}.
  for (const Bad& b : outside) {
    LONG idx[2] = {b.i, b.j};
    CComVariant out;
    EXPECT_EQ(SafeArrayGetElement(psa, idx, &out), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(psa, idx, &out), DISP_E_BADINDEX);
  }

  // A copy inside a VARIANT is deep; the original goes with VariantClear.
  CComVariant copy;
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  ASSERT_EQ(VariantClear(&holder), S_OK);
  LONG idx[2] = {0, 2};
  CComVariant got;
  // The original array is gone by now, so this read succeeds only if the copy has its own
  // elements.
  ASSERT_EQ(SafeArrayGetElement(copy.parray, idx, &got), S_OK);
  EXPECT_EQ(Show(got), "BSTR:mode2");
}

TEST(SafeArray, VectorOfStringsWithLowerBoundAndRedim) {
  // Lower bound 1 and two elements: the valid indexes are 1 and 2.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 1, 2);
  ASSERT_NE(psa, nullptr);
  LONG i = 1;
  CComBSTR first(u"first");
  // A BSTR element is passed as the string itself, not its address; the array stores a copy and
  // first keeps its own.
  ASSERT_EQ(SafeArrayPutElement(psa, &i, first.m_str), S_OK);
  i = 2;
  CComBSTR second(u"second");
  ASSERT_EQ(SafeArrayPutElement(psa, &i, second.m_str), S_OK);
  i = 0;
  EXPECT_EQ(SafeArrayPutElement(psa, &i, first.m_str), DISP_E_BADINDEX);
  i = 1;
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_NE(out, first.m_str);
  EXPECT_EQ(std::u16string(out), u"first");
  // SafeArrayGetElement hands out a fresh copy that the caller must free.
  SysFreeString(out);

  SAFEARRAYBOUND more{3, 1};
  ASSERT_EQ(SafeArrayRedim(psa, &more), S_OK);
  i = 3;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  // Elements added by growing start as null strings.
  EXPECT_EQ(out, nullptr);
  SAFEARRAYBOUND fewer{1, 1};
  ASSERT_EQ(SafeArrayRedim(psa, &fewer), S_OK);  // frees "second"
  LONG ub = 0;
  SafeArrayGetUBound(psa, 1, &ub);
  EXPECT_EQ(ub, 1);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 0, nullptr), nullptr);
}

TEST(EnumVariant, SnapshotWithPositionAndClone) {
  CComVariant items[3] = {CComVariant(1), CComVariant(u"two"), CComVariant(3.0)};
  CComPtr<IEnumVARIANT> e;
  ASSERT_EQ(com::CreateVariantEnum(items, 3, &e), S_OK);
  items[1] = CComVariant(u"changed");  // the snapshot is unaffected
  VARIANT got[2];
  ULONG n = 0;
  ASSERT_EQ(e->Next(2, got, &n), S_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(Show(got[1]), "BSTR:two");
  // Next hands over ownership of the items, so they are cleared before the array is reused.
  VariantClear(&got[0]);
  VariantClear(&got[1]);
  CComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // The position is 2 of 3, so only one item can be skipped and the result is S_FALSE.
  EXPECT_EQ(e->Skip(2), S_FALSE);
  // The clone keeps its own position, still 2 despite the Skip, and returns the one remaining
  // item.
  ASSERT_EQ(clone->Next(2, got, &n), S_FALSE);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(Show(got[0]), "R8:3");
  VariantClear(&got[0]);
  ASSERT_EQ(e->Reset(), S_OK);
  // The count pointer may be null when a single item is requested.
  ASSERT_EQ(e->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(Show(got[0]), "I4:1");
}

}  // namespace
