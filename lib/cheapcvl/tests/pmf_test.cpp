/*
 * Builds PMF containers with the library's own calls, then checks them as raw bytes, through an
 * independent reader and through extraction. A container is a 48-byte header followed by 620-byte
 * records with any content directly behind each; records are chained within a set, and sets are
 * linked to each other. Properties take a separate path: they are read into a PMF_PROPERTIES,
 * changed in memory and then flushed to the file. The tests share only the fixture class, which
 * gives each one a fresh folder, and those that extract create its out folder first.
 */
#include "cheapcvl/pmf.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf_properties.h"
#include "pmf_test_util.h"
#include "testing/python_tool.h"
#include "win32/byte_order.h"

namespace {

class Pmf : public ScratchDir {
 protected:
  // The script fills sys.argv before runpy starts the reader as __main__, so the reader sees both
  // paths as command-line arguments. The paths are pasted between single quotes of Python source
  // and must therefore hold no quote or backslash.
  std::string RunReader(const std::string& container, const std::string& outDir) {
    const std::string script = std::string("import runpy, sys\nsys.argv = ['r', '") + container +
                               "', '" + outDir + "']\nrunpy.run_path('" VELDRA_SOURCE_DIR
                               "/lib/cheapcvl/tests/data/pmf_reader.py', run_name='__main__')\n";
    return testing_support::RunPython(script);
  }
  // %d takes a number when extraction has to make up a name; an entry called ".." comes out as
  // x4.BIN further down, so the .tmp ending is replaced too.
  std::string Template() const { return Path("out/x%d.tmp"); }
};

TEST_F(Pmf, NewContainerAndFirstRecordsHaveTheirPositions) {
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("a.pmf").c_str(), h), CVL_OK);
  int sets = -1;
  EXPECT_EQ(PMF_GetSetCount(*h, sets), CVL_OK);
  EXPECT_EQ(sets, 0);
  // The handle is still open here, so this also checks that the header reaches the file without a
  // close.
  const std::string bytes = Read(Path("a.pmf"));
  ASSERT_EQ(bytes.size(), 48u);
  // The signature is 15 characters and a zero byte; without the explicit length the string would
  // end before that zero.
  EXPECT_EQ(bytes.substr(0, 16), std::string("PmfFile________\0", 16));
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(win32::GetLe32(b + 16), 1u);
  EXPECT_EQ(win32::GetLe32(b + 20), 0xFFFFFFFFu);
  EXPECT_EQ(bytes.substr(24), std::string(24, '\0'));

  const std::string a = Write("a.txt", "hello"), c = Write("c.txt", "second");
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(a.c_str(), "a.txt", CVL_MSK_TXT)), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(c.c_str(), "c.txt", CVL_MSK_TXT)), CVL_OK);
  std::vector<std::vector<PMF_RECORD>> all;
  ASSERT_EQ(PMF_ListRecords(*h, all), CVL_OK);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0].size(), 2u);
  // The first record starts right behind the 48-byte header and its content 620 bytes later, at
  // 668. The 5 bytes of "hello" end at 673, where the next record begins, so nothing is padded.
  EXPECT_EQ(all[0][0].ownPosition, 48);
  EXPECT_EQ(all[0][0].contentPosition, 668);
  EXPECT_EQ(all[0][0].next, 668 + 5);
  EXPECT_EQ(all[0][1].index, 1);
  PMF_Close(h);
}

TEST_F(Pmf, OpenRefusesWhatIsNoContainer) {
  PMF_HANDLE_PTR h;
  std::string magic("PmfFile________\0", 16);
  EXPECT_EQ(PMF_OpenRead(Path("missing.pmf").c_str(), h), CVL_ERR_OPEN);
  // 40 bytes are less than a header, and that is reported as a read error even though the
  // signature bytes are wrong as well.
  EXPECT_EQ(PMF_OpenRead(Write("short", std::string(40, 'P')).c_str(), h), CVL_ERR_READ);
  std::string bad = magic + std::string(32, '\0');
  bad[3] = 'X';
  EXPECT_EQ(PMF_OpenRead(Write("bad", bad).c_str(), h), CVL_ERR_NOT_PMF);
  EXPECT_FALSE(h);
}

