#pragma once
// Two readers of the plates' nodes without the driver, for the comparison:
//  - floor: one thread, epoll over every node, one read per ready node, the frame's three
//    counts decoded (the project's decoder) into a ring. What any host at all must pay.
//  - hidapi: Debian's libhidapi-hidraw as its documentation shows it (hid_open_path, then
//    hid_read_timeout in a loop), one thread per plate: hidapi has no call that waits on several
//    devices, so a lab's program either gives each plate a thread that blocks in its read, or
//    spins over non-blocking reads with a sleep of its own (more latency, or a busy core). The
//    blocking thread per device is what the examples lead to.
// Neither runs the driver: each starts its plates itself with the three commands a run needs,
// written through the node: converter awake, the converter record of the rate (turbo mode and
// decimation as the driver picks them), acquisition on at a USB frame 200 frames ahead (read
// from the first plate), the same for every plate. At the end each stops its plates.

#include <string>
#include <vector>

#include "reader_tally.h"

namespace ravurevare::bench {

ReaderTally runFloorReader(const std::vector<std::string>& paths, const RunShape& shape, const ArrivalLog& arrivals,
                           const ReaderCpu& cpu);
ReaderTally runHidapiReader(const std::vector<std::string>& paths, const RunShape& shape, const ArrivalLog& arrivals,
                            const ReaderCpu& cpu);

}  // namespace ravurevare::bench
