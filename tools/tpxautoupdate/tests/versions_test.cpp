// Version comparison and the command line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tpxautoupdate/application.h"
#include "tpxautoupdate/util.h"

namespace {

using tpxautoupdate::util::CompareVersions;
using tpxautoupdate::util::IsNewer;

// CompareVersions gives -1, 0 or 1, or an empty optional when either text cannot be read as a
// version.
TEST(Versions, CompareFieldsAsNumbersAndUnreadableIsNeverNewer) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // Fields compare as numbers: 8 and 11 tie, then 2 < 10 gives -1, where comparing text would put
  // "10" first. After equal fields the longer version wins, even if its extra field is 0. An empty
  // field, a letter or a sign makes the text unreadable.
  for (const Case& c : std::vector<Case>{{"8.11.2", "8.11.10", -1},
                                         {"8.11.10", "8.11.2", 1},
                                         {"8.11.0.1", "8.11", 1},
                                         {"8.11", "8.11.0", -1},
                                         {"8.11.0", "8.11.0", 0},
                                         {"9", "8.99.99", 1},
                                         {"8.x", "8.1", std::nullopt},
                                         {"8.1", "8.1b", std::nullopt},
                                         {"8..1", "8.1", std::nullopt},
                                         {"", "8.1", std::nullopt},
                                         {"-1", "0", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order);
    // An empty optional never equals 1, so this also demands false for unreadable versions.
    EXPECT_EQ(IsNewer(c.a, c.b), c.order == 1);
  }
}

TEST(CommandLine, FirstArgumentInAnyCaseWithDashOrSlash) {
  struct Case {
    // The first element stands for the program name; parsing starts at the second.
    std::vector<const char*> args;
    bool detect, boot, stop, gc;
  };
  // Just one leading dash or slash is accepted, so "--stop" sets nothing. In the "STOP", "gc" row
  // the second word must leave gc_now_ false.
  for (const Case& c : std::vector<Case>{{{"x", "-DetectNow"}, true, false, false, false},
                                         {{"x", "/NOW"}, true, false, false, false},
                                         {{"x", "show"}, true, false, false, false},
                                         {{"x", "/boot"}, false, true, false, false},
                                         {{"x", "STOP", "gc"}, false, false, true, false},
                                         {{"x", "-gc"}, false, false, false, true},
                                         {{"x", ""}, false, false, false, false},
                                         {{"x", "--stop"}, false, false, false, false},
                                         {{"x"}, false, false, false, false}}) {
    // A new Application for each row keeps flags set by one row out of the next.
    tpxautoupdate::Application app;
    app.ParseArgs(static_cast<int>(c.args.size()), c.args.data());
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    EXPECT_EQ(app.detect_now_, c.detect);
    EXPECT_EQ(app.boot_, c.boot);
    EXPECT_EQ(app.stop_, c.stop);
    EXPECT_EQ(app.gc_now_, c.gc);
  }
}

}  // namespace
