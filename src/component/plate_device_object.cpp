/*
 * Exposes one core plate device through the dual interface and its connection point.
 * PlateDeviceObject::of returns the wrapper the apartment still remembers for that plate, or else
 * makes a new one, so repeated lookups of a plate share one wrapper while it lives. Construction
 * advises the plate of the event source and registers the wrapper; destruction undoes both. Every
 * member converts its automation arguments, calls the plate's member of the same name, and returns
 * through member, or through result, which nulls pointer slots first, so a failure leaves strings
 * and arrays null.
 */
#include "component/plate_device_object.h"

#include "component/automation_values.h"
#include "component/bstr.h"
#include "component/safe_array.h"

namespace ravurevare::com {

using Microsoft::WRL::ComPtr;

ComPtr<PlateDeviceObject> PlateDeviceObject::of(const std::shared_ptr<Apartment>& apartment,
                                                const std::shared_ptr<ZEL_HID_PlateDevice>& plate) {
    // The apartment is keyed by the core plate's address. The ComPtr constructor adds a reference
    // to the existing wrapper for the caller.
    if (PlateDeviceObject* existing = apartment->plateObject(plate.get())) return ComPtr<PlateDeviceObject>(existing);
    return makeObject<PlateDeviceObject>(apartment, plate);
}

PlateDeviceObject::PlateDeviceObject(std::shared_ptr<Apartment> apartment, std::shared_ptr<ZEL_HID_PlateDevice> plate)
    : EventSourceObject(apartment->typeLibrary(), CLSID_ZEL_HID_PlateDevice, DIID___ZEL_HID_PlateDevice),
      apartment_(std::move(apartment)),
      events_(eventPoint()),
      plate_(std::move(plate)) {
    // From here on, the plate's events reach this object's sinks through events_.
    plate_->advise(&events_);
    apartment_->rememberPlateObject(plate_.get(), this);
}

PlateDeviceObject::~PlateDeviceObject() {
    // Forgetting comes first so that of cannot hand out this wrapper while it is being destroyed.
    // Unadvising then stops the plate from raising events into events_ before that member goes
    // away.
    apartment_->forgetPlateObject(plate_.get());
    plate_->unadvise(&events_);
}

// --- Identity and state ------------------------------------------------------------------

STDMETHODIMP PlateDeviceObject::get_Key(BSTR* pRetVal) {
    // newBstr copies the core's UTF-16 key into a new BSTR that goes to the caller. result has
    // already nulled *pRetVal, so a failed get leaves no stale pointer.
    return result(pRetVal, [&] { return newBstr(plate_->get_Key()); });
}

STDMETHODIMP PlateDeviceObject::put_Key(BSTR value) {
    // The incoming BSTR stays the caller's; the plate gets only textOf's conversion of it.
    return member([&] { plate_->put_Key(textOf(value)); });
}

STDMETHODIMP PlateDeviceObject::put_DevicePathName(VARIANT_BOOL ReOpen, BSTR value) {
    // ReOpen is an argument of the property itself, so it comes before the value, as it does for
    // every property put with arguments in this file.
    return member([&] { plate_->put_DevicePathName(isTrue(ReOpen), textOf(value)); });
}

STDMETHODIMP PlateDeviceObject::get_DevicePathName(VARIANT_BOOL ReOpen, BSTR* pRetVal) {
    // Script hosts may reach this property get with its argument as a method call; DualObject's
    // Invoke adds the property-get flag to such calls.
    return result(pRetVal, [&] { return newBstr(plate_->get_DevicePathName(isTrue(ReOpen))); });
}

STDMETHODIMP PlateDeviceObject::get_HID(LONG* pRetVal) {
    // result does not touch a non-pointer slot beforehand, so a failed get leaves the caller's
    // LONG as it was.
    return result(pRetVal, [&] { return plate_->get_HID(); });
}

STDMETHODIMP PlateDeviceObject::get_DeviceIsOpen(VARIANT_BOOL* pRetVal) {
    // toVariantBool maps the core's bool to VARIANT_BOOL, in the same way for each boolean get
    // below.
    return result(pRetVal, [&] { return toVariantBool(plate_->get_DeviceIsOpen()); });
}

STDMETHODIMP PlateDeviceObject::get_DeviceIsInitialized(VARIANT_BOOL* pRetVal) {
    return result(pRetVal, [&] { return toVariantBool(plate_->get_DeviceIsInitialized()); });
}

STDMETHODIMP PlateDeviceObject::get_AcquisitionON(VARIANT_BOOL* pRetVal) {
    return result(pRetVal, [&] { return toVariantBool(plate_->get_AcquisitionON()); });
}

STDMETHODIMP PlateDeviceObject::put_DeviceIsPolled(VARIANT_BOOL bForceRefresh, VARIANT_BOOL value) {
    // Both flags pass through isTrue before reaching the plate. bForceRefresh goes first, as the
    // argument of the property.
    return member([&] { plate_->put_DeviceIsPolled(isTrue(bForceRefresh), isTrue(value)); });
}

STDMETHODIMP PlateDeviceObject::get_DeviceIsPolled(VARIANT_BOOL bForceRefresh, VARIANT_BOOL* pRetVal) {
    return result(pRetVal, [&] { return toVariantBool(plate_->get_DeviceIsPolled(isTrue(bForceRefresh))); });
}

STDMETHODIMP PlateDeviceObject::put_AnalogPowerON(VARIANT_BOOL bForceRefresh, VARIANT_BOOL value) {
    return member([&] { plate_->put_AnalogPowerON(isTrue(bForceRefresh), isTrue(value)); });
}

STDMETHODIMP PlateDeviceObject::get_AnalogPowerON(VARIANT_BOOL bForceRefresh, VARIANT_BOOL* pRetVal) {
    return result(pRetVal, [&] { return toVariantBool(plate_->get_AnalogPowerON(isTrue(bForceRefresh))); });
}

STDMETHODIMP PlateDeviceObject::put_AD_Sleep(VARIANT_BOOL bForceRefresh, VARIANT_BOOL value) {
    return member([&] { plate_->put_AD_Sleep(isTrue(bForceRefresh), isTrue(value)); });
}

STDMETHODIMP PlateDeviceObject::get_AD_Sleep(VARIANT_BOOL bForceRefresh, VARIANT_BOOL* pRetVal) {
    return result(pRetVal, [&] { return toVariantBool(plate_->get_AD_Sleep(isTrue(bForceRefresh))); });
}

STDMETHODIMP PlateDeviceObject::get_FirmwareVersionMajor(unsigned char* pRetVal) {
    // The two firmware version parts are separate one-byte properties.
    return result(pRetVal, [&] { return plate_->get_FirmwareVersionMajor(); });
}

STDMETHODIMP PlateDeviceObject::get_FirmwareVersionMinor(unsigned char* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_FirmwareVersionMinor(); });
}

