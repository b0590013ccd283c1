/* Ids of the sample resource script that the resource tests compile into a module. */
#define IDS_PLAIN     100
#define IDS_UTF8      101
#define IDS_ESCAPES   102
#define IDS_JOINED    103
#define IDS_LONGEST   104

#define IDD_SAMPLE    200
#define IDC_CHECK     1001
#define IDC_ONE       1002
#define IDC_EDIT      1003
#define IDC_BAR       1004

#define IDR_SAMPLE    300
#define IDM_POPUP     310
#define IDM_FIRST     311
#define IDM_SECOND    312

#define IDI_SAMPLE    400
#define IDB_SAMPLE    500
