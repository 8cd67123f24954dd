/*
 * Declares the automation object for one plate, a shell over the core plate held in plate_. Hosts
 * reach it only through of(), which the plates collection calls from both get_Item and
 * get_NewEnum, so indexing and enumerating give the same object for a plate. The plate's events
 * reach host sinks through events_, a PlateEventSource.
 */
#pragma once
// ZEL_HID_PlateDevice: the COM shell over one of the core's plates. Hosts cannot create it; the
// plates collection hands out the object of each plate, the same object for as long as a host
// holds it.

#include <memory>

#include "component/apartment.h"
#include "component/event_source_object.h"
#include "component/plate_event_source.h"
#include "component/zel_usbhidio.h"
#include "plate/zel_hid_plate_device.h"

namespace ravurevare::com {

class PlateDeviceObject final : public EventSourceObject<_ZEL_HID_PlateDevice> {
public:
    // The plate's object: the one already handed out, or a new one.
    static Microsoft::WRL::ComPtr<PlateDeviceObject> of(const std::shared_ptr<Apartment>& apartment,
                                                        const std::shared_ptr<ZEL_HID_PlateDevice>& plate);

    // Takes shared ownership of the apartment and the plate, so neither goes away while a host
    // holds this object.
    PlateDeviceObject(std::shared_ptr<Apartment> apartment, std::shared_ptr<ZEL_HID_PlateDevice> plate);
    ~PlateDeviceObject() override;

    // Identity and state.
    STDMETHODIMP get_Key(BSTR* pRetVal) override;
    // Each put_/get_ pair is one automation property, and any parameter before the value is an
    // index of it. A host that writes plate.DeviceIsPolled(True) = False arrives here as
    // bForceRefresh true and value false.
    STDMETHODIMP put_Key(BSTR value) override;
    STDMETHODIMP put_DevicePathName(VARIANT_BOOL ReOpen, BSTR value) override;
    STDMETHODIMP get_DevicePathName(VARIANT_BOOL ReOpen, BSTR* pRetVal) override;
    // HID, DeviceIsOpen, DeviceIsInitialized and AcquisitionON declare no put_, so hosts can read
    // them but not set them.
    STDMETHODIMP get_HID(LONG* pRetVal) override;
    STDMETHODIMP get_DeviceIsOpen(VARIANT_BOOL* pRetVal) override;
    STDMETHODIMP get_DeviceIsInitialized(VARIANT_BOOL* pRetVal) override;
    STDMETHODIMP get_AcquisitionON(VARIANT_BOOL* pRetVal) override;
    STDMETHODIMP put_DeviceIsPolled(VARIANT_BOOL bForceRefresh, VARIANT_BOOL value) override;
    STDMETHODIMP get_DeviceIsPolled(VARIANT_BOOL bForceRefresh, VARIANT_BOOL* pRetVal) override;
    STDMETHODIMP put_AnalogPowerON(VARIANT_BOOL bForceRefresh, VARIANT_BOOL value) override;
    STDMETHODIMP get_AnalogPowerON(VARIANT_BOOL bForceRefresh, VARIANT_BOOL* pRetVal) override;
    STDMETHODIMP put_AD_Sleep(VARIANT_BOOL bForceRefresh, VARIANT_BOOL value) override;
    STDMETHODIMP get_AD_Sleep(VARIANT_BOOL bForceRefresh, VARIANT_BOOL* pRetVal) override;
    STDMETHODIMP get_FirmwareVersionMajor(unsigned char* pRetVal) override;
    STDMETHODIMP get_FirmwareVersionMinor(unsigned char* pRetVal) override;
    STDMETHODIMP put_SerialNumber(BSTR value) override;
    STDMETHODIMP get_SerialNumber(BSTR* pRetVal) override;

    // Calibration and converter settings.
    STDMETHODIMP put_CalibMatElem(LONG Row, LONG Col, float value) override;
    // CalibMatElem reaches one element of the calibration matrix by Row and Col, while CalibMat
    // moves the whole matrix as one safe array.
    STDMETHODIMP get_CalibMatElem(LONG Row, LONG Col, float* pRetVal) override;
    // The put takes the array by reference, as automation passes arrays to property puts. The get
    // returns a new array that the caller then owns.
    STDMETHODIMP put_CalibMat(SAFEARRAY** value) override;
    STDMETHODIMP get_CalibMat(SAFEARRAY** pRetVal) override;
    STDMETHODIMP put_ZeroElem(LONG ch, VARIANT_BOOL Default, LONG value) override;
    STDMETHODIMP get_ZeroElem(LONG ch, VARIANT_BOOL Default, LONG* pRetVal) override;
    STDMETHODIMP put_Zero(VARIANT_BOOL Default, SAFEARRAY** value) override;
    STDMETHODIMP get_Zero(VARIANT_BOOL Default, SAFEARRAY** pRetVal) override;
    // The AD_ converter settings carry the Default flag as an index, but AD_Oversampling and
    // AD_BackgroundCal take none.
    STDMETHODIMP put_AD_VExcitation(VARIANT_BOOL Default, float value) override;
    STDMETHODIMP get_AD_VExcitation(VARIANT_BOOL Default, float* pRetVal) override;
    STDMETHODIMP put_AD_Frequency(VARIANT_BOOL Default, float value) override;
    STDMETHODIMP get_AD_Frequency(VARIANT_BOOL Default, float* pRetVal) override;
    STDMETHODIMP put_AD_3DBFrequency(VARIANT_BOOL Default, float value) override;
    STDMETHODIMP get_AD_3DBFrequency(VARIANT_BOOL Default, float* pRetVal) override;
    STDMETHODIMP put_AD_TurboMode(VARIANT_BOOL Default, short value) override;
    STDMETHODIMP get_AD_TurboMode(VARIANT_BOOL Default, short* pRetVal) override;
    STDMETHODIMP put_AD_Decimation(VARIANT_BOOL Default, short value) override;
    STDMETHODIMP get_AD_Decimation(VARIANT_BOOL Default, short* pRetVal) override;
    STDMETHODIMP put_AD_Oversampling(LONG value) override;
    STDMETHODIMP get_AD_Oversampling(LONG* pRetVal) override;
    STDMETHODIMP put_AD_BackgroundCal(VARIANT_BOOL value) override;
    STDMETHODIMP get_AD_BackgroundCal(VARIANT_BOOL* pRetVal) override;

