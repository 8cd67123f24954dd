// A host's own system calls never show a message box: its text goes to the reporter.

#include "host/reported_message_boxes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/mock_system_calls.h"

namespace ravurevare::host {
namespace {

TEST(ReportedMessageBoxes, ReportsTheBoxInsteadOfShowingItAndPassesEverythingElseOn) {
    ::testing::StrictMock<testing::MockSystemCalls> inner;
    std::string reported;
    ReportedMessageBoxes system(inner, [&](const std::string& caption, const std::string& text) {
        reported = caption + ": " + text;
    });
    EXPECT_EQ(system.MessageBoxA("the device cannot be opened", "RAVUREVARE", 0x10), 1);
    EXPECT_EQ(reported, "RAVUREVARE: the device cannot be opened");
    EXPECT_CALL(inner, GetLastError()).WillOnce(::testing::Return(5u));
    EXPECT_EQ(system.GetLastError(), 5u);
}

}  // namespace
}  // namespace ravurevare::host