// A container with originals, a conversion set, an error record and properties of every type is
// read by an independent reader; its extracted files equal ours and the originals.
TEST_F(Pmf, IndependentReaderListsAndExtractsEverything) {
  // The literal is split after \xE1 because the hex escape would otherwise swallow the following
  // "e" as another digit.
  const std::string original1 = std::string("Gr\x81\xE1" "e body\r\n", 10);
  std::string binary(3000, '\0');
  // As 7 is odd, the low byte runs through all 256 values, so zeros, line ends and high bytes are
  // covered too.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  const std::string p1 = Write("body.txt", original1), p2 = Write("pic.gif", binary);
  const std::string fax = Write("page.tif", std::string("II*\0fax", 7));

  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateOem(Path("m.pmf").c_str(), h), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(p1.c_str(), "M\xFCller.txt", CVL_MSK_TXT,
                                                     PMF_FLAG_BODY)),
            CVL_OK);
  ASSERT_EQ(PMF_AddOriginalData(*h, cvl_MakeFileSpec("mem", "pic.gif", CVL_MSK_BIN,
                                                     PMF_FLAG_ATTACHMENT, 7),
                                binary.data(), binary.size()),
            CVL_OK);
  ASSERT_EQ(PMF_AddConversion(*h, {cvl_MakeFileSpec(fax.c_str(), "page.tif", CVL_MSK_TG4)},
                              CVL_MSK_TG4),
            CVL_OK);
  ASSERT_EQ(PMF_AddErrorRecord(*h, cvl_MakeFileSpec("", "x.fg3", CVL_MSK_FG3), 14), CVL_OK);
  PMF_PROPERTIES props;
  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  const char subject[] = "Gr\xFC\xDF" "e";
  // sizeof counts the terminator, so 6 bytes are stored for the 5 characters.
  EXPECT_EQ(PMF_SetProperty(props, "SUBJECT", subject, sizeof subject), CVL_OK);
  EXPECT_EQ(PMF_SetPropertyLong(props, "COUNT", -5), CVL_OK);
  EXPECT_EQ(PMF_SetPropertyBinary(props, "JRNREC", "\x01\x02\xFF", 3), CVL_OK);
  ASSERT_EQ(PMF_FlushProperties(props), CVL_OK);
  PMF_Close(h);

  std::filesystem::create_directory(Path("py"));
  const std::string listing = RunReader(Path("m.pmf"), Path("py"));
  // The reader prints names and texts as UTF-8, so the byte FC in the file name appears as C3 BC.
  // The property record is the third of set 0 but does not continue the originals' index. The
  // conversion and the error record have each started a set of their own.
  for (const char* line : {
           "set 0 rec 0 OriginalFiles__ index=0 name=M\xC3\xBCller.txt format=0x4 flags=0x1 "
           "target=0x0 error=0 extra=0 tag=0x0",
           "set 0 rec 1 OriginalFiles__ index=1 name=pic.gif format=0x100 flags=0x2 target=0x0 "
           "error=0 extra=0 tag=0x7",
           "set 0 rec 2 PropertyFile___ index=0 name= format=0x0 flags=0x4 target=0x0 error=0 extra=0 "
           "tag=0x5054",
           "prop 1 SUBJECT=Gr\xC3\xBC\xC3\x9F" "e", "prop 2 COUNT=-5", "prop 4 JRNREC=0102ff",
           "set 1 rec 0 ConvertedFiles_ index=0 name=page.tif format=0x8000000 flags=0x0 "
           "target=0x8000000 error=0",
           "set 2 rec 0 ConvertedFiles_ index=0 name=x.fg3 format=0x10 flags=0x0 target=0x10 "
           "error=14"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  EXPECT_EQ(Read(Path("py/0_0")), original1);
  EXPECT_EQ(Read(Path("py/0_1")), binary);
  EXPECT_EQ(Read(Path("py/1_0")), std::string("II*\0fax", 7));

  ASSERT_EQ(PMF_OpenReadOem(Path("m.pmf").c_str(), h), CVL_OK);
  int sets = 0;
  ASSERT_EQ(PMF_GetSetCount(*h, sets), CVL_OK);
  EXPECT_EQ(sets, 3);
  std::filesystem::create_directory(Path("out"));
  CVL_FILELIST files;
  std::vector<std::uint16_t> errors;
  bool further = false;
  // Set 0 holds three records, but the property record is not handed out as a file, which leaves
  // two. "further" is true because sets 1 and 2 follow.
  ASSERT_EQ(PMF_ExtractSet(*h, files, Template().c_str(), 0, &errors, &further, false, false),
            CVL_OK);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(further);
  EXPECT_STREQ(files[0].name, "M\xFCller.txt");
  EXPECT_EQ(files[0].path, Path("out/M\xFCller.txt"));
  EXPECT_EQ(Read(files[0].path), original1);
  EXPECT_EQ(Read(files[1].path), binary);
  EXPECT_EQ(files[1].tag, 7);
  // An error record yields no file, only its code in "errors"; set 2 is the last one, so "further"
  // turns false.
  ASSERT_EQ(PMF_ExtractSet(*h, files, Template().c_str(), 2, &errors, &further, false, false),
            CVL_OK);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(errors, std::vector<std::uint16_t>{14});
  EXPECT_FALSE(further);
  // A set number past the end is not an error: the status stays OK and the list is empty. The
  // error list and "further" may be null.
  ASSERT_EQ(PMF_ExtractSet(*h, files, Template().c_str(), 9, nullptr, nullptr, false, false),
            CVL_OK);
  EXPECT_TRUE(files.empty());
  std::uint32_t formats = 0;
  int count = 0;
  ASSERT_EQ(PMF_GetOriginalFormats(*h, formats, &count), CVL_OK);
  EXPECT_EQ(formats, CVL_MSK_TXT | CVL_MSK_BIN);
  EXPECT_EQ(count, 2);
  int examined = 0;
  // Set 0 has only text and binary originals, so the match is set 1; "examined" counts both sets
  // and is 2, not the index of the hit.
  EXPECT_EQ(PMF_FindSetByFormat(*h, CVL_GRP_FAX_TARGETS, files, examined), CVL_OK);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_STREQ(files[0].name, "page.tif");
  EXPECT_EQ(examined, 2);
}

// Adding properties until a second property record is needed, with an original appended after
// the first one, leaves every record reachable.
TEST_F(Pmf, PropertyGrowthKeepsEveryRecordReachable) {
  const std::string a = Write("a.txt", "first"), b = Write("b.txt", "second"),
                    c = Write("c.txt", "third");
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("g.pmf").c_str(), h), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(a.c_str(), "a.txt", CVL_MSK_TXT)), CVL_OK);
  PMF_PROPERTIES props;
  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  ASSERT_EQ(PMF_SetPropertyBinary(props, "P0", std::string(5000, 'x').data(), 5000), CVL_OK);
  ASSERT_EQ(PMF_FlushProperties(props), CVL_OK);  // written with capacity 8192
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(b.c_str(), "b.txt", CVL_MSK_TXT)), CVL_OK);

  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  // P0 already takes 5000 of the first block's 8192 bytes, so another 5000 cannot fit. The block
  // cannot simply grow in the file either, because b.txt now lies behind it.
  ASSERT_EQ(PMF_SetPropertyBinary(props, "P1", std::string(5000, 'y').data(), 5000), CVL_OK);
  ASSERT_EQ(props.blocks.size(), 2u);  // did not fit the first block
  ASSERT_EQ(PMF_FlushProperties(props), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(c.c_str(), "c.txt", CVL_MSK_TXT)), CVL_OK);

  std::filesystem::create_directory(Path("out"));
  CVL_FILELIST files;
  ASSERT_EQ(PMF_ExtractSet(*h, files, Template().c_str(), 0, nullptr, nullptr, false, false),
            CVL_OK);
  // The chain now has five records, two of them property records. Those two are skipped as files,
  // but the links through them must still lead on to b.txt and c.txt.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(Read(files[0].path), "first");
  EXPECT_EQ(Read(files[1].path), "second");
  EXPECT_EQ(Read(files[2].path), "third");
  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  // The enumeration starts at index 0 and the call itself advances it; the loop ends when the call
  // returns false.
  std::uint32_t index = 0, type = 0;
  std::string name;
  std::vector<std::uint8_t> value;
  std::vector<std::string> names;
  while (PMF_EnumProperty(props, index, name, type, value)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"P0", "P1"}));
  PMF_FlushProperties(props);
}