    // Acquisition.
    STDMETHODIMP Acquire_Single(VARIANT_BOOL ReportSample, VARIANT_BOOL ReportForces) override;
    STDMETHODIMP Acquire_Zero(LONG Samples, VARIANT_BOOL ReportSample, LONG ReportIntervalMS,
                              LONG SamplesToSkip) override;
    STDMETHODIMP Acquisition_start(LONG Samples, LONG StartFrame, VARIANT_BOOL ReportSample,
                                   VARIANT_BOOL ReportForces, LONG ReportIntervalMS, LONG SamplesToSkip) override;
    STDMETHODIMP Acquisition_stop() override;
    STDMETHODIMP Capture_Converter_Start(LONG StartFrame, VARIANT_BOOL ReportSample, VARIANT_BOOL ReportForces,
                                         LONG ReportIntervalMS, LONG SamplesToSkip) override;
    STDMETHODIMP Capture_Recording_Start(LONG Samples) override;
    STDMETHODIMP Capture_Recording_Stop() override;
    STDMETHODIMP Capture_Converter_Stop() override;
    STDMETHODIMP Acquire_Encoder() override;

    // Plate commands.
    STDMETHODIMP CMD_ADSync() override;
    STDMETHODIMP CMD_GetUSBFrame(LONG* pRetVal) override;
    STDMETHODIMP CMD_EEPROMRead(LONG Address, short BytesToRead, SAFEARRAY** EEPROMData) override;
    STDMETHODIMP CMD_EEPROMWrite(LONG Address, SAFEARRAY** EEPROMData) override;
    STDMETHODIMP CMD_CAL_Self() override;
    STDMETHODIMP CMD_CAL_Offset() override;
    STDMETHODIMP CMD_CAL_FullScale() override;
    STDMETHODIMP CMD_CAL_Pseudo() override;

    // Status, service records, resolution, encoder, type stamp.
    STDMETHODIMP get_Status_Temp_Max(float* pRetVal) override;
    STDMETHODIMP get_Status_Temp_Act(float* pRetVal) override;
    STDMETHODIMP get_Status_Temp_Min(float* pRetVal) override;
    STDMETHODIMP get_Status_TimeOn(double* pRetVal) override;
    STDMETHODIMP get_Status_NUses(double* pRetVal) override;
    // Both dates are automation DATEs, a day count held in a double. sOperator is a VARIANT index
    // on both put and get, and the operator is read back through Oper_LastCal, which has no put_.
    STDMETHODIMP put_Date_LastCal(VARIANT sOperator, DATE value) override;
    STDMETHODIMP get_Date_LastCal(VARIANT sOperator, DATE* pRetVal) override;
    STDMETHODIMP get_Oper_LastCal(BSTR* pRetVal) override;
    STDMETHODIMP put_Date_LastInsp(VARIANT sOperator, DATE value) override;
    STDMETHODIMP get_Date_LastInsp(VARIANT sOperator, DATE* pRetVal) override;
    STDMETHODIMP get_Oper_LastInsp(BSTR* pRetVal) override;
    STDMETHODIMP put_AD_Resolution(LONG value) override;
    STDMETHODIMP get_AD_Resolution(LONG* pRetVal) override;
    STDMETHODIMP CMD_SetEncoder(short Reset) override;
    STDMETHODIMP CMD_GetStatus(VARIANT_BOOL ForceRead, short Reset) override;
    STDMETHODIMP get_DevType(LONG* pRetVal) override;
    STDMETHODIMP get_VID(LONG* pRetVal) override;
    STDMETHODIMP get_PID(LONG* pRetVal) override;
    STDMETHODIMP get_RID(LONG* pRetVal) override;

private:
    std::shared_ptr<Apartment> apartment_;
    // Declared between apartment_ and plate_, and members are destroyed in reverse order, so
    // plate_ is released before events_ goes.
    PlateEventSource events_;
    std::shared_ptr<ZEL_HID_PlateDevice> plate_;
};

}  // namespace ravurevare::com
