/*
 * Checks the message, error code and type name of the exception classes and which base classes can
 * catch them. A message comes from the system text for a code, or from the caller's text with the
 * code in parentheses. The narrow text of what() has to follow the message when it changes.
 */
#include <gtest/gtest.h>

#include "foundation/exception.h"

namespace {

using Vo::String;

TEST(Exception, OSExceptionTexts) {
  // Codes use the Windows numbering, and the system text keeps its final CR LF.
  Vo::OSException notFound(2);
  EXPECT_EQ(String(u"The system cannot find the file specified.\r\n"), notFound.GetMessage());
  EXPECT_EQ(2u, notFound.GetErrorCode());

  Vo::OSException unknown(20001);
  EXPECT_EQ(String(u"Error code '20001' (unable to translate the error code into a system message)"),
            unknown.GetMessage());
  EXPECT_EQ(20001u, unknown.GetErrorCode());

  EXPECT_EQ(String(u"Open (5)"), Vo::OSException(String(u"Open"), 5).GetMessage());
  // The code is printed as a signed number: 0x80070005 is 2147942405, and minus 4294967296 that
  // gives -2147024891.
  EXPECT_EQ(String(u"Open (-2147024891)"),
            Vo::OSException(String(u"Open"), 0x80070005u).GetMessage());
  // 0xC0000005 has no text: the fallback shows the code as a signed number.
  EXPECT_EQ(String(u"Error code '-1073741819' (unable to translate the error code into a system message)"),
            Vo::OSException(0xC0000005u).GetMessage());
  // Text outside the ANSI code page survives.
  EXPECT_EQ(String(u"\u4E2D (1)"), Vo::OSException(String(u"\u4E2D"), 1).GetMessage());
}

TEST(Exception, HandleExceptionAndHierarchy) {
  Vo::InvalidHandleException h;
  EXPECT_EQ(String(u"Invalid handle exception (6)"), h.GetMessage());
  EXPECT_EQ(6u, h.GetErrorCode());
  EXPECT_EQ(String(u"InvalidHandleException"), h.GetTypeName());
  // The caller replaces only the text; code 6 is still added.
  EXPECT_EQ(String(u"Lost (6)"), Vo::InvalidHandleException(String(u"Lost")).GetMessage());

  try {
    // Caught by reference to a base class, the exception still reports its own type name.
    throw Vo::InvalidIndexException(String(u"idx"));
  } catch (const Vo::InvalidArgumentException& e) {
    EXPECT_EQ(String(u"InvalidIndexException"), e.GetTypeName());
  }
  try {
    throw Vo::InvalidHandleException();
  } catch (const Vo::OSException& e) {
    EXPECT_EQ(6u, e.GetErrorCode());
  }
  try {
    throw Vo::OperationCanceledException(String(u"stop"));
  } catch (const std::exception& e) {
    EXPECT_STREQ("stop", e.what());
  }
}

class Renamed : public Vo::Exception {
 public:
  Renamed() : Exception(String(u"first")) {}
  void Rename() { SetMessage(String(u"caf\u00E9")); }
};

TEST(Exception, WhatReadsTheCurrentMessage) {
  Renamed e;
  EXPECT_STREQ("first", e.what());
  // what() has been called once already, so a narrow text kept from that call would now be out of
  // date.
  e.Rename();
  EXPECT_STREQ("caf\xE9", e.what());
  // The copy is cut down to the base class: the message comes along, and the type name is that of
  // the base.
  Vo::Exception copy(e);
  EXPECT_EQ(e.GetMessage(), copy.GetMessage());
  EXPECT_EQ(String(u"Exception"), copy.GetTypeName());
}

}  // namespace
