#include "sim/plate_firmware.h"

#include <algorithm>
#include <map>
#include <span>

#include "sim/bridge_model.h"
#include "sim/data_frame.h"
#include "sim/factory_image.h"
#include "sim/frame_clock.h"
#include "sim/housekeeping.h"
#include "sim/le_bytes.h"
#include "sim/protocol_codes.h"
#include "sim/record_commands.h"
#include "sim/report_gate.h"
#include "sim/usb_frames.h"

namespace ravurevare::sim {

static_assert(PlateFirmware::kEepromSize == eeprom::kSize);

namespace {

// Byte 2 of the on/off commands: any non-zero value means on.
bool switchedOn(const Report& request) { return request[2] != 0; }

}  // namespace

struct PlateFirmware::State {
    explicit State(PlateConfig plateConfig)
        : config(std::move(plateConfig)),
          eeprom(factoryImage(config)),
          bridge(config),
          housekeeping(config.ambientCelsius),
          encoderCount(config.encoderCount) {}

    PlateConfig config;
    PlateFaults faults;
    eeprom::Image eeprom;
    BridgeModel bridge;
    FrameClock frames;
    Housekeeping housekeeping;
    ReportGate gate;
    // Replies on their way, by the time they go out; equal times keep the order of scheduling.
    std::multimap<Micros, Report> replies;
    std::array<int, 30> commandCounts{};
    bool backgroundCalibration = false;
    std::uint16_t encoderCount;
    std::uint8_t sequence = 0;
    // Every report due up to this time has been produced under the state of its time.
    Micros horizon = 0;
    bool replyIsNext() const;
    Micros nextProductionTime() const;
    Micros nextSendTime() const;
    void produceNext();
    void produceThrough(Micros now);
    Report dataFrameAt(const FrameSlot& slot);

    void carryOut(const Report& request, Micros now);
    void answer(std::uint8_t command, const std::optional<Report>& reply, Micros now);
    void scheduleForeignReports(Micros at, std::uint8_t realReplyCode);
    bool repliesSuppressed(std::uint8_t command) const;
    void acquireSingle(Micros now);
    void startAcquisition(const Report& request, Micros now);

    Report usbFrameReply(Micros now) const;
    Report encoderReply() const;
    Report statusReply() const;