TEST_F(Pmf, PropertyValueRules) {
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("p.pmf").c_str(), h), CVL_OK);
  PMF_PROPERTIES props;
  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  ASSERT_EQ(PMF_SetProperty(props, "T", "abc\0\0\0\0\0\0\0", 10), CVL_OK);
  char buf[16];
  // Five bytes are enough although ten are stored, because only the text and its terminator have
  // to fit; len comes back as the stored size, 10. With 3 bytes "abc" and its terminator do not
  // fit, and len still reports 10.
  std::uint32_t len = 5;
  EXPECT_EQ(PMF_GetProperty(props, "T", buf, len), CVL_OK);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(len, 10u);
  len = 3;
  EXPECT_EQ(PMF_GetProperty(props, "T", buf, len), CVL_ERR_TOO_SMALL);
  EXPECT_EQ(len, 10u);
  // The string form has its own rules: it refuses 4 bytes, accepts 5, and returns the text length
  // without terminator, 3, instead of the stored size.
  len = 4;
  EXPECT_EQ(PMF_GetPropertyString(props, "T", buf, len), CVL_ERR_TOO_SMALL);
  len = 5;
  EXPECT_EQ(PMF_GetPropertyString(props, "T", buf, len), CVL_OK);
  EXPECT_EQ(len, 3u);
  // Same name, other type: a second entry; names are case-sensitive.
  ASSERT_EQ(PMF_SetPropertyLong(props, "T", 42), CVL_OK);
  std::int32_t v = 0;
  EXPECT_EQ(PMF_GetPropertyLong(props, "T", v), CVL_OK);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(PMF_GetPropertyLong(props, "t", v), CVL_ERR_NO_PROPERTY);
  ASSERT_EQ(PMF_SetPropertyBinary(props, "B", "12345", 5), CVL_OK);
  // Growing and shrinking in place keeps one entry each.
  ASSERT_EQ(PMF_SetPropertyBinary(props, "B", std::string(20000, 'z').data(), 20000), CVL_OK);
  // 18 characters and the terminator make 19 bytes, more than the 16 of buf, so the read below is
  // refused. Only the text entry "T" is replaced; the long entry of the same name stays, which
  // with "B" gives the three entries counted below.
  ASSERT_EQ(PMF_SetProperty(props, "T", "a much longer text", 19), CVL_OK);
  len = sizeof buf;
  EXPECT_EQ(PMF_GetProperty(props, "T", buf, len), CVL_ERR_TOO_SMALL);
  std::uint32_t index = 0, type = 0, count = 0;
  std::string name;
  std::vector<std::uint8_t> value;
  while (PMF_EnumProperty(props, index, name, type, value)) ++count;
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(PMF_FlushProperties(props), CVL_OK);
  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  // A null buffer with length 0 asks for the size alone: the call succeeds and len receives 20000.
  len = 0;
  EXPECT_EQ(PMF_GetPropertyBinary(props, "B", nullptr, len), CVL_OK);
  EXPECT_EQ(len, 20000u);
  PMF_FlushProperties(props);
  ASSERT_EQ(PMF_ClearProperties(Path("p.pmf").c_str()), CVL_OK);
}

