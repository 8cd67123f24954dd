#pragma once
// One program per plate. Every program that opens a hidraw node receives every input report,
// and two programs on one plate would mix their commands and each other's replies. The handle
// that carries a plate's acquisition takes an exclusive advisory lock on the node
// (flock(LOCK_EX | LOCK_NB)); a second program's open of that handle is refused, naming the
// program that holds the plate.

#include <string>

namespace ravurevare::platform {

// Takes the node for this open file; false (errno EWOULDBLOCK) when another open file has it.
bool takeExclusiveUse(int fd);

// The program that holds the node's lock, as "name (pid N)", from /proc/locks; empty when it
// cannot be told.
std::string exclusiveUser(int fd);

}  // namespace ravurevare::platform
