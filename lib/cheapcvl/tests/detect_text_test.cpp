/*
 * Exercises format detection, text and quoted-printable conversion, language guessing and streams,
 * mostly against results that other tools produce. Detection tests write files into a scratch
 * folder, some of them made by Python, tiffcp and sox, and compare the returned code. Conversion
 * tests wrap strings in memory streams and cut the output at the final stream position; iconv and
 * quopri act as independent references. The list of binary extensions and the language switches
 * outlive the calls that set them, so the tests that change them set them back before they end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/cvl_stream.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/language_guess.h"
#include "cheapcvl/text_codepages.h"
#include "foundation/char_table.h"
#include "pmf_test_util.h"
#include "testing/python_tool.h"

namespace {

class Detect : public ScratchDir {
 protected:
  // Looks up the first word of the command before running it, so that a missing tool is reported
  // with the package to install instead of a bare exit status. The fatal assertions leave just
  // this helper; the calling test goes on and then also fails at its own check. The text goes to
  // the shell as it stands, so paths in it must not contain blanks.
  void Run(const std::string& command, const char* package) {
    ASSERT_EQ(std::system(("command -v " + command.substr(0, command.find(' ')) +
                           " >/dev/null").c_str()), 0)
        << command << " is missing: install the Debian package " << package;
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
  }
};

// Bilevel TIFF of the given resolution written with Python, then coded by tiffcp.
TEST_F(Detect, RealToolFilesAreClassified) {
  // The layout is computed by hand: the directory starts at 8 and takes 2 bytes of count, ten
  // entries of 12 bytes and a 4-byte end mark, so the two resolution fractions start at 8 + 2 +
  // 120 + 4 = 134 and the pixel data at 150. The loop patches these offsets into tags 273, 282 and
  // 283, which hold 0 in the list. Adding a tag moves the offsets by itself, but the list has to
  // stay in ascending tag order.
  const std::string script = R"(import struct, sys
w, h, xres, yres, path = int(sys.argv[1]), 8, int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
row = (w + 7) // 8
data = b'\0' * (row * h)
entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 0),
           (273, 4, 1, 0), (278, 3, 1, h), (279, 4, 1, len(data)), (282, 5, 1, 0), (283, 5, 1, 0)]
ifd = 8
rational = ifd + 2 + 12 * len(entries) + 4
strip = rational + 16
out = b'II*\0' + struct.pack('<I', ifd) + struct.pack('<H', len(entries))
for tag, typ, count, value in entries:
    if tag == 273: value = strip
    if tag == 282: value = rational
    if tag == 283: value = rational + 8
    out += struct.pack('<HHII' if typ != 3 else '<HHIHxx', tag, typ, count, value)
out += struct.pack('<I', 0) + struct.pack('<IIII', xres, 1, yres, 1) + data
open(path, 'wb').write(out)
)";
  const std::string gen = Write("gen.py", script);
  // The rows differ in resolution and coding while the width stays the same. At 204 dpi 1728
  // pixels are about 8.5 inches, at 100 dpi more than 17, so the second size is no fax page
  // although its coding is. The G4 row with 98 lines per inch is refused where 196 is accepted,
  // and uncompressed data is plain binary at a resolution that passes when coded.
  struct Tiff {
    const char* name;
    int width, xres, yres;
    const char* coding;
    int expected;
  } tiffs[] = {
      {"g3.tif", 1728, 204, 196, "g3", CVL_FRM_TG3},
      {"g4.tif", 1728, 204, 196, "g4", CVL_FRM_TG4},
      {"g3low.tif", 1728, 100, 100, "g3", CVL_FRM_BINARY},  // too wide at 100 dpi
      {"g4normal.tif", 1728, 204, 98, "g4", CVL_FRM_BINARY},
      {"plain.tif", 1728, 204, 196, "none", CVL_FRM_BINARY},
  };
  for (const auto& t : tiffs) {
    // tiffcp reads one file and writes another, so the uncompressed input needs a name of its own.
    const std::string raw = Path(std::string("raw_") + t.name);
    Run("/usr/bin/python3 " + gen + " " + std::to_string(t.width) + " " +
            std::to_string(t.xres) + " " + std::to_string(t.yres) + " " + raw,
        "python3");
    Run("tiffcp -c " + std::string(t.coding) + " " + raw + " " + Path(t.name), "libtiff-tools");
    EXPECT_EQ(cvl_DetectFormat(Path(t.name).c_str()), t.expected) << t.name;
  }
  // The three specific codes are expected at 8000 Hz, mono. Another rate falls back to a more
  // general code, and that one still depends on the coding: 16-bit samples at 11025 Hz give
  // CVL_FRM_WAV, A-law at 16000 Hz gives CVL_FRM_WAV_C.
  struct Wave {
    const char* name;
    const char* options;
    int expected;
  } waves[] = {
      {"a.wav", "-r 8000 -c 1 -e a-law", CVL_FRM_WAV_A},
      {"u.wav", "-r 8000 -c 1 -e u-law", CVL_FRM_WAV_MU},
      {"s16.wav", "-r 8000 -c 1 -b 16 -e signed-integer", CVL_FRM_WAV_16},
      {"s16fast.wav", "-r 11025 -c 1 -b 16 -e signed-integer", CVL_FRM_WAV},
      {"a16k.wav", "-r 16000 -c 1 -e a-law", CVL_FRM_WAV_C},
  };
  for (const auto& w : waves) {
    Run(std::string("sox -n ") + w.options + " " + Path(w.name) + " synth 0.1 sine 440", "sox");
    EXPECT_EQ(cvl_DetectFormat(Path(w.name).c_str()), w.expected) << w.name;
  }
  // Python's mail class adds the MIME headers itself, so the detection is tried on a header block
  // that was not written to suit it.
  const std::string eml = testing_support::RunPython(
      "from email.message import EmailMessage\nimport sys\nm = EmailMessage()\n"
      "m['Subject'] = 'Hi'\nm['From'] = 'a@example.com'\nm.set_content('body')\n"
      "sys.stdout.buffer.write(m.as_bytes())\n");
  EXPECT_EQ(cvl_DetectFormat(Write("m.eml", eml).c_str()), CVL_FRM_EML);
}

TEST_F(Detect, HeuristicsOfText) {
  // Several rows are near misses of each other. The jpg extension decides although the content is
  // text. The same MIME headers make a mail at the top of the file but not after the blank line
  // that ends the header. 0xE4 0xF6 and 0x84 0x94 are the same two umlauts in the ANSI and the OEM
  // code page, and the code has to tell which page was used.
  struct {
    const char* name;
    // A std::string with an explicit length, because several samples contain zero bytes. In the
    // last row the TIFF directory offset reads 0x7FFFFFF0 in a file of 9 bytes, so following it
    // would lead far past the end.
    std::string bytes;
    int expected;
  } cases[] = {
      {"x.jpg", "just text", CVL_FRM_JPG},
      {"m.txt", "Mime-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nx", CVL_FRM_EML},
      {"n.txt", "Subject: x\r\n\r\nMime-Version: 1.0\r\nContent-Type: text/plain\r\n", CVL_FRM_AS7},
      {"ansi.txt", "Gr\xE4\xF6", CVL_FRM_TXT},
      {"oem.txt", "Gr\x84\x94", CVL_FRM_ASC},
      {"ps.txt", "header\n%!PS-Adobe", CVL_FRM_PS},
      {"bin.txt", std::string("a\0b", 3), CVL_FRM_BINARY},
      {"t.tlx", "hello world\r\n\x01", CVL_FRM_TLX},
      {"pmf", std::string("PmfFile________\0", 16), CVL_FRM_PMF},
      {"bmp", std::string("BM") + std::string(26, '\0') + "\x18" + std::string(9, '\0'),
       CVL_FRM_BINARY},
      {"dcx", "\xB1\x68\xDE\x3A....", CVL_FRM_DCX},
      {"bigtiff", std::string("II*\0\xF0\xFF\xFF\x7F\0", 9), CVL_FRM_BINARY},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cvl_DetectFormat(Write(c.name, c.bytes).c_str()), c.expected) << c.name;
  EXPECT_EQ(cvl_DetectFormat(Path("missing").c_str()), CVL_FRM_UNKNOWN);
  // Extensions are listed without dots and match in either case: "xyz" covers p.XYZ. The same text
  // is classified as CVL_FRM_AS7 once the list is cleared.
  cvl_SetBinaryExtensions("html,xyz");
  EXPECT_EQ(cvl_DetectFormat(Write("p.XYZ", "Some Text").c_str()), CVL_FRM_BINARY);
  // The second argument supplies the name to judge by, as the file on disk has no extension. The
  // result is a mask here, not a code.
  EXPECT_EQ(cvl_GetFileFormatEx(Write("tmp1", "Some Text").c_str(), "page.html"), CVL_MSK_BIN);
  cvl_ClearBinaryExtensions();
  EXPECT_EQ(cvl_DetectFormat(Path("p.XYZ").c_str()), CVL_FRM_AS7);
  EXPECT_FALSE(cvl_IsBinaryExtension("page.html"));
}

// The explicit OEM<->ANSI tables agree with iconv on every letter that both pages hold.
TEST(TextCodePages, TablesAgreeWithIconv) {
  // One iconv run per direction over every letter that the target page also holds.
  const std::string script = R"(import subprocess, sys, shutil
if not shutil.which('iconv'): sys.exit('iconv is missing: install the Debian package libc-bin')
for f, t, name in (('cp437', 'cp1252', 'o'), ('cp1252', 'cp437', 'a')):
    letters = []
    for b in range(128, 256):
        ch = bytes([b]).decode(f, 'replace')
        if ch.isalpha():
            try:
                ch.encode(t)
                letters.append(b)
            except UnicodeEncodeError:
                pass
    out = subprocess.run(['iconv', '-f', f.upper(), '-t', t.upper()], input=bytes(letters),
                         capture_output=True, check=True).stdout
    assert len(out) == len(letters)
    for b, c in zip(letters, out): print(name, b, c)
)";
  const std::string out = testing_support::RunPython(script);
  std::istringstream in(out);
  std::string dir;
  int from = 0, to = 0, checked = 0;
  // A line such as "o 132 228" says that OEM byte 0x84 is ANSI byte 0xE4, so entry 132 of the OEM
  // table must hold 228.
  while (in >> dir >> from >> to) {
    const std::uint8_t* table = dir == "o" ? cvl_OemToAnsiTable() : cvl_AnsiToOemTable();
    EXPECT_EQ(table[from], to) << dir << " " << from;
    ++checked;
  }
  // Without a minimum the test would pass on empty script output, because the loop would then
  // compare nothing.
  EXPECT_GT(checked, 60);
}

// Runs one stream conversion over a string and returns what was written. The streams work directly
// on the storage of the two local strings, which therefore must not be resized while in use. An
// encoded byte takes three characters, so four times the input plus 64 leaves room for the soft
// line breaks too. The plain function pointer accepts lambdas only without captures.
std::string Convert(const std::string& in, int (*fn)(CVL_STREAM&, CVL_STREAM&)) {
  std::string src = in, dst(in.size() * 4 + 64, '\0');
  CVL_STREAM s, t;
  StreamOpenMemory(s, src.data(), src.size());
  StreamOpenMemory(t, dst.data(), dst.size());
  EXPECT_EQ(fn(s, t), CVL_OK);
  return dst.substr(0, static_cast<std::size_t>(StreamTell(t)));
}

TEST(TextCodePages, QuotedPrintableAgreesWithQuopri) {
  // Collects the hard cases: a line over the length limit, blanks and tabs before a line break, a
  // long run of blanks, and blanks at the very end. The literal is split before "e" because the
  // compiler would otherwise read that letter as a third hex digit.
  std::string text = std::string(80, 'a') + "\r\nGr\xFC\xDF" "e =  \r\ntab\there \t\r\n" +
                     std::string(100, ' ') + "x\xFF\r\nend  ";
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n') text += static_cast<char>(b);
  const std::string qp = Convert(text, [](CVL_STREAM& s, CVL_STREAM& t) {
    return cvl_QpEncode(s, t, false);
  });
  // The soft break falls after 73 characters, and with the "=" the line has 74, within the 76 that
  // quoted-printable allows.
  EXPECT_EQ(qp.substr(0, 77), std::string(73, 'a') + "=\r\n" + "a");
  // An independent decoder comes first: an error shared by our encoder and decoder would cancel
  // out in the round trip below.
  const std::string decoded = testing_support::RunPython(
      "import sys, quopri\nsys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))",
      qp);
  EXPECT_EQ(decoded, text);
  // And back through our decoder.
  const std::string back = Convert(qp, [](CVL_STREAM& s, CVL_STREAM& t) {
    return cvl_QpDecode(s, t, CVL_QP_TO_ANSI);
  });
  EXPECT_EQ(back, text);
  // Captures the target, which the function pointer taken by Convert cannot carry. The output is
  // fixed at 64 bytes, so samples must stay short.
  const auto decode = [](const std::string& in, CvlQpTarget target) {
    std::string src = in, dst(64, '\0');
    CVL_STREAM s, t;
    StreamOpenMemory(s, src.data(), src.size());
    StreamOpenMemory(t, dst.data(), dst.size());
    EXPECT_EQ(cvl_QpDecode(s, t, target), CVL_OK);
    return dst.substr(0, static_cast<std::size_t>(StreamTell(t)));
  };
  EXPECT_EQ(decode("caf=E9", CVL_QP_TO_7BIT), "cafe");
  EXPECT_EQ(decode("caf=E9", CVL_QP_TO_OEM), "caf\x82");
  EXPECT_EQ(decode("a=ZZb=4", CVL_QP_TO_ANSI), "a=ZZb=4");  // invalid pairs stay literal
  EXPECT_EQ(decode("soft=\r\nbreak=\n!", CVL_QP_TO_ANSI), "softbreak!");
}

// Guessing the language from common words: the winner, the confidence formula, and the cases
// where no guess is made.
TEST_F(Detect, LanguageGuess) {
  // The first three texts use Windows-1252 bytes, the last one Windows-1251, so Russian has to be
  // recognised from Cyrillic byte values.
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"Dear Sir, thank you for the letter. We have sent the goods and they will arrive soon.",
       CVL_LANG_ENGLISH},
      {"Sehr geehrte Frau M\xfcller, vielen Dank f\xfcr die Nachricht. Wir haben das Paket "
       "heute an Sie geschickt.", CVL_LANG_GERMAN},
      {"Bonjour Madame, merci pour votre lettre. Nous avons envoy\xe9 le paquet et il arrive "
       "demain.", CVL_LANG_FRENCH},
      {"\xc7\xe4\xf0\xe0\xe2\xf1\xf2\xe2\xf3\xe9\xf2\xe5, \xff \xed\xe5 \xe7\xed\xe0\xfe, "
       "\xf7\xf2\xee \xfd\xf2\xee \xe8 \xea\xe0\xea \xee\xed\xe0.", CVL_LANG_RUSSIAN},
  };
  for (const Case& c : cases) EXPECT_EQ(cvl_GetLanguage(Write("l.txt", c.text).c_str()), c.code) << c.text;
  int code = -1, confidence = -1;
  // Three of five words are English and no other list has any: 100 * 9 / 10 + 60 / 10.
  ASSERT_TRUE(cvl_GuessLanguage(Write("c.txt", "the cat and the dog").c_str(), 0, code, confidence, 0));
  EXPECT_EQ(code, CVL_LANG_ENGLISH);
  EXPECT_EQ(confidence, 96);
  EXPECT_FALSE(cvl_GuessLanguageSample(Write("s.txt", "the cat").c_str(), 8000, code, confidence));
  EXPECT_FALSE(cvl_GuessLanguage(Write("n.txt", "xyzzy qwerty plugh").c_str(), 8000, code, confidence, 0));
  // The five words that scored 96 above yield no language once they follow the bytes 0, 1 and 2.
  // The length 22 is needed to keep the leading zero byte.
  EXPECT_EQ(cvl_GetLanguageOf(Write("b.bin", std::string("\0\1\2the cat and the dog", 22)).c_str(), 0), 0);
  EXPECT_EQ(cvl_GetLanguageOf(Path("missing.txt").c_str(), CVL_MSK_TXT), 0);
  // With one language switched on there is nothing to choose: success, code 0.
  const std::uint8_t one[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0}, all[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  cvl_SetLanguageSwitches(one);
  EXPECT_EQ(cvl_LanguageSwitchCount(), 1);
  // c.txt was clearly English a moment ago, so code 0 shows that its words no longer decide.
  EXPECT_TRUE(cvl_GuessLanguage(Path("c.txt").c_str(), 0, code, confidence, 0));
  EXPECT_EQ(code, 0);
  // The switches stay in force after the call, so all nine go back on for tests that run later in
  // the same process.
  cvl_SetLanguageSwitches(all);
}

// One pair of the OEM and ANSI tables can be overridden; the conversions then use it both ways.
TEST(TextCodePages, OemAnsiPairOverride) {
  // 0xA4 is the ANSI side and 0xCF the OEM side. As signed characters they are -92 and -49, and
  // must still address entries 164 and 207.
  cvl_SetOemAnsiPair(static_cast<signed char>(0xA4), static_cast<signed char>(0xCF));
  char text[] = "\xa4";
  CharTable::AnsiToOemInPlace(text);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xCF);
  CharTable::OemToAnsiInPlace(text);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xA4);
  EXPECT_EQ(CharTable::AnsiToOemTable()[0xA4], 0xCF);
}

TEST(Streams, BufferedAndMemoryKinds) {
  char tmpl[] = "/tmp/cvl-stream-XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string data(5000, '\0');
  // The step 13 is odd, so the pattern repeats only after 256 bytes and data shifted by less than
  // that is noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  {
    CVL_STREAM s;
    ASSERT_EQ(StreamOpenBuffered(s, tmpl, CVL_MODE_CREATE), CVL_OK);
    EXPECT_EQ(StreamWrite(s, data.data(), 10), 10u);
    // A large write follows a small one, so bytes that are still buffered must reach the file
    // before the new ones.
    EXPECT_EQ(StreamWrite(s, data.data() + 10, 4990), 4990u);
    StreamClose(s);
  }
  {
    CVL_STREAM s;
    ASSERT_EQ(StreamOpenBuffered(s, tmpl, CVL_MODE_READ), CVL_OK);
    EXPECT_EQ(StreamSize(s), 5000);
    std::string back(5000, '\0');
    // 5000 is 714 * 7 + 2, so the last read is shortened to 2 bytes.
    for (std::size_t at = 0; at < back.size(); at += 7)
      StreamRead(s, back.data() + at, std::min<std::size_t>(7, back.size() - at));
    EXPECT_EQ(back, data);
    std::uint8_t c;
    EXPECT_EQ(StreamGetChar(s, c), 0);
    // The stream has just reported its end; seeking back must make it readable again.
    ASSERT_TRUE(StreamSeek(s, 4001, SEEK_SET));
    EXPECT_EQ(StreamGetChar(s, c), 1);
    EXPECT_EQ(c, static_cast<std::uint8_t>(data[4001]));
  }
  std::remove(tmpl);
  CVL_STREAM m;
  EXPECT_EQ(StreamOpen(m, "/nonexistent/cvl", CVL_MODE_READ), CVL_ERR_MISSING);
  char block[10] = {};
  StreamOpenMemory(m, block, sizeof block);
  ASSERT_TRUE(StreamSeek(m, 8, SEEK_SET));
  char four[4];
  // Two bytes remain after offset 8 and four are wanted: a memory stream then transfers nothing at
  // all, not the two that would fit.
  EXPECT_EQ(StreamRead(m, four, 4), 0u);
  EXPECT_EQ(StreamWrite(m, four, 4), 0u);
}

}  // namespace

namespace {

// Like Convert, but the pair of format codes picks the conversion. The output has more room
// because single characters can grow a lot: a form feed becomes three line breaks, which is 6
// bytes.
std::string ConvertText(int from, int to, const std::string& in) {
  std::string src = in, dst(in.size() * 12 + 64, '\0');
  CVL_STREAM s, t;
  StreamOpenMemory(s, src.data(), src.size());
  StreamOpenMemory(t, dst.data(), dst.size());
  EXPECT_EQ(cvl_ConvertText(from, to, s, t), CVL_OK);
  return dst.substr(0, static_cast<std::size_t>(StreamTell(t)));
}

TEST(TextCodePages, LineConversions) {
  // In the first row the text before the tab, "kaese euro 1", is 12 columns wide, so the tab turns
  // into 4 blanks up to column 16. The telex row drops everything from the first escape through
  // the letter after the second one up to "c", and byte 0x01 becomes the per mille sign 0x89.
  struct {
    int from, to;
    std::string in, out;
  } cases[] = {
      {CVL_FRM_TXT, CVL_FRM_TLX, "K\xE4se \x80 1\t2\r\n", "kaese euro 1    2\r\n"},
      {CVL_FRM_ASC, CVL_FRM_TLX, "\x84\x94\x81\xE1\n", "aeoeuess\r\n"},
      {CVL_FRM_TXT, CVL_FRM_ASC, "abc\rx\n", "xbc\r\n"},           // CR overprints
      {CVL_FRM_TXT, CVL_FRM_ASC, "ab\fc", "ab\r\n\r\n\r\nc"},      // form feed
      {CVL_FRM_TXT, CVL_FRM_ASC, "Gr\xFC\xDF" "e\n", "Gr\x81\xE1" "e\n"},
      {CVL_FRM_ASC, CVL_FRM_TXT, "Gr\x81\xE1" "e\r\n", "Gr\xFC\xDF" "e\r\n"},
      {CVL_FRM_ASC, CVL_FRM_AS7, "\x84\x94\x81", "aou"},
      {CVL_FRM_TLX, CVL_FRM_TXT, "ab\x01\x1b" "dskip\x1b" "c\n", "ab\x89" "c\r\n"},
      {CVL_FRM_TLX, CVL_FRM_AS7, "\x07\x08", "%#"},
      {CVL_FRM_MIT, CVL_FRM_ASC, "caf=E9", "caf\x82"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConvertText(c.from, c.to, c.in), c.out) << c.from << "->" << c.to << " " << c.in;
  // Telex lines are wrapped at 69 columns, after the last blank when there is one.
  const std::string wrapped = ConvertText(CVL_FRM_TXT, CVL_FRM_TLX, std::string(100, 'a'));
  EXPECT_EQ(wrapped, std::string(69, 'a') + "\r\n" + std::string(31, 'a'));
  const std::string words = ConvertText(CVL_FRM_TXT, CVL_FRM_TLX, std::string(60, 'a') + " " +
                                                                      std::string(20, 'b'));
  // The blank stands in column 61 and the next word would run to column 81, so the line breaks
  // after the blank, which stays at its end.
  EXPECT_EQ(words, std::string(60, 'a') + " \r\n" + std::string(20, 'b'));
  // Called directly because ConvertText expects success, and this pair of formats has no
  // conversion.
  std::string src = "x", dst(8, '\0');
  CVL_STREAM s, t;
  StreamOpenMemory(s, src.data(), src.size());
  StreamOpenMemory(t, dst.data(), dst.size());
  EXPECT_EQ(cvl_ConvertText(CVL_FRM_TLX, CVL_FRM_MIT, s, t), CVL_ERR_NO_MATCH);
  // Every telex output passes the detection's telex test.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string telex = ConvertText(CVL_FRM_TXT, CVL_FRM_TLX, all);
  EXPECT_EQ(cvl_TelexTest(reinterpret_cast<const std::uint8_t*>(telex.data()), telex.size()), 1)
      << telex;
}

}  // namespace
