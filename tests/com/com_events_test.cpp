// Events through connection points, as a host's dispatch sink receives them: the manager's list
// events, and a plate's data events with their by-reference arrays of the declared types and
// bounds (channel 0 to 2; for TestDone, channel first and sample second).

#include <gtest/gtest.h>

#include <functional>

#include "com_client.h"
#include "common/plate_vendor_id.h"

namespace ravurevare::test {
namespace {

// DISPIDs of the manager's and the plate's event interfaces, compared against ReceivedEvent::id.
enum DevicesEvent : DISPID { kPlateListUpdateBegin = 1, kPlateArrived = 2, kPlateListUpdateDone = 5 };
enum PlateEvent : DISPID { kSampleIn = 2, kForcesIn = 3, kZeroDone = 4, kTestDone = 5, kRemoval = 10 };

using Bounds = std::vector<std::pair<long, long>>;
// One dimension with bounds 0 to 2, i.e. three channels.
const Bounds kChannels{{0, 2}};

class Events : public testing::Test {
protected:
    // A fatal assertion here stops SetUp, and gtest then skips the test body. Each test starts
    // with one simulated plate.
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(apartment_.result());
        simulatePlates(1);
        devices_ = createDevices();
        ASSERT_TRUE(devices_);
    }
    // The collection is indexed from 1, as the tests use 1 and 2 for two plates.
    ComPtr<_ZEL_HID_PlateDevice> openFirstPlate() {
        EXPECT_HRESULT_SUCCEEDED(devices_->PlateDevicesOpen(PlateVendorID, 1, Value(0).get()));
        ComPtr<_ZEL_HID_Plates> plates;
        devices_->get_Plates(&plates);
        ComPtr<_ZEL_HID_PlateDevice> plate;
        plates->get_Item(Value(1).get(), &plate);
        return plate;
    }
    // A new manager over `count` simulated plates, opened; its collection.
    ComPtr<_ZEL_HID_Plates> openPlates(int count) {
        // Releasing the old manager before changing the variable makes the new count apply only to
        // the manager created next.
        devices_.Reset();
        simulatePlates(count);
        devices_ = createDevices();
        EXPECT_HRESULT_SUCCEEDED(devices_->PlateDevicesOpen(PlateVendorID, 1, Value(0).get()));
        ComPtr<_ZEL_HID_Plates> plates;
        devices_->get_Plates(&plates);
        return plates;
    }
    static void expectArgument(const ReceivedArgument& argument, VARTYPE type, const Bounds& bounds) {
        // The type comparison includes VT_ARRAY and VT_BYREF, not just the element type.
        EXPECT_EQ(argument.type, type);
        EXPECT_EQ(argument.bounds, bounds);
    }

    ComApartment apartment_;
    ComPtr<_ZEL_HID_Devices> devices_;
};

TEST_F(Events, ListUpdateIsBracketedAndReportsEachArrival) {
    // The sink is advised before PlateDevicesOpen, and the events are checked without pumping
    // messages, so all three must have been raised before the open returns.
    EventSink sink(devices_.Get(), DIID___ZEL_HID_Devices);
    ASSERT_HRESULT_SUCCEEDED(sink.connected());
    openFirstPlate();

    const std::vector<ReceivedEvent>& events = sink.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, kPlateListUpdateBegin);
    EXPECT_TRUE(events[0].arguments.empty());

    ASSERT_EQ(events[1].id, kPlateArrived);
    ASSERT_EQ(events[1].arguments.size(), 2u);
    EXPECT_EQ(events[1].arguments[0].type, VT_BSTR);
    EXPECT_NE(events[1].arguments[0].value.asText().find(u"vid_2b9f&pid_0001"), std::u16string::npos);
    EXPECT_EQ(events[1].arguments[1].value.asText(), u"SIM0001");

    ASSERT_EQ(events[2].id, kPlateListUpdateDone);
    ASSERT_EQ(events[2].arguments.size(), 3u);
    EXPECT_EQ(events[2].arguments[0].type, VT_I4);
    EXPECT_EQ(events[2].arguments[0].value.asLong(), 1);  // plates
    EXPECT_EQ(events[2].arguments[1].value.asLong(), 1);  // matching interfaces
    EXPECT_EQ(events[2].arguments[2].type, VT_BOOL);
    // The changed flag arrives as VT_BOOL true, which converts to -1.
    EXPECT_EQ(events[2].arguments[2].value.asLong(), -1);  // changed
}

