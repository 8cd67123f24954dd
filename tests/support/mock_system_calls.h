/*
 * Every virtual of platform::SystemCalls, from the HID and SetupAPI device queries through file,
 * event and wait calls to error text, timing and the message box, becomes a gmock method of the
 * same signature. A test sets EXPECT_CALL or ON_CALL on each and passes the mock wherever
 * production code takes the seam. A call with no action returns gmock's default value for its
 * type.
 */
#pragma once
// A gmock stand-in for the system-call seam, for tests that must see exactly which system calls
// a routine makes (or that it makes none).

#include <gmock/gmock.h>

#include "platform/system_calls.h"

namespace ravurevare::testing {

using platform::DeviceInterfaceData;
using platform::DevInfoData;
using platform::DevInfoList;
using platform::Guid;
using platform::Handle;
using platform::HidAttributes;
using platform::Overlapped;

// Public inheritance lets the mock stand in for the seam; each override specifier makes a
// signature that drifts from the base fail to compile.
class MockSystemCalls : public platform::SystemCalls {
public:
    MOCK_METHOD(Guid, HidD_GetHidGuid, (), (override));
    MOCK_METHOD(bool, HidD_GetAttributes, (Handle, HidAttributes&), (override));
    MOCK_METHOD(bool, HidD_GetNumInputBuffers, (Handle, std::uint32_t&), (override));
    MOCK_METHOD(bool, HidD_SetNumInputBuffers, (Handle, std::uint32_t), (override));
    MOCK_METHOD(DevInfoList, SetupDiGetClassDevsA, (const Guid&, std::uint32_t), (override));
    // The DeviceInterfaceData is filled through a reference, so a test sets it with
    // SetArgReferee<3>.
    MOCK_METHOD(bool, SetupDiEnumDeviceInterfaces,
                (DevInfoList, const Guid&, std::uint32_t, DeviceInterfaceData&), (override));
    // The detail buffer, its size and the required-size pointer are separate arguments; a test
    // fills them with SetArgPointee or an Invoke action.
    MOCK_METHOD(bool, SetupDiGetDeviceInterfaceDetailA,
                (DevInfoList, const DeviceInterfaceData&, std::uint8_t*, std::uint32_t, std::uint32_t*,
                 DevInfoData*),
                (override));
    MOCK_METHOD(bool, SetupDiDestroyDeviceInfoList, (DevInfoList), (override));
    MOCK_METHOD(Handle, CreateFileA,
                (const std::string&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t), (override));
    MOCK_METHOD(bool, CloseHandle, (Handle), (override));
    MOCK_METHOD(Handle, CreateEventA, (bool, bool, const std::string&), (override));
    MOCK_METHOD(bool, ResetEvent, (Handle), (override));
    // The byte count is written through a pointer (argument 3), which a test sets with
    // SetArgPointee<3>.
    MOCK_METHOD(bool, WriteFile, (Handle, const std::uint8_t*, std::uint32_t, std::uint32_t*, Overlapped*),
                (override));
    MOCK_METHOD(bool, ReadFile, (Handle, std::uint8_t*, std::uint32_t, std::uint32_t*, Overlapped*), (override));
    MOCK_METHOD(std::uint32_t, WaitForSingleObject, (Handle, std::uint32_t), (override));
    MOCK_METHOD(std::uint32_t, WaitForMultipleObjects, (std::uint32_t, const Handle*, std::uint32_t), (override));
    // bytesTransferred is a reference, set with SetArgReferee<2>; the final bool is the wait flag.
    MOCK_METHOD(bool, GetOverlappedResult, (Handle, Overlapped&, std::uint32_t&, bool), (override));
    MOCK_METHOD(bool, CancelIo, (Handle), (override));
    MOCK_METHOD(std::uint32_t, FormatMessageA, (std::uint32_t, std::uint32_t, std::uint32_t, char*, std::uint32_t),
                (override));
    MOCK_METHOD(std::uint32_t, GetLastError, (), (override));
    MOCK_METHOD(void, Sleep, (std::uint32_t), (override));
    MOCK_METHOD(std::uint32_t, timeGetTime, (), (override));
    MOCK_METHOD(int, MessageBoxA, (const std::string&, const std::string&, std::uint32_t), (override));
    MOCK_METHOD(double, Now, (), (override));
};

}  // namespace ravurevare::testing
