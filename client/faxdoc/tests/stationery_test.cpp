// Stationery files and fax saving: a saved stationery is a compound file that olefile lists and a
// Python reader of the archive layout (written here from the record layouts, sharing no code)
// decodes; a contents stream written in Python and packed by gsf opens with the same objects;
// crafted files fail cleanly; an FG4 fax saved as ".TIF" becomes a Group 4 TIFF (tiffinfo) and
// an unmodified fax saved elsewhere is a byte copy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "afxole.h"
#include "cheapcvl/format_codes.h"
#include "com/oleobj.h"
#include "faxdoc/fax_document.h"
#include "faxdoc/text_object.h"
#include "richcvl/fax_convert.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/path_map.h"

namespace {

// Checks saving and opening of documents against outside tools, so that an error made alike in the
// writer and the reader can't hide. One test saves objects and has a Python script decode the file
// before the program reopens it; the next two go the other way, packing Python-made streams with
// gsf and opening them, valid and malformed. The last converts a TIFF to FG4, opens it, and saves
// it once untouched and once with a box added. Documents use Windows paths while the tools need
// native ones, so each path passes through Native before it reaches a command.
std::string Native(const char16_t* path) {
  std::string native;
  EXPECT_TRUE(win32::MapPath(path, native));
  return native;
}

// Binary mode keeps the bytes as they are, which the byte-copy comparison depends on. A file that
// can't be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A document whose failures are recorded instead of shown.
class QuietFaxDoc : public CFaxDoc {
 public:
  // These documents are local variables, so the framework must not delete them on close.
  QuietFaxDoc() { m_bAutoDelete = FALSE; }
  // Counts the failure and shows nothing, so an unattended run isn't held up; the tests expect 0
  // after a good open and 1 after a malformed file.
  void ReportSaveLoadException(LPCWSTR, CException*, BOOL, UINT) override { ++reported; }
  int reported = 0;
  std::vector<UINT> messages;

 protected:
  void ShowSaveMessage(UINT id) override { messages.push_back(id); }
};

// The reader of the stationery archive: the object list's classes, rectangles, pens, brushes,
// shapes, points and texts, from the layouts alone.
constexpr char kArchiveReader[] = R"(
import struct, sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(' '.join(sorted('/'.join(e) for e in ole.listdir(streams=True, storages=True))))
b = ole.openstream('Contents').read()
p = 0
def take(fmt):
    global p
    v = struct.unpack_from('<' + fmt, b, p)
    p += struct.calcsize('<' + fmt)
    return v
names, nxt = {}, 1
def klass():
    global nxt, p
    tag, = take('H')
    if tag == 0xFFFF:
        schema, n = take('HH')
        name = b[p:p + n].decode()
        p += n
        names[nxt] = name
        nxt += 1
    else:
        name = names[tag & 0x7FFF]
    nxt += 1
    return name
print('pages', take('H')[0])
for i in range(take('H')[0]):
    name = klass()
    l, t, r, bo, hp, ps, pwx, pwy, pc, hb, bs, bc, bh = take('4iH4IH3I')
    line = '%s %d,%d,%d,%d pen %d/%d/%d/%06x brush %d/%d/%06x' % (name, l, t, r, bo, hp, ps, pwx, pc, hb, bs, bc)
    if name in ('CDrawRect', 'CDrawText'):
        line += ' shape %d' % take('Hii')[0]
    if name == 'CDrawText':
        field = b[p:p + 20].split(b'\0')[0].decode()
        p += 20
        colour, flags = take('II')
        height, = struct.unpack_from('<i', b, p)
        p += 60
        n, = take('I')
        text = b[p:p + n].decode('cp1252') if n else ''
        p += n + 1 if n else 0
        line += ' text %r field %r height %d' % (text, field, height)
    if name == 'CDrawPoly':
        count, capacity = take('HH')
        line += ' points %s' % [take('ii') for _ in range(count)]
    if name == 'CDrawOleObj':
        line += ' extent %d,%d' % take('ii')
        print(line)
        break
    print(line)
)";

// A negative lfHeight asks for a character height of 12 units, not a cell height, and is stored
// with its sign: the archive reader prints it as "height -12". The zeroed structure leaves the
// rest of the face name as null bytes.
LOGFONTA ArialFont() {
  LOGFONTA f{};
  f.lfHeight = -12;
  f.lfWeight = 400;
  std::strcpy(f.lfFaceName, "Arial");
  return f;
}

