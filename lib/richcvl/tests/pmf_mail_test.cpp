/*
 * Checks how mails and documents are stored in PMF containers and taken out again, using real
 * containers in a scratch directory. The mail tests build one from a small mail, list its record
 * sets by number, and compare names, formats and leftover temporary files. The conversion test
 * keeps one container open throughout, so its order matters: failures recorded by earlier steps
 * are what later lookups must report or skip. A stub engine takes the place of real conversion
 * there, with call counts and a settable status. The last test needs no file and runs the
 * set-matching rule over a table of cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/mail_text.h"
#include "mail_voice_test_util.h"
#include "richcvl/pmf_mail.h"
#include "richcvl/wave_file.h"

namespace {

using mail_voice_test::Scratch;

// Stands in for the conversion engine: writes one file of the target's lowest format bit, or
// fails with a fixed status.
class PmfMailFakeConverter : public CvlConverter {
 public:
  int XConvert(const CVL_FILELIST& input, CVL_FILELIST& output, std::uint32_t targetMask,
               const char* tmpl, std::uint32_t*, std::vector<std::uint16_t>*) override {
    // Both counters are updated before the failure check, so a refused call still shows up in
    // them.
    ++calls;
    lastInputs = input.size();
    // Returning here leaves the output list untouched and creates no file.
    if (fail) return fail;
    std::string path = tmpl;
    // The template must contain "%d", otherwise find yields npos and replace throws. The call
    // number keeps names distinct: with "x%d.tmp" the first call writes "xconv1.tmp", which still
    // begins with "x" and is therefore seen by TempFilesLeft.
    path.replace(path.find("%d"), 2, "conv" + std::to_string(calls));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("converted", f);
    std::fclose(f);
    // A value ANDed with its two's complement keeps only the lowest set bit: 12 (1100) gives 4
    // (0100). The result then has a single format even when several were acceptable.
    output.push_back(cvl_MakeFileSpec(path.c_str(), "out", targetMask & (~targetMask + 1)));
    return 0;
  }
  int calls = 0;
  std::size_t lastInputs = 0;
  // Zero lets the conversion succeed; any other value is returned as the status.
  int fail = 0;
};

class PmfMail : public Scratch {
 protected:
  // The leading "x" marks temporary files for TempFilesLeft, so a test's own files must not start
  // with it.
  std::string Tmpl() const { return Path("x%d.tmp"); }
  std::vector<std::vector<PMF_RECORD>> Sets(const std::string& pmf) {
    PMF_HANDLE_PTR h;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value. A container that does not open therefore yields an empty list, and the
    // caller's size check stops the test.
    EXPECT_EQ(PMF_OpenRead(pmf.c_str(), h), 0);
    std::vector<std::vector<PMF_RECORD>> sets;
    if (h) { EXPECT_EQ(PMF_ListRecords(*h, sets), 0); }
    return sets;
  }
  std::size_t TempFilesLeft() {
    std::size_t n = 0;
    // rfind with start position 0 can only match at the beginning, so this is a prefix test; its
    // bool result adds 0 or 1 to the count.
    for (auto& e : std::filesystem::directory_iterator(dir_))
      n += e.path().filename().string().rfind("x", 0) == 0;
    return n;
  }
};

TEST_F(PmfMail, PlainMailKeepsSegmentsAsOriginalsAndTheMailAsSetOne) {
  const std::string mail = Write("in.eml",
                                 "From: a\r\nSubject: b\r\n\r\nhello\r\nbegin 644 a.bin\r\n"
                                 "#86)C\r\n`\r\nend\r\nbye\r\n");
  const std::string pmf = Path("m.pmf");
  ASSERT_EQ(PMF_CreateAsciiMailPmfAnsi(pmf.c_str(), mail.c_str(), Tmpl().c_str()), 0);
  auto sets = Sets(pmf);
  ASSERT_EQ(sets.size(), 2u);
  // The attachment splits the text, giving three records in mail order: the text before it, a.bin,
  // and the text after it.
  ASSERT_EQ(sets[0].size(), 3u);
  EXPECT_STREQ(sets[0][1].name, "a.bin");
  EXPECT_EQ(sets[0][0].flags & PMF_FLAG_BODY, PMF_FLAG_BODY);
  ASSERT_EQ(sets[1].size(), 1u);
  EXPECT_STREQ(sets[1][0].name, "Received.eml");
  EXPECT_EQ(sets[1][0].format, CVL_MSK_ASC);
  EXPECT_EQ(TempFilesLeft(), 0u);

  // The mail pointer finds the unchanged mail inside the container.
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_OpenRead(pmf.c_str(), h), 0);
  std::int32_t position = 0, length = 0;
  int set = 0;
  ASSERT_EQ(PMF_GetMailPointer(*h, position, length, set, CVL_MSK_TXT, nullptr), 0);
  EXPECT_EQ(set, 1);
  // Position and length are byte offsets into the container file, so the mail has to be stored
  // there as one contiguous, unaltered run.
  EXPECT_EQ(Read(pmf).substr(position, length), Read(mail));

  // No line after the header: the mail itself is the only original.
  const std::string bare = Write("bare.eml", "From: a\r\nSubject: b\r\n\r\n");
  ASSERT_EQ(PMF_CreateAsciiMailPmfOem(Path("b.pmf").c_str(), bare.c_str(), Tmpl().c_str()), 0);
  sets = Sets(Path("b.pmf"));
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].size(), 1u);
  EXPECT_STREQ(sets[0][0].name, "Received.eml");
  EXPECT_EQ(sets[0][0].format, CVL_MSK_ASC);
}

TEST_F(PmfMail, MimeMailPartsBecomeTheFirstSetAndTheMailRecordTellsTheirFormats) {
  const std::string mail = Write(
      "in.eml",
      "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
      "Content-Type: text/plain\r\n\r\nbody\r\n--B\r\nContent-Type: application/pdf; name=r.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--B--\r\n");
  const std::string pmf = Path("m.pmf");
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(pmf.c_str(), h), 0);
  const CVL_FILESPEC entry = cvl_MakeFileSpec(mail.c_str(), "in.eml", CVL_MSK_EML);
  ASSERT_EQ(PMF_AddMimeFile(*h, entry, Tmpl().c_str()), 0);
  // The same mail is refused with status 11 under these flags. The later check for exactly two
  // sets also shows that the refused call added nothing.
  EXPECT_EQ(PMF_AddMimeFileVpim(*h, entry, Tmpl().c_str(), true, false, false), 11);
  PMF_Close(h);
  auto sets = Sets(pmf);
  // The order is the reverse of the plain mail form: here the mail record is set 0 and its parts
  // are set 1.
  ASSERT_EQ(sets.size(), 2u);
  // Compared for equality, not with a mask, so a missing or an extra format bit fails the test.
  EXPECT_EQ(sets[0][0].format, CVL_MSK_EML | CVL_MSK_MIT | CVL_MSK_BIN);
  ASSERT_EQ(sets[1].size(), 2u);
  EXPECT_EQ(sets[1][0].target, PMF_TARGET_ALL_PARTS);
  EXPECT_STREQ(sets[1][1].name, "r.pdf");
  EXPECT_EQ(TempFilesLeft(), 0u);

  // The main form keeps only the second of two parts.
  ASSERT_EQ(PMF_CreateAnsi(Path("main.pmf").c_str(), h), 0);
  ASSERT_EQ(PMF_AddMimeFileMain(*h, entry, Tmpl().c_str()), 0);
  PMF_Close(h);
  sets = Sets(Path("main.pmf"));
  ASSERT_EQ(sets.size(), 2u);
  ASSERT_EQ(sets[1].size(), 1u);
  EXPECT_STREQ(sets[1][0].name, "r.pdf");
}

TEST_F(PmfMail, VoiceMailPartsAreJoinedIntoOneMessageWav) {
  // Three A-law parts made by sox, sent as a voice message.
  std::string mail =
      "Mime-Version: 1.0\r\nContent-Type: multipart/voice-message; boundary=V\r\n\r\n";
  // Each part is 0.5 s at 8000 samples per second, that is 4000 samples, with tones of 300, 400
  // and 500 Hz.
  for (int i = 0; i < 3; ++i) {
    const std::string wav = Path("v" + std::to_string(i) + ".wav");
    Run("sox -n -r 8000 -c 1 -e a-law " + wav + " synth 0.5 sine " + std::to_string(300 + 100 * i),
        "sox");
    std::string b64;
    const std::string bytes = Read(wav);
    cvl_Base64Encode(bytes.data(), bytes.size(), b64, true);
    mail += "--V\r\nContent-Type: audio/wav\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=part" + std::to_string(i) +
            ".wav\r\n\r\n" + b64 + "\r\n";
    // From here on the audio exists only inside the mail, so the joined file must come from the
    // decoded parts.
    std::filesystem::remove(wav);
  }
  mail += "--V--\r\n";
  const std::string in = Write("vpim.eml", mail), pmf = Path("v.pmf");
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(pmf.c_str(), h), 0);
  ASSERT_EQ(PMF_AddMimeFileVpim(*h, cvl_MakeFileSpec(in.c_str(), "vpim.eml", CVL_MSK_EML),
                                Tmpl().c_str(), false, true, true),
            0);
  CVL_FILELIST files;
  // Set 0 is the mail itself; set 1 holds the single joined recording.
  ASSERT_EQ(PMF_ExtractSet(*h, files, Tmpl().c_str(), 1, nullptr, nullptr, false, false), 0);
  PMF_Close(h);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_STREQ(files[0].name, "message.wav");
  EXPECT_EQ(Run("soxi -e " + std::string(files[0].path), "sox"), "A-law\n");
  // The total is 12000 samples of sound plus 1600 between the parts: two gaps of 800 samples, or
  // 0.1 s each.
  EXPECT_EQ(Run("soxi -s " + std::string(files[0].path), "sox"), "13600\n");  // 3 x 4000 + 2 x 800
}

TEST_F(PmfMail, ConversionsInsideTheContainerAndTheirRecordedFailures) {
  const std::string pmf = Path("c.pmf");
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(pmf.c_str(), h), 0);
  ASSERT_EQ(PMF_AddOriginalData(*h, cvl_MakeFileSpec("t", "t.txt", CVL_MSK_TXT), "text", 4), 0);
  PmfMailFakeConverter engine;
  CVL_FILELIST files;
  std::vector<std::uint16_t> errors;

  // The originals satisfy a text target: extracted without any conversion.
  ASSERT_EQ(PMF_FileExtract(*h, files, Tmpl().c_str(), CVL_MSK_TXT | CVL_MSK_ASC, nullptr, errors,
                            pmf.c_str(), false, &engine),
            0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Read(files[0].path), "text");
  EXPECT_EQ(engine.calls, 0);
  // Extracted files belong to the caller. Left in place, this one would be counted by the
  // TempFilesLeft check below.
  std::remove(files[0].path);

  // A fax target goes through the engine; its results go to the caller.
  ASSERT_EQ(PMF_FileExtract(*h, files, Tmpl().c_str(), CVL_MSK_TG4, nullptr, errors, pmf.c_str(),
                            false, &engine),
            0);
  // The list still held the entry from the previous extraction, so a size of one shows that the
  // call replaces the list instead of appending to it.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].format, CVL_MSK_TG4);
  EXPECT_EQ(engine.lastInputs, 1u);
  std::remove(files[0].path);
  EXPECT_EQ(TempFilesLeft(), 0u);  // the extracted input is gone

  // A failing conversion is recorded: an error set that satisfies nothing, its code listed.
  engine.fail = 14;
  EXPECT_EQ(PMF_FileExtract(*h, files, Tmpl().c_str(), CVL_MSK_WAV, nullptr, errors, pmf.c_str(),
                            false, &engine),
            14);
  EXPECT_EQ(errors, std::vector<std::uint16_t>{14});
  std::vector<std::vector<PMF_RECORD>> sets;
  ASSERT_EQ(PMF_ListRecords(*h, sets), 0);
  // Only the original and the failure are stored. The earlier successful fax conversion left no
  // set, since its result went to the caller.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_STREQ(sets[1][0].path, "Error");
  // The error record keeps the format that was asked for, which tells later readers which
  // conversion failed.
  EXPECT_EQ(sets[1][0].format, CVL_MSK_WAV);
  int status = 0;
  // Tried with its own format, a foreign one and every bit set, so no mask can make an error set
  // pass for a usable result.
  for (std::uint32_t target : {std::uint32_t{CVL_MSK_WAV}, std::uint32_t{CVL_MSK_TXT}, 0xFFFFFFFFu})
    EXPECT_FALSE(pmf_SetSatisfies(*h, nullptr, sets[1], target, status));
  std::vector<PMF_DOCPOINTER> pointers;
  int set = 0;
  // Asking for the error set by number succeeds, but yields no documents, only the recorded code.
  // Set 2 below does not exist and gives 121 instead.
  ASSERT_EQ(PMF_GetDocumentPointers(*h, pointers, 0, &errors, set, false, 1, &engine), 0);
  EXPECT_TRUE(pointers.empty());
  EXPECT_EQ(errors, std::vector<std::uint16_t>{14});
  EXPECT_EQ(PMF_GetDocumentPointers(*h, pointers, 0, &errors, set, false, 2, &engine), 121);
  // The fixed forms: by number, by target (the originals satisfy text), and their failures.
  ASSERT_EQ(PMF_GetDocumentPointersOfSet(*h, pointers, 0, &errors, set), 0);
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_STREQ(pointers[0].name, "t.txt");
  EXPECT_EQ(pointers[0].length, 4);
  EXPECT_EQ(PMF_GetDocumentPointersOfSet(*h, pointers, -1, &errors, set), 121);
  EXPECT_EQ(PMF_GetDocumentPointersOfSet(*h, pointers, 5, &errors, set), 121);
  // Starts at an invalid number so that the 0 expected afterwards can only have been written by
  // the call.
  set = -1;
  ASSERT_EQ(PMF_GetDocumentPointersFor(*h, pointers, CVL_MSK_TXT, &errors, set, false, &engine), 0);
  EXPECT_EQ(set, 0);
  EXPECT_EQ(pointers.size(), 1u);
  EXPECT_EQ(PMF_GetDocumentPointersFor(*h, pointers, CVL_MSK_BMP, &errors, set, false, &engine), 121);
  EXPECT_TRUE(CheckConversionExistance(*h, CVL_MSK_TXT, 0));
  EXPECT_FALSE(CheckConversionExistance(*h, CVL_MSK_TXT, 1));

  // Without an engine the conversion fails and is recorded as well.
  EXPECT_EQ(PMF_FileExtract(*h, files, Tmpl().c_str(), CVL_MSK_TG3, nullptr, errors, pmf.c_str(),
                            false, nullptr),
            14);

  // The clean form removes what it extracted as sources and empties stale lists first.
  files = {cvl_MakeFileSpec("stale", "stale", CVL_MSK_TXT)};
  errors = {99};
  // The container now holds recorded failures for other targets; the empty error list expected
  // below shows that they do not leak into a request the originals satisfy.
  ASSERT_EQ(PMF_FileExtractClean(*h, files, Tmpl().c_str(), CVL_MSK_TXT, nullptr, errors,
                                 pmf.c_str(), &engine),
            0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Read(files[0].path), "text");
  EXPECT_TRUE(errors.empty());
  std::remove(files[0].path);

  // The container itself.
  ASSERT_EQ(PMF_FileExtract(*h, files, Tmpl().c_str(), CVL_MSK_PMF | CVL_MSK_TXT, nullptr, errors,
                            pmf.c_str(), false, &engine),
            0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].format, CVL_MSK_PMF);
  EXPECT_EQ(std::string(files[0].path), pmf);
  PMF_Close(h);
}

TEST(PmfMailSets, SatisfactionByFormatsAndRequestNumbers) {
  auto record = [](std::uint32_t format, std::uint32_t target, std::int32_t extra = 0) {
    PMF_RECORD r;
    r.format = format;
    r.target = target;
    r.extraInfo = extra;
    return r;
  };
  PMF_HANDLE dummy;
  struct Case {
    const char* what;
    std::vector<PMF_RECORD> set;
    std::vector<std::uint32_t> extra;
    std::uint32_t target;
    bool satisfies;
  };
  // Every record has to share a bit with the target, so one TG4 file spoils a text request.
  // Sharing only the EML bit is not enough. For request numbers, {2345, 7} compares its second
  // word with extraInfo and {2378, 0, 9} its third, while {1, 9, 9} fails although both later
  // words equal 9.
  const Case cases[] = {
      {"all files share a bit", {record(CVL_MSK_TXT, 0), record(CVL_MSK_BIN, 0)}, {},
       CVL_MSK_TXT | CVL_MSK_BIN, true},
      {"one file outside", {record(CVL_MSK_TXT, 0), record(CVL_MSK_TG4, 0)}, {}, CVL_MSK_TXT, false},
      {"mail split: parts inside an EML target",
       {record(CVL_MSK_EML | CVL_MSK_TXT, 0)}, {}, CVL_MSK_EML | CVL_MSK_TXT | CVL_MSK_BIN, true},
      {"only EML never", {record(CVL_MSK_EML, 0)}, {}, CVL_MSK_EML, false},
      {"EML target without EML in the target mask",
       {record(CVL_MSK_TXT, CVL_MSK_TXT)}, {}, CVL_MSK_EML | CVL_MSK_TXT, false},
      {"EML target with EML in the set's target",
       {record(CVL_MSK_TXT, CVL_MSK_EML)}, {}, CVL_MSK_EML | CVL_MSK_TXT, true},
      {"logo request matches", {record(CVL_MSK_TG3, CVL_MSK_TG3, 7)}, {2345, 7}, CVL_MSK_TG3, true},
      {"logo request other number", {record(CVL_MSK_TG3, CVL_MSK_TG3, 7)}, {2345, 8}, CVL_MSK_TG3, false},
      {"options record third word", {record(CVL_MSK_TG3, CVL_MSK_TG3, 9)}, {2378, 0, 9}, CVL_MSK_TG3, true},
      {"unknown record never", {record(CVL_MSK_TG3, CVL_MSK_TG3, 9)}, {1, 9, 9}, CVL_MSK_TG3, false},
  };
  for (const Case& c : cases) {
    int status = 0;
    // The request words are passed as a bare pointer without a length; null stands for no request,
    // as data() of an empty vector is not guaranteed to be null.
    EXPECT_EQ(pmf_SetSatisfies(dummy, c.extra.empty() ? nullptr : c.extra.data(), c.set, c.target,
                               status),
              c.satisfies)
        << c.what;
  }
}

}  // namespace
