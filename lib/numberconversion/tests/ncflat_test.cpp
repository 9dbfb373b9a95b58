// The flat call interface: its records, codes instead of exceptions, and the same calls from a C
// program compiled by gcc and from Python's ctypes against the shared library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/ncflat.h"
#include "numberconversion/ncflat_records.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/update_manager.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"

using namespace Vo::NumberConversion;

namespace {

// The environment a foreign program needs to load the library built here.
std::string FlatPreload() {
  // These are shell assignments put in front of a command, so each must end in a space. This one
  // turns off the leak report of AddressSanitizer, which would otherwise change the output or exit
  // code of a foreign program.
  std::string env = "ASAN_OPTIONS=detect_leaks=0 ";
  // An empty macro adds nothing, so LD_PRELOAD is set only when there is a library to name.
  if (*VELDRA_NCFLAT_PRELOAD) env += std::string("LD_PRELOAD=") + VELDRA_NCFLAT_PRELOAD + " ";
  return env;
}

// Each test starts with no engine running. A test that needs configuration calls WriteShare first
// and then starts the engine through the flat interface.
class Flat : public testing_support::RootTest {
 protected:
  // Runs after a failed ASSERT too, and also when the test never started an engine. The engine is
  // released before the base class takes down its own part.
  void TearDown() override {
    ReleaseNCOLib();
    RootTest::TearDown();
  }
  // The team's fixture configuration on the share C:\Share\NCO.
  void WriteShare() {
    nc_test::LogCapture quiet;
    // The update manager used below belongs to the singleton, so the engine has to run while the
    // share is written.
    ASSERT_TRUE(InitNCOLib(u"NumberConversionPrepare", u"C:\\Share\\NCO", nullptr, 0, false));
    NCMainTree fixture;
    // The temporary holder from ReadXml keeps the node tree alive until Update returns.
    fixture.Update(*nc_test::ReadXml(nc_test::FixtureText("NCOMainTree.xml")));
    ASSERT_EQ(NumberConversionAdmin::GetSingletonInst().GetUpdateManager()->WriteFullUpdate(fixture), 1);
    // Leaves the share's files behind but no running engine, so the caller's own NCInitLib is a
    // real first start.
    ReleaseNCOLib();
  }
};

}  // namespace

TEST_F(Flat, RecordsKeepTheirEntriesAndNumbersTheirVariables) {
  NCVariableList list;
  NCVariableListInit(&list);
  // Add returns 1 for a new name and 0 for one already present. A refused add leaves the old
  // value: entry 0 is still "Munich" after "Berlin" was offered.
  EXPECT_EQ(NCVariableListAdd(&list, "Location", "Munich"), 1);
  EXPECT_EQ(NCVariableListAdd(&list, "Location", "Berlin"), 0);
  EXPECT_EQ(NCVariableListAdd(&list, "location", "Berlin"), 1);  // names compare exactly
  EXPECT_EQ(NCVariableListCount(&list), 2);
  EXPECT_STREQ(NCTextGet(NCVariableListAt(&list, 0)->value), "Munich");
  // With two entries the valid indexes are 0 and 1; one past the end gives null.
  EXPECT_EQ(NCVariableListAt(&list, 2), nullptr);
  EXPECT_EQ(NCVariableListRemove(&list, "Nothing"), 0);
  EXPECT_EQ(NCVariableListRemove(&list, "Location"), 1);
  // Removal closes the gap, so the entry that was at index 1 is now at 0.
  EXPECT_STREQ(NCTextGet(NCVariableListAt(&list, 0)->name), "location");

  NCNumberHandle number;
  NCNumberHandleInitText(&number, "+4989123");
  // Kept only to compare addresses. Once a new text brings variables the handle returns another
  // list, so a caller must fetch the pointer again after changing the number.
  const NCVariableList* none = NCNumberHandleGetVariables(&number);
  EXPECT_EQ(NCVariableListCount(none), 0);
  // The part before the first semicolon is the number, and each further part is one name=value
  // variable, which makes two here.
  NCNumberHandleSetText(&number, "+4989123;Location=Munich;PurposeOfNumber=2");
  const NCVariableList* some = NCNumberHandleGetVariables(&number);
  EXPECT_NE(some, none);
  EXPECT_EQ(NCVariableListCount(some), 2);
  EXPECT_STREQ(NCNumberHandleGetPrefixedNumber(&number), "+4989123");
  // Replaces the variables instead of merging them: Location and PurposeOfNumber go, and the text
  // is rebuilt from the number and the one entry of the list. The list stays the caller's and is
  // destroyed separately below.
  NCNumberHandleSetVariables(&number, &list);
  EXPECT_STREQ(NCNumberHandleGetText(&number), "+4989123;location=Berlin");
  EXPECT_EQ(NCNumberHandleGetForm(&number), 0);
  NCNumberHandleDestroy(&number);
  NCVariableListDestroy(&list);

  EXPECT_STREQ(NCResultName(7), "None");
  EXPECT_STREQ(NCResultName(-99), "ErrorNoRuleMatched");
  EXPECT_EQ(NCCallTypeToCode(CallTypeValue::External), -100);
}