TEST_F(Events, ZeroingRunEndsWithItsStatistics) {
    ComPtr<_ZEL_HID_PlateDevice> plate = openFirstPlate();
    EventSink sink(plate.Get(), DIID___ZEL_HID_PlateDevice);
    ASSERT_HRESULT_SUCCEEDED(sink.connected());
    // The first argument, 20, comes back as ZeroDone's first argument. Per the comment below, the
    // second argument (false) turns off SampleIn events.
    ASSERT_HRESULT_SUCCEEDED(plate->Acquire_Zero(20, VARIANT_FALSE, 200, -1));
    ASSERT_TRUE(sink.waitFor(kZeroDone));

    const ReceivedEvent& done = *sink.first(kZeroDone);
    ASSERT_EQ(done.arguments.size(), 4u);
    EXPECT_EQ(done.arguments[0].type, VT_I4);
    EXPECT_EQ(done.arguments[0].value.asLong(), 20);
    for (int statistic = 1; statistic <= 3; ++statistic)
        expectArgument(done.arguments[statistic], VT_ARRAY | VT_R8 | VT_BYREF, kChannels);
    EXPECT_EQ(sink.count(kSampleIn), 0);  // ReportSample false
}

TEST_F(Events, RunReportsSamplesAndForcesAndEndsWithTheRecording) {
    ComPtr<_ZEL_HID_PlateDevice> plate = openFirstPlate();
    EventSink sink(plate.Get(), DIID___ZEL_HID_PlateDevice);
    constexpr long kSamples = 10;
    // The third and fourth arguments request SampleIn and ForcesIn events. The fifth, an interval
    // of 0, reports every sample, so exactly kSamples SampleIn events are expected.
    ASSERT_HRESULT_SUCCEEDED(plate->Acquisition_start(kSamples, -1, VARIANT_TRUE, VARIANT_TRUE, 0, -1));
    ASSERT_TRUE(sink.waitFor(kTestDone));

    const ReceivedEvent& sample = *sink.first(kSampleIn);
    ASSERT_EQ(sample.arguments.size(), 3u);
    EXPECT_EQ(sample.arguments[0].type, VT_I4);
    expectArgument(sample.arguments[1], VT_ARRAY | VT_I4 | VT_BYREF, kChannels);
    expectArgument(sample.arguments[2], VT_ARRAY | VT_R4 | VT_BYREF, kChannels);

    const ReceivedEvent& forces = *sink.first(kForcesIn);
    ASSERT_EQ(forces.arguments.size(), 3u);
    expectArgument(forces.arguments[1], VT_ARRAY | VT_R4 | VT_BYREF, kChannels);
    expectArgument(forces.arguments[2], VT_ARRAY | VT_R4 | VT_BYREF, kChannels);

    const ReceivedEvent& test = *sink.first(kTestDone);
    ASSERT_EQ(test.arguments.size(), 3u);
    EXPECT_EQ(test.arguments[0].value.asLong(), kSamples);
    for (int array = 1; array <= 2; ++array) {
        const ReceivedArgument& recorded = test.arguments[array];
        EXPECT_EQ(recorded.type, VT_ARRAY | VT_R4 | VT_BYREF);
        // The recording is two-dimensional: channels 0 to 2 first, then samples from 0 up to at
        // least kSamples - 1. The upper bound may be larger, so only a lower limit is checked.
        ASSERT_EQ(recorded.bounds.size(), 2u);
        EXPECT_EQ(recorded.bounds[0], (std::pair<long, long>{0, 2}));
        EXPECT_EQ(recorded.bounds[1].first, 0);
        EXPECT_GE(recorded.bounds[1].second, kSamples - 1);
    }
    EXPECT_EQ(sink.count(kSampleIn), kSamples);  // every sample reported with an interval of 0
}

