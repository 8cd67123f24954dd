/*
 * Runs the seam and the simulation's clock through meters, and calibrates the cost of a clock
 * read. Each MeteredSystemCalls override first builds a Timing guard on the stack and then
 * forwards the call to ForwardingSystemCalls. The guard takes the clock's slept() total on entry
 * and again in its destructor, after the forwarded call has returned or thrown. Any
 * MeteredClock::sleepUntil reached during the call therefore leaves that call's busy time. The
 * caller multiplies the guard's per-call count by clockReadCost() to take the measurement's own
 * reads back out.
 */
#include "metered_simulation.h"

#include <algorithm>

namespace ravurevare::bench {

// Takes the least of five batch averages, so a batch that was preempted or interrupted cannot
// raise the figure. Each batch divides the span of 100000 back-to-back reads by 100000: a batch of
// 2,300,000 ns gives 23 ns a read. The integer division drops any remainder.
std::chrono::nanoseconds clockReadCost() {
    constexpr int kReads = 100000;
    std::chrono::nanoseconds least = std::chrono::nanoseconds::max();
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = SteadyClock::now();
        SteadyClock::time_point last = start;
        // Only the last read is kept, and the loop's own overhead goes into the per-read figure.
        for (int i = 0; i < kReads; ++i) last = SteadyClock::now();
        least = std::min(least, (last - start) / kReads);
    }
    return least;
}

// Measures around the inner sleep rather than adding the deadline minus now, so oversleep and
// wake-up delay count as sleep too. A deadline already past adds only what the inner call itself
// took.
void MeteredClock::sleepUntil(services::Micros deadline) {
    const auto start = SteadyClock::now();
    inner_.sleepUntil(deadline);
    slept_ += SteadyClock::now() - start;
}

using namespace platform;

