// Ids of the control bar tests.
#define IDR_BARFRAME        500
#define IDR_BARNOBITMAP     501
#define IDD_BARDLG          502
#define IDD_BARPOPUP        503

#define ID_BAR_SEND         2101
#define ID_BAR_PRINT        2102
#define ID_BAR_FIND         2103
#define ID_BAR_ORPHAN       2104
#define ID_BAR_PANE         2110
#define ID_BAR_NO_TEXT      2111

// The framework's ids as numbers for the script.
#define BAR_ID_VIEW_TOOLBAR     0xE800
#define BAR_ID_VIEW_STATUS_BAR  0xE801
#define BAR_IDS_IDLEMESSAGE     0xE001
