// Collection templates: CArray, CList and CMap with the library's positions, and the typed
// pointer collections (included by afx.h; programs include afxtempl.h). Access is checked: an
// index outside the array, a null position, the head of an empty list throw
// CInvalidArgException and leave the collection as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>


// Element helpers the collections call; a program may specialise them for its own types.
template <class TYPE, class ARG_TYPE>
BOOL CompareElements(const TYPE* pElement1, const ARG_TYPE* pElement2) {
  return *pElement1 == *pElement2;
}

// The hash of a map key: text keys by their characters, numbers, enumerations and pointers by
// value. Other key types need a specialisation.
template <class ARG_KEY>
UINT HashKey(ARG_KEY key) {
  using K = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
  if constexpr (requires { key.Str(); }) {
    return static_cast<UINT>(std::hash<std::remove_cvref_t<decltype(key.Str())>>{}(key.Str()));
  } else if constexpr (std::is_convertible_v<K, std::u16string_view> && std::is_pointer_v<K>) {
    return key ? static_cast<UINT>(std::hash<std::u16string_view>{}(key)) : 0u;
  } else if constexpr (std::is_convertible_v<K, std::string_view> && std::is_pointer_v<K>) {
    return key ? static_cast<UINT>(std::hash<std::string_view>{}(key)) : 0u;
  } else if constexpr (std::is_pointer_v<K>) {
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(key) >> 4);
  } else {
    static_assert(std::is_integral_v<K> || std::is_enum_v<K>, "specialise HashKey for this key type");
    return static_cast<UINT>(static_cast<ULONGLONG>(key) ^ (static_cast<ULONGLONG>(key) >> 32));
  }
}

// Stores or loads elements: objects (pointers to CObject-derived classes) with their class
// records, types with archive operators through them, other plain data as its bytes. Anything
// else (a pointer to plain data) cannot be stored and throws CNotSupportedException.
template <class TYPE>
void SerializeElements(CArchive& ar, TYPE* pElements, INT_PTR nCount) {
  using P = std::remove_pointer_t<TYPE>;
  if constexpr (std::is_pointer_v<TYPE> && std::is_base_of_v<CObject, std::remove_cv_t<P>>) {
    for (INT_PTR i = 0; i < nCount; ++i) {
      if (ar.IsStoring()) {
        ar.WriteObject(pElements[i]);
      } else {
        CObject* pOb = ar.ReadObject(nullptr);
        auto* typed = dynamic_cast<TYPE>(pOb);
        if (pOb && !typed) AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName);
        pElements[i] = typed;
      }
    }
  } else if constexpr (std::is_pointer_v<TYPE>) {
    (void)ar, (void)pElements, (void)nCount;
    AfxThrowNotSupportedException();
  } else if constexpr (requires(CArchive& a, TYPE& v) {
                         a << v;
                         a >> v;
                       }) {
    for (INT_PTR i = 0; i < nCount; ++i) {
      if (ar.IsStoring()) {
        ar << pElements[i];
      } else {
        ar >> pElements[i];
      }
    }
  } else if constexpr (std::is_trivially_copyable_v<TYPE>) {
    const auto bytes = static_cast<UINT>(sizeof(TYPE) * static_cast<std::size_t>(nCount));
    if (ar.IsStoring()) {
      ar.Write(pElements, bytes);
    } else if (ar.Read(pElements, bytes) != bytes) {
      AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    }
  } else {
    (void)ar, (void)pElements, (void)nCount;
    AfxThrowNotSupportedException();
  }
}

