#pragma once
// One plate of a session. Its getters never write to the plate: they give the records the
// session read when it opened the plate. Its commands either take effect on the plate or throw
// ravurevare::Error, and then leave the plate's records as they were. A plate belongs to its
// session and lives as long as it.

#include <memory>

#include "ravurevare/records.hpp"

namespace ravurevare {

namespace host {
class PlateChannel;
}

class Plate {
public:
    ~Plate();
    Plate(const Plate&) = delete;
    Plate& operator=(const Plate&) = delete;

    int number() const;
    PlateIdentity identity() const;
    ConverterSettings settings() const;
    CalibrationMatrix calibration() const;
    ZeroSet storedZero() const;
    // The calibration, zero and service records in full, and the default records.
    StoredRecords storedRecords() const;
    // The zero set subtracted from this plate's samples: the one given last (useZero, storeZero,
    // a zeroing run), else the stored one.
    ZeroSet zero() const;
    Latency latency() const;
    // False once the plate was removed or failed for good.
    bool present() const;

    // Reads the plate's status record (a request and its reply; nothing is written).
    PlateStatus status();
    // Sets the rate; the plate picks the nearest it has (2.5 to 1000 Hz). Not during a run.
    void setRate(double hz);
    // Writes the nearest runnable converter record over one the converter cannot run.
    void repairSettings();
    // Writes back a converter record read earlier (settings()), unless it is the one held or was
    // out of range: a host that changed the rate for a while leaves the plate as it found it.
    void restoreSettings(const ConverterSettings& earlier);
    void useZero(const ZeroSet& zero);
    // Writes the zero set into the plate, and uses it.
    void storeZero(const ZeroSet& zero);

private:
    friend class Session;
    friend struct SessionAccess;
    explicit Plate(std::unique_ptr<host::PlateChannel> channel);
    std::unique_ptr<host::PlateChannel> channel_;
};

}  // namespace ravurevare
