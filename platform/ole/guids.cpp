// The one definition of every interface and class GUID that the platform's headers
// declare, exported for the modules loaded into the process.
#include <initguid.h>
#include <shlobj.h>

BS_EXTERN_C DECLSPEC_EXPORT const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
