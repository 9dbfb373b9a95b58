/*
 * Writes configuration trees as XML archives, reads them back and compares both the trees and the
 * file bytes. The fixture's Write and Read wrap one archive object per call, and ReadText and
 * ReadError feed handwritten documents through the same reader. Files are also given to xmllint
 * and Python's ElementTree, so that writer and reader cannot merely agree with each other on a
 * broken format. Further tests cover trees that must be refused, output encodings, lenient reading
 * of odd documents, error messages and paths with a drive letter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config_test_util.h"
#include "foundation/cfg_diff_tree_builder.h"
#include "foundation/config_archive.h"
#include "random_tree.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handles.h"
#include "win32/stream.h"

using namespace config_test;
using namespace Vo::Config;

namespace {

// Binary mode keeps the CR LF line ends that the layout test compares. A file that does not exist
// gives an empty string, just like an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces earlier content. The temporary stream closes at the end of the statement, so the bytes
// can be read by another process right after the call.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using testing_support::RunCommand;

void ExpectXmllintAccepts(const std::string& path) {
  // A fatal assertion leaves only this helper; the calling test carries on after it.
  ASSERT_EQ(RunCommand("command -v xmllint >/dev/null").first, 0)
      << "xmllint is missing: install the Debian package libxml2-utils";
  auto [status, output] = RunCommand("xmllint --noout '" + path + "' 2>&1");
  EXPECT_EQ(status, 0) << output;
}

// The document as Python's ElementTree sees it: one line per element, "depth tag k=v k=v".
std::string PythonView(const std::string& path) {
  // The script prints attribute values with %r, which is why the expected texts have single quotes
  // around them.
  static const char* script =
      "import sys, xml.etree.ElementTree as ET\n"
      "def walk(e, d):\n"
      "    print(d, e.tag, ' '.join('%s=%r' % kv for kv in e.attrib.items()))\n"
      "    for c in e: walk(c, d + 1)\n"
      "walk(ET.parse(sys.argv[1]).getroot(), 0)\n";
  EXPECT_EQ(RunCommand("test -x /usr/bin/python3").first, 0) << "install the Debian package python3";
  // The script is stored next to the document. Both paths are put in single quotes for the shell,
  // so a path must not contain that character itself.
  std::string scriptPath = path + ".py";
  Spit(scriptPath, script);
  auto [status, output] = RunCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1");
  EXPECT_EQ(status, 0) << output;
  return output;
}

class ConfigArchiveTest : public testing_support::RootTest {
 protected:
  // Places a plain file name under the fixture's root() directory.
  std::string File(const std::string& name) const { return (root() / name).string(); }

  // The target is declared before the archive, which gets only the pointer from Get(), so the
  // target outlives it.
  void Write(const ConfigNode& node, const std::string& path, int encoding = 0, bool pretty = true) {
    auto target = RefHolder<XMLFileTarget>::Adopt(new XMLFileTarget(Vo::String(path.c_str()), true, 0));
    ConfigArchiveXML archive(target.Get());
    archive.SetEncoding(encoding);
    archive.SetPrettyPrint(pretty);
    archive.Write(node);
    // Closing comes before the caller looks at the bytes. When archive.Write throws, this line is
    // skipped and only the holder releases the target.
    target->Close();
  }

  // The result may be empty: a document with just a leaf below the root element gives no node. The
  // version is fetched after Read because it comes from the document.
  RefHolder<ConfigNode> Read(const std::string& path, Vo::String* version = nullptr) {
    auto source = RefHolder<XMLFileSource>::Adopt(new XMLFileSource(Vo::String(path.c_str()), 1));
    ConfigArchiveXML archive(source.Get());
    RefHolder<ConfigNode> node = archive.Read();
    if (version) *version = archive.GetVersion();
    return node;
  }

  RefHolder<ConfigNode> ReadText(const std::string& xml) {
    // The same file is overwritten on each call, so only the latest text is kept on disk.
    std::string path = File("fixture.xml");
    Spit(path, xml);
    return Read(path);
  }

  // Returns the parser's message. A document that is accepted fails the test inside MessageOf.
  std::string ReadError(const std::string& xml) {
    return MessageOf<XMLParserException>([&] { ReadText(xml); });
  }
};

// Builds a new tree on each call, so tests can compare a tree read back with a fresh one. Port has
// only a minimum; its default and maximum stay unset.
RefHolder<ConfigNode> SettingsTree(const char16_t* objectType = u"") {
  auto settings = Node(u"Settings", objectType);
  auto port = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"Port", ConfigValue(std::int32_t{8968}), ConfigAttrib(),
                                                          ConfigValue(), ConfigValue(std::int32_t{1}), ConfigValue(), u""));
  settings->AddChildObject(port.Get());
  return settings;
}

}  // namespace

TEST_F(ConfigArchiveTest, WritesTheDocumentedLayout) {
  std::string path = File("settings.xml");
  Write(*SettingsTree(), path);
  // The layout uses CR LF and one tab per level. Unset properties are left out: Port has no
  // default and no maximum, so only minValue follows its value.
  EXPECT_EQ(Slurp(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<ConfigArchive version=\"1.2\">\r\n"
            "\t<node name=\"Settings\">\r\n"
            "\t\t<leaf name=\"Port\" value=\"8968\" valueType=\"int\" minValue=\"1\"/>\r\n"
            "\t</node>\r\n"
            "</ConfigArchive>\r\n");
  ExpectXmllintAccepts(path);
  EXPECT_EQ(PythonView(path),
            "0 ConfigArchive version='1.2'\n"
            "1 node name='Settings'\n"
            "2 leaf name='Port' value='8968' valueType='int' minValue='1'\n");

  Vo::String version;
  auto back = Read(path, &version);
  EXPECT_TRUE(*back == *SettingsTree());
  EXPECT_EQ(Narrow(version), "1.2");
  std::string again = File("again.xml");
  Write(*back, again);
  // Writing the tree that was read must give the same bytes, which catches details that the tree
  // comparison might pass over.
  EXPECT_EQ(Slurp(again), Slurp(path));
}

TEST_F(ConfigArchiveTest, RoundTripKeepsTypesListsAndTexts) {
  auto top = Node(u"Top", u"Location");
  // This list has an empty item and one that contains ';', the usual separator in the file. A
  // simple join with ';' would come back as five items instead of four.
  AddLeaf(*top, u"list", ConfigValue(Path({u"a", u"", u"b;c", u"d/e"}))).GetAttrib().SetModified();
  AddLeaf(*top, u"plain", ConfigValue(Path({u"x", u"y"})));
  AddLeaf(*top, u"typed", ConfigValue(std::int32_t{3}), u"RuleKind");
  AddLeaf(*top, u"big", ConfigValue(std::uint32_t{4294967295u}));
  AddLeaf(*top, u"flag", ConfigValue(false));
  AddLeaf(*top, u"ratio", ConfigValue(0.25f));
  AddLeaf(*top, u"marker", ConfigValue(u"%not%available%"));
  // An XML parser turns a raw tab or line break in an attribute into a space. This text, like the
  // description below, survives only if the writer escapes such characters.
  AddLeaf(*top, u"text", ConfigValue(u"<a & \"b\">\t'c'\r\nd \u20ac"));
  ConfigNode& sub = AddNode(*top, u"sub", u"DomainLevel");
  sub.SetDescription(u"line 1\nline 2\ttab");
  sub.GetAttrib().SetDeleted();
  AddNode(sub, u"empty");

  std::string path = File("rich.xml");
  Write(*top, path);
  ExpectXmllintAccepts(path);
  std::string bytes = Slurp(path);
  // A node's object type becomes its element name, so sub is written as DomainLevel and not as
  // node.
  EXPECT_NE(bytes.find("<DomainLevel name=\"sub\" state=\"deleted\""), std::string::npos) << bytes;
  // The element closes right after valueType, so a list whose items do not contain the separator
  // needs no further attribute.
  EXPECT_NE(bytes.find("value=\"x;y\" valueType=\"stringlist\"/>"), std::string::npos) << bytes;

  auto back = Read(path);
  EXPECT_TRUE(*back == *top);
  EXPECT_EQ(back->GetStringList(Vo::String(u"list"), Vo::StringList()), Path({u"a", u"", u"b;c", u"d/e"}));
  EXPECT_EQ(Narrow(back->GetChildObject(Vo::String(u"typed")).GetObjectType()), "RuleKind");
  // This value is the largest 32-bit unsigned number and would not fit a signed int.
  EXPECT_EQ(back->GetDWord(Vo::String(u"big"), 0), 4294967295u);
  // Tree equality ignores states, so they need checks of their own.
  EXPECT_TRUE(back->GetChildObject(Vo::String(u"list")).GetAttrib().IsModified());
  EXPECT_TRUE(back->GetChildObject(Vo::String(u"sub")).GetAttrib().IsDeleted());
  EXPECT_EQ(back->GetChildObject(Vo::String(u"marker")).GetValue(), ConfigValue(u"%not%available%"));

  std::string again = File("again.xml");
  Write(*back, again);
  EXPECT_EQ(Slurp(again), bytes);
}

TEST_F(ConfigArchiveTest, RefusesTreesItCannotStore) {
  // The first three types are not valid XML names. The types node and leaf are refused because
  // they would clash with the archive's own elements. The last two cases have a good type but a
  // description with a character that XML 1.0 cannot hold.
  struct {
    const char16_t* objectType;
    const char16_t* description;
  } cases[] = {{u"1st", u""}, {u"a b", u""}, {u"a<b", u""}, {u"node", u""}, {u"leaf", u""},
               {u"Fine", u"bell\u0007"}, {u"Fine", u"\xFFFE"}};
  for (const auto& c : cases) {
    auto top = Node(u"top");
    AddNode(*top, u"child", c.objectType).SetDescription(c.description);
    std::string path = File("bad.xml");
    MessageOf<XMLParserException>([&] { Write(*top, path); });
    // An absent file and an empty one look the same to Slurp, so this proves that no partial
    // document is left behind, not that no file was created.
    EXPECT_EQ(Slurp(path), "") << Narrow(c.objectType);
  }
  auto top = Node(u"top");
  AddNode(*top, u"child", u"Bad Name");
  EXPECT_EQ(MessageOf<XMLParserException>([&] { Write(*top, File("bad.xml")); }),
            "Object type 'Bad Name' of node 'child' cannot be written as an XML element name.");
}

TEST_F(ConfigArchiveTest, OtherEncodingsAndCompactLayout) {
  auto top = Node(u"Top", u"Location");
  // The euro sign is missing from Latin-1, and the last letter is missing from Windows-1252 too. A
  // single-byte encoding can keep all three characters only through character references.
  AddLeaf(*top, u"name", ConfigValue(u"caf\u00e9 \u20ac \u0151"));
  AddLeaf(*top, u"n", ConfigValue(std::int32_t{1}));
  struct {
    int encoding;
    bool pretty;
  } cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, true}, {5, false}, {0, false}};
  for (const auto& c : cases) {
    // The name keeps the cases apart: encoding 5 gives enc5p.xml when pretty and enc5c.xml when
    // compact.
    std::string path = File("enc" + std::to_string(c.encoding) + (c.pretty ? "p" : "c") + ".xml");
    Write(*top, path, c.encoding, c.pretty);
    ExpectXmllintAccepts(path);
    std::string view = PythonView(path);
    // The expected bytes are UTF-8 for each file encoding, because Python has decoded the document
    // before it prints.
    EXPECT_NE(view.find("value='caf\xc3\xa9 \xe2\x82\xac \xc5\x91'"), std::string::npos) << view;
    EXPECT_TRUE(*Read(path) == *top) << path;
    std::string bytes = Slurp(path);
    // The tree's texts contain no tab, so a tab in the file can only be indentation.
    EXPECT_EQ(bytes.find('\t') == std::string::npos, !c.pretty);
  }
  ConfigArchiveXML archive;
  // An unknown number is refused when it is set, before there is a target or a tree.
  EXPECT_EQ(MessageOf<XMLParserException>([&] { archive.SetEncoding(6); }),
            "Unknown XML output encoding '6'.");
}

TEST_F(ConfigArchiveTest, RandomTreesAndTheirDifferencesSurviveTheArchive) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    RandomTrees random(seed);
    auto a = random.Make(3);
    auto b = random.Make(3);
    CfgDiffTreeBuilder builder(*a, true);
    auto diff = builder.BuildDiffTree(*b);

    std::string treePath = File("tree.xml"), diffPath = File("diff.xml"), again = File("again.xml");
    Write(*a, treePath);
    Write(*diff, diffPath);
    // Each check starts external processes, so only the first five seeds, ten files in all, go
    // through xmllint.
    if (seed <= 5) {
      ExpectXmllintAccepts(treePath);
      ExpectXmllintAccepts(diffPath);
    }
    auto aBack = Read(treePath);
    ASSERT_TRUE(*aBack == *a) << "seed " << seed;
    // This comparison has to come before UpdateDiff, which changes aBack into the other tree.
    Write(*aBack, again);
    ASSERT_EQ(Slurp(again), Slurp(treePath)) << "seed " << seed;

    // The difference works only if its states survived the file, since UpdateDiff passes over a
    // leaf that comes back as unmodified.
    aBack->UpdateDiff(*Read(diffPath));
    ASSERT_TRUE(*aBack == *b) << "seed " << seed;
  }
}

TEST_F(ConfigArchiveTest, ReaderRules) {
  const std::string head = "<?xml version=\"1.0\"?>";
  auto top = ReadText(head +
                      "<ConfigArchive version=\"1.2\"><Location name=\"t\">"
                      "<leaf value=\"1\" valueType=\"int\"/>"
                      "<leaf name=\"dup\" value=\"1\" valueType=\"int\"/>"
                      "<leaf name=\"dup\" value=\"2\" valueType=\"int\"/>"
                      "<leaf name=\"noValue\" valueType=\"int\"/>"
                      "<leaf name=\"noString\" valueType=\"string\"/>"
                      "<leaf name=\"list\" value=\"a;b\" valueType=\"stringlist\"/>"
                      "<leaf name=\"piped\" value=\"a|b|c\" valueType=\"stringlist\" tokenizer=\"|\"/>"
                      "<leaf name=\"dword\" value=\"-1\" valueType=\"dword\"/>"
                      "<leaf name=\"state\" value=\"x\" state=\"Added\" flags=\"7\"/>"
                      "<leaf name=\"unset\"/>"
                      "<node name=\"n\" objectType=\"Ignored\"/>"
                      "<!-- comment --></Location></ConfigArchive>");
  ASSERT_TRUE(top);
  EXPECT_EQ(Narrow(top->GetObjectType()), "Location");
  // Eleven children are written but nine are kept: the leaf without a name and the second "dup"
  // are dropped.
  EXPECT_EQ(top->GetChildCount(), 9u);
  EXPECT_EQ(top->GetInt(Vo::String(u"dup"), 0), 1);
  // The type is int and the value is missing, so the leaf holds 0. The leaf exists, and the
  // default 9 is not used.
  EXPECT_EQ(top->GetInt(Vo::String(u"noValue"), 9), 0);
  // A string without a value reads as this marker text instead of an empty string.
  EXPECT_EQ(Narrow(top->GetString(Vo::String(u"noString"), u"")), "%not%available%");
  EXPECT_EQ(top->GetStringList(Vo::String(u"list"), Vo::StringList()), Path({u"a", u"b"}));
  EXPECT_EQ(top->GetStringList(Vo::String(u"piped"), Vo::StringList()), Path({u"a", u"b", u"c"}));
  // The text -1 wraps around to the largest unsigned value.
  EXPECT_EQ(top->GetDWord(Vo::String(u"dword"), 0), 4294967295u);
  // State names are case-sensitive: "Added" is not "added", so the leaf stays unmodified.
  EXPECT_TRUE(top->GetChildObject(Vo::String(u"state")).GetAttrib().IsUnmodified());
  EXPECT_EQ(top->GetChildObject(Vo::String(u"unset")).GetType(), TypeNotSet);
  // In a 1.2 document the element name gives the type, so the objectType attribute of a node
  // element has no effect.
  EXPECT_EQ(Narrow(top->GetChildObject(Vo::String(u"n")).GetObjectType()), "");

  auto old = ReadText(head +
                      "<ConfigArchive version=\"1.0\"><node name=\"t\" objectType=\"Kept\">"
                      "<Location name=\"skipped\"/><leaf name=\"l\" value=\"v\" objectType=\"L\"/>"
                      "</node></ConfigArchive>");
  // Version 1.0 works the other way round: objectType sets the type, and an element named Location
  // is not recognised as a node and is skipped.
  EXPECT_EQ(Narrow(old->GetObjectType()), "Kept");
  EXPECT_FALSE(old->HasChild(Vo::String(u"skipped")));
  EXPECT_EQ(Narrow(old->GetChildObject(Vo::String(u"l")).GetObjectType()), "L");

  // Without a version the element name still gives the type, as in 1.2. Of the two top nodes the
  // reader returns a, although b comes first in the text.
  auto noVersion = ReadText(head + "<ConfigArchive><b name=\"b\"/><a name=\"a\"/></ConfigArchive>");
  EXPECT_EQ(Narrow(noVersion->GetKey()), "a");
  EXPECT_EQ(Narrow(noVersion->GetObjectType()), "a");

  // A lone leaf gives an empty holder without an exception, while an archive with no usable item
  // at all raises one.
  EXPECT_FALSE(ReadText(head + "<ConfigArchive><leaf name=\"l\" value=\"v\"/></ConfigArchive>"));
}

TEST_F(ConfigArchiveTest, ReaderErrors) {
  EXPECT_EQ(ReadError("<config><node name=\"a\"/></config>"),
            "Invalid document type for ConfigArchive XML parsing. Expected <ConfigArchive> root node.");
  EXPECT_EQ(ReadError("<ConfigArchive version=\"1.2\"></ConfigArchive>"),
            "XML parsing error reading ConfigArchive, archive is empty.");
  // A node without a name is dropped, so this archive counts as empty too.
  EXPECT_EQ(ReadError("<ConfigArchive><node/></ConfigArchive>"),
            "XML parsing error reading ConfigArchive, archive is empty.");
  std::string malformed = ReadError("<ConfigArchive>\n<node name=\"a\">\n</ConfigArchive>");
  // Searching backwards from position 0 matches only at the start, so this tests the prefix and
  // leaves the column open.
  EXPECT_EQ(malformed.rfind("Error while parsing at line 3, column ", 0), 0u) << malformed;
  // Nested entities grow tenfold per level: a has 10 characters, b 100, c 1,000, d 10,000 and e
  // 100,000. Nine uses of e would make a description of 900,000 characters, and the reader must
  // refuse it.
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE ConfigArchive [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
      "<ConfigArchive><node name=\"x\" description=\"&e;&e;&e;&e;&e;&e;&e;&e;&e;\"/></ConfigArchive>";
  EXPECT_FALSE(ReadError(laughs).empty());

  std::string deep = "<ConfigArchive>";
  // The document is well formed, but 3000 nested nodes must end in a parser exception, not in a
  // tree.
  for (int i = 0; i < 3000; ++i) deep += "<node name=\"n\">";
  for (int i = 0; i < 3000; ++i) deep += "</node>";
  deep += "</ConfigArchive>";
  EXPECT_FALSE(ReadError(deep).empty());

  std::string missing = File("missing.xml");
  std::string message = MessageOf<XMLParserException>([&] { Read(missing); });
  EXPECT_EQ(message.rfind("Unable to open file '" + missing + "' for XML-parsing. System reports error '", 0), 0u)
      << message;

  // An archive can be built without source or target; the error comes only when Read or Write is
  // called.
  ConfigArchiveXML empty;
  EXPECT_EQ(MessageOf<XMLParserException>([&] { empty.Read(); }), "No input source available for XML-parsing.");
  EXPECT_EQ(MessageOf<XMLParserException>([&] { empty.Write(*Node(u"x")); }),
            "Could not write to XML target. No target is set.");
}

TEST_F(ConfigArchiveTest, WindowsPathsReachTheMappedDrive) {
  // Drive C: is the directory drive_c under the test root. The Config folder is made first, so the
  // test does not depend on the writer creating it.
  std::filesystem::create_directories(root() / "drive_c" / "Config");
  Write(*SettingsTree(), "C:\\Config\\Settings.xml");
  EXPECT_TRUE(std::filesystem::exists(root() / "drive_c" / "Config" / "Settings.xml"));
  EXPECT_TRUE(*Read("C:\\Config\\Settings.xml") == *SettingsTree());
  // A leading dot belongs to the name.
  Write(*SettingsTree(), "C:\\Config\\.settings");
  ASSERT_TRUE(std::filesystem::exists(root() / "drive_c" / "Config" / ".settings"));
  EXPECT_TRUE(*Read("C:\\Config\\.settings") == *SettingsTree());
}
