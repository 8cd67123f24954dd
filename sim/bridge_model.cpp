#include "sim/bridge_model.h"

#include <cmath>

#include "sim/plate_firmware.h"

namespace ravurevare::sim {
namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The upper-left 3 x 3 block of the row-major 4 x 4 calibration: the force components the
// frames carry, against the three converter channels.
Matrix3 forceBlock(const std::array<float, 16>& calibration) {
    Matrix3 m{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) m[r][c] = calibration[r * 4 + c];
    }
    return m;
}

// The inverse by cofactors, or all zeros for a matrix without one.
Matrix3 inverse(const Matrix3& m) {
    Matrix3 cofactors{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t r1 = (r + 1) % 3, r2 = (r + 2) % 3;
            const std::size_t c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactors[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        }
    }
    const double determinant =
        m[0][0] * cofactors[0][0] + m[0][1] * cofactors[0][1] + m[0][2] * cofactors[0][2];
    Matrix3 result{};
    if (determinant == 0.0 || !std::isfinite(determinant)) return result;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) result[r][c] = cofactors[c][r] / determinant;
    }
    return result;
}

// std::round (halves away from zero) without its library call, which the compiler keeps out of
// line on the baseline instruction set; it ran three times per frame. The sign of a zero may
// differ, which the conversion to counts does not see.
double roundHalfAway(double x) {
    constexpr double kAllWhole = 4503599627370496.0;  // 2^52: every double from here on is whole
    if (!(std::fabs(x) < kAllWhole)) return x;        // whole already, infinite or not a number
    const double whole = static_cast<double>(static_cast<std::int64_t>(x));  // toward zero
    const double fraction = x - whole;                                       // exact
    if (fraction >= 0.5) return whole + 1.0;
    if (fraction <= -0.5) return whole - 1.0;
    return whole;
}

// Saturates like the converter; a value that is not a number reads as negative full scale.
std::int32_t clipToConverter(double counts) {
    if (counts > BridgeModel::kMaxCounts) return BridgeModel::kMaxCounts;
    if (!(counts >= BridgeModel::kMinCounts)) return BridgeModel::kMinCounts;
    return static_cast<std::int32_t>(counts);
}

}  // namespace

BridgeModel::BridgeModel(const PlateConfig& config)
    : load_(config.load),
      inverse_(inverse(forceBlock(config.calibration))),
      offsets_(config.bridgeOffsetCounts),
      noiseCounts_(config.noiseCounts),
      noise_(config.noiseSeed) {}

ChannelCounts BridgeModel::sample(std::int64_t t, double excitationVolts) {
    const Forces forces = load_ ? load_->at(t) : Forces{};
    ChannelCounts counts{};
    for (std::size_t ch = 0; ch < counts.size(); ++ch) {
        double normalised = 0.0;
        for (std::size_t i = 0; i < forces.size(); ++i) normalised += inverse_[ch][i] * forces[i];
        const double signal = normalised * excitationVolts / kVoltsPerCount;
        const double noise = noiseCounts_ * noise_.next();
        counts[ch] = clipToConverter(roundHalfAway(signal + noise) + offsets_[ch]);
    }
    return counts;
}

}  // namespace ravurevare::sim
