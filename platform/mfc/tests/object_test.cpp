/*
 * Exercises run-time class information and the string class. Two small classes, one only dynamic
 * and one also creatable by name, are looked up, cast through their base chain and refused where
 * the type does not fit. A separate test runs a string through trimming, cutting, replacing and
 * direct buffer writes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "afx.h"

namespace {

class CShape : public CObject {
  DECLARE_DYNAMIC(CShape)
};
IMPLEMENT_DYNAMIC(CShape, CObject)

class CCircle : public CShape {
  DECLARE_DYNCREATE(CCircle)
};
IMPLEMENT_DYNCREATE(CCircle, CShape)

TEST(RuntimeClass, KindsAndCreationByName) {
  const std::unique_ptr<CObject> c(CRuntimeClass::CreateObject("CCircle"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(c->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_EQ(DYNAMIC_DOWNCAST(CCircle, c.get()), c.get());
  EXPECT_EQ(CRuntimeClass::CreateObject(u"CShape"), nullptr);  // not dynamically creatable
  EXPECT_EQ(CRuntimeClass::CreateObject("CNoSuchClass"), nullptr);
  CShape s;
  EXPECT_EQ(DYNAMIC_DOWNCAST(CCircle, &s), nullptr);
}

TEST(CString, ClampedSubstringsAndEdits) {
  CString s(u"  Hello, world  ");
  s.Trim();
  EXPECT_EQ(s, u"Hello, world");
  EXPECT_EQ(s.Left(99), s);
  EXPECT_EQ(s.Mid(7, 99), u"world");
  EXPECT_EQ(s.Right(5), u"world");
  // A start of -3 counts as 0 while the count stays 2.
  EXPECT_EQ(s.Mid(-3, 2), u"He");
  EXPECT_EQ(s.Replace(u"o", u"oo"), 2);
  EXPECT_EQ(s, u"Helloo, woorld");
  EXPECT_EQ(s.Find(u"woo"), 8);
  EXPECT_EQ(s.GetAt(100), u'\0');
  WCHAR* buf = s.GetBuffer(40);
  buf[3] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"Hel");
}

}  // namespace
