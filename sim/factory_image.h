#pragma once
// The EEPROM image a plate leaves the factory with: its configured records at their addresses,
// every other byte erased.

#include "sim/eeprom_layout.h"

namespace ravurevare::sim {

struct PlateConfig;

eeprom::Image factoryImage(const PlateConfig& config);

}  // namespace ravurevare::sim