// Starts OLE before registering the drawing object's class, and undoes both in reverse order. The
// registration lets CreateNewItem make an embedded object by class id within the test.
class StationeryTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(AfxOleInit());
    ASSERT_EQ(com::RegisterDrawingObjectServer(), S_OK);
  }
  void TearDown() override {
    com::UnregisterDrawingObjectServer();
    OleUninitialize();
    RootTest::TearDown();
  }
};

TEST_F(StationeryTest, SavedStationeryIsACompoundFileOfTheObjects) {
  const std::string file = Native(u"C:\\logo.lgo");
  {
    QuietFaxDoc doc;
    doc.PresetFormat(kFaxKindStationery);
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.HasCompoundFile());
    // Just the built-in fields: this fixture puts no field class into a directory.
    EXPECT_EQ(doc.fields.GetSize(), 7);
    // A COLORREF keeps red in its lowest byte, so the blue pen RGB(0, 0, 255) is listed as ff0000
    // and the red brush as 0000ff.
    auto* box = new CDrawRect(RECT{10, 20, 300, 120}, TRUE, RGB(0, 0, 255), 3, TRUE, RGB(255, 0, 0), 4);
    doc.AddObject(box);
    // Starts with an empty rectangle; the points added below stretch it to their bounds, which are
    // listed as 5,6,50,60.
    auto* poly = new CDrawPoly(RECT{0, 0, 0, 0});
    doc.AddObject(poly);
    poly->AddPoint(POINT{5, 6});
    poly->AddPoint(POINT{50, 60});
    // The text is held in code page 1252, where \xC4 is one byte; the reader decodes it and prints
    // UTF-8, hence \xC3\x84 in the expected listing. The text colour RGB(0, 128, 0) turns up as
    // the brush colour 008000.
    doc.AddObject(new CDrawText(RECT{0, 200, 400, 260}, ArialFont(), RGB(0, 128, 0), 0, "Dear \xC4rger", 0));
    // A field text: the caption "Date" is stored as a placeholder in braces followed by blanks to
    // fill, and the field name goes into its own 20-byte slot of the record.
    doc.AddObject(new CDrawText(RECT{0, 300, 400, 340}, ArialFont(), 0, 0, "Date", 2, "DATE_SHORT", 22));
    auto* ole = new CDrawOleObj(RECT{500, 20, 600, 120});
    ole->extent = {2540, 2540};
    // Object and item point at each other: the item is given its object here, and the object holds
    // the item. The same links are checked after reopening.
    ole->item = new CDrawItem(&doc, ole);
    ASSERT_TRUE(ole->item->CreateNewItem(com::CLSID_DrawingObject));
    doc.AddObject(ole);
    ASSERT_TRUE(doc.OnSaveDocument(u"C:\\logo.lgo"));
    EXPECT_TRUE(doc.messages.empty());
  }
  const std::string reader = (root() / "reader.py").string();
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before Python runs it.
  std::ofstream(reader) << kArchiveReader;
  // Error output is merged into the listing, so a Python traceback appears in the failure message.
  const auto [rc, listing] = testing_support::RunCommand("/usr/bin/python3 " + reader + " " + file + " 2>&1");
  ASSERT_EQ(rc, 0) << listing;
  // The reader sorts the entry names, so "Contents" at position 0 means that no name sorting
  // before it, such as one starting with a control character, exists in the file.
  EXPECT_EQ(listing.substr(0, listing.find('\n')).find("Contents"), 0u) << listing;
  EXPECT_NE(listing.find("Embedding 1"), std::string::npos) << "the OLE item's storage: " << listing;
  // Searched as one string, so the five objects must follow each other in the order they were
  // added, with nothing between them. The reader stops after the OLE object because it doesn't
  // decode the item data behind it.
  EXPECT_NE(listing.find("pages 0\n"
                         "CDrawRect 10,20,300,120 pen 1/6/3/ff0000 brush 1/0/0000ff shape 0\n"
                         "CDrawPoly 5,6,50,60 pen 1/6/1/000000 brush 0/0/000000 points [(5, 6), (50, 60)]\n"
                         "CDrawText 0,200,400,260 pen 1/6/1/000000 brush 1/0/008000 shape 4 text 'Dear \xC3\x84rger' "
                         "field '' height -12\n"
                         "CDrawText 0,300,400,340 pen 1/6/1/000000 brush 1/0/000000 shape 7 text '{Date} ___ ___ ___' "
                         "field 'DATE_SHORT' height -12\n"
                         "CDrawOleObj 500,20,600,120 pen 1/6/1/000000 brush 1/0/000000 extent 2540,2540\n"),
            std::string::npos)
      << listing;

  // No format is preset here: opening the file has to set it to stationery.
  QuietFaxDoc back;
  ASSERT_TRUE(back.OnOpenDocument(u"C:\\logo.lgo"));
  EXPECT_EQ(back.format, kFaxKindStationery);
  ASSERT_EQ(back.objects.GetCount(), 5);
  EXPECT_EQ(back.pageCount, 0);
  POSITION pos = back.objects.GetHeadPosition();
  // The document pointer isn't part of the record, so loading has to set it to the new owner.
  EXPECT_EQ(back.objects.GetNext(pos)->document, &back);
  // GetNext returns the current object and moves on, so the bare calls step over the polygon here
  // and the field text below. The casts rely on the saved order: rectangle, polygon, text, field
  // text, OLE object.
  back.objects.GetNext(pos);
  auto* text = DYNAMIC_DOWNCAST(CDrawText, back.objects.GetNext(pos));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Dear \xC4rger");
  back.objects.GetNext(pos);
  auto* ole = DYNAMIC_DOWNCAST(CDrawOleObj, back.objects.GetNext(pos));
  ASSERT_NE(ole, nullptr);
  ASSERT_NE(ole->item, nullptr);
  // The links between object, item and document are rebuilt for the loaded instances.
  EXPECT_EQ(ole->item->object, ole);
  EXPECT_EQ(ole->item->GetDocument(), &back);
  EXPECT_EQ(back.reported, 0);

  // A copy of an OLE object clones its item into the document.
  auto* copy = DYNAMIC_DOWNCAST(CDrawOleObj, ole->DuplicateInto(&back));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->item, nullptr);
  // The copy needs an item of its own that points back at the copy, not at the original; its
  // extent and class id carry over.
  EXPECT_NE(copy->item, ole->item);
  EXPECT_EQ(copy->item->object, copy);
  EXPECT_EQ(copy->extent.cx, 2540);
  EXPECT_EQ(back.objects.GetTail(), copy);
  CLSID clsid{};
  copy->item->GetClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  // The copy is taken off the list before it is destroyed, so the list never holds a dead pointer;
  // the count returns to 5.
  back.RemoveObject(copy);
  copy->Destroy();
  EXPECT_EQ(back.objects.GetCount(), 5);
}

