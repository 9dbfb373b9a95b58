#define IDD_LAYOUT        500
#define IDC_LIST          501
#define IDC_FIELD         502
#define IDC_BROWSE        503
#define IDC_GROUP         504
#define IDC_NOTE          505

#define IDD_PAGE          520
#define IDC_PAGE_EDIT     521

#define IDD_HOST          540
