#include <gtest/gtest.h>

#include "launcher/notes_link.h"

namespace {

// The link file is byte-exact for given replica, view and note ids, with and without a server.
TEST(NotesLink, TextAndFileName) {
  // Each pair is written second value first, in eight hex digits: {0x11223344, 0xAABBCCDD} becomes
  // AABBCCDD:11223344.
  const launcher::NotesTimeDate replica{{0x11223344u, 0xAABBCCDDu}};
  const launcher::NotesUniversalId view{{{0x1u, 0x2u}}, {{0x3u, 0x4u}}};
  const launcher::NotesUniversalId note{{{0xDEADBEEFu, 0x0000F00Du}}, {{0x12345678u, 0x9ABCDEF0u}}};
  EXPECT_EQ(launcher::NotesLinkText("Anna Muster/Zelbrin", replica, view, note, "CN=Mail01/O=Zelbrin"),
            "Anna Muster/Zelbrin - ($All)\n<NDL>\n<REPLICA AABBCCDD:11223344>\n"
            "<VIEW OF00000002:00000001-ON00000004:00000003>\n"
            "<NOTE OF0000F00D:DEADBEEF-ON9ABCDEF0:12345678>\n"
            "<HINT>CN=Mail01/O=Zelbrin</HINT>\n<REM>Anna Muster/Zelbrin</REM>\n</NDL>\n");
  EXPECT_NE(launcher::NotesLinkText("u", replica, view, note, "").find("<HINT></HINT>\n"), std::string::npos);
  // The folder and extension go and blanks become hyphens, so mail\anna muster.nsf gives
  // anna-muster.ndl; a name without an extension still gets .ndl.
  struct Case {
    const char* mailFile;
    const char* link;
  } cases[] = {{"mail\\anna muster.nsf", "anna-muster.ndl"}, {"amuster.nsf", "amuster.ndl"}, {"mail/x y z", "x-y-z.ndl"}};
  for (const auto& c : cases) EXPECT_EQ(launcher::NotesLinkFileName(c.mailFile), c.link) << c.mailFile;
}

}  // namespace
