// The plate object's own life: construction, opening a path and bringing the plate up,
// closing, the keep-alive that keeps an idle powered plate awake, removal and destruction.

#include <algorithm>

#include "common/text.h"
#include "plate/turn_taking_system_calls.h"
#include "plate/zel_hid_plate_device.h"
#include "transport/hid_usb_functions.h"

namespace ravurevare {

using platform::kInvalidHandle;
namespace hid = HID_USB_Functions;

namespace {
using protocol::kReportLastIndex;
constexpr std::int32_t kPollingIntervalMs = 10;
constexpr std::int32_t kDefaultResolutionBits = 20;
}  // namespace

ZEL_HID_PlateDevice::ZEL_HID_PlateDevice(PlateEnvironment environment)
    : env_(environment), reader_(environment.sys) {
    prv_InReport.redim(0, kReportLastIndex);
    prv_OutReport.redim(0, kReportLastIndex);
    prv_FirmwareVersion.redim(0, 1);
    prv_fCalibMat.redim(0, 3, 0, 3);
    prv_lZero.redim(0, 3);
    prv_lZeroDefault.redim(0, 3);
    prv_ADParams.redim(0, 3);
    prv_ADParamsDefault.redim(0, 3);
    ResetState();
}

ZEL_HID_PlateDevice::~ZEL_HID_PlateDevice() {
    if (get_DeviceIsOpen()) CloseDevice();
    env_.acquisitions.withdraw(*this);
    if (prv_objTimer) prv_objTimer->setEnabled(false);
    prv_objTimer.reset();
    if (prv_objKeepAliveTimer) prv_objKeepAliveTimer->setEnabled(false);
    prv_objKeepAliveTimer.reset();
}

bool ZEL_HID_PlateDevice::advise(PlateDeviceEvents* sink) {
    if (!sink) return false;
    if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return true;
    if (sinks_.size() == kMaxSinks) return false;
    sinks_.push_back(sink);
    return true;
}

void ZEL_HID_PlateDevice::unadvise(PlateDeviceEvents* sink) { std::erase(sinks_, sink); }

void ZEL_HID_PlateDevice::ResetState() {
    prv_sDevicePathName.clear();
    prv_hDevice = kInvalidHandle;
    prv_hDeviceIO = kInvalidHandle;
    prv_bDevicePolled = false;
    prv_bAnalogPowerON = false;
    prv_bADSleep = false;
    prv_bBackgroundCal = false;
    prv_FirmwareVersion[0] = 0;
    prv_FirmwareVersion[1] = 0;
    prv_sSerialNumber.clear();
    std::fill(prv_fCalibMat.elements().begin(), prv_fCalibMat.elements().end(), 0.0f);
    prv_bCalibElemRead.fill(false);
    std::fill(prv_lZero.elements().begin(), prv_lZero.elements().end(), 0);
    std::fill(prv_lZeroDefault.elements().begin(), prv_lZeroDefault.elements().end(), 0);
    std::fill(prv_ADParams.elements().begin(), prv_ADParams.elements().end(), 0);
    std::fill(prv_ADParamsDefault.elements().begin(), prv_ADParamsDefault.elements().end(), 0);
    conversionChanged();
    prv_bAcquisitionON = false;
    prv_bBusy = false;
    prv_bFirmwareRead = false;
    prv_bSerialRead = false;
    prv_bCalibMatRead = false;
    prv_bZeroRead = false;
    prv_bZeroDefaultRead = false;
    prv_bADParamsRead = false;
    prv_bADParamsDefaultRead = false;
    prv_bReadTimeoutRaised = false;
    prv_bWriteTimeoutRaised = false;
    prv_bOverRunRaised = false;
    prv_bClippedRaised = false;
    // Nothing of the previous plate's status and service records may show on the next one.
    prv_dtStatusRead = 0.0;
    prv_iTempAct = 0;
    prv_iTempMax = 0;
    prv_iTempMin = 0;
    prv_lTimeOnCount = 0;
    prv_lNUses = 0;
    prv_dtLastCal = 0.0;
    prv_sOperLastCal.clear();
    prv_dtLastInsp = 0.0;
    prv_sOperLastInsp.clear();
    put_AD_Resolution(kDefaultResolutionBits);
}

void ZEL_HID_PlateDevice::put_DevicePathName(bool ReOpen, const std::u16string& value) {
    const PathAssignment assignment{this, ReOpen, value};
    assignPaths({&assignment, 1});
}

void ZEL_HID_PlateDevice::assignPaths(std::span<const PathAssignment> assignments) {
    TurnTakingSystemCalls* const together = assignments.empty() ? nullptr : assignments.front().plate->env_.together.get();
    const bool shareTheSeam = std::all_of(assignments.begin(), assignments.end(),
                                          [&](const PathAssignment& a) { return a.plate->env_.together.get() == together; });
    if (together && shareTheSeam && assignments.size() > 1) return openTogether(assignments, *together);
    // A plate spends most of its opening on the power-on ramp, a wait in which nothing is sent:
    // plates opened together wait it out together.
    std::vector<ZEL_HID_PlateDevice*> poweringOn;
    for (const PathAssignment& a : assignments)
        if (a.plate->openUntilPowerOn(a.ReOpen, a.path)) poweringOn.push_back(a.plate);
    rampExcitation(poweringOn);
    for (ZEL_HID_PlateDevice* plate : poweringOn) plate->finishOpening();
}

void ZEL_HID_PlateDevice::openTogether(std::span<const PathAssignment> assignments, TurnTakingSystemCalls& together) {
    // The host's message loop is used on its own thread only: the timers are made before the
    // exchanges and the keep-alives started after them.
    std::vector<ZEL_HID_PlateDevice*> opened;
    for (const PathAssignment& a : assignments)
        if (a.plate->openDevicePath(a.ReOpen, a.path)) opened.push_back(a.plate);
    std::vector<char> keepAliveDue(opened.size(), 0);
    together.runTogether(opened.size(), [&](std::size_t i) { keepAliveDue[i] = opened[i]->exchangeOpening(); });
    for (std::size_t i = 0; i < opened.size(); ++i)
        if (keepAliveDue[i]) opened[i]->startKeepAlive();
}

bool ZEL_HID_PlateDevice::openUntilPowerOn(bool ReOpen, const std::u16string& value) {
    return openDevicePath(ReOpen, value) && exchangeUntilPowerOn();
}

bool ZEL_HID_PlateDevice::openDevicePath(bool ReOpen, const std::u16string& value) {
    const std::u16string path = text::trimSpaces(value);
    // The same path again changes nothing while the plate is open; a closed object (after a
    // removal, or a path that would not open) opens it again.
    if (path == prv_sDevicePathName && !ReOpen && get_DeviceIsOpen()) return false;
    if (prv_hDevice != kInvalidHandle) CloseDevice();
    // Every open starts afresh: nothing of an earlier plate may stay behind.
    ResetState();
    prv_sDevicePathName = path;
    return !path.empty() && OpenDevice(path);
}

bool ZEL_HID_PlateDevice::exchangeUntilPowerOn() {
    prv_bDevicePolled = false;
    if (!CMD_SetPolled(false)) {
        // A plate that takes no command at all still gets its serial-number request, whose
        // failure marks it as not responding.
        CMD_GetSerialNumber();
        return false;
    }
    // Every step but the serial-number read runs whatever the earlier ones gave;
    // DeviceIsInitialized tells the outcome.
    CMD_GetFirmwareVersion();
    CMD_GetSerialNumber();
    // Without its serial number the plate is not taken in; a plate that has hung would hold the
    // thread for a reply timeout at each of the twenty-odd reads still to come.
    if (!prv_bSerialRead) return false;
    CMD_GetCalibMat();
    CMD_GetZero(false);
    CMD_GetZero(true);
    CMD_GetADParams(false);
    CMD_GetADParams(true);
    CMD_GetDate(0);
    CMD_GetDate(1);
    prv_bAnalogPowerON = true;
    writeAnalogPower(true);
    return true;
}

bool ZEL_HID_PlateDevice::exchangeOpening() {
    if (!exchangeUntilPowerOn()) return false;
    ZEL_HID_PlateDevice* const self = this;
    rampExcitation({&self, 1});
    const bool powerWritten = excitationRamp_.has_value();
    if (powerWritten) endPowerCommand();
    settleConverter();
    return powerWritten;
}

void ZEL_HID_PlateDevice::finishOpening() {
    // The power command ends only when it was written.
    if (excitationRamp_) finishAnalogPower();
    settleConverter();
}

void ZEL_HID_PlateDevice::settleConverter() {
    prv_bADSleep = false;
    CMD_GetStatus(true, 0);
    // A converter left running by an earlier host would keep every start from this one.
    if (prv_bAcquisitionON) CMD_Acquisition(false, 0);
    CMD_CAL_Self();
    prv_bBackgroundCal = false;
}

std::u16string ZEL_HID_PlateDevice::get_DevicePathName(bool) const { return prv_sDevicePathName; }

bool ZEL_HID_PlateDevice::OpenDevice(const std::u16string& path) {
    const std::string systemPath = text::narrow(path);
    prv_hDevice = hid::OpenHidDevice(env_.sys, systemPath, false);
    prv_hDeviceIO = hid::OpenHidDevice(env_.sys, systemPath, true);
    if (!get_DeviceIsOpen()) {
        // A handle that opened alone is of no use: close it now rather than leak it.
        hid::CloseDeviceHandle(env_.sys, prv_hDevice);
        hid::CloseDeviceHandle(env_.sys, prv_hDeviceIO);
        prv_hDevice = kInvalidHandle;
        prv_hDeviceIO = kInvalidHandle;
        return false;
    }
    prv_hReportEvent = hid::CreateReportEvent(env_.sys);
    reader_.attach(prv_hDeviceIO);
    if (!prv_objTimer) prv_objTimer = env_.loop.createTimer([this] { prv_objTimer_Tick(); });
    prv_objTimer->setInterval(kPollingIntervalMs);
    if (!prv_objKeepAliveTimer) {
        prv_objKeepAliveTimer = env_.loop.createTimer([this] { prv_objKeepAliveTimer_Tick(); });
        prv_objKeepAliveTimer->setInterval(protocol::kKeepAliveIntervalMs);
        prv_objKeepAliveTimer->setEnabled(false);
    }
    return true;
}

void ZEL_HID_PlateDevice::CloseDevice() {
    if (!get_DeviceIsOpen()) return;
    CMD_GetStatus(true, 0);
    // A plate let go of stops streaming, so that the next host can start it; then, idle, it is
    // powered down. A plate the stop cannot reach keeps its power.
    if (prv_bAcquisitionON) CMD_Acquisition(false, 0);
    if (!prv_bAcquisitionON) put_AnalogPowerON(true, false);
    singleFramePending_ = false;
    silencedRun_ = false;
    reader_.detach();
    hid::CloseEventHandle(env_.sys, prv_hReportEvent);
    prv_hReportEvent = 0;
    hid::CloseDeviceHandle(env_.sys, prv_hDevice);
    hid::CloseDeviceHandle(env_.sys, prv_hDeviceIO);
    prv_hDevice = kInvalidHandle;
    prv_hDeviceIO = kInvalidHandle;
}

void ZEL_HID_PlateDevice::prv_objKeepAliveTimer_Tick() {
    const auto self = keepAlive();
    if (!prv_bAnalogPowerON || prv_bAcquisitionON || prv_bRecording || prv_bBusy || silencedRun_) return;
    // One silent sample: no reports, nothing stored.
    prv_bZeroMode = false;
    prv_bConverterCapture = false;
    prv_bRecording = false;
    prv_bReportSample = false;
    prv_bReportForces = false;
    prv_lSampleCount = 0;
    prv_lSamples = 1;
    prv_lSamplesToSkip = 0;
    sizeRunBuffers(1);
    CMD_AcquireSingle();
}

void ZEL_HID_PlateDevice::DeviceRemoved() {
    if (prv_hDevice != kInvalidHandle || prv_hDeviceIO != kInvalidHandle) {
        // The run ends here: the samples it stored reach the host before the removal does.
        Acquisition_stop();
        handOverStoredSamples();
        CloseDevice();
        // Whether or not the stop reached it, a removed plate runs nothing for this object.
        prv_bAcquisitionON = false;
    }
    raise(&PlateDeviceEvents::Removal);
}

std::int32_t ZEL_HID_PlateDevice::get_HID() const { return prv_hDeviceIO; }

bool ZEL_HID_PlateDevice::get_DeviceIsOpen() const {
    return prv_hDevice != kInvalidHandle && prv_hDeviceIO != kInvalidHandle;
}

bool ZEL_HID_PlateDevice::get_DeviceIsInitialized() const {
    return prv_bFirmwareRead && prv_bSerialRead && prv_bZeroRead && prv_bZeroDefaultRead && prv_bADParamsRead &&
           prv_bADParamsDefaultRead && prv_bCalibMatRead;
}

bool ZEL_HID_PlateDevice::get_AcquisitionON() const { return prv_bAcquisitionON; }

void ZEL_HID_PlateDevice::put_DeviceIsPolled(bool bForceRefresh, bool value) {
    if (value != prv_bDevicePolled || bForceRefresh) CMD_SetPolled(value);
}

bool ZEL_HID_PlateDevice::get_DeviceIsPolled(bool) const { return prv_bDevicePolled; }

void ZEL_HID_PlateDevice::put_AnalogPowerON(bool bForceRefresh, bool value) {
    CMD_GetStatus(true, 0);
    if (value != prv_bAnalogPowerON || bForceRefresh) CMD_AnalogPower(value);
}

bool ZEL_HID_PlateDevice::get_AnalogPowerON(bool) {
    CMD_GetStatus(true, 0);
    return prv_bAnalogPowerON;
}

void ZEL_HID_PlateDevice::put_AD_Sleep(bool bForceRefresh, bool value) {
    if (value != prv_bADSleep || bForceRefresh) CMD_ADSleep(value);
}

bool ZEL_HID_PlateDevice::get_AD_Sleep(bool) const { return prv_bADSleep; }

std::uint8_t ZEL_HID_PlateDevice::get_FirmwareVersionMajor() const { return prv_FirmwareVersion[0]; }

std::uint8_t ZEL_HID_PlateDevice::get_FirmwareVersionMinor() const { return prv_FirmwareVersion[1]; }

void ZEL_HID_PlateDevice::put_SerialNumber(const std::u16string& value) {
    const std::u16string serial = text::trimSpaces(value);
    if (serial == prv_sSerialNumber) return;
    prv_sSerialNumber = serial;
    CMD_SetSerialNumber(serial);
}

std::u16string ZEL_HID_PlateDevice::get_SerialNumber() const { return prv_sSerialNumber; }

}  // namespace ravurevare