// A contents stream written from the layouts: no pages, a rectangle, a second rectangle by class
// reference, a text, and no OLE items.
constexpr char kContentsWriter[] = R"(
import struct, sys
def cls(name):
    return struct.pack('<HHH', 0xFFFF, 0, len(name)) + name.encode()
def base(rect, pen, brush):
    return struct.pack('<4iH4IH3I', *rect, 1, 6, pen[0], pen[0], pen[1], 1, 0, brush, 0)
font = struct.pack('<5i8B', -20, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + b'Arial'.ljust(32, b'\0')
assert len(font) == 60
text = 'Gr\xfc\xdfe'.encode('cp1252')
b = struct.pack('<H', 0) + struct.pack('<H', 3)
b += cls('CDrawRect') + base((1, 2, 3, 4), (2, 0x0000FF), 0x00FF00) + struct.pack('<Hii', 2, 16, 16)
b += struct.pack('<H', 0x8001) + base((5, 6, 70, 80), (1, 0), 0xFFFFFF) + struct.pack('<Hii', 6, 16, 16)
b += cls('CDrawText') + base((0, 100, 500, 160), (1, 0), 0x112233) + struct.pack('<Hii', 4, 16, 16)
b += b'\0' * 20 + struct.pack('<II', 0x112233, 1) + font + struct.pack('<I', len(text)) + text + b'\0'
b += struct.pack('<IH', 1, 0)
open(sys.argv[1], 'wb').write(b)
)";

