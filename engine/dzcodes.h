// The library's return codes and message kinds.
//
// Every return code of dunzip and dzip with its message text, and the message kinds the
// library hands to the record's message callback.
#pragma once

#define DZ_OK 0                 // success
#define DZ_WARN_SKIPPED 1       // finished; some members were skipped (each was reported)
#define DZ_ERR_FORMAT 2         // not a ZIP archive, or its directory is damaged
#define DZ_ERR_MEMORY 3         // out of memory
#define DZ_ERR_OPEN 4           // the archive cannot be opened
#define DZ_ERR_READ 5           // reading failed
#define DZ_ERR_WRITE 6          // writing failed (disk full, ...)
#define DZ_ERR_CREATE 7         // an output file or directory cannot be created
#define DZ_ERR_CRC 8            // a member's data does not match its CRC-32 or size
#define DZ_ERR_METHOD 9         // unsupported compression method
#define DZ_ERR_ABORTED 10       // stopped by a progress callback
#define DZ_ERR_NO_MATCH 11      // no member or file matched the file specification
#define DZ_ERR_PARAM 12         // the record is invalid (size, function, missing field)
#define DZ_ERR_UNSAFE_NAME 13   // a member name was refused (climbs out, link, NUL, ...)
#define DZ_ERR_NO_MORE 14       // function 2 called past the last member
#define DZ_ERR_TRUNCATED 15     // the archive ends early
#define DZ_ERR_INTERNAL 16      // an unexpected failure inside the library (no thread, ...)
#define DZ_ERR_PASSWORD 44      // wrong or missing decryption password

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
// The message text for a return code ("Unknown error" for codes not listed).
const char *DzErrorText(int code);
#ifdef __cplusplus
}
#endif
