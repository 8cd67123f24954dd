// Lists the plates attached without opening them, then opens two simulated plates, sets each its
// own rate, zeroes them and records one second: each plate's samples, mean forces and losses.
// With real plates, make the session with ravurevare::Session session; instead.

#include <cstdio>
#include <map>
#include <ravurevare/ravurevare.hpp>

int main() {
    try {
        ravurevare::Session session({.simulatedPlates = 2});
        std::printf("attached: %zu plates\n", session.attached().size());

        const auto plates = session.open();
        plates[0]->setRate(200);
        plates[1]->setRate(100);
        session.zero(plates, 100);  // unloaded; kept in the session

        struct Sum {
            std::size_t samples = 0;
            double forces[3] = {};
            std::int64_t lost = 0;
        };
        std::map<int, Sum> sums;
        for (const ravurevare::Sample& s : session.record(plates, 1.0)) {
            Sum& sum = sums[s.plate];
            ++sum.samples;
            for (int c = 0; c < 3; ++c) sum.forces[c] += s.forces[static_cast<std::size_t>(c)];
            sum.lost += s.lostBefore;
        }
        for (ravurevare::Plate* plate : plates) {
            const Sum& sum = sums[plate->number()];
            const double n = static_cast<double>(sum.samples);
            std::printf("plate %d %s: %zu samples at %.0f Hz, mean forces %.1f %.1f %.1f, %lld frames lost\n",
                        plate->number(), plate->identity().serialNumber.c_str(), sum.samples,
                        plate->settings().rateHz, sum.forces[0] / n, sum.forces[1] / n, sum.forces[2] / n,
                        static_cast<long long>(sum.lost));
        }
    } catch (const ravurevare::Error& e) {
        std::fprintf(stderr, "%s (%s, %d)\n", e.what(), e.source().c_str(), e.number());
        return 1;
    }
    return 0;
}
