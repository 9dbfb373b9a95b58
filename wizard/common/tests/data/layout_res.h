/* Numbers the dialogs and controls so that code loading a dialog and code finding a control in it
   share the same ids. */
#define IDD_LAYOUT        500
#define IDC_LIST          501
#define IDC_FIELD         502
#define IDC_BROWSE        503
#define IDC_GROUP         504
#define IDC_NOTE          505

#define IDD_PAGE          520
#define IDC_PAGE_EDIT     521

#define IDD_HOST          540

#define IDD_BAR           560
#define IDC_BAR_EDIT      561
#define IDD_FORM          580
#define IDC_FORM_LIST     581
#define IDC_SEPARATOR     582