TEST_F(Pmf, FlushReportsAFailedWrite) {
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("r.pmf").c_str(), h), CVL_OK);
  PMF_Close(h);
  // The setter still succeeds on a container opened for reading, since it changes only the
  // properties in memory. The flush is the step that writes, so it has to hand the failure on;
  // which error it returns is left open.
  ASSERT_EQ(PMF_OpenRead(Path("r.pmf").c_str(), h), CVL_OK);
  PMF_PROPERTIES props;
  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  ASSERT_EQ(PMF_SetPropertyLong(props, "X", 1), CVL_OK);
  EXPECT_NE(PMF_FlushProperties(props), CVL_OK);
}

// Crafted containers end every walk with an error status (an endless or oversized walk would run
// into the test's time-out).
TEST_F(Pmf, CraftedContainersFailCleanly) {
  const std::string a = Write("a.txt", "aaaa");
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("base.pmf").c_str(), h), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(a.c_str(), "a.txt", CVL_MSK_TXT)), CVL_OK);
  ASSERT_EQ(PMF_AddConvertedFile(*h, cvl_MakeFileSpec(a.c_str(), "b.txt", CVL_MSK_TXT)), CVL_OK);
  PMF_PROPERTIES props;
  ASSERT_EQ(PMF_ReadProperties(*h, props), CVL_OK);
  ASSERT_EQ(PMF_SetPropertyLong(props, "X", 1), CVL_OK);
  ASSERT_EQ(PMF_FlushProperties(props), CVL_OK);
  PMF_Close(h);
  const std::string base = Read(Path("base.pmf"));
  // Each file record takes 620 bytes plus the 4 of "aaaa", so the records start at 48, 672 and
  // 1296. rec1 and prop form set 0, rec2 is set 1.
  const std::int32_t rec1 = 48, rec2 = 48 + 620 + 4, prop = rec2 + 620 + 4;

  // Works on a copy of the intact base and overwrites one little-endian 32-bit word, so a failure
  // can only come from that word.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    std::string s = base;
    win32::PutLe32(reinterpret_cast<std::uint8_t*>(s.data()) + at, value);
    return s;
  };
  // Within a record, offset 20 links to the next set and 592 to the next record; 576 and 608 hold
  // a property block's capacity and used size, and 612 is reserved. Property data starts at 620,
  // with the first entry's name length at 4 and value length at 8. The large values sit at the
  // edge of 32 bits: 0xFFFFFFF0 plus 16 wraps to 0, so a bounds check that adds first would let it
  // pass.
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  } cases[] = {
      {"set cycle A->B->A", patched(rec2 + 20, rec1), CVL_ERR_READ},
      {"set link to itself", patched(rec1 + 20, rec1), CVL_ERR_READ},
      {"next cycle", patched(prop + 592, rec1), CVL_ERR_READ},
      {"a set linking into another set", patched(rec2 + 592, prop), CVL_ERR_READ},
      {"truncated record", base.substr(0, rec2 + 300), CVL_ERR_READ},
      {"truncated content", base.substr(0, base.size() - 100), CVL_ERR_READ},
      {"link outside the file", patched(rec1 + 592, 0x7FFFFF00), CVL_ERR_READ},
      {"reserved words set", patched(rec1 + 612, 1), CVL_ERR_READ},
      {"oversize property used", patched(prop + 608, 0x7FFFFFF0), CVL_ERR_READ},
      {"oversize property capacity", patched(prop + 576, 0x7FFFFFF0), CVL_ERR_READ},
      {"oversize property name", patched(prop + 620 + 4, 0xFFFFFFF0), CVL_ERR_READ},
      {"oversize property value", patched(prop + 620 + 8, 0xFFFFFFF0), CVL_ERR_READ},
      {"bad magic", "PmfFile________X" + base.substr(16), CVL_ERR_NOT_PMF},
  };
  std::filesystem::create_directory(Path("out"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("c.pmf", c.bytes);
    int rc = PMF_OpenRead(path.c_str(), h);
    if (rc == CVL_OK) {
      int sets = 0;
      CVL_FILELIST files;
      // All the walks run even after one has failed, because a damaged word may lie on the path of
      // only one of them. Sets 0 and 1 are all that the base has.
      const int count = PMF_GetSetCount(*h, sets);
      const int e0 = PMF_ExtractSet(*h, files, Template().c_str(), 0, nullptr, nullptr, false,
                                    false);
      const int e1 = PMF_ExtractSet(*h, files, Template().c_str(), 1, nullptr, nullptr, false,
                                    false);
      PMF_PROPERTIES p;
      const int pr = PMF_ReadProperties(*h, p);
      // The first nonzero status wins, which relies on CVL_OK being 0. One walk reporting the
      // damage is enough; damage seen only in the properties arrives through pr.
      rc = count ? count : e0 ? e0 : e1 ? e1 : pr;
      PMF_Close(h);
    }
    EXPECT_EQ(rc, c.expected);
  }
}