// An array that grows as elements are added; indexes are checked.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  BOOL IsEmpty() const { return m_data.empty(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  // New elements are value-initialised; nGrowBy is accepted for compatibility.
  void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1) {
    (void)nGrowBy;
    if (nNewSize < 0) AfxThrowInvalidArgException();
    m_data.resize(static_cast<std::size_t>(nNewSize));
  }
  void FreeExtra() { m_data.shrink_to_fit(); }
  void RemoveAll() { m_data.clear(); }

  const TYPE& GetAt(INT_PTR nIndex) const { return m_data[Checked(nIndex)]; }
  TYPE& GetAt(INT_PTR nIndex) { return m_data[Checked(nIndex)]; }
  void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_data[Checked(nIndex)] = newElement; }
  const TYPE& ElementAt(INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE& ElementAt(INT_PTR nIndex) { return GetAt(nIndex); }
  const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE& operator[](INT_PTR nIndex) { return GetAt(nIndex); }
  const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
  TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }

  // Sets an element, growing the array to reach it.
  void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement) {
    if (nIndex < 0) AfxThrowInvalidArgException();
    TYPE value(newElement);  // the argument may be an element that the growth moves
    if (nIndex >= GetSize()) m_data.resize(static_cast<std::size_t>(nIndex) + 1);
    m_data[static_cast<std::size_t>(nIndex)] = std::move(value);
  }
  INT_PTR Add(ARG_TYPE newElement) {
    m_data.push_back(TYPE(newElement));
    return GetSize() - 1;
  }
  // Appends a copy of the source (which may be this array); answers the index of its first element.
  INT_PTR Append(const CArray& src) {
    const INT_PTR old = GetSize();
    const std::vector<TYPE> copy(src.m_data);
    m_data.insert(m_data.end(), copy.begin(), copy.end());
    return old;
  }
  void Copy(const CArray& src) {
    if (&src != this) m_data = src.m_data;
  }
  // Inserts nCount copies at nIndex; an index past the end grows the array to it first.
  void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount <= 0) AfxThrowInvalidArgException();
    TYPE value(newElement);
    if (nIndex > GetSize()) m_data.resize(static_cast<std::size_t>(nIndex));
    m_data.insert(m_data.begin() + nIndex, static_cast<std::size_t>(nCount), value);
  }
  void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray) {
    if (!pNewArray || nStartIndex < 0) AfxThrowInvalidArgException();
    const std::vector<TYPE> copy(pNewArray->m_data);
    if (nStartIndex > GetSize()) m_data.resize(static_cast<std::size_t>(nStartIndex));
    m_data.insert(m_data.begin() + nStartIndex, copy.begin(), copy.end());
  }
  void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount < 0 || nIndex + nCount > GetSize()) AfxThrowInvalidArgException();
    m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
  }

  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteCount(static_cast<DWORD_PTR>(m_data.size()));
      SerializeElements<TYPE>(ar, GetData(), GetSize());
    } else {
      const DWORD_PTR count = ar.ReadCount();
      // Read into a fresh array of bounded growth, so that a bad count fails at the end of the
      // data instead of claiming its memory first; the array changes only on success.
      std::vector<TYPE> loaded;
      constexpr DWORD_PTR kSlice = 4096;
      for (DWORD_PTR done = 0; done < count;) {
        const DWORD_PTR n = std::min(count - done, kSlice);
        loaded.resize(static_cast<std::size_t>(done + n));
        SerializeElements<TYPE>(ar, loaded.data() + done, static_cast<INT_PTR>(n));
        done += n;
      }
      m_data.swap(loaded);
    }
  }

 private:
  std::size_t Checked(INT_PTR nIndex) const {
    if (nIndex < 0 || nIndex >= GetSize()) AfxThrowInvalidArgException();
    return static_cast<std::size_t>(nIndex);
  }

  std::vector<TYPE> m_data;
};

