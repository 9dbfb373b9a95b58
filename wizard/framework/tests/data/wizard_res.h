/* Numbers by which the tests name their dialogs, controls and title strings. */
#define IDD_WPAGE         600
#define IDC_WEDIT         601
#define IDC_WCHECK        602
#define IDC_WCOMBO        603
#define IDC_WPUSH         604
#define IDD_WHOST         620
#define IDS_WTITLE        630
#define IDS_WSUBTITLE     631
