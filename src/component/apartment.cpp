#include "component/apartment.h"

#include <mutex>

#include "platform/win32/service_record_registry.h"

namespace ravurevare::com {
namespace {

// The apartments of the process's threads. A thread's entry names its apartment so that an
// apartment going away removes only its own entry, never one made after it on its thread.
struct ThreadApartment {
    const Apartment* apartment;
    std::weak_ptr<Apartment> handle;
};
std::mutex apartmentsLock;
std::map<DWORD, ThreadApartment> apartments;

}  // namespace

std::shared_ptr<Apartment> Apartment::current() {
    const DWORD thread = ::GetCurrentThreadId();
    {
        const std::lock_guard lock(apartmentsLock);
        const auto found = apartments.find(thread);
        if (found != apartments.end())
            if (auto apartment = found->second.handle.lock()) return apartment;
    }
    // Made outside the lock: making it runs system calls, and another thread's apartment has
    // nothing to wait for.
    std::shared_ptr<Apartment> apartment(new Apartment);
    const std::lock_guard lock(apartmentsLock);
    apartments[thread] = {apartment.get(), apartment};
    return apartment;
}

Apartment::Apartment()
    : system_(makeSystemBackend()),
      acquisitions_(system_->systemCalls(), loop_),
      serviceRecordKeys_(std::make_shared<const ServiceRecordKeys>(
          platform::readServiceRecordSettings(platform::defaultServiceRecordSettingsKey()).keys)) {}

Apartment::~Apartment() {
    const std::lock_guard lock(apartmentsLock);
    std::erase_if(apartments, [this](const auto& entry) { return entry.second.apartment == this; });
}

PlateEnvironment Apartment::plateEnvironment() {
    return PlateEnvironment{system_->systemCalls(), loop_, acquisitions_, serviceRecordKeys_};
}

PlateDeviceObject* Apartment::plateObject(const ZEL_HID_PlateDevice* plate) const {
    const auto found = plateObjects_.find(plate);
    return found == plateObjects_.end() ? nullptr : found->second;
}

void Apartment::rememberPlateObject(const ZEL_HID_PlateDevice* plate, PlateDeviceObject* object) {
    plateObjects_[plate] = object;
}

void Apartment::forgetPlateObject(const ZEL_HID_PlateDevice* plate) { plateObjects_.erase(plate); }

}  // namespace ravurevare::com
