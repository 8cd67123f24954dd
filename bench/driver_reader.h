#pragma once
// The comparison's third reader: the whole driver over the Linux backend (the host's thread
// with its acquisition loop, the backend's I/O thread, the nodes' writer threads), each plate
// opened, initialised and recording as a host does; a frame is in hand at its ForcesIn event.

#include <string>
#include <vector>

#include "reader_tally.h"

namespace ravurevare::bench {

ReaderTally runDriverReader(const std::vector<std::string>& paths, const RunShape& shape, const ArrivalLog& arrivals,
                            const ReaderCpu& cpu);

}  // namespace ravurevare::bench
