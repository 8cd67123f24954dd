// The one definition of the type library's GUIDs for the client tests.

#include <initguid.h>

#include "component/zel_usbhidio.h"
