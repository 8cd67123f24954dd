// The one definition of the type library's GUIDs (LIBID, CLSIDs, IIDs) for the whole DLL.

#include <initguid.h>

#include "component/zel_usbhidio.h"
