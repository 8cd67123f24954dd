#pragma once
// One force plate: its identity and state, its command channel, the images of the records kept
// in its memory, its calibration and converter settings, its acquisitions and the processing of
// its data frames, its status and service records. The public members mirror the automation
// interface member for member: a property is a get_X/put_X pair, parameters keep their names,
// order and defaults, and a let whose optional parameters precede the new value also comes
// without them.
//
// The implementation is split by concern: plate_lifecycle.cpp (object, open, close, keep-alive,
// removal), plate_commands.cpp (transactions and control commands), plate_records.cpp (memory
// records), plate_settings.cpp (calibration and converter settings), plate_acquisition.cpp
// (acquisition control), plate_frames.cpp (frame processing and data events),
// plate_status.cpp (status, service dates, encoder).

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bounded_array.h"
#include "common/bounded_array_2d.h"
#include "common/frame_decoding.h"
#include "plate/acquisition_loop.h"
#include "plate/plate_device_events.h"
#include "plate/plate_environment.h"
#include "plate/plate_report_reader.h"
#include "plate/zero_statistics.h"
#include "services/timer.h"

namespace ravurevare {

class TurnTakingSystemCalls;
class ZEL_HID_Plates;
struct PlateDeviceTestAccess;

// The plate takes part in its thread's acquisition loop through a private base: the loop is
// an implementation detail, not part of what hosts see.
//
// A host may release its last reference to a plate held in a std::shared_ptr from inside any
// of the plate's event handlers: work that the plate does of its own accord (frame processing,
// silence, the keep-alive) keeps it alive until that work is done.
class ZEL_HID_PlateDevice : private AcquisitionParticipant,
                            public std::enable_shared_from_this<ZEL_HID_PlateDevice> {
public:
    explicit ZEL_HID_PlateDevice(PlateEnvironment environment);
    ~ZEL_HID_PlateDevice() override;
    ZEL_HID_PlateDevice(const ZEL_HID_PlateDevice&) = delete;
    ZEL_HID_PlateDevice& operator=(const ZEL_HID_PlateDevice&) = delete;

    // Event sinks, as connection points allow several (up to kMaxSinks; false when full). A
    // sink must stay alive while advised.
    static constexpr std::size_t kMaxSinks = 16;
    bool advise(PlateDeviceEvents* sink);
    void unadvise(PlateDeviceEvents* sink);

    // The data frame being processed, for C++ hosts that log every frame (read them inside
    // SampleIn or ForcesIn): its sequence number (byte 12) and whether any channel was clipped.
    // Not part of the automation interface.
    std::uint8_t frameSequence() const { return frameSequence_; }
    bool frameClipped() const { return frameClipped_; }
    // Since the last start of a continuous acquisition (or the open): how long the plate's
    // reports waited from their arrival on the host to their processing, and how many the
    // acquisition loop took per pass. Not part of the automation interface.
    LatencyFigures latencyFigures() const { return reader_.latency().figures(); }
    // The converter record's turbo mode and decimation as stored, without the repair that their
    // getters make of values the converter cannot run: hosts that only look must not write.
    // Not part of the automation interface.
    struct StoredConverterRate {
        std::int16_t turboMode;
        std::int16_t decimation;
        bool runnable;  // both within the converter's ranges
    };
    StoredConverterRate storedConverterRate(bool Default = false) const;
    // True when the converter record's image is the plate's own. One the open could not read
    // (its reply was lost) is asked for once more while the plate is open. The converter lets
    // change only a record known so. Not part of the automation interface.
    bool knowsConverterRecord(bool Default = false);

    // --- Identity and state -------------------------------------------------------------
    std::u16string get_Key() const { return Key_; }
    void put_Key(std::u16string value) { Key_ = std::move(value); }

    void put_DevicePathName(bool ReOpen, const std::u16string& value);
    void put_DevicePathName(const std::u16string& value) { put_DevicePathName(false, value); }
    std::u16string get_DevicePathName(bool ReOpen = false) const;
    std::int32_t get_HID() const;
    bool get_DeviceIsOpen() const;
    bool get_DeviceIsInitialized() const;
    bool get_AcquisitionON() const;
    void put_DeviceIsPolled(bool bForceRefresh, bool value);
    void put_DeviceIsPolled(bool value) { put_DeviceIsPolled(false, value); }
    bool get_DeviceIsPolled(bool bForceRefresh = false) const;
    void put_AnalogPowerON(bool bForceRefresh, bool value);
    void put_AnalogPowerON(bool value) { put_AnalogPowerON(false, value); }
    bool get_AnalogPowerON(bool bForceRefresh = false);
    void put_AD_Sleep(bool bForceRefresh, bool value);
    void put_AD_Sleep(bool value) { put_AD_Sleep(false, value); }
    bool get_AD_Sleep(bool bForceRefresh = false) const;
    std::uint8_t get_FirmwareVersionMajor() const;
    std::uint8_t get_FirmwareVersionMinor() const;
    void put_SerialNumber(const std::u16string& value);
    std::u16string get_SerialNumber() const;

    // --- Calibration and converter settings ---------------------------------------------
    void put_CalibMatElem(std::int32_t Row, std::int32_t Col, float value);
    float get_CalibMatElem(std::int32_t Row, std::int32_t Col) const;
    void put_CalibMat(const BoundedArray2D<float>& value);
    BoundedArray2D<float> get_CalibMat() const;
    void put_ZeroElem(std::int32_t ch, bool Default, std::int32_t value);
    void put_ZeroElem(std::int32_t ch, std::int32_t value) { put_ZeroElem(ch, false, value); }
    std::int32_t get_ZeroElem(std::int32_t ch, bool Default = false) const;
    void put_Zero(bool Default, const BoundedArray<std::int32_t>& value);
    void put_Zero(const BoundedArray<std::int32_t>& value) { put_Zero(false, value); }
    BoundedArray<std::int32_t> get_Zero(bool Default = false) const;
    void put_AD_VExcitation(bool Default, float value);
    void put_AD_VExcitation(float value) { put_AD_VExcitation(false, value); }
    float get_AD_VExcitation(bool Default = false) const;
    void put_AD_Frequency(bool Default, float value);
    void put_AD_Frequency(float value) { put_AD_Frequency(false, value); }
    float get_AD_Frequency(bool Default = false);
    void put_AD_3DBFrequency(bool Default, float value);
    void put_AD_3DBFrequency(float value) { put_AD_3DBFrequency(false, value); }
    float get_AD_3DBFrequency(bool Default = false);
    void put_AD_TurboMode(bool Default, std::int16_t value);
    void put_AD_TurboMode(std::int16_t value) { put_AD_TurboMode(false, value); }
    std::int16_t get_AD_TurboMode(bool Default = false);
    void put_AD_Decimation(bool Default, std::int16_t value);
    void put_AD_Decimation(std::int16_t value) { put_AD_Decimation(false, value); }
    std::int16_t get_AD_Decimation(bool Default = false);
    void put_AD_Oversampling(std::int32_t value);
    std::int32_t get_AD_Oversampling() const;
    void put_AD_BackgroundCal(bool value);
    bool get_AD_BackgroundCal() const;

    // --- Acquisition ----------------------------------------------------------------------
    void Acquire_Single(bool ReportSample = true, bool ReportForces = true);
    void Acquire_Zero(std::int32_t Samples, bool ReportSample = true, std::int32_t ReportIntervalMS = 200,
                      std::int32_t SamplesToSkip = -1);
    void Acquisition_start(std::int32_t Samples = -1, std::int32_t StartFrame = -1, bool ReportSample = true,
                           bool ReportForces = true, std::int32_t ReportIntervalMS = 200,
                           std::int32_t SamplesToSkip = -1);
    void Acquisition_stop();
    void Capture_Converter_Start(std::int32_t StartFrame = -1, bool ReportSample = true, bool ReportForces = true,
                                 std::int32_t ReportIntervalMS = 0, std::int32_t SamplesToSkip = -1);
    void Capture_Recording_Start(std::int32_t Samples = -1);
    void Capture_Recording_Stop();
    void Capture_Converter_Stop();
    void Acquire_Encoder();

    // --- Plate commands -------------------------------------------------------------------
    void CMD_ADSync();
    std::int32_t CMD_GetUSBFrame();
    void CMD_EEPROMRead(std::int32_t Address, std::int16_t BytesToRead, ByteArray& EEPROMData);
    void CMD_EEPROMWrite(std::int32_t Address, ByteArray& EEPROMData);
    void CMD_CAL_Self();
    void CMD_CAL_Offset();
    void CMD_CAL_FullScale();
    void CMD_CAL_Pseudo();

    // --- Status, service records, resolution, encoder ------------------------------------
    float get_Status_Temp_Max();
    float get_Status_Temp_Act();
    float get_Status_Temp_Min();
    double get_Status_TimeOn();
    double get_Status_NUses();
    void put_Date_LastCal(const std::optional<std::u16string>& sOperator, double value);
    void put_Date_LastCal(double value) { put_Date_LastCal(std::nullopt, value); }
    double get_Date_LastCal(const std::optional<std::u16string>& sOperator = std::nullopt) const;
    std::u16string get_Oper_LastCal() const;
    void put_Date_LastInsp(const std::optional<std::u16string>& sOperator, double value);
    void put_Date_LastInsp(double value) { put_Date_LastInsp(std::nullopt, value); }
    double get_Date_LastInsp(const std::optional<std::u16string>& sOperator = std::nullopt) const;
    std::u16string get_Oper_LastInsp() const;
    void put_AD_Resolution(std::int32_t value);
    std::int32_t get_AD_Resolution() const;
    void CMD_SetEncoder(std::int16_t Reset = 0);
    void CMD_GetStatus(bool ForceRead = false, std::int16_t Reset = 0);

    std::int32_t get_DevType() const { return prv_lDevType; }
    std::int32_t get_VID() const { return prv_lVID; }
    std::int32_t get_PID() const { return prv_lPID; }
    std::int32_t get_RID() const { return prv_lRID; }

private:
    // Component-internal members: the plates collection stamps and removes plates.
    friend class ZEL_HID_Plates;
    friend struct PlateDeviceTestAccess;
    void put_DevType(std::int32_t value) { prv_lDevType = value; }
    void put_VID(std::int32_t value) { prv_lVID = value; }
    void put_PID(std::int32_t value) { prv_lPID = value; }
    void put_RID(std::int32_t value) { prv_lRID = value; }
    void DeviceRemoved();
    // False when the serial number could not be read at the last open (no request or no reply).
    bool serialNumberRead() const { return prv_bSerialRead; }
    // Assigns paths as the DevicePathName let does, to several plates at once: each plate
    // receives what it would alone, in the same order, while their power-on ramps overlap.
    // Plates made on one turn-taking seam (PlateEnvironment::together) run their whole
    // exchanges together, so that every wait of one plate (a reply, a calibration pause, a ramp
    // step) lets the others go on.
    struct PathAssignment {
        ZEL_HID_PlateDevice* plate;
        bool ReOpen;
        std::u16string path;
    };
    static void assignPaths(std::span<const PathAssignment> assignments);

    // --- Lifecycle (plate_lifecycle.cpp) --------------------------------------------------
    void ResetState();
    // The steps of the DevicePathName let up to the power-on command; true when the plate got
    // that far and the rest of its initialisation is to follow (finishOpening).
    bool openUntilPowerOn(bool ReOpen, const std::u16string& value);
    void finishOpening();
    // openUntilPowerOn in two: what uses the host's thread (closing the old device, opening the
    // new one with the plate's timers), true when the exchange is to follow; then the exchange.
    bool openDevicePath(bool ReOpen, const std::u16string& value);
    bool exchangeUntilPowerOn();
    // The whole exchange of an opening after openDevicePath, its ramp included; true when the
    // keep-alive is to be started (on the host's thread).
    bool exchangeOpening();
    static void openTogether(std::span<const PathAssignment> assignments, TurnTakingSystemCalls& together);
    // The steps after the power-on: status, a converter left running stopped, self-calibration.
    void settleConverter();
    bool OpenDevice(const std::u16string& path);
    void CloseDevice();
    void prv_objKeepAliveTimer_Tick();

    // --- Transactions and control commands (plate_commands.cpp) ---------------------------
    // Byte 0 = report ID 0, byte 1 = code; the payload bytes are the caller's.
    void beginCommand(std::uint8_t code);
    // Writes prv_OutReport with the command's length; keeps the once-only WriteTimeout latch.
    bool writeCommand(std::int32_t length);
    // Waits for the reply code (no message pumping); keeps the once-only ReadTimeout latch.
    bool awaitReply(std::uint8_t replyCode);
    void raiseWriteTimeout();
    void raiseReadTimeout();
    // Reads until a report with the code arrives (into `buffer`), giving up 1000 ms after the
    // request. Data frames read meanwhile are kept for the frame processing.
    bool WaitForReply(std::uint8_t code, ByteArray& buffer);
    bool CMD_SetPolled(bool value);
    void CMD_AnalogPower(bool value);
    // The three parts of the power command, so that plates opened together ramp up together.
    // The write (with the excitation set to 0 first when switching on): false when it failed.
    bool writeAnalogPower(bool value);
    // Raises the excitation of the plates just switched on to its kept value in steps.
    static void rampExcitation(std::span<ZEL_HID_PlateDevice* const> plates);
    // The status refresh that ends a written power command, and the keep-alive that follows it.
    void finishAnalogPower();
    void endPowerCommand();
    void startKeepAlive();
    void CMD_ADSleep(bool value);
    void CMD_PollRequest();
    // Sends a command that carries no payload and expects no reply, then pauses 10 ms.
    void sendCalibrationRequest(const protocol::Command& request);

    // --- Memory records (plate_records.cpp) -----------------------------------------------
    void CMD_GetFirmwareVersion();
    void CMD_GetSerialNumber();
    void CMD_GetCalibMat();
    void CMD_GetCalibMatElem(std::int32_t Row, std::int32_t Col);
    void CMD_GetZero(bool Default);
    bool CMD_GetZeroElem(std::int32_t ch, bool Default);
    void CMD_GetADParams(bool Default);
    void CMD_SetSerialNumber(const std::u16string& value);
    void CMD_SetCalibMatElem(std::int16_t Row, std::int16_t Col, float value);
    void CMD_SetZeroElem(std::int32_t value, std::int32_t ch, bool Default);
    void CMD_SetZero(const BoundedArray<std::int32_t>& values, bool Default);
    void CMD_SetADParams(const ByteArray& record, bool Default);
    // Firmware 2 and later moves zero elements one at a time; older firmware a packed set.
    bool usesPerElementZero() const;
    void readPackedZeroSet(bool Default);
    BoundedArray<std::int32_t>& zeroSet(bool Default) { return Default ? prv_lZeroDefault : prv_lZero; }
    bool& zeroReadFlag(bool Default) { return Default ? prv_bZeroDefaultRead : prv_bZeroRead; }

    // --- Settings (plate_settings.cpp) ----------------------------------------------------
    void CMD_SetBackgroundCal(bool CalON);
    ByteArray& adParams(bool Default) { return Default ? prv_ADParamsDefault : prv_ADParams; }
    const ByteArray& adParams(bool Default) const { return Default ? prv_ADParamsDefault : prv_ADParams; }
    // Until the plate's record is read, the image is the blank one of the reset, not the plate's.
    bool adParamsRead(bool Default) const { return Default ? prv_bADParamsDefaultRead : prv_bADParamsRead; }
    // Applies `change` to the record image and writes the record when it differs; nothing
    // changes on an open plate whose record cannot be read.
    template <typename Change>
    void changeADParams(bool Default, Change change);
    const BoundedArray<std::int32_t>& zeroSet(bool Default) const { return Default ? prv_lZeroDefault : prv_lZero; }
    void writeZeroChannels(bool Default, std::int32_t firstCh, std::int32_t lastCh);

    // --- Acquisition (plate_acquisition.cpp) ----------------------------------------------
    void CMD_Acquisition(bool start, std::int32_t StartFrame);
    void CMD_AcquireSingle();
    void sizeRunBuffers(std::int32_t samples);
    // Resets the count and sizes the buffers of a run that completes at `samples` (below 1: never).
    void beginRecording(std::int32_t samples);
    void startConverter(std::int32_t StartFrame);
    void stopConverter();
    std::int32_t startFrameToSend(std::int32_t StartFrame);
    // Wakes the converter and powers the bridge, sending only what the plate's state needs.
    void wakeConverter();
    void armPollingTimer();

    // --- Frames (plate_frames.cpp) --------------------------------------------------------
    // Decodes one data frame (a 17-byte input report whose byte 1 is 9) into counts, volts and
    // forces, raises the data events and stores the sample. Allocates nothing but the blocks by
    // which an open-ended run's buffers grow. `nowMs` is the millisecond clock when the frame
    // was taken; the clock is read again only when a handler of the frame's own events may have
    // held the thread before its report. True when it raised an event (a completed run's stop
    // command always comes with one): host code may have held the thread since `nowMs`.
    bool ProcessFrame(protocol::FrameBytes frame, std::uint32_t nowMs);
    // A frame taken at this moment.
    bool ProcessFrame(protocol::FrameBytes frame) {
        return ProcessFrame(frame, env_.sys.timeGetTime());
    }
    void decodeChannels(protocol::FrameBytes frame);
    void noteClippedChannel();
    void checkSequence(std::uint8_t sequence);
    void convertToVoltsAndForces();
    void reportSampleWhenDue(std::uint32_t nowMs);
    void storeSample();
    // What the conversion takes from the records (excitation, calibration matrix, zero set), in
    // the form it computes with. Worked out at the first frame after any of them changed, so a
    // run's frames do not redo it; every change to those records calls conversionChanged().
    struct ConversionConstants {
        protocol::ForceCalibration forces;  // the excitation never below the floor
        std::array<std::int32_t, 3> zero;
    };
    const ConversionConstants& conversionConstants() {
        return conversion_ ? *conversion_ : workOutConversionConstants();
    }
    const ConversionConstants& workOutConversionConstants();
    void conversionChanged() { conversion_.reset(); }
    void growRunBuffers();
    // The run is complete: stops the converter unless it is a capture and hands the run over.
    void completeRun();
    // A run cut short (silence, removal) hands over the samples it stored, if any.
    void handOverStoredSamples();
    struct RunResult {
        std::int32_t samples;
        bool zeroing;
        ZeroStatistics statistics;
    };
    RunResult takeRunResult() const;
    // Raises TestDone or ZeroDone; the run stops recording.
    void deliverRun(const RunResult& result);

    // --- Polling (plate_polling.cpp) ------------------------------------------------------
    void prv_objTimer_Tick();
    // Taking part in the acquisition loop.
    PlateReportReader& reader() override { return reader_; }
    bool waitingForFrames() const override;
    std::uint32_t silenceLimitMs() const override;
    bool beforeRead() override;
    bool onReport(const Report& report, std::uint32_t nowMs) override;
    void onSilence() override;

    // --- Status (plate_status.cpp) --------------------------------------------------------
    void CMD_GetEncoder();
    void CMD_GetDate(std::uint8_t selector);
    void CMD_SetDate(std::uint8_t code);
    // Firmware 2 and later keeps a status record and the service records.
    bool hasStatusRecords() const { return get_FirmwareVersionMajor() >= 2; }
    // False on firmware without a status record, whose status properties read 0.
    bool refreshStatus(bool ForceRead);
    bool statusIsFresh() const;
    void decodeStatus();
    struct ServiceRecordImage {
        double& date;
        std::u16string& operatorName;
    };
    ServiceRecordImage serviceRecordImage(ServiceRecord record);
    void putServiceDate(ServiceRecord record, const std::optional<std::u16string>& sOperator, double value);

    // Keeps the plate alive while it works of its own accord, when it is shared-owned.
    std::shared_ptr<ZEL_HID_PlateDevice> keepAlive() { return weak_from_this().lock(); }

    // --- Events ---------------------------------------------------------------------------
    template <typename Method, typename... Args>
    void raise(Method method, const Args&... args) {
        ++eventsRaised_;
        // A handler may advise or unadvise: the call goes to the sinks advised when the event
        // was raised and still advised when their turn comes. The snapshot is a fixed array,
        // so raising an event allocates nothing.
        std::array<PlateDeviceEvents*, kMaxSinks> sinks{};
        const std::size_t count = sinks_.size();
        std::copy(sinks_.begin(), sinks_.end(), sinks.begin());
        for (std::size_t i = 0; i < count; ++i)
            if (std::find(sinks_.begin(), sinks_.end(), sinks[i]) != sinks_.end()) (sinks[i]->*method)(args...);
    }

    PlateEnvironment env_;
    std::vector<PlateDeviceEvents*> sinks_;
    std::u16string Key_;

    // Identity and state.
    std::u16string prv_sDevicePathName;
    std::int32_t prv_lDevType = 0;
    std::int32_t prv_lVID = 0;
    std::int32_t prv_lPID = 0;
    std::int32_t prv_lRID = 0;
    platform::Handle prv_hDevice = platform::kInvalidHandle;
    platform::Handle prv_hDeviceIO = platform::kInvalidHandle;
    platform::Handle prv_hReportEvent = 0;
    bool prv_bDevicePolled = false;
    bool prv_bAnalogPowerON = false;
    bool prv_bADSleep = false;
    bool prv_bAcquisitionON = false;
    std::unique_ptr<services::Timer> prv_objTimer;
    std::unique_ptr<services::Timer> prv_objKeepAliveTimer;

    // Command channel.
    PlateReportReader reader_;
    bool singleFramePending_ = false;  // a requested single frame is still to come
    // A run ended by silence leaves the keep-alive idle until the host starts the next run, as a
    // run still waiting for its frames does: each request to a silent plate holds the thread.
    bool silencedRun_ = false;
    // A silence whose stop could not be written ends the tick: the run stays on and is read
    // again, and its stop retried, from the next tick.
    bool restingUntilTick_ = false;
    ByteArray prv_InReport;
    ByteArray prv_OutReport;
    bool prv_bWriteTimeoutRaised = false;
    bool prv_bReadTimeoutRaised = false;
    // The excitation ramp of a power-on command under way.
    struct ExcitationRamp {
        float target = 0.0f;
        std::uint32_t nextStepMs = 0;  // millisecond clock
    };
    std::optional<ExcitationRamp> excitationRamp_;

    // Record images and their read flags.
    ByteArray prv_FirmwareVersion;
    std::u16string prv_sSerialNumber;
    BoundedArray2D<float> prv_fCalibMat;
    BoundedArray<std::int32_t> prv_lZero;
    BoundedArray<std::int32_t> prv_lZeroDefault;
    ByteArray prv_ADParams;
    ByteArray prv_ADParamsDefault;
    bool prv_bFirmwareRead = false;
    bool prv_bSerialRead = false;
    std::array<bool, 16> prv_bCalibElemRead{};
    bool prv_bCalibMatRead = false;
    bool prv_bZeroRead = false;
    bool prv_bZeroDefaultRead = false;
    bool prv_bADParamsRead = false;
    bool prv_bADParamsDefaultRead = false;

    // Settings kept only in the object.
    std::int32_t prv_lOversampling = 0;
    bool prv_bBackgroundCal = false;

    // Acquisition mode and run buffers (channel, sample).
    bool prv_bZeroMode = false;
    bool prv_bConverterCapture = false;
    bool prv_bRecording = false;
    bool prv_bReportSample = false;
    bool prv_bReportForces = false;
    std::int32_t prv_lReportIntervalMS = 0;
    std::int32_t prv_lSamples = 0;
    std::int32_t prv_lSamplesToSkip = 0;
    std::int32_t prv_lSampleCount = 0;
    BoundedArray2D<std::int32_t> prv_lData;
    BoundedArray2D<float> prv_fVolts;
    BoundedArray2D<float> prv_fForces;
    bool prv_bBusy = false;

    // Frame processing.
    std::int32_t prv_lExpecting = 0;
    std::uint32_t prv_lLastReportMS = 0;
    bool prv_bOverRunRaised = false;
    bool prv_bClippedRaised = false;
    std::array<std::int32_t, 3> frameCounts_{};
    std::array<float, 3> frameVolts_{};
    std::array<float, 3> frameForces_{};
    std::optional<ConversionConstants> conversion_;
    // Counts raise() calls: a frame that raised nothing let no host code run.
    std::uint32_t eventsRaised_ = 0;
    std::uint8_t frameSequence_ = 0;
    bool frameClipped_ = false;

    // Status, service records, resolution.
    double prv_dtStatusRead = 0.0;
    std::int16_t prv_iTempAct = 0;
    std::int16_t prv_iTempMax = 0;
    std::int16_t prv_iTempMin = 0;
    std::int32_t prv_lTimeOnCount = 0;
    std::int32_t prv_lNUses = 0;
    double prv_dtLastCal = 0.0;
    std::u16string prv_sOperLastCal;
    double prv_dtLastInsp = 0.0;
    std::u16string prv_sOperLastInsp;
    std::int32_t prv_lADResolution = 20;
    std::uint8_t prv_MaskLow = 0xF0;
    std::uint8_t prv_MaskMid = 0xFF;
    std::uint8_t prv_MaskHigh = 0xFF;
};

}  // namespace ravurevare