// The header and records as bytes through streams: whole reads and writes only, and the record
// check when asked.
TEST_F(Pmf, HeaderAndRecordBytesThroughStreams) {
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("s.pmf").c_str(), h), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalData(*h, cvl_MakeFileSpec("a", "a.txt", CVL_MSK_TXT), "aaaa", 4), CVL_OK);
  PMF_Close(h);
  std::uint8_t header[PMF_HEADER_SIZE], record[PMF_RECORD_SIZE];
  CVL_STREAM in;
  ASSERT_EQ(StreamOpen(in, Path("s.pmf").c_str(), CVL_MODE_READ), CVL_OK);
  // The stream calls work from the current position, so the record needs no seek: the header is
  // bytes 0 to 47, the record 48 to 667.
  ASSERT_TRUE(StreamReadHeader(in, header));
  ASSERT_TRUE(StreamReadRecord(in, record, true));
  StreamClose(in);
  EXPECT_EQ(std::memcmp(header, "PmfFile________", 16), 0);

  CVL_STREAM out;
  ASSERT_EQ(StreamOpen(out, Path("copy.bin").c_str(), CVL_MODE_CREATE), CVL_OK);
  EXPECT_TRUE(StreamWriteHeader(out, header));
  // Writing does not check the reserved word, so this record goes out as it is; the checked read
  // further down is what refuses it.
  record[612] = 1;  // a reserved word set
  EXPECT_TRUE(StreamWriteRecord(out, record));
  StreamClose(out);
  EXPECT_EQ(Read(Path("copy.bin")), Read(Path("s.pmf")).substr(0, 48) + [&] {
    std::string r = Read(Path("s.pmf")).substr(48, PMF_RECORD_SIZE);
    r[612] = 1;
    return r;
  }());
  ASSERT_EQ(StreamOpen(in, Path("copy.bin").c_str(), CVL_MODE_READ), CVL_OK);
  ASSERT_TRUE(StreamSeek(in, PMF_HEADER_SIZE, SEEK_SET));
  EXPECT_FALSE(StreamReadRecord(in, record, true));
  // Back to the same record, so that the two reads differ only in the check flag.
  ASSERT_TRUE(StreamSeek(in, PMF_HEADER_SIZE, SEEK_SET));
  EXPECT_TRUE(StreamReadRecord(in, record, false));
  StreamClose(in);

  ASSERT_EQ(StreamOpen(in, Write("short.pmf", std::string(40, 'x')).c_str(), CVL_MODE_READ), CVL_OK);
  EXPECT_FALSE(StreamReadHeader(in, header));
  StreamClose(in);
  std::uint8_t small[100];
  // The memory stream has room for 100 bytes and a record needs 620, so the write must report
  // failure and not a partial success.
  StreamOpenMemory(out, small, sizeof small);
  EXPECT_FALSE(StreamWriteRecord(out, record));
}

