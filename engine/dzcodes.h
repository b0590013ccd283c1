// The library's return codes and message kinds.
//
// DZ_CODE_TABLE is the one table of the return codes: each row gives the code's name, its
// number and its text. The enumeration below, DzCodeInfo, DzErrorText and every caller's
// wording (the adapter's, the host's) come from it; a new code is one new row.
//
// The system reports a library code n from the directory reading as the status
// DZ_STATUS_CUSTOMER_BIT + n: the HRESULT customer bit with the code in the low bits.
#pragma once

//            name                value  text
#define DZ_CODE_TABLE(ROW)                                                                         \
  ROW(DZ_OK,                  0,  "No error")                                                      \
  ROW(DZ_WARN_SKIPPED,        1,  "Some members were skipped")                                     \
  ROW(DZ_ERR_FORMAT,          2,  "Not a ZIP archive, or its directory is damaged")                \
  ROW(DZ_ERR_MEMORY,          3,  "Out of memory")                                                 \
  ROW(DZ_ERR_OPEN,            4,  "The archive cannot be opened")                                  \
  ROW(DZ_ERR_READ,            5,  "Reading the archive failed")                                    \
  ROW(DZ_ERR_WRITE,           6,  "Writing failed")                                                \
  ROW(DZ_ERR_CREATE,          7,  "An output file or directory cannot be created")                 \
  ROW(DZ_ERR_CRC,             8,  "A member's data does not match its CRC-32 or size")             \
  ROW(DZ_ERR_METHOD,          9,  "Unsupported compression method")                                \
  ROW(DZ_ERR_ABORTED,         10, "Stopped at the caller's request")                               \
  ROW(DZ_ERR_NO_MATCH,        11, "No member matched the file specification")                      \
  ROW(DZ_ERR_PARAM,           12, "Invalid request")                                               \
  ROW(DZ_ERR_UNSAFE_NAME,     13, "A member name was refused")                                     \
  ROW(DZ_ERR_NO_MORE,         14, "No more members")                                               \
  ROW(DZ_ERR_TRUNCATED,       15, "The archive is truncated")                                      \
  ROW(DZ_ERR_INTERNAL,        16, "Unexpected failure inside the library")                         \
  ROW(DZ_ERR_AMBIGUOUS,       17, "The archive is ambiguous: its records describe two directories") \
  ROW(DZ_ERR_PASSWORD,        44, "Wrong or missing decryption password")

#define DZ_CODE_ENUM_ROW(name, value, text) name = value,
enum DzCode { DZ_CODE_TABLE(DZ_CODE_ENUM_ROW) };
#undef DZ_CODE_ENUM_ROW

// The HRESULT customer bit that marks a status carrying a library code in its low 16 bits.
#define DZ_STATUS_CUSTOMER_BIT 0x20000000u
#define DZ_STATUS_CODE_MASK 0xFFFFu

// Message kinds passed to the message callback.
#define DZ_MSG_INFO 1           // information about the operation
#define DZ_MSG_WARNING 2        // a member was skipped; the operation goes on
#define DZ_MSG_ERROR 3          // the operation failed
#define DZ_MSG_OVERWRITE 9      // question: overwrite this existing file? answer 2 = no, keep it;
                                // 1 = yes; anything else = no
#define DZ_MSG_NOTITLE 13       // a message whose title must be shown as given

// Answers to DZ_MSG_OVERWRITE returned by the message callback.
#define DZ_ANSWER_YES 1         // overwrite the existing file
#define DZ_ANSWER_NO 2          // keep the existing file, skip the member
// Callback return for any kind: the caller has shown (or logged) the text itself, so the
// library shows no message box; for DZ_MSG_OVERWRITE it keeps the existing file. Any
// other return lets the library show the text through MessageBoxA (for
// DZ_MSG_OVERWRITE, other than 1 or 2: ask the user with Yes/No).
#define DZ_MSG_HANDLED (-1)

#ifdef __cplusplus
extern "C" {
#endif
// One row of the code table.
typedef struct _DZCODEINFO {
  int code;
  const char *name;  // "DZ_ERR_FORMAT"
  const char *text;  // "Not a ZIP archive, or its directory is damaged"
} DZCODEINFO;

// The row of a return code, or null for a code the table does not list.
const DZCODEINFO *DzCodeInfo(int code);
// The message text for a return code ("Unknown error" for codes not listed).
const char *DzErrorText(int code);
#ifdef __cplusplus
}

// The table itself, for C++ callers that do not link the library (the host).
inline const DZCODEINFO *DzCodeRow(int code) {
#define DZ_CODE_INFO_ROW(name, value, text) {value, #name, text},
  static const DZCODEINFO kTable[] = {DZ_CODE_TABLE(DZ_CODE_INFO_ROW)};
#undef DZ_CODE_INFO_ROW
  for (const DZCODEINFO &row : kTable)
    if (row.code == code) return &row;
  return nullptr;
}
#endif