// A doubly linked list; a POSITION names a node and stays valid until that node is removed.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    TYPE data;
  };

 public:
  explicit CList(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
  ~CList() override { RemoveAll(); }

  INT_PTR GetCount() const { return m_nCount; }
  INT_PTR GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  TYPE& GetHead() { return NonEmpty(m_pNodeHead)->data; }
  const TYPE& GetHead() const { return NonEmpty(m_pNodeHead)->data; }
  TYPE& GetTail() { return NonEmpty(m_pNodeTail)->data; }
  const TYPE& GetTail() const { return NonEmpty(m_pNodeTail)->data; }

  TYPE RemoveHead() {
    CNode* node = NonEmpty(m_pNodeHead);
    TYPE value = std::move(node->data);
    Unlink(node);
    return value;
  }
  TYPE RemoveTail() {
    CNode* node = NonEmpty(m_pNodeTail);
    TYPE value = std::move(node->data);
    Unlink(node);
    return value;
  }
  POSITION AddHead(ARG_TYPE newElement) { return InsertBefore(m_pNodeHead, newElement); }
  POSITION AddTail(ARG_TYPE newElement) { return Link(m_pNodeTail, nullptr, newElement); }
  void AddHead(const CList* pNewList) {
    if (!pNewList) AfxThrowInvalidArgException();
    const std::vector<TYPE> copy = pNewList->Values();
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) AddHead(*it);
  }
  void AddTail(const CList* pNewList) {
    if (!pNewList) AfxThrowInvalidArgException();
    for (const TYPE& v : pNewList->Values()) AddTail(v);
  }
  void RemoveAll() {
    while (m_pNodeHead) Unlink(m_pNodeHead);
  }

  POSITION GetHeadPosition() const { return Pos(m_pNodeHead); }
  POSITION GetTailPosition() const { return Pos(m_pNodeTail); }
  // The element at rPosition; rPosition moves to the next (previous) one, null past the end.
  TYPE& GetNext(POSITION& rPosition) {
    CNode* node = At(rPosition);
    rPosition = Pos(node->pNext);
    return node->data;
  }
  const TYPE& GetNext(POSITION& rPosition) const {
    CNode* node = At(rPosition);
    rPosition = Pos(node->pNext);
    return node->data;
  }
  TYPE& GetPrev(POSITION& rPosition) {
    CNode* node = At(rPosition);
    rPosition = Pos(node->pPrev);
    return node->data;
  }
  const TYPE& GetPrev(POSITION& rPosition) const {
    CNode* node = At(rPosition);
    rPosition = Pos(node->pPrev);
    return node->data;
  }
  TYPE& GetAt(POSITION position) { return At(position)->data; }
  const TYPE& GetAt(POSITION position) const { return At(position)->data; }
  void SetAt(POSITION pos, ARG_TYPE newElement) { At(pos)->data = newElement; }
  void RemoveAt(POSITION position) { Unlink(At(position)); }
  // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
  POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
    return InsertBefore(position ? At(position) : m_pNodeHead, newElement);
  }
  POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
    CNode* after = position ? At(position) : m_pNodeTail;
    return Link(after, after ? after->pNext : m_pNodeHead, newElement);
  }
  POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
    CNode* node = startAfter ? At(startAfter)->pNext : m_pNodeHead;
    for (; node; node = node->pNext)
      if (CompareElements(&node->data, &searchValue)) return Pos(node);
    return nullptr;
  }
  // Null when nIndex is outside the list.
  POSITION FindIndex(INT_PTR nIndex) const {
    if (nIndex < 0 || nIndex >= m_nCount) return nullptr;
    CNode* node = m_pNodeHead;
    while (nIndex-- > 0) node = node->pNext;
    return Pos(node);
  }

  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteCount(static_cast<DWORD_PTR>(m_nCount));
      for (CNode* node = m_pNodeHead; node; node = node->pNext) SerializeElements<TYPE>(ar, &node->data, 1);
    } else {
      const DWORD_PTR count = ar.ReadCount();
      for (DWORD_PTR i = 0; i < count; ++i) {
        TYPE value{};
        SerializeElements<TYPE>(ar, &value, 1);
        AddTail(value);
      }
    }
  }

 private:
  static POSITION Pos(CNode* node) { return reinterpret_cast<POSITION>(node); }
  static CNode* At(POSITION position) {
    if (!position) AfxThrowInvalidArgException();
    return reinterpret_cast<CNode*>(position);
  }
  static CNode* NonEmpty(CNode* node) {
    if (!node) AfxThrowInvalidArgException();
    return node;
  }
  std::vector<TYPE> Values() const {
    std::vector<TYPE> v;
    for (CNode* node = m_pNodeHead; node; node = node->pNext) v.push_back(node->data);
    return v;
  }
  POSITION InsertBefore(CNode* before, ARG_TYPE newElement) {
    return Link(before ? before->pPrev : m_pNodeTail, before, newElement);
  }
  POSITION Link(CNode* prev, CNode* next, ARG_TYPE newElement) {
    CNode* node = new CNode{next, prev, TYPE(newElement)};
    (prev ? prev->pNext : m_pNodeHead) = node;
    (next ? next->pPrev : m_pNodeTail) = node;
    ++m_nCount;
    return Pos(node);
  }
  void Unlink(CNode* node) {
    (node->pPrev ? node->pPrev->pNext : m_pNodeHead) = node->pNext;
    (node->pNext ? node->pNext->pPrev : m_pNodeTail) = node->pPrev;
    --m_nCount;
    delete node;
  }

  CNode* m_pNodeHead = nullptr;
  CNode* m_pNodeTail = nullptr;
  INT_PTR m_nCount = 0;
};