    std::span<const std::uint8_t, 4> currentConverterRecord() const {
        return std::span<const std::uint8_t, 4>(&eeprom[eeprom::converterRecord(false)], 4);
    }
    // Excitation code * 5 / 255 volts, nothing while the analog power is off.
    double excitationVolts() const {
        return housekeeping.powered() ? currentConverterRecord()[0] * 5.0 / 255.0 : 0.0;
    }
    bool hasStatusAndServiceRecords() const { return config.firmwareMajor >= 2; }
    records::ZeroProtocol zeroProtocol() const {
        return config.firmwareMajor >= 2 ? records::ZeroProtocol::perElement
                                         : records::ZeroProtocol::packed;
    }
};

// Replies go before a frame of the same microsecond, so that the foreign reports scheduled for a
// single conversion precede its frame.
bool PlateFirmware::State::replyIsNext() const {
    return !replies.empty() && replies.begin()->first <= frames.nextFrameTime();
}

Micros PlateFirmware::State::nextProductionTime() const {
    return replyIsNext() ? replies.begin()->first : frames.nextFrameTime();
}

Micros PlateFirmware::State::nextSendTime() const {
    if (gate.hasSent()) return gate.firstSent().sentAt;
    if (gate.passesNext()) return nextProductionTime();
    // Polled, with no poll waiting: only the acquisition's frames go out unasked.
    return frames.nextStreamedTime();
}

void PlateFirmware::State::produceNext() {
    if (replyIsNext()) {
        const auto first = replies.begin();
        horizon = std::max(horizon, first->first);
        gate.offer(first->second, first->first, ReportGate::Kind::answer);
        replies.erase(first);
        return;
    }
    const FrameSlot slot = frames.takeFrame();
    horizon = std::max(horizon, slot.time);
    gate.offer(dataFrameAt(slot), slot.time, slot.streamed ? ReportGate::Kind::streamed : ReportGate::Kind::answer);
}

void PlateFirmware::State::produceThrough(Micros now) {
    while (nextProductionTime() <= now) produceNext();
    horizon = now;
}

Report PlateFirmware::State::dataFrameAt(const FrameSlot& slot) {
    const ChannelCounts counts = bridge.sample(slot.time, excitationVolts());
    std::uint8_t number = sequence++;
    if (faults.outOfSequenceFrames.contains(slot.indexInRun)) ++number;
    const int announced =
        faults.announcedChannels != 0 ? faults.announcedChannels : config.channels;
    return dataFrame(counts, config.channels, static_cast<std::uint8_t>(announced), number);
}

void PlateFirmware::State::carryOut(const Report& request, Micros now) {
    const std::uint8_t code = request[1];
    ++commandCounts[code < commandCounts.size() ? code : 0];
    switch (code) {
        case command::kSetPolled:
            gate.setPolled(switchedOn(request), now);
            break;
        case command::kAnalogPower:
            housekeeping.setPower(switchedOn(request));
            break;
        case command::kConverterSleep:
            frames.setAsleep(switchedOn(request), now);
            break;
        case command::kPollRequest:
            gate.pollRequest(now);
            break;
        case command::kGetUsbFrame:
            answer(code, usbFrameReply(now), now);
            break;
        case command::kGetFirmwareVersion:
            answer(code, records::firmwareVersion(eeprom), now);
            break;
        case command::kEepromRead: {
            Report asked = request;
            if (faults.staleEepromReplies > 0) {
                --faults.staleEepromReplies;
                le::put(&asked[2], static_cast<std::uint16_t>(le::get<std::uint16_t>(&request[2]) - 13));
            }
            Report chunk = records::eepromChunk(asked, eeprom);
            if (faults.eepromReplyAddress) le::put(&chunk[2], *faults.eepromReplyAddress);
            answer(code, chunk, now);
            break;
        }
        case command::kEepromWrite:
            records::writeEepromChunk(request, eeprom);
            break;
        case command::kGetSerialNumber:
            answer(code, records::serialNumber(eeprom), now);
            break;
        case command::kGetCalibrationElement:
            answer(code, records::calibrationElement(request, eeprom, faults.wrongEcho), now);
            break;
        case command::kGetZero:
            answer(code, records::zero(request, eeprom, zeroProtocol(), faults.wrongEcho), now);
            break;
        case command::kGetConverterRecord:
            answer(code, records::converterRecord(request, eeprom), now);
            break;
        case command::kSetSerialNumber:
            records::writeSerialNumber(request, eeprom);
            break;
        case command::kSetCalibrationElement:
            records::writeCalibrationElement(request, eeprom);
            break;
        case command::kSetZero:
            records::writeZero(request, eeprom, zeroProtocol());
            break;
        case command::kSetConverterRecord:
            records::writeConverterRecord(request, eeprom);
            break;
        case command::kSetBackgroundCalibration:
            backgroundCalibration = switchedOn(request);
            break;
        case command::kAcquireSingle:
            acquireSingle(now);
            break;
        case command::kAcquisition:
            if (switchedOn(request)) {
                startAcquisition(request, now);
            } else {
                frames.stop();
            }
            break;
        case command::kGetEncoder:
            answer(code, encoderReply(), now);
            break;
        case command::kSetEncoder:
            if (switchedOn(request)) encoderCount = 0;
            break;
        case command::kGetStatus:
            if (!hasStatusAndServiceRecords()) break;
            if (switchedOn(request)) housekeeping.resetExtremes();
            answer(code, statusReply(), now);
            break;
        case command::kGetServiceDate:
            if (!hasStatusAndServiceRecords()) break;
            answer(code, records::serviceDate(request, eeprom), now);
            break;
        case command::kSetServiceDate:
            if (!hasStatusAndServiceRecords()) break;
            records::writeServiceDate(request, eeprom);
            break;
        default:
            // Synchronisation and the calibrations change nothing the simulated converter shows;
            // unknown codes are not answered. All of them are counted above.
            break;
    }
}

bool PlateFirmware::State::repliesSuppressed(std::uint8_t command) const {
    return faults.allRepliesNeverCome || faults.repliesNeverCome.contains(command);
}

void PlateFirmware::State::answer(std::uint8_t command, const std::optional<Report>& reply,
                                  Micros now) {
    if (!reply || repliesSuppressed(command)) return;
    const Micros at = now + config.replyLatency;
    scheduleForeignReports(at, (*reply)[1]);
    replies.emplace(at, *reply);
}

// The foreign report is an encoder reply, or a USB-frame reply when the real one is itself an
// encoder reply, so that it always carries another code.
void PlateFirmware::State::scheduleForeignReports(Micros at, std::uint8_t realReplyCode) {
    const Report foreign = realReplyCode == reply::kEncoder ? usbFrameReply(at) : encoderReply();
    for (int i = 0; i < faults.foreignReportsBeforeReply; ++i) replies.emplace(at, foreign);
}

// The answer to a single-acquisition request is its data frame, one conversion later.
void PlateFirmware::State::acquireSingle(Micros now) {
    if (repliesSuppressed(command::kAcquireSingle)) return;
    const Micros at = now + conversionPeriod(currentConverterRecord()).times(1);
    scheduleForeignReports(at, reply::kDataFrame);
    frames.requestSingle(at);
}

void PlateFirmware::State::startAcquisition(const Report& request, Micros now) {
    const auto startFrame = le::get<std::uint16_t>(&request[3]);
    frames.start(usb::nextStartOf(startFrame, now, config.usbFrameAtStart),
                 conversionPeriod(currentConverterRecord()));
}

Report PlateFirmware::State::usbFrameReply(Micros now) const {
    Report reply = inputReport(reply::kUsbFrame);
    le::put(&reply[2], usb::frameAt(now, config.usbFrameAtStart));
    return reply;
}

// Byte 4, the encoder's flag, stays 0: the simulated encoder never raises it.
Report PlateFirmware::State::encoderReply() const {
    Report reply = inputReport(reply::kEncoder);
    le::put(&reply[2], encoderCount);
    return reply;
}

Report PlateFirmware::State::statusReply() const {
    Report reply = inputReport(reply::kStatus);
    housekeeping.putStatus(reply);
    if (faults.statusRecord) std::copy(faults.statusRecord->begin(), faults.statusRecord->end(), &reply[2]);
    reply[16] = static_cast<std::uint8_t>((gate.polled() ? 0 : 0x01) |
                                          (housekeeping.powered() ? 0x02 : 0) |
                                          (frames.asleep() ? 0x04 : 0) |
                                          (backgroundCalibration ? 0x08 : 0) |
                                          (frames.acquiring() ? 0x10 : 0));
    return reply;
}

PlateFirmware::PlateFirmware(PlateConfig config)
    : state_(std::make_unique<State>(std::move(config))) {
    nextSend_ = state_->nextSendTime();
}

PlateFirmware::~PlateFirmware() = default;

bool PlateFirmware::acceptsWrite(const Report& report) const {
    const PlateFaults& faults = state_->faults;
    return !faults.allWritesNeverComplete && !faults.writesNeverComplete.contains(report[1]);
}

void PlateFirmware::receive(const Report& report, Micros now) {
    if (!acceptsWrite(report)) return;
    State& s = *state_;
    // A sent report cannot be taken back: a command stamped before the last report the plate
    // has produced counts as arriving then.
    now = std::max(now, s.horizon);
    s.produceThrough(now);
    s.housekeeping.advanceTo(now);
    s.carryOut(report, now);
    nextSend_ = s.nextSendTime();
}

std::optional<Micros> PlateFirmware::nextReportTime() const {
    if (state_->faults.silent || nextSend_ == kNever) return std::nullopt;
    return nextSend_;
}

bool PlateFirmware::takeReport(Micros until, Report& report, Micros& sentAt) {
    State& s = *state_;
    // Nothing goes out before the next send time, and asking changes nothing: the converter is
    // left where it is, as the loop below would leave it.
    if (!sendsBy(until)) return false;
    // Frames are produced only as far as the report taken, so a command that arrives later at
    // an earlier time than `until` still finds the converter where it was.
    while (!s.gate.hasSent()) {
        if (s.nextProductionTime() > until) break;
        // An answer that will only be held is produced when a streamed frame follows it in time.
        if (!s.gate.passesNext() && s.frames.nextStreamedTime() > until) break;
        s.produceNext();
    }
    if (s.faults.silent) {
        // A hung plate's reports never reach the wire.
        while (s.gate.hasSent() && s.gate.firstSent().sentAt <= until) s.gate.removeFirstSent();
        nextSend_ = s.nextSendTime();
        return false;
    }
    if (!s.gate.hasSent() || s.gate.firstSent().sentAt > until) {
        nextSend_ = s.nextSendTime();
        return false;
    }
    report = s.gate.firstSent().report;
    sentAt = s.gate.firstSent().sentAt;
    s.gate.removeFirstSent();
    nextSend_ = s.nextSendTime();
    return true;
}

std::uint16_t PlateFirmware::usbFrame(Micros now) const {
    return usb::frameAt(now, state_->config.usbFrameAtStart);
}

PlateFaults& PlateFirmware::faults() { return state_->faults; }
const PlateConfig& PlateFirmware::config() const { return state_->config; }
const std::array<std::uint8_t, PlateFirmware::kEepromSize>& PlateFirmware::eeprom() const {
    return state_->eeprom;
}
std::array<std::uint8_t, PlateFirmware::kEepromSize>& PlateFirmware::eeprom() {
    return state_->eeprom;
}
bool PlateFirmware::analogPowerOn() const { return state_->housekeeping.powered(); }
bool PlateFirmware::asleep() const { return state_->frames.asleep(); }
bool PlateFirmware::polled() const { return state_->gate.polled(); }
bool PlateFirmware::backgroundCalibration() const { return state_->backgroundCalibration; }
bool PlateFirmware::acquiring() const { return state_->frames.acquiring(); }
const std::array<int, 30>& PlateFirmware::commandCounts() const { return state_->commandCounts; }

}  // namespace ravurevare::sim