TEST_F(StationeryTest, ContentsWrittenElsewhereOpens) {
  const std::filesystem::path folder = root() / "packed";
  std::filesystem::create_directories(folder);
  const std::string contents = (folder / "Contents").string();
  const std::string script = (folder / "write.py").string();
  std::ofstream(script) << kContentsWriter;
  // The pair isn't const because rc and out are assigned again by std::tie for the gsf call.
  auto [rc, out] = testing_support::RunCommand("/usr/bin/python3 " + script + " " + contents + " 2>&1");
  ASSERT_EQ(rc, 0) << out;
  const std::string packed = Native(u"C:\\packed.lgo");
  // Changing into the folder lets gsf be given the bare name "Contents", the name of the stream
  // that holds the archive.
  std::tie(rc, out) = testing_support::RunCommand("cd " + folder.string() + " && gsf createole " + packed + " Contents 2>&1");
  ASSERT_EQ(rc, 0) << "gsf (Debian package libgsf-bin): " << out;

  QuietFaxDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(u"C:\\packed.lgo"));
  ASSERT_EQ(doc.objects.GetCount(), 3);
  POSITION pos = doc.objects.GetHeadPosition();
  auto* ellipse = DYNAMIC_DOWNCAST(CDrawRect, doc.objects.GetNext(pos));
  ASSERT_NE(ellipse, nullptr);
  // Shape, pen and brush come straight from the packed numbers: pen colour 0x0000FF is RGB(255, 0,
  // 0) and brush 0x00FF00 is RGB(0, 255, 0).
  EXPECT_EQ(ellipse->shape, 2u);
  EXPECT_EQ(ellipse->pen.lopnWidth.x, 2);
  EXPECT_EQ(ellipse->pen.lopnColor, RGB(255, 0, 0));
  EXPECT_EQ(ellipse->brush.lbColor, RGB(0, 255, 0));
  // This object was written with the tag 0x8001 instead of a class name: the high bit marks a
  // reference and 1 is the index of the first class, CDrawRect. A wrong lookup would give a null
  // cast here.
  auto* arrow = DYNAMIC_DOWNCAST(CDrawRect, doc.objects.GetNext(pos));
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->shape, 6u);
  EXPECT_EQ(arrow->position.bottom, 80);
  auto* text = DYNAMIC_DOWNCAST(CDrawText, doc.objects.GetNext(pos));
  ASSERT_NE(text, nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
  // one: \xDFe would be read as a single escape.
  EXPECT_EQ(text->text, "Gr\xFC\xDF" "e");
  EXPECT_EQ(text->font.lfWeight, 700);
  EXPECT_STREQ(text->font.lfFaceName, "Arial");
  EXPECT_EQ(text->formatFlags, 1u);
  // The record holds no word list, so it is worked out from the text on loading; a text without
  // blanks gives one word.
  EXPECT_EQ(text->words.GetSize(), 1);
}

TEST_F(StationeryTest, CraftedStationeryFailsCleanly) {
  const std::filesystem::path folder = root() / "crafted";
  std::filesystem::create_directories(folder);
  // An object count far beyond the data, a polygon claiming more points than room, a text longer
  // than any record may hold.
  const struct {
    const char* name;
    // A Python statement that sets b, placed between the shared helper and the line that writes b
    // out. The three bodies claim 65534 objects with only one class header behind the count, nine
    // points with a capacity of two, and a text of 0x7FFFFFFF bytes. In the last, the 88 zero
    // bytes stand for the field name (20), colour and flags (8) and font (60), so that the length
    // is read at its proper place.
    const char* body;
  } cases[] = {
      {"many", "b = struct.pack('<HH', 0, 0xFFFE) + cls('CDrawRect')"},
      {"points", "b = struct.pack('<HH', 0, 1) + cls('CDrawPoly') + struct.pack('<4iH4IH3I', 0,0,0,0, 1,6,1,1,0, 0,0,0,0) + struct.pack('<HH', 9, 2)"},
      {"text", "b = struct.pack('<HH', 0, 1) + cls('CDrawText') + struct.pack('<4iH4IH3I', 0,0,0,0, 1,6,1,1,0, 0,0,0,0) + struct.pack('<Hii', 4, 16, 16) + b'\\0' * 88 + struct.pack('<I', 0x7FFFFFFF)"},
  };
  for (const auto& c : cases) {
    const std::string script = (folder / "w.py").string();
    std::ofstream(script) << "import struct, sys\n"
                             "def cls(name):\n    return struct.pack('<HHH', 0xFFFF, 0, len(name)) + name.encode()\n"
                          << c.body << "\nopen(sys.argv[1], 'wb').write(b)\n";
    const std::string contents = (folder / "Contents").string();
    auto [rc, out] = testing_support::RunCommand("/usr/bin/python3 " + script + " " + contents + " 2>&1");
    ASSERT_EQ(rc, 0) << out;
    // Widens the name one character at a time, which is correct because the names are plain ASCII.
    const std::u16string name = u"C:\\" + std::u16string(c.name, c.name + std::strlen(c.name)) + u".lgo";
    std::tie(rc, out) = testing_support::RunCommand("cd " + folder.string() + " && gsf createole " +
                                                    Native(name.c_str()) + " Contents 2>&1");
    ASSERT_EQ(rc, 0) << out;
    QuietFaxDoc doc;
    // The open must return FALSE, leave no content behind and report the failure exactly once, not
    // once per nested level. A new document per case keeps the count separate.
    EXPECT_FALSE(doc.OnOpenDocument(name.c_str())) << c.name;
    EXPECT_FALSE(doc.hasContent) << c.name;
    EXPECT_EQ(doc.reported, 1) << c.name;
  }
}