STDMETHODIMP PlateDeviceObject::put_SerialNumber(BSTR value) {
    return member([&] { plate_->put_SerialNumber(textOf(value)); });
}

STDMETHODIMP PlateDeviceObject::get_SerialNumber(BSTR* pRetVal) {
    return result(pRetVal, [&] { return newBstr(plate_->get_SerialNumber()); });
}

// --- Calibration and converter settings ------------------------------------------------

STDMETHODIMP PlateDeviceObject::put_CalibMatElem(LONG Row, LONG Col, float value) {
    // Row and Col are passed through unchecked, so any range rule belongs to the plate, and its
    // failure comes back through member.
    return member([&] { plate_->put_CalibMatElem(Row, Col, value); });
}

STDMETHODIMP PlateDeviceObject::get_CalibMatElem(LONG Row, LONG Col, float* pRetVal) {
    // A JScript call such as CalibMatElem(1, 2) reads this property, because the method call is
    // turned into a property get.
    return result(pRetVal, [&] { return plate_->get_CalibMatElem(Row, Col); });
}

STDMETHODIMP PlateDeviceObject::put_CalibMat(SAFEARRAY** value) {
    // The caller's array is read as a two-dimensional float array before the plate sees it. If the
    // conversion fails, the plate is never called.
    return member([&] { plate_->put_CalibMat(boundedArray2DOf<float>(out(value))); });
}

