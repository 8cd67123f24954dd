#pragma once
// One plate of a C-interface session, as the plate handle the caller holds: the plate object,
// the zero set the session subtracts, and the samples of the running acquisition that the
// caller has not read yet. Samples come in while a call of the session waits (a read, or any
// command during a run), in the order the plate sent them.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/plates_together.h"
#include "host/zero_correction.h"
#include "plate/zel_hid_plate_device.h"

struct ravurevare_session;

namespace ravurevare::capi {

struct Sample {
    std::array<std::int32_t, 3> counts{};
    std::array<float, 3> volts{};
    std::array<float, 3> forces{};
    std::int32_t sequence = 0;
    std::int32_t flags = 0;
};

}  // namespace ravurevare::capi

struct ravurevare_plate final : private ravurevare::PlateDeviceEvents {
    ravurevare_plate(ravurevare_session& session, int position, ravurevare::host::PlatePtr plate);
    ~ravurevare_plate() override;
    ravurevare_plate(const ravurevare_plate&) = delete;
    ravurevare_plate& operator=(const ravurevare_plate&) = delete;

    ravurevare_session& session;
    const int position;
    const ravurevare::host::PlatePtr device;

    // The zero set subtracted from now on: the one measured in this session, else the stored one.
    std::array<std::int32_t, 3> zero() const;
    void useZero(const std::array<std::int32_t, 3>& zero) { zero_ = zero; }

    // Samples are taken between begin and end, and kept until taken.
    void begin();
    void end();
    std::size_t available() const { return samples_.size(); }
    ravurevare::capi::Sample take();

    // A zeroing run: started here, its averages (counts) once done.
    void beginZero(std::int32_t samples);
    const std::optional<std::array<double, 3>>& zeroAverage() const { return zeroAverage_; }

    // Why the plate failed since the last begin (empty while it did not).
    const std::string& failure() const { return failure_; }

private:
    void SampleIn(std::int32_t, ravurevare::Channels3 counts, ravurevare::Volts3) override;
    void ZeroDone(std::int32_t samples, ravurevare::Statistics3 average, ravurevare::Statistics3,
                  ravurevare::Statistics3) override;
    void ReadTimeout() override { fail("stopped sending data"); }
    void WriteTimeout() override { fail("does not take commands"); }
    void Removal() override { fail("was removed"); }
    void fail(const std::string& what);

    std::optional<std::array<std::int32_t, 3>> zero_;
    std::optional<ravurevare::host::ZeroCorrection> correction_;
    ravurevare::host::SequenceGaps gaps_;
    std::deque<ravurevare::capi::Sample> samples_;
    std::int32_t zeroSamples_ = 0;
    std::optional<std::array<double, 3>> zeroAverage_;
    std::string failure_;
};
