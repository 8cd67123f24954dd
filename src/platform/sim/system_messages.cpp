/*
 * Maps a Windows error code to the system's fixed message text through one switch, for backends
 * that have no message table of their own to answer with.
 */
#include "platform/sim/system_messages.h"

namespace ravurevare::platform {

// Returns pointers to string literals, which last for the whole program, so callers may keep them
// without copying or freeing.
const char* systemMessage(std::uint32_t code) {
    switch (code) {
        // Each text keeps its trailing CR LF, so a length taken from it counts those two
        // characters.
        case 0: return "The operation completed successfully.\r\n";
        case 1: return "Incorrect function.\r\n";
        case 2: return "The system cannot find the file specified.\r\n";
        case 3: return "The system cannot find the path specified.\r\n";
        case 5: return "Access is denied.\r\n";
        case 6: return "The handle is invalid.\r\n";
        case 8: return "Not enough memory resources are available to process this command.\r\n";
        case 13: return "The data is invalid.\r\n";
        case 21: return "The device is not ready.\r\n";
        case 31: return "A device attached to the system is not functioning.\r\n";
        case 87: return "The parameter is incorrect.\r\n";
        case 121: return "The semaphore timeout period has expired.\r\n";
        case 122: return "The data area passed to a system call is too small.\r\n";
        case 259: return "No more data is available.\r\n";
        case 433: return "A device which does not exist was specified.\r\n";
        case 995: return "The I/O operation has been aborted because of either a thread exit or an application request.\r\n";
        case 996: return "Overlapped I/O event is not in a signaled state.\r\n";
        case 997: return "Overlapped I/O operation is in progress.\r\n";
        case 1167: return "The device is not connected.\r\n";
        case 1784: return "The supplied user buffer is not valid for the requested operation.\r\n";
        // Any code not listed yields nullptr rather than an empty string, so a caller must check
        // before measuring or copying.
        default: return nullptr;
    }
}

}  // namespace ravurevare::platform