TEST_F(Flat, NothingIsThrownBeforeTheEngineStartsOrWhenAConversionFails) {
  NCNumberHandle number;
  NCNumberHandleInit(&number);
  // Without an engine a conversion answers -100, while registering a client and listing locations
  // answer 0.
  EXPECT_EQ(NCNormalizeText("0891234567", &number), -100);
  EXPECT_EQ(NCRegisterClient("Fax"), 0);
  NCText* text = NCTextCreate();
  EXPECT_EQ(NCGetLocations(text), 0);

  WriteShare();
  ASSERT_EQ(NCInitLib("NCTest", "C:\\Share\\NCO"), 1);
  NCNormalizeInput input;
  NCNormalizeInputInit(&input, "abc");
  // The input holds plain char pointers, so a string set here must outlive the call, as a literal
  // does.
  input.client = "Fax";
  NCNormalizeOutput output;
  NCNormalizeOutputInit(&output);
  // Filled beforehand so that the failing call can be seen to leave the output alone.
  NCNumberHandleSetText(&output.number, "+491");
  EXPECT_EQ(NCNormalize(&input, &output), -99);
  EXPECT_STREQ(NCNumberHandleGetText(&output.number), "+491");  // unchanged by the failure
  EXPECT_EQ(NCGetConnectPoints("Fax", text), 1);
  EXPECT_STREQ(NCTextGet(text), "Berlin desk;DefaultConnectPoint");
  EXPECT_EQ(NCGetConnectPoints("Nobody", text), 0);
  NCNormalizeOutputDestroy(&output);
  NCNumberHandleDestroy(&number);
  NCTextFree(text);
}

TEST_F(Flat, ACProgramAndPythonCallTheSharedLibrary) {
  // The programs below run in processes of their own, so the configuration reaches them through
  // the files written here, not through this test's memory.
  WriteShare();
  const std::filesystem::path dir = root() / "flat";
  std::filesystem::create_directories(dir);
  // In a raw string the backslashes reach the C compiler as written. The order matters: localizing
  // and the call type check both read the number that the first normalization left in out. A
  // failed start returns 2, which the exit code check reports.
  const char* program = R"(#include <stdio.h>
#include "numberconversion/ncflat.h"
int main(void) {
  NCNumberHandle number;
  NCNumberHandleInit(&number);
  printf("before=%d\n", NCNormalizeText("0891234567", &number));
  if (NCInitLib("NCTest", "C:\\Share\\NCO") != 1) return 2;
  NCNormalizeInput in;
  NCNormalizeInputInit(&in, "0891234567");
  in.client = "Fax";
  NCNormalizeOutput out;
  NCNormalizeOutputInit(&out);
  int r = NCNormalize(&in, &out);
  printf("normalize=%d %s %s\n", r, NCResultName(r), NCNumberHandleGetText(&out.number));
  NCLocalizeInput lin;
  NCLocalizeInputInit(&lin, &out.number);
  lin.client = "Fax";
  NCLocalizeOutput lout;
  NCLocalizeOutputInit(&lout);
  r = NCLocalize(&lin, &lout);
  printf("localize=%d %s\n", r, NCTextGet(lout.number));
  NCCallTypeInput cin;
  NCCallTypeInputInit(&cin, &out.number);
  cin.client = "Fax";
  r = NCCheckCallType(&cin);
  printf("calltype=%d %s\n", r, NCResultName(r));
  NCNormalizeInputInit(&in, "abc");
  r = NCNormalize(&in, &out);
  printf("failed=%d %s\n", r, NCResultName(r));
  NCLocalizeOutputDestroy(&lout);
  NCNormalizeOutputDestroy(&out);
  NCNumberHandleDestroy(&number);
  NCReleaseLib();
  return 0;
}
)";
  // The temporary stream closes at the end of the statement, so the source is complete on disk
  // before gcc reads it.
  std::ofstream(dir / "flat.c") << program;
  const std::string exe = (dir / "flat").string();
  // With -std=c99 and -Werror the header must be plain C without a single warning. "-x none" ends
  // the forced C language, as gcc would otherwise parse the library as source. The rpath lets the
  // program find the library at run time, and 2>&1 brings compiler messages into buildOut.
  auto [built, buildOut] = testing_support::RunCommand("gcc -x c -std=c99 -Wall -Werror -I" VELDRA_NCFLAT_INCLUDE " " +
                                                       (dir / "flat.c").string() + " -x none -Wl,--allow-shlib-undefined " VELDRA_NCFLAT_LIBRARY " " VELDRA_NCFLAT_MORE_LIBS " -Wl,-rpath," +
                                                       std::filesystem::path(VELDRA_NCFLAT_LIBRARY).parent_path().string() +
                                                       " -o " +
                                                       exe + " 2>&1");
  ASSERT_EQ(built, 0) << "gcc (Debian package gcc): " << buildOut;
  // Both programs must print exactly this. 0891234567 becomes +49891234567, which localizes to
  // 1234567 without +4989 and gives call type 4; "abc" then fails with -99.
  const std::string expected =
      "before=-100\nnormalize=1 Ok +49891234567\nlocalize=1 1234567\ncalltype=4 CallTypeArea\n"
      "failed=-99 ErrorNoRuleMatched\n";
  auto [ran, output] = testing_support::RunCommand(FlatPreload() + exe + " 2>&1");
  EXPECT_EQ(ran, 0) << output;
  EXPECT_EQ(output, expected);

  // The ctypes structures repeat the C records field by field, so a change of order or type in the
  // header has to be made here too. ctypes takes results and plain integers for C int, hence the
  // restype lines for returned strings and the argtypes for NCTextGet, whose pointer arrives as a
  // Python integer and could be cut to 32 bits.
  const std::string script = R"(import ctypes