STDMETHODIMP PlateDeviceObject::get_CalibMat(SAFEARRAY** pRetVal) {
    // newSafeArray builds a new array for the caller. If the plate or the conversion fails,
    // *pRetVal stays null.
    return result(pRetVal, [&] { return newSafeArray(plate_->get_CalibMat()); });
}

STDMETHODIMP PlateDeviceObject::put_ZeroElem(LONG ch, VARIANT_BOOL Default, LONG value) {
    // Default is the property's argument and goes to the plate as a bool; what it selects is left
    // to the plate.
    return member([&] { plate_->put_ZeroElem(ch, isTrue(Default), value); });
}

STDMETHODIMP PlateDeviceObject::get_ZeroElem(LONG ch, VARIANT_BOOL Default, LONG* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_ZeroElem(ch, isTrue(Default)); });
}

STDMETHODIMP PlateDeviceObject::put_Zero(VARIANT_BOOL Default, SAFEARRAY** value) {
    // The zero values are read as a one-dimensional array of 32-bit integers.
    return member([&] { plate_->put_Zero(isTrue(Default), boundedArrayOf<std::int32_t>(out(value))); });
}

STDMETHODIMP PlateDeviceObject::get_Zero(VARIANT_BOOL Default, SAFEARRAY** pRetVal) {
    return result(pRetVal, [&] { return newSafeArray(plate_->get_Zero(isTrue(Default))); });
}

STDMETHODIMP PlateDeviceObject::put_AD_VExcitation(VARIANT_BOOL Default, float value) {
    // The converter settings below share one shape: a Default flag, then the value, with the get
    // taking the same flag.
    return member([&] { plate_->put_AD_VExcitation(isTrue(Default), value); });
}

STDMETHODIMP PlateDeviceObject::get_AD_VExcitation(VARIANT_BOOL Default, float* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_AD_VExcitation(isTrue(Default)); });
}

STDMETHODIMP PlateDeviceObject::put_AD_Frequency(VARIANT_BOOL Default, float value) {
    return member([&] { plate_->put_AD_Frequency(isTrue(Default), value); });
}

STDMETHODIMP PlateDeviceObject::get_AD_Frequency(VARIANT_BOOL Default, float* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_AD_Frequency(isTrue(Default)); });
}

STDMETHODIMP PlateDeviceObject::put_AD_3DBFrequency(VARIANT_BOOL Default, float value) {
    return member([&] { plate_->put_AD_3DBFrequency(isTrue(Default), value); });
}

STDMETHODIMP PlateDeviceObject::get_AD_3DBFrequency(VARIANT_BOOL Default, float* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_AD_3DBFrequency(isTrue(Default)); });
}

STDMETHODIMP PlateDeviceObject::put_AD_TurboMode(VARIANT_BOOL Default, short value) {
    return member([&] { plate_->put_AD_TurboMode(isTrue(Default), value); });
}

STDMETHODIMP PlateDeviceObject::get_AD_TurboMode(VARIANT_BOOL Default, short* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_AD_TurboMode(isTrue(Default)); });
}

STDMETHODIMP PlateDeviceObject::put_AD_Decimation(VARIANT_BOOL Default, short value) {
    return member([&] { plate_->put_AD_Decimation(isTrue(Default), value); });
}

STDMETHODIMP PlateDeviceObject::get_AD_Decimation(VARIANT_BOOL Default, short* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_AD_Decimation(isTrue(Default)); });
}

STDMETHODIMP PlateDeviceObject::put_AD_Oversampling(LONG value) {
    // Unlike its neighbours, oversampling takes no Default flag.
    return member([&] { plate_->put_AD_Oversampling(value); });
}

STDMETHODIMP PlateDeviceObject::get_AD_Oversampling(LONG* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_AD_Oversampling(); });
}

STDMETHODIMP PlateDeviceObject::put_AD_BackgroundCal(VARIANT_BOOL value) {
    return member([&] { plate_->put_AD_BackgroundCal(isTrue(value)); });
}

STDMETHODIMP PlateDeviceObject::get_AD_BackgroundCal(VARIANT_BOOL* pRetVal) {
    return result(pRetVal, [&] { return toVariantBool(plate_->get_AD_BackgroundCal()); });
}