// Two plates recording at once on the host's thread: one acquisition loop serves both.
TEST_F(Events, TwoPlatesRecordAtTheSameTime) {
    ComPtr<_ZEL_HID_Plates> plates = openPlates(2);
    ComPtr<_ZEL_HID_PlateDevice> first;
    ComPtr<_ZEL_HID_PlateDevice> second;
    plates->get_Item(Value(1).get(), &first);
    plates->get_Item(Value(2).get(), &second);
    EventSink firstSink(first.Get(), DIID___ZEL_HID_PlateDevice);
    EventSink secondSink(second.Get(), DIID___ZEL_HID_PlateDevice);

    constexpr long kSamples = 50;
    ASSERT_HRESULT_SUCCEEDED(first->Acquisition_start(kSamples, -1, VARIANT_FALSE, VARIANT_FALSE, 200, -1));
    ASSERT_HRESULT_SUCCEEDED(second->Acquisition_start(kSamples, -1, VARIANT_FALSE, VARIANT_FALSE, 200, -1));
    // One message loop serves both runs, and each sink counts only its own plate's events.
    ASSERT_TRUE(pumpUntil([&] { return firstSink.count(kTestDone) == 1 && secondSink.count(kTestDone) == 1; }));
    EXPECT_EQ(firstSink.first(kTestDone)->arguments[0].value.asLong(), kSamples);
    EXPECT_EQ(secondSink.first(kTestDone)->arguments[0].value.asLong(), kSamples);
}

TEST_F(Events, PlateClosedByTheManagerRaisesRemoval) {
    ComPtr<_ZEL_HID_PlateDevice> plate = openFirstPlate();
    EventSink sink(plate.Get(), DIID___ZEL_HID_PlateDevice);
    ASSERT_HRESULT_SUCCEEDED(devices_->PlateDevicesClose());
    // Removal is counted without pumping, so PlateDevicesClose must raise it before returning.
    EXPECT_EQ(sink.count(kRemoval), 1);
}

// A dispatch sink of the plate's events that lives on the test's stack.
class StackSink : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        *object = (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID___ZEL_HID_PlateDevice)
                      ? static_cast<IDispatch*>(this)
                      : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants and nothing is deleted, because these sinks live on the test's
    // stack and must stay in scope while advised.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// A sink that tries to take the plate's arrays away: it may not free or resize them, and what
// it puts into the by-reference slot instead is not kept.
class GrabbingSink final : public StackSink {
public:
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != kSampleIn) return S_OK;
        // With SampleIn's three arguments stored last first, rgvarg[1] is the middle one, the
        // by-reference array of VT_I4 checked earlier.
        SAFEARRAY** data = V_ARRAYREF(&parameters->rgvarg[1]);  // ConverterData
        LONG upper = -1;
        ::SafeArrayGetUBound(*data, 1, &upper);
        bounds.push_back(upper);
        // Ten elements from index 0. Each failed Redim or Destroy counts one refusal.
        SAFEARRAYBOUND larger{10, 0};
        refusedResize += FAILED(::SafeArrayRedim(*data, &larger));
        refusedFree += FAILED(::SafeArrayDestroy(*data));
        *data = ::SafeArrayCreateVector(VT_I4, 0, 1);
        return S_OK;
    }
    std::vector<LONG> bounds;
    int refusedResize = 0;
    int refusedFree = 0;
};

TEST_F(Events, SinksCannotTakeThePlatesArraysAway) {
    ComPtr<_ZEL_HID_PlateDevice> plate = openFirstPlate();
    ComPtr<IConnectionPoint> point;
    ComPtr<IConnectionPointContainer> container;
    ASSERT_HRESULT_SUCCEEDED(plate.As(&container));
    ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(DIID___ZEL_HID_PlateDevice, &point));
    GrabbingSink grabbing;
    DWORD cookie = 0;
    // The grabbing sink is advised before the recording one, so it sees each SampleIn first. It is
    // unadvised before it leaves scope.
    ASSERT_HRESULT_SUCCEEDED(point->Advise(&grabbing, &cookie));
    EventSink recording(plate.Get(), DIID___ZEL_HID_PlateDevice);

    ASSERT_HRESULT_SUCCEEDED(plate->Acquisition_start(5, -1, VARIANT_TRUE, VARIANT_FALSE, 0, -1));
    ASSERT_TRUE(recording.waitFor(kTestDone));
    point->Unadvise(cookie);

    // Five samples with SampleIn on give five calls, each of which reads an upper bound of 2 and
    // is refused both times.
    ASSERT_EQ(grabbing.bounds.size(), 5u);
    for (LONG upper : grabbing.bounds) EXPECT_EQ(upper, 2);
    EXPECT_EQ(grabbing.refusedResize, 5);
    EXPECT_EQ(grabbing.refusedFree, 5);
    // The sink advised after the grabbing one still gets the plate's own arrays.
    for (const ReceivedEvent& event : recording.events()) {
        if (event.id == kSampleIn) {
            EXPECT_EQ(event.arguments[1].bounds, kChannels);
        }
    }
}