TEST_F(Pmf, ExtractionKeepsOutsideNamesInsideTheFolder) {
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("e.pmf").c_str(), h), CVL_OK);
  // Each name causes a different problem as a file name: steps to a parent folder with either
  // slash, format directives, a reserved Windows device name, and nothing but a parent step.
  for (const char* name : {"../../evil.gif", "..\\..\\win.gif", "%s%n%d.txt", "CON.txt", ".."})
    ASSERT_EQ(PMF_AddOriginalData(*h, cvl_MakeFileSpec("m", name, CVL_MSK_BIN,
                                                        PMF_FLAG_EMBEDDED), name,
                                  std::strlen(name)),
              CVL_OK);
  std::filesystem::create_directory(Path("out"));
  CVL_FILELIST files;
  ASSERT_EQ(PMF_ExtractSet(*h, files, Template().c_str(), 0, nullptr, nullptr, false, true),
            CVL_OK);
  std::vector<std::string> made;
  // Lists the whole scratch folder, not just out. Taken literally, "../../evil.gif" would land
  // above the scratch folder, so the comparison also fails when out/evil.gif is absent.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
    made.push_back(e.path().lexically_relative(dir_).string());
  std::sort(made.begin(), made.end());
  // Pictures take their own safe name beside the generated ones; other files are listed under
  // generated names, the "%" kept literally.
  EXPECT_EQ(made, (std::vector<std::string>{"e.pmf", "out", "out/%s%n%d.txt", "out/_CON.txt",
                                            "out/evil.gif", "out/win.gif", "out/x4.BIN"}));
  // Five entries went in; the two pictures are written but not listed.
  EXPECT_EQ(files.size(), 3u);
}