// --- Acquisition --------------------------------------------------------------------------

STDMETHODIMP PlateDeviceObject::Acquire_Single(VARIANT_BOOL ReportSample, VARIANT_BOOL ReportForces) {
    // Both report flags go to the plate as bools. The method itself returns no data.
    return member([&] { plate_->Acquire_Single(isTrue(ReportSample), isTrue(ReportForces)); });
}

STDMETHODIMP PlateDeviceObject::Acquire_Zero(LONG Samples, VARIANT_BOOL ReportSample, LONG ReportIntervalMS,
                                             LONG SamplesToSkip) {
    return member([&] { plate_->Acquire_Zero(Samples, isTrue(ReportSample), ReportIntervalMS, SamplesToSkip); });
}

STDMETHODIMP PlateDeviceObject::Acquisition_start(LONG Samples, LONG StartFrame, VARIANT_BOOL ReportSample,
                                                  VARIANT_BOOL ReportForces, LONG ReportIntervalMS,
                                                  LONG SamplesToSkip) {
    return member([&] {
        // The six arguments go to the plate in the interface's order, with the two report flags
        // converted to bool.
        plate_->Acquisition_start(Samples, StartFrame, isTrue(ReportSample), isTrue(ReportForces), ReportIntervalMS,
                                  SamplesToSkip);
    });
}

STDMETHODIMP PlateDeviceObject::Acquisition_stop() {
    return member([&] { plate_->Acquisition_stop(); });
}

STDMETHODIMP PlateDeviceObject::Capture_Converter_Start(LONG StartFrame, VARIANT_BOOL ReportSample,
                                                        VARIANT_BOOL ReportForces, LONG ReportIntervalMS,
                                                        LONG SamplesToSkip) {
    return member([&] {
        // The same as Acquisition_start, without the sample count.
        plate_->Capture_Converter_Start(StartFrame, isTrue(ReportSample), isTrue(ReportForces), ReportIntervalMS,
                                        SamplesToSkip);
    });
}

STDMETHODIMP PlateDeviceObject::Capture_Recording_Start(LONG Samples) {
    return member([&] { plate_->Capture_Recording_Start(Samples); });
}

STDMETHODIMP PlateDeviceObject::Capture_Recording_Stop() {
    return member([&] { plate_->Capture_Recording_Stop(); });
}

STDMETHODIMP PlateDeviceObject::Capture_Converter_Stop() {
    return member([&] { plate_->Capture_Converter_Stop(); });
}

STDMETHODIMP PlateDeviceObject::Acquire_Encoder() {
    return member([&] { plate_->Acquire_Encoder(); });
}

// --- Plate commands -----------------------------------------------------------------------

STDMETHODIMP PlateDeviceObject::CMD_ADSync() {
    return member([&] { plate_->CMD_ADSync(); });
}

STDMETHODIMP PlateDeviceObject::CMD_GetUSBFrame(LONG* pRetVal) {
    // The frame number comes back as a LONG; a failure leaves the slot unchanged.
    return result(pRetVal, [&] { return plate_->CMD_GetUSBFrame(); });
}

STDMETHODIMP PlateDeviceObject::CMD_EEPROMRead(LONG Address, short BytesToRead, SAFEARRAY** EEPROMData) {
    return member([&] {
        // The caller's array is read into data before the call.
        ByteArray data = boundedArrayOf<std::uint8_t>(out(EEPROMData));
        plate_->CMD_EEPROMRead(Address, BytesToRead, data);
        // data goes back into the caller's by-reference slot, so the caller sees whatever the
        // plate left in it.
        storeSafeArray(EEPROMData, data);
    });
}

STDMETHODIMP PlateDeviceObject::CMD_EEPROMWrite(LONG Address, SAFEARRAY** EEPROMData) {
    return member([&] {
        ByteArray data = boundedArrayOf<std::uint8_t>(out(EEPROMData));
        plate_->CMD_EEPROMWrite(Address, data);
        // The array is stored back after the write too, so the caller's array reflects what the
        // plate left in data.
        storeSafeArray(EEPROMData, data);
    });
}

