// Ids of the test script.
#define IDD_OPTIONS        101
#define IDR_MAINMENU       102
#define IDR_ACCEL          103
#define IDI_APP            104
#define IDB_LOGO           105
#define IDR_TOOLBAR        106
#define IDD_COMBOS         107

#define IDC_NAME           1001
#define IDC_REMEMBER       1002
// An expression rather than a plain number: it evaluates to 1001 + 2 = 1003, the free id between
// IDC_REMEMBER and IDC_MAIL. The parentheses keep the sum whole inside a larger expression.
#define IDC_FAX            (IDC_NAME + 2)
#define IDC_MAIL           1004
#define IDC_LIST           1005

#define ID_FILE_OPEN       40001
#define ID_FILE_EXIT       40002
#define ID_VIEW_STATUS     40003
#define ID_EDIT_COPY       40004

#define IDS_HELLO          200
#define IDS_TWO_LINES      201
#define IDS_ONLY_ENGLISH   215
#define IDS_GERMAN_ONLY    300

#define FEATURE_MAIL
