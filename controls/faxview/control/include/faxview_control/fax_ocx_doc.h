// The fax viewer's document: the fax page document of the message editors as the viewer control
// shows it. Saving under a name ending in ".tif" turns a G3 or G4 fax file into a TIFF fax (and
// keeps the fax file under that name when the conversion fails); once the document's own file
// holds the saved pages, the annotations are part of them and leave the object list.
#pragma once

#include "faxdoc/fax_document.h"
#include "foundation/zyq_client.h"

class CFaxOcxDoc : public CFaxDoc {
  DECLARE_DYNCREATE(CFaxOcxDoc)

 public:
  CFaxOcxDoc();
  ~CFaxOcxDoc() override;

  // path empty or null: asks for a name in the save dialog (FALSE on cancel). bReplace makes
  // the saved file the document's path.
  BOOL DoSave(LPCWSTR path, BOOL bReplace = TRUE) override;
  // The empty initial state, without changes.
  void ResetDocument();

 private:
  CZyqClient log_;
};