// Counts SampleIn and runs host code when one comes.
class SampleInSink final : public StackSink {
public:
    // By default the sink only counts.
    explicit SampleInSink(std::function<void()> onSampleIn = [] {}) : onSampleIn_(std::move(onSampleIn)) {}
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != kSampleIn) return S_OK;
        ++sampleIns;
        onSampleIn_();
        return S_OK;
    }
    int sampleIns = 0;

private:
    std::function<void()> onSampleIn_;
};

TEST_F(Events, HostMayReleaseThePlateObjectInsideItsEventHandler) {
    ComPtr<_ZEL_HID_PlateDevice> plate = openFirstPlate();
    // During the first SampleIn this drops the host's last reference; pumpUntil below ends once
    // plate is null.
    SampleInSink releasing([&] { plate.Reset(); });  // the host's last reference
    SampleInSink after;
    {
        ComPtr<IConnectionPointContainer> container;
        ASSERT_HRESULT_SUCCEEDED(plate.As(&container));
        ComPtr<IConnectionPoint> point;
        ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(DIID___ZEL_HID_PlateDevice, &point));
        DWORD cookie = 0;
        ASSERT_HRESULT_SUCCEEDED(point->Advise(&releasing, &cookie));
        // Advised second, this sink checks that the raise in progress still reaches it exactly
        // once and that no later SampleIn arrives once the object is gone.
        ASSERT_HRESULT_SUCCEEDED(point->Advise(&after, &cookie));
    }
    ASSERT_HRESULT_SUCCEEDED(plate->Acquisition_start(20, -1, VARIANT_TRUE, VARIANT_FALSE, 0, -1));
    ASSERT_TRUE(pumpUntil([&] { return !plate; }));
    // The raise went on to the next sink; the object went when the raise was over.
    EXPECT_EQ(after.sampleIns, 1);

    // The plate itself goes on: a new object of it records a run.
    ComPtr<_ZEL_HID_Plates> plates;
    devices_->get_Plates(&plates);
    ComPtr<_ZEL_HID_PlateDevice> again;
    // The manager still holds the plate, so item 1 yields a fresh object that can run again.
    ASSERT_HRESULT_SUCCEEDED(plates->get_Item(Value(1).get(), &again));
    EventSink sink(again.Get(), DIID___ZEL_HID_PlateDevice);
    ASSERT_HRESULT_SUCCEEDED(again->Acquisition_start(5, -1, VARIANT_FALSE, VARIANT_FALSE, 0, -1));
    ASSERT_TRUE(sink.waitFor(kTestDone));
}

// Closing the plates, or releasing the manager, while plate 1 has an open-ended run that the host
// has not let run yet: both return, and the run is over.
TEST_F(Events, ClosingOrReleasingDuringAnOpenEndedRunReturns) {
    // Each pass builds a fresh manager over two plates. SCOPED_TRACE labels failures with the
    // variant being run.
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "PlateDevicesClose");
        ComPtr<_ZEL_HID_Plates> plates = openPlates(2);
        ComPtr<_ZEL_HID_PlateDevice> first;
        plates->get_Item(Value(1).get(), &first);
        // Releasing the collection leaves first as the test's only reference from it.
        plates.Reset();
        // A count of -1 makes the run open-ended, so it ends only when the plate is closed.
        ASSERT_HRESULT_SUCCEEDED(first->Acquisition_start(-1, -1, VARIANT_TRUE, VARIANT_TRUE, 200, -1));
        ::Sleep(300);  // a busy host: no messages have run yet
        if (release) {
            devices_.Reset();
        } else {
            ASSERT_HRESULT_SUCCEEDED(devices_->PlateDevicesClose());
        }
        VARIANT_BOOL running = VARIANT_TRUE;
        // No messages run between closing and this query, so the run must already be over when
        // PlateDevicesClose or the release returns.
        ASSERT_HRESULT_SUCCEEDED(first->get_AcquisitionON(&running));
        EXPECT_EQ(running, VARIANT_FALSE);
    }
}

}  // namespace
}  // namespace ravurevare::test
