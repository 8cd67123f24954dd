#pragma once
// <windows.h> for the Windows backends and the COM component. The seam names its constants
// after the Windows values they stand for (win::WAIT_TIMEOUT, win::GENERIC_READ, ...), which
// <windows.h> defines as macros: the seam's header must be read first, so these files reach
// Windows through this header.

#include "platform/system_calls.h"

#include <windows.h>
