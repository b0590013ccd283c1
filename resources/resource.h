/* Resource ids of the module: string table, dialogs and their controls, the view menu,
 * icon groups and the About picture. Shared by bundlescope.rc and the system's code. */
#ifndef BUNDLESCOPE_RESOURCE_H
#define BUNDLESCOPE_RESOURCE_H

/* String table. */
#define IDS_COLUMN_NAME          1
#define IDS_COLUMN_LENGTH        2
#define IDS_COLUMN_METHOD        3
#define IDS_COLUMN_SIZE          4
#define IDS_COLUMN_RATIO         5
#define IDS_COLUMN_DATE          6
#define IDS_COLUMN_CRC32         7
#define IDS_MENU_OPEN            8
#define IDS_MENU_EXPLORE         9
#define IDS_MENU_COPY            11
#define IDS_MENU_DELETE          12
#define IDS_MENU_PROPERTIES      14
#define IDS_METHOD_STORED        15
#define IDS_METHOD_SHRUNK        16
#define IDS_METHOD_REDUCED       17
#define IDS_METHOD_IMPLODED      18
#define IDS_METHOD_TOKENIZED     19
#define IDS_METHOD_DEFLATED      20
#define IDS_UNKNOWN              21
#define IDS_COLUMN_TYPE          26
#define IDS_PROPERTIES_CAPTION   27
#define IDS_COUNTER_OF           28
#define IDS_ABORT_WAIT           29
#define IDS_TEMPREMOVE_TITLE     30
#define IDS_TEMPREMOVE_TEXT      31
#define IDS_PROGRESS_REMOVING    32
#define IDS_PROGRESS_COPYTOFS    33
#define IDS_MENU_EXTRACTTOPATH   34
#define IDS_PROGRESS_COPYING     35
#define IDS_BROWSE_TITLE         36
#define IDS_INVALIDPATH_TITLE    37
#define IDS_INVALIDPATH_TEXT     38
#define IDS_MENU_EXTRACTHERE     39
#define IDS_HELP_EXTRACTTOPATH   40
#define IDS_HELP_EXTRACTHERE     41
#define IDS_TESTRESULTS_TITLE    42
#define IDS_TESTRESULTS_TEXT     43
#define IDS_EXTRACTDONE_TITLE    45
#define IDS_EXTRACTDONE_TEXT     46
#define IDS_NOPROGRAM_TITLE      47
#define IDS_NOPROGRAM_TEXT       48
#define IDS_NOVIEWER_TEXT        49
#define IDS_CANNOTRUN_TITLE      50
#define IDS_VIEWERFAILED_TEXT    51
#define IDS_DROP_CANCEL          52
#define IDS_DROP_ADD             53
#define IDS_TEMPFILES_TEXT       54
#define IDS_ERROR_TITLE          55
#define IDS_PROGRESS_PREPARING   56
#define IDS_DROP_FRESHEN         57
#define IDS_DROP_UPDATE          58
#define IDS_PROGRESS_DELETING    59
#define IDS_HELP_OPEN            60
#define IDS_HELP_EXPLORE         61
#define IDS_HELP_COPY            62
#define IDS_HELP_EXTRACT         63
#define IDS_HELP_DELETE          64
#define IDS_HELP_PROPERTIES      65
#define IDS_ARCHIVE_ROOT         66
#define IDS_CONFIRMDELETE_TITLE  69
#define IDS_CONFIRMDELETE_TEXT   70
#define IDS_MENU_SCAN            73
#define IDS_HELP_SCAN            74
#define IDS_BADPASSWORD_TITLE    75
#define IDS_BADPASSWORD_TEXT     76
#define IDS_CONFIRMENCRYPT_TITLE 77
#define IDS_CONFIRMENCRYPT_TEXT  78
#define IDS_COLUMN_ENCRYPTED     79
#define IDS_YES                  80
#define IDS_NO                   81
#define IDS_SCANFAILED_TEXT      82
#define IDS_PROGRESS_COMPRESSING 91
#define IDS_ARCHIVECHANGED_TEXT  92
#define IDS_OPTIONSNOTSAVED_TEXT 93
#define IDS_METHOD_DEFLATE64     94
#define IDS_METHOD_BZIP2         95
#define IDS_METHOD_LZMA          96
#define IDS_METHOD_ZSTANDARD     97
#define IDS_NOTCOPIED_TEXT       98

