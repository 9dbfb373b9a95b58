/*
 * Checks the writing and splitting of MIME mails, and of plain mails with uuencoded attachments,
 * against Python's email package and the uuencode tool. Input files are put into a scratch folder,
 * a list of file specs is written out as one mail or a mail is split into such a list, and names,
 * flags, formats and bytes are then compared. Mails therefore pass in both directions: ours are
 * read by Python and by our splitter, and Python's or hand-written ones only by our splitter.
 * Parts land in the same folder as the inputs, under numbered names, so tests that split several
 * mails in a row remove the parts in between.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"
#include "mail_voice_test_util.h"
#include "richcvl/mime_mail.h"
#include "testing/python_tool.h"

namespace {

using mail_voice_test::Scratch;

// Repeatable bytes that look binary. For seed 1 the first bytes are 7 and 138, and each further
// 256 bytes repeat the block before with 8 added, because of the i >> 5 term. Neighbouring bytes
// differ by 131 or 132 modulo 256, so a CR directly followed by LF (a step of 253) cannot occur.
// That is why a checksum taken after turning CR LF into LF still covers the data unchanged.
std::string MimeBinaryBytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
  return s;
}

// The fixture's Write returns the full path of the file it made, so its result can go straight
// into a file spec or a split call. Each test gets its own folder, in which inputs and split parts
// lie side by side.
class MimeMail : public Scratch {
 protected:
  // The splitter fills in the number and chooses the extension by the kind of part, so a binary
  // part appears as, for example, part5.bin and not as a .tmp file. Tests that look for leftovers
  // rely on the "part" prefix.
  std::string Tmpl() const { return Path("part%d.tmp"); }

  // Splits and returns the listed files by name.
  int Split(const std::string& mail, CVL_FILELIST& files, std::uint32_t* formats = nullptr,
            PMF_HANDLE* container = nullptr) {
    // formats and container are optional: with a null pointer the caller asks for neither the
    // summary of formats found nor the storing of Content-IDs.
    return cvl_MimeStrip(mail.c_str(), files, Tmpl().c_str(), formats, container);
  }
};

// The round trip runs in two stages, first through Python as an independent reader, then through
// our own splitter, so that an error shared by our writer and splitter cannot hide itself.
TEST_F(MimeMail, PythonParsesWhatWeWrite) {
  const std::string pdf = MimeBinaryBytes(5000, 1), zip = MimeBinaryBytes(1536 * 2, 2);
  // The order of this list is the order of the parts in the mail, and the checksums and flags
  // below are indexed by it. The first two entries form one alternative group: the text carries
  // the ALTERNATIVE flag, and the HTML that follows closes the group without it.
  CVL_FILELIST files = {
      cvl_MakeFileSpec(Write("b.txt", "Hello \xe9t\xe9\r\nsecond line").c_str(), "body.txt",
                       CVL_MSK_TXT, PMF_FLAG_BODY | PMF_FLAG_ALTERNATIVE),
      cvl_MakeFileSpec(Write("b.htm", "<p>Hello</p>").c_str(), "body.htm", CVL_MSK_BIN,
                       PMF_FLAG_BODY),
      cvl_MakeFileSpec(Write("r.pdf", pdf).c_str(), "M\xfcller Bericht.pdf", CVL_MSK_BIN,
                       PMF_FLAG_ATTACHMENT),
      cvl_MakeFileSpec(Write("n.txt", "plain ascii notes").c_str(), "notes \"x\".txt",
                       CVL_MSK_AS7, PMF_FLAG_ATTACHMENT),
      cvl_MakeFileSpec(Write("z.zip", zip).c_str(), "", CVL_MSK_BIN, PMF_FLAG_ATTACHMENT),
  };
  // The format goes in as the set the target accepts and comes back as the set really used. Here
  // every low bit is offered, and the result names only the text, binary and 7-bit kinds that
  // occur in the list.
  CVL_FILESPEC mail = cvl_MakeFileSpec(Path("out.eml").c_str(), "", CVL_MSK_EML | 0xFFFFu);
  ASSERT_EQ(cvl_MimeWriteFile(files, mail, Tmpl().c_str()), 0);
  EXPECT_EQ(mail.format, CVL_MSK_EML | CVL_MSK_TXT | CVL_MSK_BIN | CVL_MSK_AS7);

  // Python prints one line per node of the mail, containers included, and then the sum of all
  // parsing defects. Line ends are reduced to LF before hashing, so that a text part may differ
  // from its source in CR LF against LF without failing.
  const std::string out = testing_support::RunPython(
      "import sys, email, hashlib\nfrom email import policy\n"
      "m = email.message_from_binary_file(open(sys.argv[1] if len(sys.argv) > 1 else '" +
      Path("out.eml") +
      "', 'rb'), policy=policy.default)\n"
      "for p in m.walk():\n"
      "    fn = p.get_filename()\n"
      "    body = b'' if p.is_multipart() else p.get_payload(decode=True)\n"
      "    body = body.replace(b'\\r\\n', b'\\n')\n"
      "    print(p.get_content_type(), repr(fn), hashlib.md5(body).hexdigest(), len(body))\n"
      "print('defects', sum(len(p.defects) for p in m.walk()))\n");
  // The source files go through the same line end reduction, and "checksum length" is printed in
  // the same form, so each result can be compared as the tail of a line from the first script. The
  // paths are split at blanks, so none of them may contain one.
  const std::string md5 = testing_support::RunPython(
      "import sys, hashlib\n"
      "for p in sys.stdin.read().split():\n"
      "    d = open(p, 'rb').read().replace(b'\\r\\n', b'\\n')\n"
      "    print(hashlib.md5(d).hexdigest(), len(d))\n",
      Path("b.txt") + " " + Path("b.htm") + " " + Path("r.pdf") + " " + Path("n.txt") + " " +
          Path("z.zip"));
  std::istringstream sums(md5);
  std::vector<std::string> expected;
  for (std::string a, b; sums >> a >> b;) expected.push_back(a + " " + b);
  // Stops here if a source could not be read, since expected[0] to expected[4] are indexed below.
  ASSERT_EQ(expected.size(), 5u);
  std::istringstream lines(out);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // Two multipart containers, five files and the line of defects make eight.
  ASSERT_EQ(got.size(), 8u) << out;
  // Only the type is compared for the containers, since the rest of their lines is the checksum of
  // an empty body.
  EXPECT_EQ(got[0].substr(0, 16), "multipart/mixed ");
  EXPECT_EQ(got[1].substr(0, 22), "multipart/alternative ");
  EXPECT_EQ(got[2], "text/plain None " + expected[0]);
  // The body's alternative carries no name: the text written without a disposition switches
  // the name off for the rest of the group.
  EXPECT_EQ(got[3], "text/html None " + expected[1]);
  EXPECT_EQ(got[4], "application/pdf 'Müller Bericht.pdf' " + expected[2]);
  // Double quotes would end the quoted name in the header, so the writer puts underscores in their
  // place.
  EXPECT_EQ(got[5], "text/plain 'notes _x_.txt' " + expected[3]);
  EXPECT_EQ(got[6].substr(0, 30), "application/x-zip-compressed '");
  EXPECT_NE(got[6].find(".zip' " + expected[4]), std::string::npos);
  EXPECT_EQ(got[7], "defects 0");

  // And our own splitter gives back the same files, names and groups.
  CVL_FILELIST back;
  ASSERT_EQ(Split(Path("out.eml"), back), 0);
  ASSERT_EQ(back.size(), 5u);
  // The flags are not a mirror of the input: the HTML went in as BODY but comes back with 0,
  // because the splitter marks the first text of the group as the body and leaves the last
  // alternative without a flag.
  const std::uint32_t flags[] = {PMF_FLAG_BODY | PMF_FLAG_ALTERNATIVE, 0, PMF_FLAG_ATTACHMENT,
                                 PMF_FLAG_ATTACHMENT, PMF_FLAG_ATTACHMENT};
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].flags, flags[i]) << i;
    EXPECT_EQ(Read(back[i].path), Read(files[i].path)) << i;
  }
  // The name returns in the single-byte form it was given in, whatever coding it had in the
  // header.
  EXPECT_STREQ(back[2].name, "M\xfcller Bericht.pdf");
}

// A line break inside a file name must not begin a header field of its own. The second name also
// starts like an encoded word, so text that already looks coded must not pass its line break
// through either.
TEST_F(MimeMail, NamesCannotInjectHeaderFields) {
  CVL_FILELIST files = {
      cvl_MakeFileSpec(Write("a.bin", "x").c_str(), "a\r\nX-Injected: 1.bin", CVL_MSK_BIN,
                       PMF_FLAG_ATTACHMENT),
      cvl_MakeFileSpec(Write("b.txt", "y").c_str(), "=?ISO-8859-1?Q?b?=\r\nX-Evil: 2.txt",
                       CVL_MSK_TXT, PMF_FLAG_ATTACHMENT),
  };
  CVL_FILESPEC mail = cvl_MakeFileSpec(Path("inj.eml").c_str(), "", CVL_MSK_TXT | CVL_MSK_BIN);
  ASSERT_EQ(cvl_MimeWriteFile(files, mail, Tmpl().c_str()), 0);
  const std::string out = testing_support::RunPython(
      "import email\nfrom email import policy\n"
      "m = email.message_from_binary_file(open('" + Path("inj.eml") +
      "', 'rb'), policy=policy.default)\n"
      "for p in m.walk():\n"
      "    print(sorted(k.lower() for k in p.keys()), repr(p.get_filename()))\n");
  // The script lowers the case of field names but not of file names. A remainder such as
  // "X-Injected" inside a name therefore does not match here, while a real field would.
  EXPECT_EQ(out.find("x-injected"), std::string::npos) << out;
  EXPECT_EQ(out.find("x-evil"), std::string::npos) << out;
  // Python's repr shows a CR or LF in a name as a backslash and a letter, so it is those two
  // characters that are searched for, not the control character.
  EXPECT_EQ(out.find("\\r"), std::string::npos) << out;
  EXPECT_EQ(out.find("\\n"), std::string::npos) << out;
}

TEST_F(MimeMail, SingleTextPartHasNoBoundaryAndAsciiTextBecomesQuotedPrintable) {
  CVL_FILELIST files = {cvl_MakeFileSpec(Write("b.txt", "Hello").c_str(), "body.txt",
                                         CVL_MSK_TXT, PMF_FLAG_BODY)};
  CVL_FILESPEC mail = cvl_MakeFileSpec(Path("one.eml").c_str(), "", CVL_MSK_TXT | CVL_MSK_BIN);
  ASSERT_EQ(cvl_MimeWriteFile(files, mail, Tmpl().c_str()), 0);
  // The whole file is compared, so the order of the header fields, their CR LF ends and the
  // missing line end after the body are all fixed by this test.
  EXPECT_EQ(Read(Path("one.eml")),
            "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\nHello");

  // OEM text for a target with quoted-printable: converted (to ANSI), python decodes it back.
  const std::string oem = "Gr\x81\xe1" "e " + std::string(90, 'x') + " end";
  // The format says that the bytes are OEM text, where 0x81 is ü and 0xE1 is ß; in ANSI they are
  // 0xFC and 0xDF. The line has 100 characters, more than the 76 a quoted-printable line may hold,
  // so it must be folded with soft breaks that vanish again on decoding.
  files = {cvl_MakeFileSpec(Write("o.txt", oem).c_str(), "body.txt", CVL_MSK_ASC, PMF_FLAG_BODY)};
  mail = cvl_MakeFileSpec(Path("qp.eml").c_str(), "", CVL_MSK_TXT | CVL_MSK_MIT);
  ASSERT_EQ(cvl_MimeWriteFile(files, mail, Tmpl().c_str()), 0);
  EXPECT_EQ(mail.format, CVL_MSK_EML | CVL_MSK_MIT);
  const std::string text = testing_support::RunPython(
      "import sys, email\nm = email.message_from_binary_file(open('" + Path("qp.eml") +
      "', 'rb'))\nprint(m['Content-Transfer-Encoding'])\n"
      "sys.stdout.buffer.write(m.get_payload(decode=True))\n");
  // The literal is divided after \xdf because the e that follows is a hex digit and would be taken
  // into the escape.
  EXPECT_EQ(text, "quoted-printable\nGr\xfc\xdf" "e " + std::string(90, 'x') + " end");
  // The converted file is gone again.
  std::size_t left = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) left += e.path().extension() == ".txt";
  // The two are the inputs b.txt and o.txt; a converted copy left behind with that extension would
  // make three.
  EXPECT_EQ(left, 2u);
}

// A UTF-16 HTML body longer than one read, with a surrogate pair across two reads, is one base64
// stream of its UTF-8 text labelled utf-8; text holding Windows-only bytes is labelled
// windows-1252, so that Python reads the euro sign and the dash.
TEST_F(MimeMail, Utf16HtmlAndWindowsTextReadBackInPython) {
  // The mark, "<p>" and 764 letters fill 768 units. Counted in bytes after the mark, the first
  // half of the pair lies at 1534 and the second at 1536, so changing the 764 moves the pair away
  // from the edge it is meant to straddle. The loop then adds whole phrases of 9 units up to 2219
  // units, and so never ends inside a pair.
  std::u16string html = u"\xFEFF<p>" + std::u16string(764, u'a') + u"\U0001F600";
  while (html.size() < 2217) html += u"Gr\u00fc\u00dfe \U0001F600 ";
  std::string utf16;
  // Low byte first, which turns the leading mark into FF FE and tells a reader that the text is
  // little-endian.
  for (char16_t c : html) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  CVL_FILELIST files = {
      cvl_MakeFileSpec(Write("b.txt", "Preis 5 \x80 \x97 ok").c_str(), "body.txt", CVL_MSK_TXT,
                       PMF_FLAG_BODY | PMF_FLAG_ALTERNATIVE),
      cvl_MakeFileSpec(Write("b.htm", utf16).c_str(), "body.htm", CVL_MSK_BIN, PMF_FLAG_BODY)};
  CVL_FILESPEC mail = cvl_MakeFileSpec(Path("u.eml").c_str(), "", CVL_MSK_EML | 0xFFFFu);
  ASSERT_EQ(cvl_MimeWriteFile(files, mail, Tmpl().c_str()), 0);
  const std::string out = testing_support::RunPython(
      "import email\nfrom email import policy\n"
      "m = email.message_from_binary_file(open('" + Path("u.eml") + "', 'rb'), policy=policy.default)\n"
      "want = open('" + Path("b.htm") + "', 'rb').read().decode('utf-16')\n"
      "for p in m.walk():\n"
      "    if p.is_multipart(): continue\n"
      "    print(p.get_content_type(), p.get_content_charset(), len(p.defects))\n"
      "    if p.get_content_type() == 'text/plain': print(p.get_content() == 'Preis 5 \u20ac \u2014 ok')\n"
      "    else: print(p.get_payload(decode=True).decode('utf-8') == want)\n");
  // Python's utf-16 decoder drops the byte order mark while its utf-8 decoder would keep one, so
  // the second True also shows that the HTML was written without a mark.
  EXPECT_EQ(out, "text/plain windows-1252 0\nTrue\ntext/html utf-8 0\nTrue\n");
}

// A mail of 3,000 parts gives 3,000 files, each under a name of its own, in the order of the
// parts, with a used name in the folder skipped.
TEST_F(MimeMail, ThousandsOfPartsEachGetTheirOwnFile) {
  std::string mail = "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
  for (int i = 0; i < 3000; ++i)
    mail += "--B\r\nContent-Type: application/octet-stream\r\n\r\npart " + std::to_string(i) + "\r\n";
  mail += "--B--\r\n";
  // Occupies one of the numbered names before the split; the splitter has to pass over it and
  // still deliver every part.
  Write("part5.bin", "taken");
  CVL_FILELIST files;
  ASSERT_EQ(Split(Write("many.eml", mail), files), 0);
  ASSERT_EQ(files.size(), 3000u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The CR LF before a boundary belongs to the boundary, so the contents end right after the
    // number.
    EXPECT_EQ(Read(files[i].path), "part " + std::to_string(i));
    names.insert(files[i].path);
  }
  EXPECT_EQ(names.size(), 3000u);
  EXPECT_EQ(Read(Path("part5.bin")), "taken");
}

// Here Python is the writer, which brings in codings our own writer need not produce: UTF-8 text
// in quoted-printable, a koi8-r attachment and a name with a directory part.
TEST_F(MimeMail, SplitsPythonGeneratedMailsIntoTheRightFiles) {
  const std::string pdf = MimeBinaryBytes(70000, 3);
  Write("att.pdf", pdf);
  // The koi8-r label is set afterwards because the attachment is added as raw bytes. Index 2 is
  // right since the first attachment wraps the mail in a mixed container: 0 is the alternative
  // group, 1 the PDF and 2 ru.txt.
  testing_support::RunPython(
      "from email.message import EmailMessage\nfrom email import policy\n"
      "m = EmailMessage()\nm['Subject'] = 'x'\n"
      "m.set_content('Gr\\u00fc\\u00dfe \\u20ac ' + 'long line ' * 20 + '\\nzweite Zeile\\n', "
      "cte='quoted-printable')\n"
      "m.add_alternative('<p>Gr\\u00fc\\u00dfe</p>', subtype='html')\n"
      "m.add_attachment(open('" + Path("att.pdf") + "', 'rb').read(), maintype='application', "
      "subtype='pdf', filename='Gr\\u00fc\\u00dfe.pdf')\n"
      "m.add_attachment('\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442\\n'.encode('koi8-r'), "
      "maintype='text', subtype='plain', filename='ru.txt')\n"
      "m.get_payload()[2].set_param('charset', 'koi8-r')\n"
      "m.add_attachment('../../evil\\n', filename='../../etc/passwd')\n"
      "open('" + Path("py.eml") + "', 'wb').write(m.as_bytes(policy=policy.SMTP))\n");
  CVL_FILELIST files;
  std::uint32_t formats = 0;
  ASSERT_EQ(Split(Path("py.eml"), files, &formats), 0);
  ASSERT_EQ(files.size(), 5u);
  // The alternative group: text then HTML, the text flagged as having an alternative.
  EXPECT_EQ(files[0].flags, PMF_FLAG_BODY | PMF_FLAG_ALTERNATIVE);
  EXPECT_EQ(files[0].format, CVL_MSK_TXT);
  // UTF-8 text is converted to Windows-1252, so the euro sign becomes the single byte 0x80. The
  // blank after the last "long line" must survive the soft line breaks, and the line ends are CR
  // LF.
  EXPECT_EQ(Read(files[0].path),
            "Gr\xfc\xdf" "e \x80 " + [] {
              std::string s;
              for (int i = 0; i < 20; ++i) s += "long line ";
              return s;
            }() + "\r\nzweite Zeile\r\n");
  EXPECT_EQ(files[1].flags, 0u);
  EXPECT_EQ(files[1].format, CVL_MSK_BIN);
  // Unlike plain text, HTML stays in UTF-8 and gets a byte order mark in front.
  EXPECT_EQ(Read(files[1].path), "\xEF\xBB\xBF<p>Gr\xc3\xbc\xc3\x9f" "e</p>\r\n");
  EXPECT_STREQ(files[2].name, "Gr\xfc\xdf" "e.pdf");
  EXPECT_EQ(files[2].flags, PMF_FLAG_ATTACHMENT);
  EXPECT_EQ(Read(files[2].path), pdf);
  EXPECT_STREQ(files[3].name, "ru.txt");
  EXPECT_EQ(Read(files[3].path), "\xcf\xf0\xe8\xe2\xe5\xf2\n");  // Windows-1251, bytes as sent
  EXPECT_STREQ(files[4].name, "passwd.txt");  // the directory part is never used
  EXPECT_EQ(std::filesystem::path(files[4].path).parent_path(), std::filesystem::path(dir_));
  // The formats sum up the entire mail: MIT for the quoted-printable text and BIN for the
  // attachments, with EML for the mail itself.
  EXPECT_EQ(formats, CVL_MSK_EML | CVL_MSK_MIT | CVL_MSK_BIN);
}

TEST_F(MimeMail, HandWrittenEdgeCases) {
  // contents and flags run in parallel, one entry for each expected file in the order of the
  // parts. With a status other than 0 neither is looked at.
  struct Case {
    const char* what;
    std::string mail;
    int status;
    std::vector<std::string> contents;
    std::vector<std::uint32_t> flags;
  };
  const std::string head = "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
  const std::string longLine(10000, 'y');
  // Forty containers, each opened inside the one before and none ever closed. The blank line added
  // after the loop ends the headers of the innermost part.
  std::string deep = "Mime-Version: 1.0\r\n";
  for (int i = 0; i < 40; ++i)
    deep += "Content-Type: multipart/mixed; boundary=\"d" + std::to_string(i) + "\"\r\n\r\n--d" +
            std::to_string(i) + "\r\n";
  deep += "\r\ninnermost\r\n";
  // In the first case =3D gives "=", the "=" at the line end joins the two lines, and =ZZ and the
  // cut-off =4 stay as they are, giving "a=bc =ZZ d=4". In the last one the lines decode to
  // "Hello,", " wo" and "rld!", although the closing "==" is absent. A part that is followed by a
  // boundary loses its final CR LF; the body without its top boundary keeps it.
  const Case cases[] = {
      {"quoted-printable soft break, =3D and an invalid pair",
       head + "--B\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
              "a=3Db=\r\nc =ZZ d=4\r\n--B--\r\n",
       0, {"a=bc =ZZ d=4"}, {PMF_FLAG_BODY}},
      {"three alternatives flag the first two",
       "Mime-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n boundary=B\r\n\r\n"
       "--B\r\n\r\none\r\n--B\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--B\r\n"
       "Content-Type: text/plain\r\n\r\nthree\r\n--B--\r\n",
       0, {"one", "two", "three"},
       {PMF_FLAG_BODY | PMF_FLAG_ALTERNATIVE, PMF_FLAG_ALTERNATIVE, 0}},
      {"nested boundary that never occurs is one part",
       head + "--B\r\nContent-Type: multipart/mixed; boundary=\"never\"\r\n\r\ninner text\r\n--B--\r\n",
       0, {"inner text"}, {0}},
      {"an unclosed nested body ends at the enclosing boundary",
       head + "--B\r\nContent-Type: multipart/mixed; boundary=I\r\n\r\n--I\r\n\r\ninner\r\n"
              "--B\r\n\r\nsecond\r\n--B--\r\n",
       0, {"inner", "second"}, {PMF_FLAG_BODY, 0}},
      {"a nested boundary missing before the enclosing one: that part is written whole",
       head + "--B\r\nContent-Type: multipart/mixed; boundary=I\r\n\r\nno inner\r\n"
              "--B\r\n\r\nsecond\r\n--B--\r\n",
       0, {"no inner", "second"}, {0, 0}},
      {"missing top boundary: the body is one part",
       head + "just text\r\n", 0, {"just text\r\n"}, {0}},
      {"no MIME header at all: nothing", "Subject: hi\r\n\r\nbody\r\n", 0, {}, {}},
      {"header without its end", "Mime-Version: 1.0\r\nContent-Type: text/plain", 71, {}, {}},
      {"a long line is kept whole",
       "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + longLine +
           "\r\nshort",
       0, {longLine + "\r\nshort"}, {PMF_FLAG_BODY}},
      {"nesting deeper than the bound is written whole", deep, 0, {}, {}},
      {"binary and unknown transfer encodings are copied byte for byte",
       head + "--B\r\nContent-Type: application/octet-stream; name=x.bin\r\n"
              "Content-Transfer-Encoding: binary\r\n\r\na\nb\r\nc\n\r\n--B\r\n"
              "Content-Type: application/octet-stream; name=y.bin\r\n"
              "Content-Transfer-Encoding: x-private\r\n\r\n\n\nend\r\n--B--\r\n",
       0, {"a\nb\r\nc\n", "\n\nend"}, {0, 0}},
      {"base64 across odd line lengths",
       head + "--B\r\nContent-Type: application/octet-stream; name=x.bin\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8s\r\nIHdv\r\ncmxkIQ\r\n--B--\r\n",
       0, {"Hello, world!"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVL_FILELIST files;
    // A wrong status is reported without leaving the loop, so the remaining cases still run.
    EXPECT_EQ(Split(Write("edge.eml", c.mail), files), c.status);
    if (c.status != 0) {
      for (const CVL_FILESPEC& f : files) std::remove(f.path);
      continue;
    }
    // The label also selects the check: a case whose text begins with "nesting" is compared
    // loosely, so rewording that label would send it to the exact comparison with its empty list.
    // The depth at which unpacking stops is left open; only the innermost text must turn up in the
    // last file.
    if (std::string(c.what).rfind("nesting", 0) == 0) {
      ASSERT_FALSE(files.empty());
      EXPECT_NE(Read(files.back().path).find("innermost"), std::string::npos);
    } else {
      // Must hold before the loop, which indexes contents and flags by the number of files.
      ASSERT_EQ(files.size(), c.contents.size());
      for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(Read(files[i].path), c.contents[i]) << i;
        EXPECT_EQ(files[i].flags, c.flags[i]) << i;
      }
    }
    // Frees the numbered names, so that every case starts from the same state of the folder.
    for (const CVL_FILESPEC& f : files) std::remove(f.path);
  }
}

TEST_F(MimeMail, PartNamesAreDecodedAndMadeSafe) {
  // headers holds the fields without a final line end, which is added when the mail is put
  // together; name is the expected result in single-byte ANSI.
  struct Case {
    const char* headers;
    const char* name;
  };
  // In the Q coding "_" stands for a blank and =FC for ü. The UTF-8 names shrink to single bytes,
  // and the name split over filename*0* and filename*1 is joined again. A Content-Description
  // serves when there is no other name. CON is a device name on Windows even with an extension,
  // hence the underscore, and ".." leaves nothing usable, so a name is made up.
  const Case cases[] = {
      {"Content-Type: application/pdf; name=\"=?ISO-8859-1?Q?M=FCller_x.pdf?=\"", "M\xfcller x.pdf"},
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
       " filename=\"=?utf-8?B?R3LDvMOfZS5wZGY=?=\"",
       "Gr\xfc\xdf" "e.pdf"},
      {"Content-Disposition: attachment; filename*0*=utf-8''%C3%A9t%C3%A9; filename*1=\".doc\"",
       "\xe9t\xe9.doc"},
      {"Content-Type: image/gif\r\nContent-Description: logo.gif", "logo.gif"},
      {"Content-Type: application/zip; name=\"..\\\\..\\\\win.ini\"", "win.ini"},
      {"Content-Type: application/zip; name=\"CON.zip\"", "_CON.zip"},
      {"Content-Type: application/zip; name=\"..\"", "File0.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const std::string mail = Write(
        "n.eml", std::string("Mime-Version: 1.0\r\n") + c.headers +
                     "\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n");
    CVL_FILELIST files;
    ASSERT_EQ(Split(mail, files), 0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_STREQ(files[0].name, c.name);
    EXPECT_EQ(Read(files[0].path), "ABC");
    EXPECT_EQ(std::filesystem::path(files[0].path).parent_path(), std::filesystem::path(dir_));
    std::remove(files[0].path);
  }
}

TEST_F(MimeMail, ForwardedMailIsUnwrappedAndContentIdBecomesAProperty) {
  // The HTML refers to the picture by its Content-ID, a link that is lost once the parts are
  // separate files unless the ID is kept somewhere.
  const std::string inner =
      "Mime-Version: 1.0\r\nContent-Type: multipart/related; boundary=I\r\n\r\n--I\r\n"
      "Content-Type: text/html\r\n\r\n<img src=\"cid:pic1\">\r\n--I\r\n"
      "Content-Type: image/gif; name=\"logo.gif\"\r\nContent-ID: <pic1>\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlhAQABAAAAACw=\r\n--I--\r\n";
  const std::string outer =
      "Mime-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n" + inner;
  const std::string pmf = Path("c.pmf");
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(pmf.c_str(), h), 0);
  ASSERT_EQ(PMF_AddOriginalData(*h, cvl_MakeFileSpec("x", "x.txt", CVL_MSK_TXT), "x", 1), 0);
  CVL_FILELIST files;
  // The container has to be created before the split, which writes the Content-IDs into it while
  // it goes through the parts.
  ASSERT_EQ(Split(Write("fwd.eml", outer), files, nullptr, h.get()), 0);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_STREQ(files[1].name, "logo.gif");
  EXPECT_EQ(Read(files[1].path).substr(0, 6), "GIF89a");
  PMF_PROPERTIES table;
  ASSERT_EQ(PMF_ReadProperties(*h, table), 0);
  char value[64];
  std::uint32_t length = sizeof value;
  // The property is filed under the name of the part, and its value keeps the angle brackets of
  // the header. length starts as the size of the buffer.
  ASSERT_EQ(PMF_GetPropertyString(table, "logo.gif", value, length), 0);
  EXPECT_STREQ(value, "<pic1>");
  // Only the inner mail's parts remain on disk besides the inputs.
  std::size_t parts = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_))
    parts += e.path().filename().string().rfind("part", 0) == 0;
  EXPECT_EQ(parts, 2u);
}

TEST_F(MimeMail, PlainMailWithUuencodedAttachmentSplitsIntoThreeFiles) {
  const std::string zip = MimeBinaryBytes(3000, 4);
  Write("a.zip", zip);
  // The first argument is the file to read, the second the name put on the "begin" line. Changing
  // into the folder keeps the path out of both.
  const std::string encoded = Run("cd " + dir_ + " && uuencode a.zip a.zip", "sharutils");
  // uuencode copies the file's permissions into this line, so 644 holds only under a umask of 022;
  // with another one the test stops here, before our code runs.
  ASSERT_EQ(encoded.rfind("begin 644 a.zip\n", 0), 0u) << encoded.substr(0, 40);
  const std::string mail = Write(
      "plain.eml", "From: x\r\nSubject: y\r\n\r\nbefore 1\r\nbefore 2\r\n" + encoded + "after\r\n");
  CVL_FILELIST files;
  // Text before and after the encoded block become files of their own, so one attachment in the
  // middle yields three.
  ASSERT_EQ(cvl_MailAsciiToPMF(mail.c_str(), files, Tmpl().c_str()), 0);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(Read(files[0].path), "before 1\r\nbefore 2\r\n");
  EXPECT_EQ(files[0].flags, PMF_FLAG_BODY);
  EXPECT_STREQ(files[1].name, "a.zip");
  EXPECT_EQ(Read(files[1].path), zip);
  EXPECT_EQ(Read(files[2].path), "after\r\n");

  // A hostile name is reduced to its base name; a line shorter than its count is refused.
  files.clear();
  // "#" announces 3 bytes (35 - 32), and "86)C" stands for the values 24, 22, 9 and 35, whose 24
  // bits spell "abc". The single "`" is a line of length 0. Bare LF line ends are accepted here
  // too.
  const std::string evil = Write("evil.eml", "S: x\n\nbegin 644 ../../x.bin\n#86)C\n`\nend\n");
  ASSERT_EQ(cvl_MailAsciiToPMF(evil.c_str(), files, Tmpl().c_str()), 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_STREQ(files[0].name, "x.bin");
  EXPECT_EQ(Read(files[0].path), "abc");
  files.clear();
  // "M" announces 45 bytes, which need 60 characters, but only four follow. The call ends with 13
  // and hands over no file at all, not even a partial one.
  const std::string bad = Write("bad.eml", "S: x\n\nbegin 644 y.bin\nM86%C\nend\n");
  EXPECT_EQ(cvl_MailAsciiToPMF(bad.c_str(), files, Tmpl().c_str()), 13);
  EXPECT_TRUE(files.empty());
  // A mail without an empty line yields no files.
  EXPECT_EQ(cvl_MailAsciiToPMF(Write("h.eml", "S: x\nT: y").c_str(), files, Tmpl().c_str()), 0);
  EXPECT_TRUE(files.empty());
}

// The upper-case PDF and the lower-case zip both find their entry, and an extension that is not in
// the table falls back to application/octet-stream, so a caller gets a usable type for it.
TEST(MimeTypes, TableLookups) {
  EXPECT_STREQ(MIME_MediaType("PDF"), "application/pdf");
  EXPECT_STREQ(MIME_MediaType("726"), "audio/32kadpcm");
  EXPECT_STREQ(MIME_MediaType("zip"), "application/x-zip-compressed");
  EXPECT_STREQ(MIME_MediaType("xyz"), "application/octet-stream");
  EXPECT_STREQ(MIME_MediaType(""), "application/octet-stream");
}

}  // namespace
