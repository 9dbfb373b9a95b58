/*
 * Checks the MFC collection classes for bounds errors, editing, iteration and serialisation. Array
 * and map edits are repeated on a standard container, and the two are compared afterwards. The
 * serialisation tests pass a collection through a CArchive over a CMemFile, reading back in the
 * order of writing. The pointer lists do not own their elements, so the tests hold the originals
 * in unique_ptr and delete loaded objects by hand.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "afxcoll.h"
#include "afxtempl.h"
#include "mfc_test_util.h"

namespace {

// Small serialisable object whose value lets a test tell loaded items apart, while pointer
// comparison shows whether two entries share one object.
class CCollItem : public CObject {
  DECLARE_SERIAL(CCollItem)

 public:
  CCollItem() = default;
  explicit CCollItem(LONG v) : m_value(v) {}
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) ar << m_value;
    else ar >> m_value;
  }
  LONG m_value = 0;
};
IMPLEMENT_SERIAL(CCollItem, CObject, 1)

TEST(Collections, CheckedAccessThrowsAndLeavesTheCollection) {
  CArray<int, int> a;
  a.Add(1);
  a.Add(2);
  CList<CString, const CString&> l;
  l.AddTail(u"only");
  CList<int, int> empty;
  CMap<int, int, int, int> m;
  // GetNext and GetNextAssoc take the position by reference, so the null position has to be a
  // variable.
  POSITION nullPos = nullptr;
  // The lambdas hold references and run later, in the loop below. With two elements in the array,
  // index 2 is the first invalid one, and RemoveAt(1, 2) fails because it would also remove index
  // 2.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"GetAt past end", [&] { a.GetAt(2); }},
      {"negative index", [&] { a[-1] = 5; }},
      {"SetAt past end", [&] { a.SetAt(7, 1); }},
      {"RemoveAt beyond", [&] { a.RemoveAt(1, 2); }},
      {"negative SetSize", [&] { a.SetSize(-1); }},
      {"InsertAt negative", [&] { a.InsertAt(-1, 0); }},
      {"GetHead of empty", [&] { empty.GetHead(); }},
      {"RemoveTail of empty", [&] { empty.RemoveTail(); }},
      {"GetNext of null", [&] { l.GetNext(nullPos); }},
      {"GetAt of null", [&] { l.GetAt(nullptr); }},
      {"GetNextAssoc of null", [&] {
         int k, v;
         m.GetNextAssoc(nullPos, k, v);
       }},
  };
  for (const auto& [what, fn] : cases) EXPECT_TRUE(mfc_test::Throws<CInvalidArgException>(fn)) << what;
  EXPECT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a[0] + a[1], 3);
  EXPECT_EQ(l.GetCount(), 1);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(Collections, ArrayEditsMatchAModel) {
  CArray<int, int> a;
  std::vector<int> model;
  for (int i = 0; i < 5; ++i) a.Add(i), model.push_back(i);
  // 0 1 2 3 4 becomes 0 1 9 9 9 2 3 4, and removing the first two leaves six elements, 9 9 9 2 3
  // 4.
  a.InsertAt(2, 9, 3);
  model.insert(model.begin() + 2, 3, 9);
  a.RemoveAt(0, 2);
  model.erase(model.begin(), model.begin() + 2);
  // Grows the array from 6 to 11 elements; the skipped indexes 6 to 9 must read as zero, as in the
  // resized model.
  a.SetAtGrow(10, 7);
  model.resize(11);
  model[10] = 7;
  a.Append(a);  // appending itself
  model.insert(model.end(), model.begin(), model.end());
  ASSERT_EQ(a.GetSize(), static_cast<INT_PTR>(model.size()));
  for (INT_PTR i = 0; i < a.GetSize(); ++i) EXPECT_EQ(a[i], model[static_cast<std::size_t>(i)]) << i;
  // The array has 22 elements here, so indexes 22 to 29 are filled in before -1 is placed at 30.
  // The model is not updated for this step.
  a.InsertAt(30, -1);  // past the end: the array grows to the index first
  EXPECT_EQ(a.GetSize(), 31);
  EXPECT_EQ(a[30], -1);
}

TEST(Collections, ListPositionsWalkInsertAndRemove) {
  CStringList l;
  // A position stays valid while other elements are added around it, so b can serve as an anchor.
  // The list grows as b, ab, abd, abcd.
  const POSITION b = l.AddTail(u"b");
  l.AddHead(u"a");
  l.InsertAfter(b, u"d");
  l.InsertBefore(l.Find(u"d"), u"c");
  // The second argument of Find is a position to start after, not at. Searching from the head
  // still reaches b, but searching from b cannot find the earlier a.
  EXPECT_EQ(l.Find(u"b", l.GetHeadPosition()), b);
  EXPECT_EQ(l.Find(u"a", b), nullptr);
  std::u16string forward, backward;
  // GetNext returns the element at p and then advances p, which becomes null after the last
  // element and ends the loop.
  for (POSITION p = l.GetHeadPosition(); p;) forward += l.GetNext(p).Str();
  for (POSITION p = l.GetTailPosition(); p;) backward += l.GetPrev(p).Str();
  EXPECT_EQ(forward, u"abcd");
  EXPECT_EQ(backward, u"dcba");
  // From here on b is dangling and must not be used. The list is a, c, d, so index 1 is c and
  // index 3 is past the end.
  l.RemoveAt(b);
  EXPECT_EQ(l.GetAt(l.FindIndex(1)), u"c");
  EXPECT_EQ(l.FindIndex(3), nullptr);
  EXPECT_EQ(l.RemoveHead(), u"a");
  EXPECT_EQ(l.RemoveTail(), u"d");
  EXPECT_EQ(l.GetCount(), 1);
}

TEST(Collections, MapsVisitEveryEntryAndAllowRemovingTheCurrentOne) {
  CMap<DWORD, DWORD, CString, const CString&> m;
  std::map<DWORD, CString> model;
  for (DWORD k = 0; k < 500; ++k) {  // enough to grow the table
    m[k * 7919] = CString(u'x', static_cast<int>(k % 5));
    model[k * 7919] = CString(u'x', static_cast<int>(k % 5));
  }
  m.SetAt(7919, u"replaced");
  model[7919] = u"replaced";
  EXPECT_EQ(m.GetCount(), 500);
  std::map<DWORD, CString> seen;
  for (POSITION p = m.GetStartPosition(); p;) {
    DWORD k;
    CString v;
    // p has already moved to the following entry when this returns, so the loop may remove the
    // current key without losing its place.
    m.GetNextAssoc(p, k, v);
    EXPECT_TRUE(seen.emplace(k, v).second) << "visited twice: " << k;
    // Multiplying by the odd 7919 keeps parity, so the keys made from odd k are removed: 250 of
    // 500, including 7919 itself.
    if (k % 2) { EXPECT_TRUE(m.RemoveKey(k)); }
  }
  EXPECT_EQ(seen, model);
  EXPECT_EQ(m.GetCount(), 250);
  CString v;
  EXPECT_FALSE(m.Lookup(7919, v));
  EXPECT_TRUE(m.Lookup(2 * 7919, v));
  EXPECT_FALSE(m.RemoveKey(1));

  CMapStringToString names;
  names[u"Key"] = u"value";
  EXPECT_TRUE(names.Lookup(u"Key", v));
  EXPECT_FALSE(names.Lookup(u"key", v));  // keys compare exactly
}

TEST(Collections, SerialiseObjectsStringsAndNumbers) {
  CTypedPtrList<CObList, CCollItem*> items;
  auto shared = std::make_unique<CCollItem>(5);
  items.AddTail(shared.get());
  items.AddTail(shared.get());  // stored once, then as a reference
  auto other = std::make_unique<CCollItem>(6);
  items.AddTail(other.get());
  CStringArray strings;
  strings.Add(u"one");
  strings.Add(u"");
  CDWordArray numbers;
  numbers.Add(0xDEADBEEF);
  CMapStringToString map;
  map[u"k"] = u"v";

  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    items.Serialize(ar);
    strings.Serialize(ar);
    numbers.Serialize(ar);
    map.Serialize(ar);
  }
  f.SeekToBegin();
  CTypedPtrList<CObList, CCollItem*> items2;
  CStringArray strings2;
  CDWordArray numbers2;
  CMapStringToString map2;
  {
    CArchive ar(&f, CArchive::load);
    // The archive holds no labels for the collections, so they must be read in the order they were
    // stored.
    items2.Serialize(ar);
    strings2.Serialize(ar);
    numbers2.Serialize(ar);
    map2.Serialize(ar);
  }
  ASSERT_EQ(items2.GetCount(), 3);
  CCollItem* first = items2.GetHead();
  POSITION p = items2.FindIndex(1);
  // Both entries came from one stored object, so the load must create one object and repeat its
  // pointer.
  EXPECT_EQ(items2.GetAt(p), first);
  EXPECT_EQ(first->m_value, 5);
  EXPECT_EQ(items2.GetTail()->m_value, 6);
  // Entries 0 and 1 are the same object, so two deletes free all three entries. The list keeps the
  // stale pointers, which must not be followed afterwards.
  delete first;
  delete items2.GetTail();
  ASSERT_EQ(strings2.GetSize(), 2);
  EXPECT_EQ(strings2[0], u"one");
  EXPECT_TRUE(strings2[1].IsEmpty());
  EXPECT_EQ(numbers2[0], 0xDEADBEEFu);
  CString v;
  EXPECT_TRUE(map2.Lookup(u"k", v));
  EXPECT_EQ(v, u"v");

  // A pointer array holds no objects and cannot be stored.
  CPtrArray pointers;
  pointers.Add(nullptr);
  CArchive ar(&f, CArchive::store);
  try {
    pointers.Serialize(ar);
    FAIL() << "stored raw pointers";
  } catch (CNotSupportedException* e) {
    e->Delete();
  }
  // Closes the archive without flushing after the failed store.
  ar.Abort();
}

TEST(Collections, TruncatedCountFailsWithoutChangingTheArray) {
  CDWordArray numbers;
  numbers.Add(1);
  // The word 0xFFFF announces a 32-bit count, here 0x0FFFFFFF elements, but data for a single
  // DWORD follows. The load must fail without resizing the array to the claimed count.
  const BYTE claimsMany[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0x00, 0x00, 0x00};
  CMemFile f(const_cast<BYTE*>(claimsMany), sizeof claimsMany);
  CArchive ar(&f, CArchive::load);
  try {
    numbers.Serialize(ar);
    FAIL() << "read past the data";
  } catch (CArchiveException* e) {
    EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
    e->Delete();
  }
  ASSERT_EQ(numbers.GetSize(), 1);
  EXPECT_EQ(numbers[0], 1u);
}

}  // namespace