TEST_F(StationeryTest, FaxSavedAsTifBecomesTiffAndUnchangedFaxIsCopied) {
  // An FG4 fax made by the conversion library from a TIFF made by tiffcp.
  const std::string pbm = (root() / "page.tif").string();
  // A white page with a black 100 x 10 corner block, which the last check uses to tell that the
  // original picture survives the conversions.
  testing_support::RunPython(R"(
from PIL import Image, ImageDraw
im = Image.new('1', (1728, 300), 1)
ImageDraw.Draw(im).rectangle([0, 0, 99, 9], fill=0)
im.save(')" + pbm + R"(', dpi=(200, 200))
)");
  const std::string tg4 = (root() / "page-g4.tif").string();
  auto [rc, out] = testing_support::RunCommand("tiffcp -c g4 " + pbm + " " + tg4 + " 2>&1");
  ASSERT_EQ(rc, 0) << out;
  const std::string fg4 = Native(u"C:\\fax.fg4");
  CVL_FILELIST sources = {cvl_MakeFileSpec(tg4.c_str(), "", CVL_MSK_TG4)};
  CVL_FILELIST targets = {cvl_MakeFileSpec(fg4.c_str(), "", CVL_MSK_FG4)};
  // Zero means success; without the FG4 file there would be nothing to open below.
  ASSERT_EQ(tif_Convert(sources, targets, nullptr, CVL_MSK_FG4, nullptr, nullptr, false), 0);

  QuietFaxDoc doc;
  // The format is given before opening, unlike for stationery, which the tests above open without
  // it.
  doc.PresetFormat(CVL_MSK_FG4);
  ASSERT_TRUE(doc.OnOpenDocument(u"C:\\fax.fg4"));
  EXPECT_EQ(doc.pageCount, 1);

  // Unmodified, saved under another name: a byte copy.
  ASSERT_TRUE(doc.OnSaveDocument(u"C:\\copy.fg4"));
  EXPECT_EQ(FileBytes(Native(u"C:\\copy.fg4")), FileBytes(fg4));

  auto* box = new CDrawRect(RECT{200, 100, 400, 200});
  // Pen and brush are both made black, so that any pixel inside the box can be tested for 0.
  box->pen.lopnColor = box->brush.lbColor = 0;
  doc.AddObject(box);
  // A byte copy would lose the box, so the page has to be rendered and encoded again. The
  // extension picks the new format, in capitals too, and the document takes it over.
  ASSERT_TRUE(doc.DoSave(u"C:\\FAX.TIF", TRUE));
  EXPECT_EQ(doc.format, CVL_MSK_TG4);
  std::tie(rc, out) = testing_support::RunCommand("tiffinfo " + Native(u"C:\\FAX.TIF") + " 2>&1");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("Compression Scheme: CCITT Group 4"), std::string::npos) << out;
  // The page size stays 1728 x 300. (300, 150) lies in the added box (200..400, 100..200) and (50,
  // 5) in the original corner block, so both are black; (50, 150) lies in neither and stays white.
  const std::string judged = testing_support::RunPython(R"(
from PIL import Image
p = Image.open(')" + Native(u"C:\\FAX.TIF") + R"(').convert('L')
print(p.size, p.getpixel((300, 150)), p.getpixel((50, 5)), p.getpixel((50, 150)))
)");
  EXPECT_EQ(judged, "(1728, 300) 0 0 255\n");
}

}  // namespace
