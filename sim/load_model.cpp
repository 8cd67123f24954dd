/*
 * Implements the four load shapes behind LoadModel. Each factory returns a shared immutable object
 * whose at() computes the forces from the absolute time in microseconds alone, keeping no state
 * between calls, so a model can be sampled at any time in any order.
 */
#include "sim/load_model.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace ravurevare::sim {
namespace {

class ConstantLoad final : public LoadModel {
public:
    explicit ConstantLoad(Forces forces) : forces_(forces) {}
    Forces at(std::int64_t) const override { return forces_; }

private:
    Forces forces_;
};

class StepLoad final : public LoadModel {
public:
    StepLoad(Forces before, Forces after, std::int64_t at)
        : before_(before), after_(after), stepAt_(at) {}
    // The step belongs to after: at t equal to stepAt the new forces already hold.
    Forces at(std::int64_t t) const override { return t < stepAt_ ? before_ : after_; }

private:
    Forces before_;
    Forces after_;
    std::int64_t stepAt_;
};

class SineLoad final : public LoadModel {
public:
    SineLoad(Forces offset, Forces amplitude, double frequencyHz)
        : offset_(offset), amplitude_(amplitude), frequencyHz_(frequencyHz) {}
    Forces at(std::int64_t t) const override {
        // Phase comes from absolute time on every call: a 50 Hz sine at t = 5000 us gives sin(pi /
        // 2) = 1, offset plus full amplitude.
        const double seconds = static_cast<double>(t) * 1e-6;
        const double phase = std::sin(2.0 * std::numbers::pi * frequencyHz_ * seconds);
        Forces forces{};
        for (std::size_t i = 0; i < forces.size(); ++i) {
            forces[i] = offset_[i] + amplitude_[i] * phase;
        }
        return forces;
    }

private:
    Forces offset_;
    Forces amplitude_;
    double frequencyHz_;
};

class TableLoad final : public LoadModel {
public:
    TableLoad(std::vector<Forces> rows, std::int64_t period)
        : rows_(std::move(rows)), period_(period) {}
    Forces at(std::int64_t t) const override {
        // An empty table yields value-initialised forces, all zero.
        if (rows_.empty()) return {};
        // Before the first period (and with a period that is not positive) the first row holds.
        const std::int64_t row = period_ > 0 && t > 0 ? t / period_ : 0;
        const auto last = static_cast<std::int64_t>(rows_.size()) - 1;
        // Past the end the last row holds: three rows at t = 7000 give row 2.
        return rows_[static_cast<std::size_t>(row < last ? row : last)];
    }

private:
    std::vector<Forces> rows_;
    std::int64_t period_;
};

}  // namespace

std::shared_ptr<const LoadModel> constantLoad(Forces forces) {
    return std::make_shared<ConstantLoad>(forces);
}

std::shared_ptr<const LoadModel> stepLoad(Forces before, Forces after, std::int64_t at) {
    return std::make_shared<StepLoad>(before, after, at);
}

std::shared_ptr<const LoadModel> sineLoad(Forces offset, Forces amplitude, double frequencyHz) {
    return std::make_shared<SineLoad>(offset, amplitude, frequencyHz);
}

std::shared_ptr<const LoadModel> tableLoad(std::vector<Forces> rows, std::int64_t period) {
    return std::make_shared<TableLoad>(std::move(rows), period);
}

}  // namespace ravurevare::sim
