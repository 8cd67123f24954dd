#pragma once
// What the component's objects on one thread share. COM objects of the component live in the
// single-threaded apartment of the thread that created them, and so do the core's objects
// behind them: one system (real or simulated plates), the thread's message loop (a hidden
// window for timers and device notifications), the thread's acquisition loop that serves all
// its plates, the service-record keys, and the type library.
//
// An apartment is made with the thread's first object and goes with its last: every COM object
// holds it, and declares it before the core object it wraps, so that the core object goes
// first.

#include "platform/win32/windows_headers.h"

#include <map>
#include <memory>

#include "component/system_backend.h"
#include "component/type_library.h"
#include "plate/acquisition_loop.h"
#include "plate/plate_environment.h"
#include "common/service_record_keys.h"
#include "platform/win32/win32_message_loop.h"

namespace ravurevare {
class ZEL_HID_PlateDevice;
}

namespace ravurevare::com {

class PlateDeviceObject;

class Apartment {
public:
    // The calling thread's apartment, made if the thread has none.
    static std::shared_ptr<Apartment> current();
    ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    PlateEnvironment plateEnvironment();
    const TypeLibrary& typeLibrary() const { return typeLibrary_; }

    // The COM object handed out for a plate while it lives: a host that meets the same plate
    // twice gets the same object, with the same event connections.
    PlateDeviceObject* plateObject(const ZEL_HID_PlateDevice* plate) const;
    void rememberPlateObject(const ZEL_HID_PlateDevice* plate, PlateDeviceObject* object);
    void forgetPlateObject(const ZEL_HID_PlateDevice* plate);

private:
    Apartment();

    std::unique_ptr<SystemBackend> system_;
    platform::Win32MessageLoop loop_;
    AcquisitionLoop acquisitions_;
    std::shared_ptr<const ServiceRecordKeys> serviceRecordKeys_;
    TypeLibrary typeLibrary_;
    std::map<const ZEL_HID_PlateDevice*, PlateDeviceObject*> plateObjects_;
};

}  // namespace ravurevare::com
