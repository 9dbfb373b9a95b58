// Resource numbers of the HTML edit view's own dialogs (insert picture, paste special).
#pragma once

#define IDD_HTMLEDIT_PICTURE 31600
#define IDC_HTMLEDIT_PICTURE_SRC 31601
#define IDC_HTMLEDIT_PICTURE_BROWSE 31602
#define IDD_HTMLEDIT_PASTESPECIAL 31610
#define IDC_HTMLEDIT_PASTE_HTML 31611
#define IDC_HTMLEDIT_PASTE_TEXT 31612