// Contents of several mebibytes, one starting off a page boundary (copied through a buffer) and
// one on it (copied in the kernel): each comes out byte for byte, and an output that cannot grow
// fails as a write error with no file left behind.
TEST_F(Pmf, LargeContentsComeOutWholeOrNotAtAll) {
  const long page = sysconf(_SC_PAGESIZE);
  // Takes bits 13 to 20 of the product, so the byte 4096 places further on differs by 216 or 217
  // modulo 256, and a chunk copied from the wrong page shows up.
  auto pattern = [](std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return s;
  };
  // The first content starts at 668; its length puts the second one on a page boundary.
  const std::string first = pattern(static_cast<std::size_t>(2 * page - 668 - 620), 1);
  const std::string second = pattern((3u << 20) + 4097, 2), lone = pattern((2u << 20) + 11, 3);
  const std::string p1 = Write("first.bin", first), p2 = Write("second.bin", second),
                    p3 = Write("lone.bin", lone);
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("two.pmf").c_str(), h), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(p1.c_str(), "first.bin", CVL_MSK_BIN)), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(p2.c_str(), "second.bin", CVL_MSK_BIN)), CVL_OK);
  std::vector<std::vector<PMF_RECORD>> all;
  ASSERT_EQ(PMF_ListRecords(*h, all), CVL_OK);
  ASSERT_EQ(all.at(0).size(), 2u);
  // With 4096-byte pages "first" has 8192 - 668 - 620 = 6904 bytes. It ends at 7572, and one
  // record later, at 8192, the second content begins.
  EXPECT_EQ(all[0][0].contentPosition % page, 668);
  EXPECT_EQ(all[0][1].contentPosition % page, 0);
  PMF_Close(h);
  ASSERT_EQ(PMF_CreateAnsi(Path("lone.pmf").c_str(), h), CVL_OK);
  ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(p3.c_str(), "lone.bin", CVL_MSK_BIN)), CVL_OK);
  PMF_Close(h);

  const std::string out = Path("out");
  std::filesystem::create_directory(out);
  auto extract = [&](const std::string& container, CVL_FILELIST& files) {
    PMF_HANDLE_PTR r;
    int rc = PMF_OpenRead(container.c_str(), r);
    if (rc == CVL_OK) {
      rc = PMF_ExtractSet(*r, files, Template().c_str(), 0, nullptr, nullptr, false, false);
      PMF_Close(r);
    }
    return rc;
  };
  CVL_FILELIST files;
  ASSERT_EQ(extract(Path("two.pmf"), files), CVL_OK);
  ASSERT_EQ(files.size(), 2u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
  EXPECT_TRUE(Read(files[0].path) == first);
  EXPECT_TRUE(Read(files[1].path) == second);
  ASSERT_EQ(extract(Path("lone.pmf"), files), CVL_OK);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(Read(files[0].path) == lone);
  // Emptied so that files from the successful runs cannot be taken for leftovers of the failing
  // ones below.
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);

  // An output limited to one mebibyte: the write fails part way (EFBIG) in a child process.
  for (const std::string& container : {Path("lone.pmf"), Path("two.pmf")}) {
    SCOPED_TRACE(container);
    // The limit applies to a whole process, and an unprivileged process cannot raise a lowered
    // hard limit again, so only a child gets it.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // By default SIGXFSZ ends the process; when it is ignored, the write beyond the limit
      // returns an error that the extraction can report.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1u << 20, 1u << 20};
      CVL_FILELIST got;
      // _exit leaves out the exit handlers and stream buffers inherited from the parent. Code 0 is
      // the expected write error, 100 a limit that could not be set, 101 any other result, success
      // included.
      _exit(setrlimit(RLIMIT_FSIZE, &limit) != 0 ? 100 : extract(container, got) == CVL_ERR_WRITE ? 0 : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Both contents exceed the limit and may leave nothing behind; first.bin stays below it and is
    // not checked.
    for (const char* name : {"lone.bin", "second.bin"})
      EXPECT_FALSE(std::filesystem::exists(out + "/" + name)) << name;
  }
}