// Every override below has this shape. The guard is built before the forwarded call, and the
// call's result is computed before the guard's destructor runs at the closing brace. So the
// interval covers the whole forwarded call, and each call adds exactly one to calls().
Guid MeteredSystemCalls::HidD_GetHidGuid() {
    const Timing timing(*this);
    return ForwardingSystemCalls::HidD_GetHidGuid();
}
bool MeteredSystemCalls::HidD_GetAttributes(Handle device, HidAttributes& attributes) {
    const Timing timing(*this);
    return ForwardingSystemCalls::HidD_GetAttributes(device, attributes);
}
bool MeteredSystemCalls::HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) {
    const Timing timing(*this);
    return ForwardingSystemCalls::HidD_GetNumInputBuffers(device, numberBuffers);
}
bool MeteredSystemCalls::HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) {
    const Timing timing(*this);
    return ForwardingSystemCalls::HidD_SetNumInputBuffers(device, numberBuffers);
}
DevInfoList MeteredSystemCalls::SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) {
    const Timing timing(*this);
    return ForwardingSystemCalls::SetupDiGetClassDevsA(classGuid, flags);
}
bool MeteredSystemCalls::SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                                     std::uint32_t memberIndex, DeviceInterfaceData& interfaceData) {
    const Timing timing(*this);
    return ForwardingSystemCalls::SetupDiEnumDeviceInterfaces(list, interfaceClassGuid, memberIndex, interfaceData);
}
bool MeteredSystemCalls::SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                                          std::uint8_t* detail, std::uint32_t detailSize,
                                                          std::uint32_t* requiredSize, DevInfoData* deviceInfo) {
    const Timing timing(*this);
    return ForwardingSystemCalls::SetupDiGetDeviceInterfaceDetailA(list, interfaceData, detail, detailSize,
                                                                   requiredSize, deviceInfo);
}
bool MeteredSystemCalls::SetupDiDestroyDeviceInfoList(DevInfoList list) {
    const Timing timing(*this);
    return ForwardingSystemCalls::SetupDiDestroyDeviceInfoList(list);
}
Handle MeteredSystemCalls::CreateFileA(const std::string& fileName, std::uint32_t desiredAccess,
                                       std::uint32_t shareMode, std::uint32_t creationDisposition,
                                       std::uint32_t flagsAndAttributes) {
    const Timing timing(*this);
    return ForwardingSystemCalls::CreateFileA(fileName, desiredAccess, shareMode, creationDisposition,
                                              flagsAndAttributes);
}
bool MeteredSystemCalls::CloseHandle(Handle handle) {
    const Timing timing(*this);
    return ForwardingSystemCalls::CloseHandle(handle);
}
Handle MeteredSystemCalls::CreateEventA(bool manualReset, bool initialState, const std::string& name) {
    const Timing timing(*this);
    return ForwardingSystemCalls::CreateEventA(manualReset, initialState, name);
}
bool MeteredSystemCalls::ResetEvent(Handle event) {
    const Timing timing(*this);
    return ForwardingSystemCalls::ResetEvent(event);
}
bool MeteredSystemCalls::WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                                   std::uint32_t* bytesWritten, Overlapped* overlapped) {
    const Timing timing(*this);
    return ForwardingSystemCalls::WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
}
bool MeteredSystemCalls::ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead,
                                  std::uint32_t* bytesRead, Overlapped* overlapped) {
    const Timing timing(*this);
    return ForwardingSystemCalls::ReadFile(file, buffer, bytesToRead, bytesRead, overlapped);
}
// Waits are timed like any other call. Only the time spent in MeteredClock::sleepUntil during the
// call is deducted, so any other way the forwarded wait blocks stays in busy().
std::uint32_t MeteredSystemCalls::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
    const Timing timing(*this);
    return ForwardingSystemCalls::WaitForSingleObject(object, milliseconds);
}
std::uint32_t MeteredSystemCalls::WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                         std::uint32_t milliseconds) {
    const Timing timing(*this);
    return ForwardingSystemCalls::WaitForMultipleObjects(count, objects, milliseconds);
}
bool MeteredSystemCalls::GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                                             bool wait) {
    const Timing timing(*this);
    return ForwardingSystemCalls::GetOverlappedResult(file, overlapped, bytesTransferred, wait);
}
bool MeteredSystemCalls::CancelIo(Handle file) {
    const Timing timing(*this);
    return ForwardingSystemCalls::CancelIo(file);
}
std::uint32_t MeteredSystemCalls::FormatMessageA(std::uint32_t flags, std::uint32_t messageId,
                                                 std::uint32_t languageId, char* buffer, std::uint32_t size) {
    const Timing timing(*this);
    return ForwardingSystemCalls::FormatMessageA(flags, messageId, languageId, buffer, size);
}
// Even this small query is timed and counted, so it adds one to calls() and carries the read cost
// that the per-call correction later subtracts.
std::uint32_t MeteredSystemCalls::GetLastError() {
    const Timing timing(*this);
    return ForwardingSystemCalls::GetLastError();
}
void MeteredSystemCalls::Sleep(std::uint32_t milliseconds) {
    const Timing timing(*this);
    ForwardingSystemCalls::Sleep(milliseconds);
}
std::uint32_t MeteredSystemCalls::timeGetTime() {
    const Timing timing(*this);
    return ForwardingSystemCalls::timeGetTime();
}
// The clock queries of the seam are metered as seam calls too, so their count is part of calls()
// and their time part of busy().
std::int64_t MeteredSystemCalls::monotonicMicros() {
    const Timing timing(*this);
    return ForwardingSystemCalls::monotonicMicros();
}
int MeteredSystemCalls::MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) {
    const Timing timing(*this);
    return ForwardingSystemCalls::MessageBoxA(text, caption, type);
}
double MeteredSystemCalls::Now() {
    const Timing timing(*this);
    return ForwardingSystemCalls::Now();
}

}  // namespace ravurevare::bench
