// Loading and saving mail-like HTML, judged by xmllint, by Python's own HTML parser and by html5lib
// (the HTML5 parsing algorithm, with its own encoding detection).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "htmlhost/document.h"
#include "testing/run_command.h"

namespace {

using testing_support::RunCommand;

// Gives each test a directory of its own, named by process id and test name, so that test
// processes running side by side do not overwrite each other's files. TearDown removes it with
// everything in it.
class HtmlDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("htmlhost_doc_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    // Binary mode keeps the bytes as given, which the encoding cases depend on. The temporary
    // stream closes at the end of the statement, so the file is complete before another program
    // reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

// Text (whitespace normalised) and, for each piece of text, the formatting elements around it, as
// Python's html.parser reads a file in the given encoding.
std::string PythonView(const std::filesystem::path& dir, const std::string& path, const std::string& encoding) {
  // The script keeps a stack of open elements and prints one line per piece of text: "<div><b>x
  // <i>y</i></b></div>" gives "b:x" and "b/i:y", as div is not in FMT. Void elements have no end
  // tag and would stay on the stack, so they are not pushed. Character references are converted,
  // so "&eacute;" and the letter itself compare equal. Text in script, style and title is left
  // out.
  const std::string script =
      "import sys, html.parser\n"
      "FMT = {'b','i','u','strong','em','font','a','li','ul','ol','td','blockquote','span'}\n"
      "VOID = {'br','img','hr','meta','link','input'}\n"
      "class P(html.parser.HTMLParser):\n"
      "    def __init__(s):\n"
      "        super().__init__(convert_charrefs=True); s.stack=[]; s.out=[]; s.skip=0\n"
      "    def handle_starttag(s, t, a):\n"
      "        if t in ('script','style','title'): s.skip += 1\n"
      "        if t not in VOID: s.stack.append(t)\n"
      "    def handle_endtag(s, t):\n"
      "        if t in ('script','style','title'): s.skip -= 1\n"
      "        if t in s.stack:\n"
      "            while s.stack.pop() != t: pass\n"
      "    def handle_data(s, d):\n"
      "        words = ' '.join(d.split())\n"
      "        if words and not s.skip: s.out.append('/'.join(x for x in s.stack if x in FMT) + ':' + words)\n"
      "p = P(); p.feed(open(sys.argv[1], encoding=sys.argv[2]).read()); print('\\n'.join(p.out))\n";
  const std::string file = (dir / "view.py").string();
  std::ofstream(file) << script;
  // Standard error is merged into the output, so a Python traceback shows up in the failure
  // message.
  const auto [status, out] = RunCommand("/usr/bin/python3 '" + file + "' '" + path + "' " + encoding + " 2>&1");
  EXPECT_EQ(status, 0) << out;
  return out;
}

// The same view as html5lib builds the tree from the file's bytes, finding their encoding itself
// unless `encoding` gives it as a mail part's header would; with textOnly, the text alone.
std::string Html5libView(const std::filesystem::path& dir, const std::string& path, bool textOnly,
                         const std::string& encoding = {}) {
  // In an etree, e.text is the text before the first child and c.tail the text after a child's end
  // tag. The tail belongs to the parent, so it is printed with the parent's stack and not the
  // child's. Comments have a tag that is not a string; their own text is printed like any other.
  // In text mode the stack stays empty and the lines begin with the colon.
  const std::string script =
      "import sys, html5lib\n"
      "FMT = {'b','i','u','strong','em','font','a','li','ul','ol','td','blockquote','span'}\n"
      "def walk(e, stack, out):\n"
      "    tag = e.tag if isinstance(e.tag, str) else ''\n"
      "    if tag in ('script','style','title','head'): return\n"
      "    inner = stack + [tag] if tag in FMT and sys.argv[2] != 'text' else stack\n"
      "    def text(t):\n"
      "        if t and t.split(): out.append('/'.join(inner) + ':' + ' '.join(t.split()))\n"
      "    text(e.text)\n"
      "    for c in e:\n"
      "        walk(c, inner, out)\n"
      "        text(c.tail)\n"
      "doc = html5lib.parse(open(sys.argv[1], 'rb'), treebuilder='etree', namespaceHTMLElements=False,\n"
      "                     transport_encoding=sys.argv[3] if len(sys.argv) > 3 else None)\n"
      "out = []; walk(doc, [], out); print('\\n'.join(out))\n";
  const std::string file = (dir / "view5.py").string();
  std::ofstream(file) << script;
  // The encoding comes last because it may be empty: the script then sees three arguments, itself
  // included, and passes None, which leaves the detection to html5lib.
  const auto [status, out] =
      RunCommand("/usr/bin/python3 '" + file + "' '" + path + "' " + (textOnly ? "text " : "nesting ") + encoding + " 2>&1");
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Puts the little-endian byte order mark first and a zero byte after each character, so "<"
// becomes 3C 00. This holds for ASCII input only; a UTF-8 sequence would be split into separate
// characters.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Takes each input through load, save, checks by the outside parsers, and load again. The parsers
// compare the saved file with the input as they read it themselves, so no expected output is
// written down here.
TEST_F(HtmlDocumentTest, CorpusSavesValidHtmlWithTheSameTextAndNesting) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
  };
  // An HTML part as Python's email package writes it (quoted-printable decoded by email itself).
  const auto [mailStatus, mailHtml] = RunCommand(
      "/usr/bin/python3 -c \"from email.message import EmailMessage; m = EmailMessage(); "
      "m.add_alternative('<html><body><p>Caf\\u00e9 <b>au <i>lait</i></b> &amp; cr\\u00e8me</p><ul><li>one</li><li>two</li></ul></body></html>', subtype='html'); "
      "import sys; sys.stdout.buffer.write(m.get_body(('html',)).get_content().encode())\"");
  // Without this check a Python failure would make its error text the input of the "email" case.
  ASSERT_EQ(mailStatus, 0) << mailHtml;
  // The encoding is that of the input; the saved file is read as UTF-8 in each case. The latin1
  // case holds a lone E9 byte, which is not valid UTF-8, so it passes only if the charset in its
  // meta element is obeyed. The utf16 case has no meta element and can be recognised by its byte
  // order mark.
  const std::vector<Case> cases = {
      {"lists", "<html><body><ul><li>a<ol><li>b</li><li>c <b>bold</b></li></ol></li><li>d</li></ul></body></html>", "utf-8"},
      {"fonts", "<div><font face=\"Tahoma\" size=\"2\" color=\"#ff0000\">red <i>and <u>under</u></i></font> plain</div>", "utf-8"},
      {"table", "<table border=1><tr><td>x &lt; y</td><td><strong>z</strong></td></tr><tr><td colspan=2>w</td></tr></table>", "utf-8"},
      {"pictures", "<p>see <img src=\"file:///tmp/a b.png\" alt='a \"q\"'> here<br>next line</p><hr><blockquote>quoted</blockquote>", "utf-8"},
      {"entities", "<p>&amp; &lt;tag&gt; &quot;q&quot; &eacute;t&eacute; &#8364; &nbsp;x&nbsp;&nbsp;y &copy;</p>", "utf-8"},
      {"utf8", "<html><head><meta charset=\"utf-8\"><title>T</title></head><body><p>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</p></body></html>", "utf-8"},
      {"latin1", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head><body>caf\xE9</body></html>", "iso-8859-1"},
      {"utf16", Utf16Le("<html><body><div><b>wide</b> text</div></body></html>"), "utf-16"},
      {"email", mailHtml, "utf-8"},
      {"unclosed", "<div><b>open <i>both</div><p>after", "utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Write(std::string(c.name) + ".in.htm", c.bytes);
    htmlhost::HtmlDocument doc;
    ASSERT_TRUE(doc.Navigate(in)) << doc.LastError();
    const std::string out = (dir_ / (std::string(c.name) + ".out.htm")).string();
    ASSERT_TRUE(doc.SaveToFile(out)) << doc.LastError();
    const auto [status, lint] = RunCommand("xmllint --html --noout '" + out + "' 2>&1");
    EXPECT_EQ(status, 0) << lint;
    // Silence is required as well as status 0, because xmllint can report errors in HTML and still
    // exit with 0.
    EXPECT_TRUE(lint.empty()) << lint;
    // Python's html.parser reports tags as they stand and does not repair the tree, so for
    // unclosed input its view of the mended file would differ from its view of the original.
    if (std::string(c.name) != "unclosed") {
      EXPECT_EQ(PythonView(dir_, out, "utf-8"), PythonView(dir_, in, c.encoding));
    }
    // html5lib mends unclosed formatting its own way, so there only the text must agree; the saved
    // file must name its own encoding.
    const bool textOnly = std::string(c.name) == "unclosed";
    // The input gets its encoding from outside, since several cases do not declare one. The saved
    // file gets none, so html5lib has to find it in the file.
    EXPECT_EQ(Html5libView(dir_, out, textOnly), Html5libView(dir_, in, textOnly, c.encoding));
    // Loading what was saved gives the same file again.
    htmlhost::HtmlDocument again;
    // Loads by file URL this time, where the first load used a plain path.
    ASSERT_TRUE(again.Navigate("file://" + out));
    EXPECT_EQ(again.Html(), doc.Html());
  }
}

// A folder or a missing file is refused with its reason, and the shown document stays.
TEST_F(HtmlDocumentTest, UnreadablePathsAreRefusedAndKeepTheDocument) {
  htmlhost::HtmlDocument doc;
  ASSERT_TRUE(doc.Navigate(Write("shown.htm", "<p>shown</p>")));
  const std::string shown = doc.Html();
  for (const std::string& path : {dir_.string(), (dir_ / "missing.htm").string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(doc.Navigate("file://" + path));
    EXPECT_EQ(doc.LastError(), "cannot read " + path);
    EXPECT_EQ(doc.Html(), shown);
  }
}

// Malformed input: what is saved is valid UTF-8 HTML with one html element (xmllint and Python's
// strict decoder judge), and loading it gives the same document.
TEST_F(HtmlDocumentTest, MalformedInputSavesWhatLoadsBackTheSame) {
  // The name describes the malformation, and body is a piece that must occur somewhere in the
  // saved text, not the whole of it.
  struct Case {
    const char* name;
    std::string bytes;
    const char* body;  // as saved
    bool linted = true;  // xmllint's parser does not know "wbr" and reports it
  };
  // Some expected pieces begin before the body, to pin down what stays in the head. Element names
  // with a prefix or a run of colons are saved as abbr, so "<b:li>" inside a paragraph does not
  // close it as a real li would. A body element nested in another element is saved as div. The
  // stray FF byte becomes the replacement character, EF BF BD, and the ampersand before it is
  // escaped.
  const std::vector<Case> cases = {
      {"text after the end of html", "x</html>y", "<body><p>x</p><p>y</p></body>"},
      {"a byte that is no UTF-8 in an entity reference", "<p>&\xff;</p>", "<body><p>&amp;\xEF\xBF\xBD;</p></body>"},
      {"a tag name with a run of colons", "<p><tab:::le>x<ul><li>y</li></ul></tab:::le>z</p>",
       "<body><p><abbr>x<ul><li>y</li></ul></abbr>z</p></body>"},
      {"a prefixed tag name with colons after the prefix", "<p><b:do::>x</b:do::>y</p>",
       "<body><p><abbr>x</abbr>y</p></body>"},
      {"a prefixed name of an element that closes a paragraph", "<p>x<b:li>y</b:li>z</p>",
       "<body><p>x<abbr>y</abbr>z</p></body>"},
      {"a prefixed element around a table cell", "<p><b:x>a<td>b</td>c</b:x>d</p>",
       "<body><p><abbr>a<td>b</td>c</abbr>d</p></body>"},
      {"a paragraph in a body inside an element", "x</html><b>y<body>z<p>a</p>b</body>c</b>",
       "<b>y<div>z<p>a</p>b</div>c</b>"},
      {"text the parser leaves in the head", "<link><1ob>x", "<link></head><body>&lt;<p>1ob&gt;x</p></body>"},
      {"a body inside an element of a second html", "x</html><b>y<body>z</body>w",
       "<body><p>x</p><b>y<div>z</div>w</b></body>"},
      {"content the parser puts inside an element written without end tag", "<p>a<wbr>b<ol><li>c</li></ol></p>",
       "<body><p>a<wbr>b<ol><li>c</li></ol></p></body>", false},
      {"a prefixed element the parser keeps in the head", "<link><v:o>a<i>b</i></v:o><title>t</title>c",
       "<link><title>t</title></head><body><abbr>a<i>b</i></abbr><p>c</p></body>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    htmlhost::HtmlDocument doc;
    // Load takes the bytes from memory, so no file or URL handling is involved; the file written
    // below serves the outside checkers.
    doc.Load(c.bytes);
    const std::string saved = doc.Html();
    const std::string out = Write("saved.htm", saved);
    if (c.linted) {
      const auto [status, lint] = RunCommand("xmllint --html --noout '" + out + "' 2>&1");
      EXPECT_EQ(status, 0) << lint;
      EXPECT_TRUE(lint.empty()) << lint;
    }
    // The strict decode raises an exception on invalid UTF-8, which makes the exit status nonzero.
    // Otherwise the script prints the number of "<html" in the text, and print adds the line feed
    // expected below.
    const auto [decoded, why] = RunCommand("/usr/bin/python3 -c \"import sys; t = open(sys.argv[1], 'rb').read().decode('utf-8'); "
                                           "print(t.lower().count('<html'))\" '" + out + "' 2>&1");
    EXPECT_EQ(decoded, 0) << why;
    EXPECT_EQ(why, "1\n");
    EXPECT_NE(saved.find(c.body), std::string::npos) << saved;
    htmlhost::HtmlDocument again;
    // Saving must have settled the document: a second round through the parser may not move or
    // rename anything more.
    again.Load(saved);
    EXPECT_EQ(again.Html(), saved);
  }
}

// The steps build on one document, so their order matters: the flag checks rely on the navigation
// and the edits before them, and the expected body on both the picture and the append.
TEST_F(HtmlDocumentTest, NavigationEventsPicturesAppendAndDirtyFlag) {
  htmlhost::HtmlDocument doc;
  std::vector<std::string> reached;
  doc.SetNavigateComplete([&](const std::string& url) { reached.push_back(url); });
  EXPECT_TRUE(doc.Navigate("about:blank"));
  EXPECT_EQ(doc.BodyInnerHtml(), "");
  // Covers two network schemes, a script and a file URL with a foreign host. Each must fail with
  // some message, whose wording is left open.
  for (const char* refused : {"http://127.0.0.1/x.htm", "https://example.invalid/", "javascript:alert(1)", "file://server/share/x.htm"}) {
    EXPECT_FALSE(doc.Navigate(refused)) << refused;
    EXPECT_FALSE(doc.LastError().empty());
  }
  EXPECT_FALSE(doc.Navigate((dir_ / "missing.htm").string()));
  const std::string file = Write("pics.htm", "<p>a<img src=\"one.png\">b<img src='two.gif'></p><div>c</div>");
  EXPECT_TRUE(doc.Navigate(file));
  // The four refused URLs and the missing file have left no entry, so the callback reports
  // completed navigations only. The file is reported by the path that was passed in.
  EXPECT_EQ(reached, (std::vector<std::string>{"about:blank", file}));
  EXPECT_FALSE(doc.Dirty());
  ASSERT_EQ(doc.Images().size(), 2u);
  EXPECT_EQ(doc.ImageSrc(1), "two.gif");
  // The quotation mark in the new address must be escaped when written out, as &quot; in the body
  // expected below.
  EXPECT_TRUE(doc.SetImageSrc(0, "file:///tmp/x\".png"));
  // There are two pictures, so index 2 is just past the end.
  EXPECT_FALSE(doc.SetImageSrc(2, "none"));
  EXPECT_TRUE(doc.Dirty());
  // The position is accepted in this mixed case. The next call asks for a position that is not
  // supported, and its paragraph must not show up in the body.
  EXPECT_TRUE(doc.InsertAdjacentHtml("BeforeEnd", "<div>sig &amp; <b>name</b></div>"));
  EXPECT_FALSE(doc.InsertAdjacentHtml("afterBegin", "<p>x</p>"));
  EXPECT_EQ(doc.BodyInnerHtml(),
            "<p>a<img src=\"file:///tmp/x&quot;.png\">b<img src=\"two.gif\"></p><div>c</div><div>sig &amp; <b>name</b></div>");
  // Pictures add nothing to the text, so "a" and "b" meet, and blocks are separated by CR LF.
  EXPECT_EQ(doc.BodyInnerText(), "ab\r\nc\r\nsig & name");
  // Clears the flag although no file is written.
  doc.SaveWithoutTarget();
  EXPECT_FALSE(doc.Dirty());
  // A save that cannot be written reports it and leaves nothing behind.
  EXPECT_FALSE(doc.SaveToFile((dir_ / "no" / "such" / "dir.htm").string()));
}

// An empty result means that the address names no local file. Relative addresses replace the file
// name at the end of the base, and the base may be a file URL or a plain path.
TEST(HtmlDocumentPaths, OnlyLocalFilesAreNamed) {
  struct Case {
    const char* url;
    const char* base;
    const char* path;
  } cases[] = {
      {"file:///tmp/a%20b.png", "", "/tmp/a b.png"},
      {"file://localhost/tmp/a.png", "", "/tmp/a.png"},
      {"pics/a.png", "file:///home/ann/mail.htm", "/home/ann/pics/a.png"},
      {"a.png", "/home/ann/mail.htm", "/home/ann/a.png"},
      {"/abs/a.png", "about:blank", "/abs/a.png"},
      {"a.png", "", "a.png"},
      // Never fetched or opened: other machines, other schemes, relative to no local file.
      {"a.png", "about:blank", ""},
      {"a.png", "http://127.0.0.1/mail.htm", ""},
      {"file://server/share/a.png", "", ""},
      {"file:////server/share/a.png", "", ""},
      {"//server/share/a.png", "/home/ann/mail.htm", ""},
      {"http://127.0.0.1/a.png", "/home/ann/mail.htm", ""},
      {"cid:part1@mail", "/home/ann/mail.htm", ""},
      {"", "/home/ann/mail.htm", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlhost::LocalFilePath(c.url, c.base), c.path) << c.url << " in " << c.base;
}

}  // namespace
