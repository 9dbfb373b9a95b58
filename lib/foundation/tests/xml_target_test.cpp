/*
 * Checks the file target that XML is written to: opening, truncating and closing, the permissions
 * of new files, and the share modes that decide who else may open the file. The fixture writes
 * through the target's format target and looks at the result from outside. Failures to open or
 * write appear as XMLParserException, and for sharing conflicts the last error is checked too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "config_test_util.h"
#include "foundation/xml_parser_exception.h"
#include "foundation/xml_target.h"
#include "testing/root_fixture.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"

using namespace config_test;
using namespace Vo::Config;

namespace {

class XMLFileTargetTest : public testing_support::RootTest {
 protected:
  std::string File(const std::string& name) const { return (root() / name).string(); }
  // Uses a plain stream, which share modes don't hold back: it reads the file even while a target
  // has it open with mode 0.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void Put(XMLFileTarget& target, const std::string& bytes) {
    target.GetFormatTarget()->writeChars(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), nullptr);
  }
  // Goes through CreateFileW, so share modes do apply. It shares reading and writing itself, which
  // leaves the target's own mode to decide the outcome.
  static HANDLE OpenOther(const std::string& path, DWORD access) {
    return CreateFileW(Vo::String(path.c_str()).GetBuffer(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

}  // namespace

TEST_F(XMLFileTargetTest, OpenCloseTruncate) {
  std::string path = File("t.xml");
  auto target = RefHolder<XMLFileTarget>::Adopt(new XMLFileTarget(Vo::String(path.c_str()), true, 0));
  EXPECT_TRUE(target->IsOpen());
  Put(*target, "old content");
  target->Truncate();
  Put(*target, "new");
  // The bytes must reach the file before Slurp opens it separately, as the target is still open.
  target->Flush();
  EXPECT_EQ(Slurp(path), "new");

  target->Open();  // re-creates the stored file, emptied
  EXPECT_EQ(Slurp(path), "");
  target->Close();
  // Closing a closed target is allowed and does nothing more; only a write after it throws.
  target->Close();
  EXPECT_FALSE(target->IsOpen());
  EXPECT_EQ(MessageOf<XMLParserException>([&] { Put(*target, "x"); }), "No open file for XML writing");

  std::string bad = File("no/such/dir/t.xml");
  EXPECT_EQ(MessageOf<XMLParserException>([&] { XMLFileTarget failing(Vo::String(bad.c_str()), true, 0); }),
            "Unable to open file '" + bad + "' for XML writing");
}

TEST_F(XMLFileTargetTest, CreatedFilesFollowTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    mode_t previous = umask(mask);
    std::string path = File("perm.xml");
    // An existing file would keep its old permissions, so each round has to create it anew. Mask
    // 022 then gives 0644, 077 gives 0600 and 002 gives 0664.
    std::remove(path.c_str());
    { XMLFileTarget target(Vo::String(path.c_str()), true, 3); }
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(previous);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

TEST_F(XMLFileTargetTest, ShareModesGovernOtherOpeners) {
  // Bit 1 lets others read and bit 2 lets them write, so 3 allows both. Bits 4 and 8 open neither,
  // so 1 | 4 | 8 acts like 1.
  struct {
    std::int32_t shareMode;
    bool otherReads, otherWrites;
  } cases[] = {{0, false, false}, {1, true, false}, {3, true, true}, {1 | 4 | 8, true, false}};
  for (const auto& c : cases) {
    std::string path = File("shared.xml");
    // Destroyed last in each round, after both handles, which frees the path for the next share
    // mode.
    XMLFileTarget target(Vo::String(path.c_str()), true, c.shareMode);
    win32::ScopedHandle reader(OpenOther(path, GENERIC_READ));
    EXPECT_EQ(reader.is_valid(), c.otherReads) << c.shareMode;
    if (!reader.is_valid()) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    reader.reset();  // closed before the writer tries
    win32::ScopedHandle writer(OpenOther(path, GENERIC_WRITE));
    EXPECT_EQ(writer.is_valid(), c.otherWrites) << c.shareMode;
  }
}

// Lock files rely on it: a second writer of a file held without write sharing fails, and the
// last error tells that it was a sharing violation.
TEST_F(XMLFileTargetTest, SecondWriterSeesTheSharingViolation) {
  std::string path = File("lock.xml");
  XMLFileTarget holder(Vo::String(path.c_str()), true, 1);
  XMLFileTarget second;
  second.SetShareMode(1);
  // Called to run the failing open; its message is not needed. The last error is read straight
  // after, before another call can change it.
  MessageOf<XMLParserException>([&] { second.Open(Vo::String(path.c_str())); });
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(second.IsOpen());
  holder.Close();
  // Opens without a path: the name given to the failed attempt was kept, so a retry works once the
  // holder has closed.
  second.Open();
  EXPECT_TRUE(second.IsOpen());
}
