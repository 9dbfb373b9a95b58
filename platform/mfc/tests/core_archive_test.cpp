/*
 * Exercises CArchive by storing objects, strings and numbers into a CMemFile, comparing the raw
 * bytes, and loading bytes that are well formed, edited or cut short. ArcStore turns a storing
 * lambda into a byte vector; ArcLoadCause runs a loading lambda over such a vector and reduces the
 * outcome to an exception cause or -1, so tests can chain the two. Objects created by a load
 * belong to the test, which deletes them directly or, when they form a graph, through
 * ArcFreeChain. The last two tests drive archive and file by hand, because they check direction
 * errors and the file position.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "afx.h"
#include "mfc_test_util.h"

namespace {

// A node of a graph that may share nodes and form cycles.
class CArcNode : public CObject {
  DECLARE_SERIAL(CArcNode)

 public:
  CArcNode() = default;
  CArcNode(const char16_t* name, LONG value) : m_name(name), m_value(value) {}
  // Storing m_pNext writes the next node's whole record inside this one, so a chain is stored by
  // recursion. The node is already in the archive's map when this runs, so a cycle ends in a
  // reference instead of recursing forever. The load must keep the same field order, since the
  // fields carry no tags.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << m_name << m_value << m_pNext;
    } else {
      ar >> m_name >> m_value >> m_pNext;
    }
  }
  CString m_name;
  LONG m_value = 0;
  // Not owned: deleting a node leaves its successor alone, so nodes on the stack can be linked and
  // a loaded chain must be freed with ArcFreeChain.
  CArcNode* m_pNext = nullptr;
};
// A plain schema number, without VERSIONABLE_SCHEMA, makes a load refuse records stored under a
// different number.
IMPLEMENT_SERIAL(CArcNode, CObject, 1)

// Schema 2 added m_extra; schema-1 data still loads.
class CArcVersioned : public CObject {
  DECLARE_SERIAL(CArcVersioned)

 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << m_base << m_extra;
    } else {
      // The schema is fetched before the fields because it decides whether m_extra is in the data
      // at all. With schema 1 the member keeps its initial 0xEEEE, which the test looks for.
      m_schemaSeen = ar.GetObjectSchema();
      ar >> m_base;
      if (m_schemaSeen >= 2) ar >> m_extra;
    }
  }
  WORD m_base = 0;
  WORD m_extra = 0xEEEE;
  UINT m_schemaSeen = 0;
};
// VERSIONABLE_SCHEMA passes a record with a differing schema on to Serialize instead of raising
// badSchema.
IMPLEMENT_SERIAL(CArcVersioned, CObject, VERSIONABLE_SCHEMA | 2)

class CArcPlain : public CObject {
  // Can be created by name but has no serial schema, which the "not serialisable" case below
  // relies on.
  DECLARE_DYNCREATE(CArcPlain)
};
IMPLEMENT_DYNCREATE(CArcPlain, CObject)

std::vector<BYTE> ArcBytes(CMemFile& f) {
  std::vector<BYTE> out(static_cast<std::size_t>(f.GetLength()));
  // Storing leaves the position at the end of the file; without the rewind the read would return
  // nothing.
  f.SeekToBegin();
  f.Read(out.data(), static_cast<UINT>(out.size()));
  return out;
}

template <class Fn>
std::vector<BYTE> ArcStore(Fn&& fn) {
  // The file outlives the block so that the archive is closed and destroyed before the bytes are
  // taken. Close pushes buffered data into the file; before that GetLength could be too small.
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    fn(ar);
    ar.Close();
  }
  return ArcBytes(f);
}

// Runs fn on a loading archive over the bytes; answers the cause of a CArchiveException, or -1.
template <class Fn>
int ArcLoadCause(std::vector<BYTE> bytes, Fn&& fn) {
  // Taking bytes by value gives the file a writable block that lasts for the whole call. The file
  // is declared before the archive so that the archive, which may still use it while closing, is
  // destroyed first.
  CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&f, CArchive::load);
  try {
    fn(ar);
  } catch (CArchiveException* e) {
    // The cause is copied before Delete frees the exception. Exceptions of other types pass
    // through to the caller.
    const int cause = e->m_cause;
    e->Delete();
    return cause;
  }
  return -1;
}

// Frees each node reachable from start once, even in a cycle. For a -> b -> a the set takes a and
// b, the second insert of a fails and ends the walk, and two nodes are deleted. A null start frees
// nothing.
void ArcFreeChain(CArcNode* start) {
  std::set<CArcNode*> seen;
  for (CArcNode* n = start; n && seen.insert(n).second; n = n->m_pNext) {
  }
  // Deletion waits until the walk is over, because the walk reads m_pNext from nodes it has
  // already collected.
  for (CArcNode* n : seen) delete n;
}

// Classes and objects share one index sequence, with 0 for null: the class gets 1, a gets 2 and b
// gets 3. A repeated class is written as 0x8000 plus its index, so 1 becomes 01 80, while a
// repeated object is written as its bare index. Since b is stored inside a, the later top-level
// store of b is just 03 00.
TEST(Archive, ObjectRecordsAndReferencesHaveTheLibraryLayout) {
  CArcNode a(u"a", 1), b(u"b", 2);
  a.m_pNext = &b;
  b.m_pNext = &a;  // a cycle: b refers back to a
  const std::vector<BYTE> bytes = ArcStore([&](CArchive& ar) { ar << &a << &b << static_cast<CObject*>(nullptr); });
  const std::vector<BYTE> expected = {
      0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00, 'C', 'A', 'r', 'c', 'N', 'o', 'd', 'e',  // new class, index 1
      0xFF, 0xFE, 0xFF, 0x01, 'a', 0x00, 0x01, 0x00, 0x00, 0x00,                    // a (index 2): name, value
      0x01, 0x80,                                                                   // a.next: class 1 again
      0xFF, 0xFE, 0xFF, 0x01, 'b', 0x00, 0x02, 0x00, 0x00, 0x00,                    // b (index 3)
      0x02, 0x00,                                                                   // b.next: object 2 (a)
      0x03, 0x00,                                                                   // b stored again
      0x00, 0x00};                                                                  // null
  EXPECT_EQ(bytes, expected);

  CMemFile f(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  CArchive ar(&f, CArchive::load);
  CArcNode *la = nullptr, *lb = nullptr;
  // Starts as a non-null dummy that is never dereferenced, so the final null check proves that the
  // load wrote the pointer.
  CObject* null = reinterpret_cast<CObject*>(1);
  ar >> la >> lb >> null;
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->m_name, u"a");
  EXPECT_EQ(la->m_value, 1);
  EXPECT_EQ(la->m_pNext, lb);
  EXPECT_EQ(lb->m_pNext, la);
  EXPECT_EQ(null, nullptr);
  // Frees lb as well, since it is reached through la.
  ArcFreeChain(la);
}

TEST(Archive, ManyObjectsUseBigTags) {
  // More than 0x7FFE map entries: later references need the 32-bit forms.
  std::vector<std::unique_ptr<CArcNode>> nodes;
  // The class takes index 1 and node i takes i + 2, so the last node, i = 0x80FF, has index
  // 0x8101. That no longer fits below the class bit of a 16-bit tag.
  for (int i = 0; i < 0x8100; ++i) nodes.push_back(std::make_unique<CArcNode>(u"", i));
  const std::vector<BYTE> bytes = ArcStore([&](CArchive& ar) {
    for (auto& n : nodes) ar << n.get();
    ar << nodes.back().get();   // an object reference past 0x7FFF
  });
  std::vector<CArcNode*> loaded;
  EXPECT_EQ(ArcLoadCause(bytes, [&](CArchive& ar) {
              // Runs one step past the node count to read the extra reference, which must yield
              // the pointer already loaded last. That pointer is not added again, or it would be
              // deleted twice.
              for (std::size_t i = 0; i <= nodes.size(); ++i) {
                CArcNode* n = nullptr;
                ar >> n;
                if (i < nodes.size()) loaded.push_back(n);
                else EXPECT_EQ(n, loaded.back());
              }
            }),
            -1);
  ASSERT_EQ(loaded.size(), nodes.size());
  EXPECT_EQ(loaded[0x8000]->m_value, 0x8000);
  for (CArcNode* n : loaded) delete n;
}

TEST(Archive, SchemasVersionableAndFixed) {
  // Schema 1 data (no m_extra) written by an older program.
  const std::vector<BYTE> v1 = {0xFF, 0xFF, 0x01, 0x00, 13, 0x00, 'C', 'A', 'r', 'c', 'V', 'e', 'r',
                                's',  'i',  'o',  'n',  'e', 'd', 0x34, 0x12};
  CArcVersioned* old = nullptr;
  EXPECT_EQ(ArcLoadCause(v1, [&](CArchive& ar) { ar >> old; }), -1);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->m_schemaSeen, 1u);
  EXPECT_EQ(old->m_base, 0x1234);
  EXPECT_EQ(old->m_extra, 0xEEEE);
  delete old;

  CArcVersioned cur;
  cur.m_base = 7;
  cur.m_extra = 8;
  const std::vector<BYTE> v2 = ArcStore([&](CArchive& ar) { ar << &cur; });
  EXPECT_EQ(v2[2], 2);  // the schema without the versionable flag
  CArcVersioned* back = nullptr;
  EXPECT_EQ(ArcLoadCause(v2, [&](CArchive& ar) { ar >> back; }), -1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_schemaSeen, 2u);
  EXPECT_EQ(back->m_extra, 8);
  delete back;

  // A fixed schema refuses any other.
  CArcNode n(u"x", 1);
  std::vector<BYTE> other = ArcStore([&](CArchive& ar) { ar << &n; });
  // Byte 2 is the low byte of the schema, after the two-byte new-class tag, so the record now
  // claims schema 9 instead of 1.
  other[2] = 9;
  EXPECT_EQ(ArcLoadCause(other, [](CArchive& ar) {
              CArcNode* p = nullptr;
              ar >> p;
            }),
            CArchiveException::badSchema);
}

TEST(Archive, BadRecordsThrowWithTheirCause) {
  CArcNode n(u"x", 1);
  const std::vector<BYTE> good = ArcStore([&](CArchive& ar) { ar << &n; });
  std::vector<BYTE> unknownClass = good;
  // The name begins at byte 6, after the tag, the schema and the length, two bytes each.
  unknownClass[6] = 'Z';  // "ZArcNode"
  std::vector<BYTE> longName = good;
  // Byte 4 is the low byte of the name length, so the record claims 200 characters where 8 were
  // stored.
  longName[4] = 200;
  // The short tags read as little-endian words: 05 80 is class index 5 and 07 00 is object index
  // 7, both in an archive that has defined nothing yet. FF 7F announces a 32-bit tag, here
  // 0x00010000.
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    int cause;
  } cases[] = {
      {"unknown class name", unknownClass, CArchiveException::badClass},
      {"name longer than a class name", longName, CArchiveException::badClass},
      {"class index never defined", {0x05, 0x80}, CArchiveException::badIndex},
      {"object index never defined", {0x07, 0x00}, CArchiveException::badIndex},
      {"big object tag past the map", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, CArchiveException::badIndex},
      {"class that is not serialisable", {0xFF, 0xFF, 0x01, 0x00, 9, 0x00, 'C', 'A', 'r', 'c', 'P', 'l', 'a', 'i', 'n'},
       CArchiveException::badClass},
      {"empty archive", {}, CArchiveException::endOfFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArcLoadCause(c.bytes, [](CArchive& ar) {
                CArcNode* p = nullptr;
                ar >> p;
                delete p;
              }),
              c.cause)
        << c.what;
  }
  // An object of another class where a node is expected.
  CArcVersioned v;
  EXPECT_EQ(ArcLoadCause(ArcStore([&](CArchive& ar) { ar << &v; }),
                      [](CArchive& ar) {
                        CArcNode* p = nullptr;
                        ar >> p;
                        delete p;
                      }),
            CArchiveException::badClass);
}

// Stores a three-node cycle, a string and a double, then loads every proper prefix, from no bytes
// up to one byte short. Cuts therefore fall inside tags, names, lengths and values, and each must
// report endOfFile rather than another cause.
TEST(Archive, EveryTruncationThrowsEndOfFile) {
  CArcNode a(u"first node", 1), b(u"second", 2), c(u"third", 3);
  a.m_pNext = &b;
  b.m_pNext = &c;
  c.m_pNext = &a;
  const std::vector<BYTE> full = ArcStore([&](CArchive& ar) { ar << &a << CString(u"tail") << 3.5; });
  for (std::size_t len = 0; len < full.size(); ++len) {
    const std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_EQ(ArcLoadCause(cut,
                        [](CArchive& ar) {
                          CArcNode* p = nullptr;
                          CString s;
                          double d = 0;
                          ar >> p;
                          // Reached only when the graph was whole: free it before reading on.
                          ArcFreeChain(p);
                          ar >> s >> d;
                        }),
              CArchiveException::endOfFile)
        << "cut at " << len;
  }
}

TEST(Archive, StringLengthPrefixes) {
  // A wide string starts with the marker FF FE FF; then both kinds write the length in the
  // shortest form that fits. Up to 254 it is one byte, 255 becomes FF and a word, and from 0xFFFE
  // it is FF, FF FF and 32 bits. The word form stops at 0xFFFD because FF followed by the word
  // 0xFFFE is the wide marker itself.
  struct Case {
    std::size_t length;
    std::vector<BYTE> widePrefix;
    std::vector<BYTE> narrowPrefix;
  } cases[] = {
      {0, {0xFF, 0xFE, 0xFF, 0x00}, {0x00}},
      {254, {0xFF, 0xFE, 0xFF, 0xFE}, {0xFE}},
      {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {0x10001, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00}, {0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    const CStringW wide(u'w', static_cast<int>(c.length));
    const CStringA narrow('n', static_cast<int>(c.length));
    const std::vector<BYTE> w = ArcStore([&](CArchive& ar) { ar << wide; });
    const std::vector<BYTE> n = ArcStore([&](CArchive& ar) { ar << narrow; });
    EXPECT_EQ(std::vector<BYTE>(w.begin(), w.begin() + c.widePrefix.size()), c.widePrefix) << c.length;
    // Wide characters take two bytes each, so length 255 gives 6 + 510 bytes.
    EXPECT_EQ(w.size(), c.widePrefix.size() + 2 * c.length);
    EXPECT_EQ(std::vector<BYTE>(n.begin(), n.begin() + c.narrowPrefix.size()), c.narrowPrefix) << c.length;
    EXPECT_EQ(n.size(), c.narrowPrefix.size() + c.length);
    CStringW wideBack;
    CStringA narrowBack;
    EXPECT_EQ(ArcLoadCause(w, [&](CArchive& ar) { ar >> wideBack; }), -1);
    EXPECT_EQ(ArcLoadCause(n, [&](CArchive& ar) { ar >> narrowBack; }), -1);
    EXPECT_EQ(wideBack, wide);
    EXPECT_EQ(narrowBack, narrow);
  }
  // Narrow text read as wide (and back) goes through the ANSI code page.
  const mfc_test::AnsiCodePage1252 latin;
  const std::vector<BYTE> cafe = {0x04, 'c', 'a', 'f', 0xE9};
  CStringW w;
  EXPECT_EQ(ArcLoadCause(cafe, [&](CArchive& ar) { ar >> w; }), -1);
  EXPECT_EQ(w, u"caf\u00e9");
  CStringA a;
  EXPECT_EQ(ArcLoadCause(ArcStore([&](CArchive& ar) { ar << w; }), [&](CArchive& ar) { ar >> a; }), -1);
  EXPECT_EQ(a, "caf\xe9");
  // A huge claimed length fails at the end of the data without claiming the memory.
  EXPECT_EQ(ArcLoadCause({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 'x'}, [&](CArchive& ar) { ar >> a; }),
            CArchiveException::endOfFile);
}

TEST(Archive, NumbersRoundTripLittleEndian) {
  const std::vector<BYTE> bytes = ArcStore([](CArchive& ar) {
    ar << BYTE(0x12) << WORD(0x3456) << LONG(-2) << DWORD(0x89ABCDEF) << short(-3) << char('z') << true
       << 1.5f << -2.25 << LONGLONG(-5) << ULONGLONG(0x0102030405060708ull) << 7 << u'\u00e4';
    // A count below 0xFFFF takes one word. 70000 does not fit, so it is written as the word 0xFFFF
    // and then 32 bits, which explains the closing 2 + 6 in the expected size.
    ar.WriteCount(3);
    ar.WriteCount(70000);
  });
  EXPECT_EQ(bytes.size(), 1u + 2 + 4 + 4 + 2 + 1 + 1 + 4 + 8 + 8 + 8 + 4 + 2 + 2 + 6);
  EXPECT_EQ(bytes[1], 0x56);
  EXPECT_EQ(bytes[2], 0x34);
  BYTE by;
  WORD w;
  LONG l;
  DWORD dw;
  short s;
  char ch;
  bool b;
  float f;
  double d;
  LONGLONG ll;
  ULONGLONG ull;
  int i;
  WCHAR wc;
  DWORD_PTR c1 = 0, c2 = 0;
  EXPECT_EQ(ArcLoadCause(bytes,
                      [&](CArchive& ar) {
                        // Values carry no type information, so the variables must have the types
                        // and order of the stored values.
                        ar >> by >> w >> l >> dw >> s >> ch >> b >> f >> d >> ll >> ull >> i >> wc;
                        c1 = ar.ReadCount();
                        c2 = ar.ReadCount();
                      }),
            -1);
  EXPECT_EQ(by, 0x12);
  EXPECT_EQ(w, 0x3456);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(dw, 0x89ABCDEFu);
  EXPECT_EQ(s, -3);
  EXPECT_EQ(ch, 'z');
  EXPECT_TRUE(b);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(ll, -5);
  EXPECT_EQ(ull, 0x0102030405060708ull);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(wc, u'\u00e4');
  EXPECT_EQ(c1, 3u);
  EXPECT_EQ(c2, 70000u);
}

TEST(Archive, WrongDirectionAndLines) {
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    BYTE b = 0;
    // The refused read must leave the archive usable, since the text is written through it
    // afterwards.
    try {
      ar >> b;
      FAIL() << "read from a storing archive";
    } catch (CArchiveException* e) {
      EXPECT_EQ(e->m_cause, CArchiveException::writeOnly);
      e->Delete();
    }
    // Mixes both line endings and leaves the last line unterminated; the three lines must come
    // back without their endings.
    ar.WriteString(u"one\r\ntwo\nthree");
  }  // flushed by the destructor
  f.SeekToBegin();
  CArchive ar(&f, CArchive::load);
  CString line;
  std::vector<CString> lines;
  while (ar.ReadString(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<CString>{u"one", u"two", u"three"}));
  try {
    ar << BYTE(1);
    FAIL() << "wrote to a loading archive";
  } catch (CArchiveException* e) {
    EXPECT_EQ(e->m_cause, CArchiveException::readOnly);
    e->Delete();
  }
}

TEST(Archive, ALoadingArchiveLeavesTheFileAfterWhatItRead) {
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    ar << WORD(0x1234);
  }
  // Runs after the storing archive is destroyed, so its two bytes are already in the file and the
  // tail lands at offset 2.
  f.Write("tail", 4);
  f.SeekToBegin();
  {
    CArchive ar(&f, CArchive::load);  // reads ahead into its buffer
    WORD w = 0;
    ar >> w;
    EXPECT_EQ(w, 0x1234);
  }
  // The archive may have buffered all six bytes, but on destruction it must move the file back to
  // just after the WORD it consumed.
  EXPECT_EQ(f.GetPosition(), 2u);
  char tail[5] = {};
  EXPECT_EQ(f.Read(tail, 4), 4u);
  EXPECT_STREQ(tail, "tail");
}

}  // namespace
