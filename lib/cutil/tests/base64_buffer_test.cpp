/*
 * Checks Base64 encoding and decoding through TextBuffer, including a destination that is too
 * small.
 */
#include "cutil/base64_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Base64Buffer, EncodeAndDecodeThroughTextBuffers) {
  TextBuffer text;
  Base64EncodeToBuffer(1, "\xfb\xff", 2, text, false, '=');
  // The bits split into 62, 63 and 60, so both characters special to the URL alphabet, '_' and
  // '-', appear.
  EXPECT_STREQ(text.c_str(), "-_8=");
  char dest[4] = {};
  EXPECT_EQ(Base64DecodeToBuffer(1, text, dest, sizeof dest), 2u);
  EXPECT_EQ(std::memcmp(dest, "\xfb\xff", 2), 0);
}

TEST(Base64Buffer, TooSmallDestinationIsLeftAlone) {
  TextBuffer text("YWJj");
  // "YWJj" decodes to three bytes, one too many.
  char dest[2] = {'x', 'y'};
  EXPECT_EQ(Base64DecodeToBuffer(0, text, dest, sizeof dest), 0u);
  EXPECT_EQ(dest[0], 'x');
  EXPECT_EQ(dest[1], 'y');
  EXPECT_EQ(Base64DecodeToBuffer(0, TextBuffer(""), dest, sizeof dest), 0u);
}

}  // namespace