TEST_F(Pmf, AlternativesKeepOneMemberPerGroup) {
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(Path("alt.pmf").c_str(), h), CVL_OK);
  // body.txt has the alternative flag and shares the value 1 with body.htm, so the two form one
  // group; att.doc has 2 and stands alone.
  struct {
    const char* name;
    std::uint32_t flags;
  } parts[] = {{"body.txt", PMF_FLAG_ALTERNATIVE | 1}, {"body.htm", 1}, {"att.doc", 2}};
  for (const auto& p : parts)
    ASSERT_EQ(PMF_AddOriginalData(*h, cvl_MakeFileSpec("m", p.name, CVL_MSK_BIN, p.flags), "x", 1),
              CVL_OK);
  std::filesystem::create_directory(Path("out"));
  // 0 picks body.txt and 1 picks body.htm; 5 lies past the end of the group and gets its last
  // member, again body.htm.
  for (int alternative : {0, 1, 5}) {
    CVL_FILELIST files;
    ASSERT_EQ(PMF_ExtractAlternative(*h, 0, alternative, files, Template().c_str()), CVL_OK);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_STREQ(files[0].name, alternative == 0 ? "body.txt" : "body.htm");
    EXPECT_STREQ(files[1].name, "att.doc");
    for (const auto& f : files) std::filesystem::remove(f.path);
    // With the listed files removed, anything left would be the alternative that was not chosen.
    EXPECT_TRUE(std::filesystem::is_empty(Path("out")));
  }
  bool further = true;
  std::uint32_t format = 0;
  int run = 0;
  ASSERT_EQ(PMF_GetSetInfo(*h, 0, further, format, run), CVL_OK);
  EXPECT_EQ(format, CVL_MSK_BIN);
  EXPECT_EQ(run, 0);
}

}  // namespace
