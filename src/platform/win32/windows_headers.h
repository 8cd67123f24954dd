#pragma once
// <windows.h> for the Windows backends and the COM component, together with the seam they
// implement.

#include "platform/system_calls.h"

#include <windows.h>
