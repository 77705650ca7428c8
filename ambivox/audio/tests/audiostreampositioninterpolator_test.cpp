#include "ambivox/audio/audiostreampositioninterpolator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/shared/exception.h"
#include "platform/win32/clock.h"
#include "platform/win32/quiescence.h"

namespace Kestrune::Audio {
namespace {

using Platform::CClock;
using Platform::CQuiescence;

class RecordingListener : public IAudioStreamPositionListener {
 public:
  void SetStreamPosition(uint32_t position) override {
    std::lock_guard lock(mutex);
    sent.push_back(position);
  }
  std::vector<uint32_t> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(sent, {});
  }

 private:
  std::mutex mutex;
  std::vector<uint32_t> sent;
};

// Time 0 would mean a report without time.
constexpr Platform::LONGLONG kStart = 1000000000;

// Runs at a counter frequency of the parameter, so that both the exact and the fraction paths are taken.
class Interpolator : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override {
    CClock::SetPerformanceFrequency(GetParam());
    CClock::EnableVirtualTime(kStart);
    interpolator = std::make_unique<CAudioStreamPositionInterpolator>(5, 48000, &listener);
    CQuiescence::Settle();
  }
  void TearDown() override {
    interpolator.reset();
    CClock::DisableVirtualTime();
    CClock::SetPerformanceFrequency(0);
  }
  // A report stamped with the present counter time, in nanoseconds.
  void ReportNow(uint32_t position) {
    Platform::LARGE_INTEGER now{}, frequency{};
    Platform::QueryPerformanceCounter(&now);
    Platform::QueryPerformanceFrequency(&frequency);
    Report(position, static_cast<uint64_t>(static_cast<__int128>(now.QuadPart) * 1000000000 / frequency.QuadPart));
  }
  void Report(uint32_t position, uint64_t time) {
    interpolator->OnStreamPosition(position, time);
    CQuiescence::Settle();
  }

  RecordingListener listener;
  std::unique_ptr<CAudioStreamPositionInterpolator> interpolator;
};

TEST_P(Interpolator, SendsNothingBeforeTheFirstReportNorForPositionZero) {
  CQuiescence::AdvanceMilliseconds(20);
  EXPECT_THAT(listener.Take(), ::testing::IsEmpty());
  ReportNow(0);
  CQuiescence::AdvanceMilliseconds(20);
  EXPECT_THAT(listener.Take(), ::testing::IsEmpty());
}

TEST_P(Interpolator, ExtrapolatesFiveMillisecondsAfterAReport) {
  ReportNow(96000);
  CQuiescence::AdvanceMilliseconds(5);
  const auto sent = listener.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NEAR(sent[0], 96240, 1);
}

TEST_P(Interpolator, ForwardsAReportWithoutTimeOnceUnchanged) {
  Report(1234, 0);
  CQuiescence::AdvanceMilliseconds(20);
  EXPECT_THAT(listener.Take(), ::testing::ElementsAre(1234u));
}

TEST_P(Interpolator, NeverGoesBackAfterASmallerReport) {
  ReportNow(96000);
  CQuiescence::AdvanceMilliseconds(10);
  const uint32_t highest = listener.Take().back();
  ReportNow(95000);  // a device restart, about 1480 frames (30.8 ms) below what was sent
  CQuiescence::AdvanceMilliseconds(30);
  EXPECT_THAT(listener.Take(), ::testing::IsEmpty());
  CQuiescence::AdvanceMilliseconds(10);
  const auto sent = listener.Take();
  ASSERT_FALSE(sent.empty()) << "the extrapolation has passed the last value sent";
  EXPECT_GT(sent.front(), highest);
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_GT(sent[i], sent[i - 1]);
}

TEST_P(Interpolator, KeepsSendingAcrossTheWrapOfTheReportedPosition) {
  ReportNow(0xFFFFFF00u);
  CQuiescence::AdvanceMilliseconds(5);
  EXPECT_EQ(listener.Take().size(), 1u);
  ReportNow(0x100u);  // 512 frames later, past 2^32
  CQuiescence::AdvanceMilliseconds(5);
  const auto sent = listener.Take();
  ASSERT_EQ(sent.size(), 1u) << "the position must not stall after 2^32 frames";
  EXPECT_NEAR(sent[0], 0x100 + 240, 1);
}

// Past the wrap a smaller report is a step back of the widened position, not a fall to its low 32 bits:
// sending goes on as soon as the extrapolation passes what was sent, as before the wrap.
TEST_P(Interpolator, ASmallerReportPastTheWrapWaitsOnlyForItsOwnStepBack) {
  ReportNow(0xFFFFFF00u);
  CQuiescence::AdvanceMilliseconds(5);
  ReportNow(0x100u + 96000);
  CQuiescence::AdvanceMilliseconds(10);
  const uint32_t highest = listener.Take().back();
  ReportNow(0x100u + 95000);  // about 1480 frames (30.8 ms) below what was sent
  CQuiescence::AdvanceMilliseconds(30);
  EXPECT_THAT(listener.Take(), ::testing::IsEmpty());
  CQuiescence::AdvanceMilliseconds(10);
  const auto sent = listener.Take();
  ASSERT_FALSE(sent.empty()) << "the position stalled after a smaller report past 2^32";
  EXPECT_GT(sent.front(), highest);
  EXPECT_LT(sent.front() - highest, 480u);
}

// Reports once per 1024-frame buffer, as an ASIO writer does: the driver hears every 5 ms, about 240 apart.
TEST_P(Interpolator, SendsEveryPeriodBetweenCoarseReports) {
  std::vector<uint32_t> sent;
  for (uint32_t buffer = 1; buffer <= 10; ++buffer) {
    ReportNow(buffer * 1024);
    CQuiescence::Advance(1024 * 10000000LL / 48000);
    for (uint32_t value : listener.Take()) sent.push_back(value);
  }
  ASSERT_GE(sent.size(), 40u);
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_GT(sent[i], sent[i - 1]);
    EXPECT_NEAR(static_cast<double>(sent[i] - sent[i - 1]), 240.0, 30.0) << "at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, Interpolator, ::testing::Values(10000000, 3579545));

TEST(InterpolatorConstruction, RefusesANullListener) {
  try {
    CAudioStreamPositionInterpolator interpolator(5, 48000, nullptr);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Invalid audio stream position listener");
    EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
  }
}

}  // namespace
}  // namespace Kestrune::Audio
