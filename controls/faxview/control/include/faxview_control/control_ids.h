// Resource ids and commands of the fax viewer control: its texts, toolbar strip, property page
// and about box, and the page model's commands the toolbar and the dispatch interface send.
#pragma once

// Texts and resources.
#define IDB_FAXVIEW_TOOLBAR 13001
#define IDS_FAXVIEW_PAGE_CAPTION 13006
#define IDD_PROPPAGE_FAXVIEW 13007
#define IDC_FAXFILENAME 13016
#define IDS_FAXVIEW_TYPENAME 13090
#define IDD_ABOUTBOX_FAXVIEW 13091
#define IDB_FAXVIEW_TOOLBOX 13092
#define IDS_FAXVIEW_PAGE_NAME 13094

// Commands of the page model (sent to the view as WM_COMMAND without a notification code).
#define ID_FAX_STAMP 13118
#define ID_FAX_STAMP_FIRST 13120
#define ID_FAX_STAMP_LAST 13140
#define ID_FAX_SELECT 13143
#define ID_FAX_LINE 13144
#define ID_FAX_RECT 13145
#define ID_FAX_ROUNDRECT 13146
#define ID_FAX_ELLIPSE 13147
#define ID_FAX_TEXT 13148
#define ID_FAX_ARROW 13149
#define ID_FAX_POLYGON 13150
#define ID_FAX_TO_FRONT 13154
#define ID_FAX_TO_BACK 13155
#define ID_FAX_FORWARD 13156
#define ID_FAX_BACKWARD 13157
#define ID_FAX_ZOOM_IN 13160
#define ID_FAX_ZOOM_OUT 13161
#define ID_FAX_ROTATE_90 13162
#define ID_FAX_ROTATE_270 13163
#define ID_FAX_ROTATE_180 13164
#define ID_FAX_LAST_PAGE 13165
#define ID_FAX_FIT_WIDTH 13166
#define ID_FAX_FIT_WINDOW 13167
#define ID_FAX_FIRST_PAGE 13169
#define ID_FAX_NEXT_PAGE 13172
#define ID_FAX_PREVIOUS_PAGE 13173
#define ID_FAX_SAVE 57603
#define ID_FAX_PRINT 57607
#define ID_FAX_SAVE_COPY 57611
#define ID_FAX_COPY 57634
#define ID_FAX_CUT 57635
#define ID_FAX_PASTE 57637