// The position before the first association of a map.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<INT_PTR>(-1)))

// A hash map; iteration (GetStartPosition/GetNextAssoc) visits every association once in no
// particular order, and the association just returned may be removed during it.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 public:
  class CPair {
   public:
    const KEY key;
    VALUE value;

   protected:
    explicit CPair(ARG_KEY keyval) : key(keyval), value() {}
  };

 private:
  class CAssoc : public CPair {
   public:
    CAssoc(ARG_KEY k, UINT hash) : CPair(k), nHashValue(hash) {}
    CAssoc* pNext = nullptr;
    UINT nHashValue;
  };

 public:
  explicit CMap(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
  ~CMap() override { RemoveAll(); }

  INT_PTR GetCount() const { return m_nCount; }
  INT_PTR GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }
  UINT GetHashTableSize() const { return m_nHashTableSize; }
  // Sets the table size for an empty map (a map with entries keeps its table).
  void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE) {
    (void)bAllocNow;
    if (hashSize == 0) AfxThrowInvalidArgException();
    if (m_nCount == 0) {
      m_table.assign(hashSize, nullptr);
      m_nHashTableSize = hashSize;
    }
  }

  BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
    const CAssoc* a = Find(key);
    if (!a) return FALSE;
    rValue = a->value;
    return TRUE;
  }
  const CPair* PLookup(ARG_KEY key) const { return Find(key); }
  CPair* PLookup(ARG_KEY key) { return Find(key); }
  // The value of key, added (value-initialised) when missing.
  VALUE& operator[](ARG_KEY key) {
    if (CAssoc* a = Find(key)) return a->value;
    return Insert(key)->value;
  }
  void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
  BOOL RemoveKey(ARG_KEY key) {
    if (m_table.empty()) return FALSE;
    const UINT hash = HashKey<ARG_KEY>(key);
    for (CAssoc** link = &m_table[hash % m_nHashTableSize]; *link; link = &(*link)->pNext) {
      if (CompareElements(&(*link)->key, &key)) {
        CAssoc* gone = *link;
        *link = gone->pNext;
        delete gone;
        --m_nCount;
        return TRUE;
      }
    }
    return FALSE;
  }
  void RemoveAll() {
    for (CAssoc*& head : m_table) {
      while (head) {
        CAssoc* next = head->pNext;
        delete head;
        head = next;
      }
    }
    m_nCount = 0;
  }

  POSITION GetStartPosition() const { return m_nCount ? BEFORE_START_POSITION : nullptr; }
  void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
    const CAssoc* a = Current(rNextPosition);
    rKey = a->key;
    rValue = a->value;
    rNextPosition = reinterpret_cast<POSITION>(const_cast<CAssoc*>(After(a)));
  }
  const CPair* PGetFirstAssoc() const { return m_nCount ? After(nullptr) : nullptr; }
  CPair* PGetFirstAssoc() { return m_nCount ? const_cast<CAssoc*>(After(nullptr)) : nullptr; }
  const CPair* PGetNextAssoc(const CPair* pAssoc) const {
    if (!pAssoc) AfxThrowInvalidArgException();
    return After(static_cast<const CAssoc*>(pAssoc));
  }
  CPair* PGetNextAssoc(const CPair* pAssoc) {
    if (!pAssoc) AfxThrowInvalidArgException();
    return const_cast<CAssoc*>(After(static_cast<const CAssoc*>(pAssoc)));
  }

  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteCount(static_cast<DWORD_PTR>(m_nCount));
      for (const CAssoc* a = After(nullptr); a; a = After(a)) {
        SerializeElements<KEY>(ar, const_cast<KEY*>(&a->key), 1);
        SerializeElements<VALUE>(ar, const_cast<VALUE*>(&a->value), 1);
      }
    } else {
      const DWORD_PTR count = ar.ReadCount();
      for (DWORD_PTR i = 0; i < count; ++i) {
        KEY key{};
        VALUE value{};
        SerializeElements<KEY>(ar, &key, 1);
        SerializeElements<VALUE>(ar, &value, 1);
        (*this)[key] = value;
      }
    }
  }

 private:
  CAssoc* Find(ARG_KEY key) const {
    if (m_table.empty()) return nullptr;
    for (CAssoc* a = m_table[HashKey<ARG_KEY>(key) % m_nHashTableSize]; a; a = a->pNext)
      if (CompareElements(&a->key, &key)) return a;
    return nullptr;
  }
  CAssoc* Insert(ARG_KEY key) {
    if (m_table.empty()) m_table.assign(m_nHashTableSize, nullptr);
    if (static_cast<std::size_t>(m_nCount) >= 4 * m_table.size()) Rehash(static_cast<UINT>(m_table.size() * 4 + 1));
    const UINT hash = HashKey<ARG_KEY>(key);
    auto* a = new CAssoc(key, hash);
    CAssoc*& head = m_table[hash % m_nHashTableSize];
    a->pNext = head;
    head = a;
    ++m_nCount;
    return a;
  }
  void Rehash(UINT size) {
    std::vector<CAssoc*> table(size, nullptr);
    for (CAssoc* head : m_table) {
      while (head) {
        CAssoc* next = head->pNext;
        head->pNext = table[head->nHashValue % size];
        table[head->nHashValue % size] = head;
        head = next;
      }
    }
    m_table.swap(table);
    m_nHashTableSize = size;
  }
  const CAssoc* Current(POSITION position) const {
    if (!position) AfxThrowInvalidArgException();
    if (position == BEFORE_START_POSITION) {
      const CAssoc* first = After(nullptr);
      if (!first) AfxThrowInvalidArgException();
      return first;
    }
    return reinterpret_cast<const CAssoc*>(position);
  }
  // The association after a (the first one for null), or null.
  const CAssoc* After(const CAssoc* a) const {
    if (a && a->pNext) return a->pNext;
    for (std::size_t b = a ? a->nHashValue % m_nHashTableSize + 1 : 0; b < m_table.size(); ++b)
      if (m_table[b]) return m_table[b];
    return nullptr;
  }

  std::vector<CAssoc*> m_table;
  UINT m_nHashTableSize = 17;
  INT_PTR m_nCount = 0;
};

// Typed pointer collections. BASE_CLASS names the untyped collection of the class library
// (CObList, CPtrArray, CMapStringToOb, ...); here the collection stores TYPE itself, so element
// references are of the right type. Elements that point to CObject-derived objects are
// serialised as objects.
template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public CArray<TYPE, TYPE> {};

template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public CList<TYPE, TYPE> {
 public:
  explicit CTypedPtrList(INT_PTR nBlockSize = 10) : CList<TYPE, TYPE>(nBlockSize) {}
};

template <class BASE_CLASS, class KEY, class VALUE>
class CTypedPtrMap : public CMap<KEY, const KEY&, VALUE, VALUE> {
 public:
  explicit CTypedPtrMap(INT_PTR nBlockSize = 10) : CMap<KEY, const KEY&, VALUE, VALUE>(nBlockSize) {}
};
