// The fax page document: either the pages of a fax file (FG3, FG4, TG3, TG4), shown one at a
// time, annotated with drawing objects and written back into the file page by page; or a
// stationery document (a fax logo or a cover page) made of drawing objects and kept in a compound
// file with its embedded items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "afx.h"
#include "afxole.h"
#include "afxtempl.h"
#include "win32/menu.h"
#include "faxdoc/fax_object.h"
#include "faxdoc/page_image.h"
#include "foundation/zyq_client.h"

class CFaxView;

// Document kinds beside the fax file masks of the conversion library.
inline constexpr std::uint32_t kFaxKindUnknown = 0;
inline constexpr std::uint32_t kFaxKindOldLogo = 3;
inline constexpr std::uint32_t kFaxKindOldCover = 6;
inline constexpr std::uint32_t kFaxKindStationery = 9;

// A place-holder field that a stationery text may hold.
struct _tagFIELD {
  int length;         // characters the field reserves on the page
  int group;          // 0 built in, 1 originator, 2 recipient, 3 other directory field
  char name[16];      // the field's key
  char caption[64];   // the text of the field menu and of the place-holder
};

class CFaxDoc : public COleServerDoc {
  DECLARE_DYNCREATE(CFaxDoc)

 public:
  CFaxDoc();
  ~CFaxDoc() override;

  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCWSTR path) override;
  void OnCloseDocument() override;
  void Serialize(CArchive& ar) override;
  void DeleteContents() override;

  // Opens a fax file page by page, or reads a stationery file; the kind is found by the
  // classifier unless it was preset.
  BOOL DoOpenDocument(LPCWSTR path);
  // Sets the kind while it is still unknown.
  void PresetFormat(std::uint32_t kind) {
    if (format == kFaxKindUnknown) format = kind;
  }
  BOOL IsFaxFile() const;

  // ---- For the view.
  CFaxView* GetView();
  // Paints the current page's image and its objects (and, for an editable view, the handles of
  // the selected objects); false when the page image could not be painted.
  bool Draw(CDC* dc, CFaxView* view);
  // The objects of the current page in z-order, with the handles as Draw paints them.
  void DrawObjects(CDC* dc, CFaxView* view);
  CDrawBitmap* GetCurrentPageBitmap() const;
  // The page size in page pixels: the current page's for a fax file, else the paper size of the
  // settings (A4 1653 x 2300, Letter 1700 x 2200); (0, 0) without content.
  SIZE GetPageSize();

  // ---- Objects of the current page (z-order: head at the bottom).
  void AddObject(CFaxObj* object);
  // Takes the object out of the list (it is not deleted) and out of every view's selection.
  void RemoveObject(CFaxObj* object);
  CFaxObj* ObjectAtPoint(POINT point) const;
  // Deletes every object of the current page.
  void DeleteObjects();

  // ---- Pages. Leaving a modified page writes it back into the file first.
  void GoFirstPage();
  void GoPreviousPage();
  void GoNextPage();
  void GoLastPage();
  // Page changes are refused (false) for a big-endian TIFF and when the file operation fails.
  bool InsertPage(int index);
  bool DeletePage(int index);
  // Writes the current page with its objects merged into the image into the fax file at path
  // (the document's own file, or another); true without a path.
  bool SavePage(LPCWSTR path);
  bool CanChangePages() const { return IsFaxFile() && !bigEndianTiff; }

  // ---- Place-holder fields.
  // Fills the field table once: the fields of the directory's field class for the user
  // interface's language ("FAXCOVER" when there is none), then the seven built-in fields.
  void GetFields();
  // Puts the fields into the menu (sub-menu 0 the originator's, 1 the recipient's, the menu itself
  // the others), as owner-drawn items with the commands from kFirstFieldCommand; once unless
  // forced.
  void FillFieldsMenu(HMENU menu, BOOL force);
  static constexpr UINT kFirstFieldCommand = 13300;
  static constexpr int kMaxDirectoryFields = 1000;

  // ---- Saving. A fax file writes its current page back; stationery is stored as a compound
  // file and, for the stationery editor, published on the server under its server path.
  BOOL SaveModified() override;
  BOOL DoSave(LPCWSTR path, BOOL replace = TRUE) override;
  BOOL OnSaveDocument(LPCWSTR path) override;
  // Saves to another file and keeps the document's own name and modified state.
  BOOL SaveCopyAs(LPCWSTR path);
  // Uploads the saved file to the server path, sets its display name and removes the server's
  // renderings of it; 0, or the message number of the failure (9013 upload, 11000 key update).
  UINT PublishStationery(LPCWSTR savedPath);
  // The base name of a stationery server path (after the last '/', without the text from the
  // last '.'); false for a path outside the stationery folder, a name that is not a plain file
  // name, or one with double quotes or control characters.
  static bool StationeryBaseName(const std::string& serverPath, std::string& base);
  // The nine server paths of a stationery's renderings (four resolutions, page images and field
  // lists, and a preview picture).
  static std::vector<std::string> RenderingPaths(const std::string& base);

  // Set by the stationery editor: the document is stationery to publish, its server path and the
  // display name kept beside it.
  bool isStationery = false;
  std::string remoteFileName;
  std::string stationeryName;

  std::uint32_t format = kFaxKindUnknown;
  int pageCount = 0;
  bool fieldsMenuFilled = false;
  SIZE pageSize{0, 0};
  bool hasContent = true;
  CArray<_tagFIELD, const _tagFIELD&> fields;
  short coding = 0;
  UINT resolution = 0;
  int currentPage = 0;
  CTypedPtrList<CObList, CFaxObj*> objects;
  CTypedPtrList<CObList, CDrawBitmap*> pages;
  CFaxView* view = nullptr;
  CArray<int, int> pageRotations;
  bool writable = false;
  bool bigEndianTiff = false;

 protected:
  COleServerItem* OnGetEmbeddedItem() override;
  // Brings every server item of the document up to date before the in-place editing ends.
  void OnDeactivateUI(BOOL undoable) override;
  // Tells the user of a failed save (string number); the caption is "Error".
  virtual void ShowSaveMessage(UINT textId);
  // A G3 or G4 fax file just saved under a name ending in ".tif" (any case) becomes a TIFF fax of
  // its coding, and with adoptFormat (the document takes that name) the format follows; when the
  // conversion fails the fax file stays under the name and nothing else is left behind.
  void ConvertSavedFaxToTiff(const CString& name, bool adoptFormat);

 private:
  void Reset();
  // Deletes every page object and the recorded rotations.
  void DeletePages();
  void ActivatePage();
  // Leaves the current page for another index (nothing when it is the same page).
  void LeavePageFor(int index);
  // The coded data of page `page` (from 1) read from the file into the page object.
  bool ReadPageInfo(int page, CDrawBitmap& bitmap, UINT index);
  // Replaces the document's file by a copy made by a page operation.
  bool ReplaceFileBy(const std::string& copy);
  std::string NarrowPath() const;
  int ViewRotation();
  int pageOpCounter_ = 0;
  unsigned preparedConversions_ = 0;  // a bit per conversion prepared by the constructor
  std::vector<std::u16string> fieldCaptions_;
  CZyqClient log_{"faxdoc"};  // the data of the field menu's items
};