/* Dialogs. */
#define IDD_PROPERTIES             104  /* member properties page "General" */
#define IDD_PROGRESS               105  /* progress dialog */
#define IDD_ABOUT                  108  /* About box */
#define IDD_EXTRACT                115  /* "Extract From ZIP" */
#define IDD_OPTIONS                124  /* "BundleScope Options" */
#define IDD_PASSWORDS              129  /* encryption and decryption passwords */
#define IDD_DESTINATION            1547 /* "Select a Destination Path" */

/* The view menu (an extended menu) and its items. */
#define IDR_VIEWMENU               107
#define IDM_BUNDLESCOPE            100  /* the "BundleScope" popup */
#define IDM_HELPTOPICS             101
#define IDM_ABOUT                  103
#define IDM_OPTIONS                104
#define IDM_PASSWORDS              106

/* Commands of the drop menu (built at run time from the string table). */
#define IDM_DROP_ADD               40007
#define IDM_DROP_CANCEL            40008
#define IDM_DROP_UPDATE            40009
#define IDM_DROP_FRESHEN           40010

/* Icon groups, in resource order: the first (index 0) is the archive file's icon. */
#define IDI_ARCHIVE                101  /* 32 x 32 */
#define IDI_ARCHIVE_ALT            106  /* 32 x 32 */
#define IDI_PICTURE_TALL           117  /* 185 x 244 */
#define IDI_PICTURE_WIDE           118  /* 130 x 28 */
#define IDI_EXTRACT_BANNER         119  /* 253 x 23, extract dialog */
#define IDI_EXTRACT_LOGO           122  /* 136 x 64, extract dialog */

/* The About picture. */
#define IDB_ABOUT                  109  /* 469 x 244, 16 colours */

/* Controls of the progress dialog (105). */
#define IDC_PROGRESS_FILETEXT      1013
#define IDC_PROGRESS_FILEBAR       1011
#define IDC_PROGRESS_ALLTEXT       1015
#define IDC_PROGRESS_ALLBAR        1014
#define IDC_PROGRESS_ABORT         1017

/* Controls of the extract dialog (115). */
#define IDC_EXTRACT_DESTINATION    1020
#define IDC_EXTRACT_BROWSE         1021
#define IDC_EXTRACT_CRITERIA       1022
#define IDC_EXTRACT_ALLFILES       1015
#define IDC_EXTRACT_NORMAL         1026
#define IDC_EXTRACT_FRESHEN        1027
#define IDC_EXTRACT_UPDATE         1028
#define IDC_EXTRACT_TEST           1029
#define IDC_EXTRACT_OVERWRITE      1030
#define IDC_EXTRACT_IGNOREPATH     1031
#define IDC_EXTRACT_RECURSE        1032
#define IDC_EXTRACT_NODIRECTORIES  1034
#define IDC_EXTRACT_PROGRESSGROUP  1036
#define IDC_EXTRACT_FILEBAR        1033
#define IDC_EXTRACT_ALLBAR         1035

/* Controls of the destination dialog (1547). */
#define IDC_DEST_PATH              1020
#define IDC_DEST_BROWSE            1021
#define IDC_DEST_CONFIRMOVERWRITE  1018
#define IDC_DEST_RENAME            1019

/* Controls of the options dialog (124). */
#define IDC_OPTIONS_VIEWER         1037
#define IDC_OPTIONS_NOVIEWER       1038
#define IDC_OPTIONS_VSCAN          1039
#define IDC_OPTIONS_VSCANOPT       1040
#define IDC_OPTIONS_COMPRESSION    1041

/* Controls of the passwords dialog (129). */
#define IDC_PASSWORDS_ENCRYPT      1039
#define IDC_PASSWORDS_DECRYPT      1040

/* Controls of the properties page (104). */
#define IDC_PROP_NAME              1008
#define IDC_PROP_TYPE              1014
#define IDC_PROP_LOCATION          1007
#define IDC_PROP_ORIGINALSIZE      1006
#define IDC_PROP_DATE              1011
#define IDC_PROP_READONLY          1009
#define IDC_PROP_HIDDEN            1010
#define IDC_PROP_SYSTEM            1012
#define IDC_PROP_CRC32             1017
#define IDC_PROP_INDEX             1020
#define IDC_PROP_METHOD            1021
#define IDC_PROP_PACKEDSIZE        1022

#endif /* BUNDLESCOPE_RESOURCE_H */