lib = ctypes.CDLL(")" VELDRA_NCFLAT_LIBRARY R"(")
class Handle(ctypes.Structure):
    _fields_ = [("variables", ctypes.c_void_p), ("number", ctypes.c_void_p), ("text", ctypes.c_void_p)]
class NormalizeInput(ctypes.Structure):
    _fields_ = [("number", ctypes.c_char_p), ("client", ctypes.c_char_p), ("connectPoint", ctypes.c_char_p),
                ("variables", ctypes.c_void_p)]
class NormalizeOutput(ctypes.Structure):
    _fields_ = [("number", Handle), ("variables", ctypes.c_void_p)]
class LocalizeInput(ctypes.Structure):
    _fields_ = [("number", ctypes.POINTER(Handle)), ("client", ctypes.c_char_p), ("connectPoint", ctypes.c_char_p),
                ("variables", ctypes.c_void_p)]
class LocalizeOutput(ctypes.Structure):
    _fields_ = [("number", ctypes.c_void_p), ("variables", ctypes.c_void_p)]
class CallTypeInput(ctypes.Structure):
    _fields_ = [("number", ctypes.POINTER(Handle)), ("client", ctypes.c_char_p), ("connectPoint", ctypes.c_char_p),
                ("variables", ctypes.c_void_p), ("location", ctypes.c_char_p)]
lib.NCResultName.restype = ctypes.c_char_p
lib.NCNumberHandleGetText.restype = ctypes.c_char_p
lib.NCTextGet.restype = ctypes.c_char_p
lib.NCTextGet.argtypes = [ctypes.c_void_p]
name = lambda r: lib.NCResultName(r).decode()
h = Handle(); lib.NCNumberHandleInit(ctypes.byref(h))
print("before=%d" % lib.NCNormalizeText(b"0891234567", ctypes.byref(h)))
assert lib.NCInitLib(b"NCTest", b"C:\\Share\\NCO") == 1
out = NormalizeOutput(); lib.NCNormalizeOutputInit(ctypes.byref(out))
r = lib.NCNormalize(ctypes.byref(NormalizeInput(b"0891234567", b"Fax", None, None)), ctypes.byref(out))
print("normalize=%d %s %s" % (r, name(r), lib.NCNumberHandleGetText(ctypes.byref(out.number)).decode()))
lout = LocalizeOutput(); lib.NCLocalizeOutputInit(ctypes.byref(lout))
r = lib.NCLocalize(ctypes.byref(LocalizeInput(ctypes.pointer(out.number), b"Fax", None, None)), ctypes.byref(lout))
print("localize=%d %s" % (r, lib.NCTextGet(lout.number).decode()))
r = lib.NCCheckCallType(ctypes.byref(CallTypeInput(ctypes.pointer(out.number), b"Fax", None, None, None)))
print("calltype=%d %s" % (r, name(r)))
r = lib.NCNormalize(ctypes.byref(NormalizeInput(b"abc", b"Fax", None, None)), ctypes.byref(out))
print("failed=%d %s" % (r, name(r)))
lib.NCLocalizeOutputDestroy(ctypes.byref(lout)); lib.NCNormalizeOutputDestroy(ctypes.byref(out))
lib.NCNumberHandleDestroy(ctypes.byref(h)); lib.NCReleaseLib()
)";
  std::ofstream(dir / "flat.py") << script;
  // Standard error is merged in, so a stray message breaks the comparison, and a failed assert in
  // the script shows as a traceback and a non-zero exit code.
  auto [pyRan, pyOut] = testing_support::RunCommand(FlatPreload() + "/usr/bin/python3 " + (dir / "flat.py").string() + " 2>&1");
  EXPECT_EQ(pyRan, 0) << pyOut;
  EXPECT_EQ(pyOut, expected);
}