STDMETHODIMP PlateDeviceObject::CMD_CAL_Self() {
    // The four calibration commands take no arguments and return nothing but the HRESULT.
    return member([&] { plate_->CMD_CAL_Self(); });
}

STDMETHODIMP PlateDeviceObject::CMD_CAL_Offset() {
    return member([&] { plate_->CMD_CAL_Offset(); });
}

STDMETHODIMP PlateDeviceObject::CMD_CAL_FullScale() {
    return member([&] { plate_->CMD_CAL_FullScale(); });
}

STDMETHODIMP PlateDeviceObject::CMD_CAL_Pseudo() {
    return member([&] { plate_->CMD_CAL_Pseudo(); });
}

// --- Status, service records, resolution, encoder, type stamp -----------------------------

STDMETHODIMP PlateDeviceObject::get_Status_Temp_Max(float* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_Status_Temp_Max(); });
}

STDMETHODIMP PlateDeviceObject::get_Status_Temp_Act(float* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_Status_Temp_Act(); });
}

STDMETHODIMP PlateDeviceObject::get_Status_Temp_Min(float* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_Status_Temp_Min(); });
}

STDMETHODIMP PlateDeviceObject::get_Status_TimeOn(double* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_Status_TimeOn(); });
}

STDMETHODIMP PlateDeviceObject::get_Status_NUses(double* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_Status_NUses(); });
}

STDMETHODIMP PlateDeviceObject::put_Date_LastCal(VARIANT sOperator, DATE value) {
    // sOperator arrives as a VARIANT, so it is converted by optionalStringOf rather than textOf.
    return member([&] { plate_->put_Date_LastCal(optionalStringOf(sOperator), value); });
}

STDMETHODIMP PlateDeviceObject::get_Date_LastCal(VARIANT sOperator, DATE* pRetVal) {
    // DATE is a double, so result does not clear the slot first.
    return result(pRetVal, [&] { return plate_->get_Date_LastCal(optionalStringOf(sOperator)); });
}

STDMETHODIMP PlateDeviceObject::get_Oper_LastCal(BSTR* pRetVal) {
    return result(pRetVal, [&] { return newBstr(plate_->get_Oper_LastCal()); });
}

STDMETHODIMP PlateDeviceObject::put_Date_LastInsp(VARIANT sOperator, DATE value) {
    return member([&] { plate_->put_Date_LastInsp(optionalStringOf(sOperator), value); });
}

STDMETHODIMP PlateDeviceObject::get_Date_LastInsp(VARIANT sOperator, DATE* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_Date_LastInsp(optionalStringOf(sOperator)); });
}

STDMETHODIMP PlateDeviceObject::get_Oper_LastInsp(BSTR* pRetVal) {
    return result(pRetVal, [&] { return newBstr(plate_->get_Oper_LastInsp()); });
}

STDMETHODIMP PlateDeviceObject::put_AD_Resolution(LONG value) {
    return member([&] { plate_->put_AD_Resolution(value); });
}

STDMETHODIMP PlateDeviceObject::get_AD_Resolution(LONG* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_AD_Resolution(); });
}

STDMETHODIMP PlateDeviceObject::CMD_SetEncoder(short Reset) {
    // Reset goes to the plate as the short it came in as.
    return member([&] { plate_->CMD_SetEncoder(Reset); });
}

STDMETHODIMP PlateDeviceObject::CMD_GetStatus(VARIANT_BOOL ForceRead, short Reset) {
    // ForceRead is converted to bool, while Reset passes through as a short.
    return member([&] { plate_->CMD_GetStatus(isTrue(ForceRead), Reset); });
}

STDMETHODIMP PlateDeviceObject::get_DevType(LONG* pRetVal) {
    // The device type and the following VID, PID and RID are read-only LONG properties taken from
    // the plate as they are.
    return result(pRetVal, [&] { return plate_->get_DevType(); });
}

STDMETHODIMP PlateDeviceObject::get_VID(LONG* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_VID(); });
}

STDMETHODIMP PlateDeviceObject::get_PID(LONG* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_PID(); });
}

STDMETHODIMP PlateDeviceObject::get_RID(LONG* pRetVal) {
    return result(pRetVal, [&] { return plate_->get_RID(); });
}

}  // namespace ravurevare::com
