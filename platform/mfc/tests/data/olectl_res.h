// Resource ids of the ActiveX control tests.
#define IDD_CTL_HOST     29001
#define IDC_CTL_GAUGE    29002
#define IDC_CTL_NOTE     29003
#define IDD_CTL_MISSING  29004
#define IDC_CTL_NOBODY   29005
#define IDD_CTL_PAGE       29006
#define IDC_CTL_PAGE_LABEL 29007
#define IDC_CTL_PAGE_FLAT  29008
#define IDS_CTL_PAGE       29009
