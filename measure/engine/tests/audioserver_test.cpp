/*
 * Drives the audio server over simulated devices and checks which tasks are played, recorded and
 * reported. A typical test opens the devices, schedules a task with an owner's callback, advances
 * the simulated machine and reads the reports the owner collected, sometimes with the log captured
 * on the way. A recording begins when its playback starts, and finished tasks go to a completion
 * thread that runs their callbacks; the last tests feed that thread directly. A failed open closes
 * the whole server, whereas a task that cannot be started or played fails alone and the output
 * goes on.
 */
#include "measure/engine/audioserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/tests/testdevice.h"
#include "core/shared/exception.h"
#include "core/shared/tests/loggedby.h"
#include "measure/engine/testscenario.h"
#include "measure/engine/tests/measurementmachine.h"
#include "platform/win32/event.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CMeasurementMachine;
using Testing::COwner;
using Testing::Pcm16;

// Only the first channel carries a signal. At the 44100 Hz used here 441 frames last 10 ms and
// 44100 one second, which is the measure for the waiting times in the tests.
std::shared_ptr<IAudioSampleBuffer> Stereo(size_t frames) {
  return TestScenarios::MakePlaybackBuffer({std::vector<float>(frames, 0.1f), std::vector<float>(frames, 0.0f)}, frames);
}

// Members are destroyed in reverse order, so the server goes first, while the owner and the
// simulated devices still exist. Keep the server declared last.
class AudioServer : public ::testing::Test {
 protected:
  // Also called over a server that is already open, in which case both directions are replaced.
  void OpenBoth() {
    server.OpenOutputDevice(world.Output("speakers"), Pcm16(44100, 2), 0);
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
  }

  CMeasurementMachine world;
  std::shared_ptr<COwner> owner = std::make_shared<COwner>();
  CAudioServer server;
};

// Channel 3 is reported although the stream is mono: the number names a channel of the device, not
// one of the recorded stream. The second pass opens over the first without a close between them.
TEST_F(AudioServer, RecordedChannelIsTheWasapiChannelAndZeroWithoutInput) {
  EXPECT_EQ(server.GetRecordedChannel(), 0u);
  for (uint32_t channel : {0u, 3u}) {
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), channel);
    EXPECT_EQ(server.GetRecordedChannel(), channel);
    ASSERT_NE(server.GetInputStreamFormat(), nullptr);
    EXPECT_EQ(*server.GetInputStreamFormat(), Pcm16(44100, 1));
  }
  server.Close();
  EXPECT_EQ(server.GetRecordedChannel(), 0u);
  EXPECT_EQ(server.GetInputStreamFormat(), nullptr);
}

TEST_F(AudioServer, DeviceFailuresCloseTheServerAndReachTheCaller) {
  struct Case {
    const char* what;
    // Runs with both directions already open and is expected to throw.
    std::function<void()> open;
    int kind;
    std::string message;
  };
  const Case cases[] = {
      {"a DirectSound input",
       [&] {
         server.OpenInputDevice(std::make_shared<Testing::CTestDevice>("{id}", "Mic", kAudioDeviceInput, kAudioDeviceKindDirectSound),
                                Pcm16(44100, 1), 0);
       },
       UnsupportedDeviceKind, "invalid output device kind 1"},
      {"a null output", [&] { server.OpenOutputDevice(nullptr, Pcm16(44100, 2), 0); }, UnsupportedDeviceKind,
       "invalid output device kind 0"},
      {"a WASAPI-kind device without endpoint",
       [&] { server.OpenOutputDevice(std::make_shared<Testing::CTestDevice>(), Pcm16(44100, 2), 0); }, UnsupportedDeviceKind,
       "Audio device Speakers has no WASAPI endpoint"},
      // The 48 kHz headset microphone cannot be opened at 44.1 kHz.
      {"an unsupported format", [&] { server.OpenInputDevice(world.Input("microphone"), Pcm16(44100, 1), 0); },
       InvalidAudioStreamFormat, "invalid audio stream format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With both directions open beforehand, the checks at the end show that a failed open of one
    // direction also closes the other and resets the recorded channel.
    OpenBoth();
    try {
      c.open();
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_EQ(e.GetErrorKind(), c.kind);
      EXPECT_EQ(e.GetMessage(), c.message);
    }
    EXPECT_EQ(server.GetInputStreamFormat(), nullptr);
    EXPECT_EQ(server.GetOutputStreamFormat(), nullptr);
    EXPECT_EQ(server.GetRecordedChannel(), 0u);
  }
}

// The recording task is made only once the playback starts. Without an output that moment never
// comes, so the task is returned but its recording stays null, and 500 ms pass without a report
// for a playback of 10 ms.
TEST_F(AudioServer, WithoutOutputATaskIsNeverStartedNorReported) {
  server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
  auto task = server.SchedulePlaybackAndRecording(Stereo(441), 441, owner->Callback(), owner);
  ASSERT_NE(task, nullptr);
  world.Run(500);
  EXPECT_EQ(owner->Count(), 0u);
  EXPECT_EQ(std::dynamic_pointer_cast<CAudioServer::CPlaybackAndRecordingTask>(task)->GetRecordingTask(), nullptr);
}

// Here the playback does start but finds no input to record from. The owner still gets one report,
// failed and with no samples, so it is not left waiting for a recording that cannot come.
TEST_F(AudioServer, APlaybackWithoutInputReportsItsRecordingFailedInsteadOfCrashing) {
  server.OpenOutputDevice(world.Output("speakers"), Pcm16(44100, 2), 0);
  std::string log;
  log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
    server.SchedulePlaybackAndRecording(Stereo(441), 441, owner->Callback(), owner);
    ASSERT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }));
  });
  const auto reports = owner->Reports();
  EXPECT_EQ(reports[0].status, kTaskStatusFailed);
  EXPECT_EQ(reports[0].length, 0u);
  EXPECT_NE(log.find("Playback started without an input context: recording refused"), std::string::npos) << log;
}

TEST_F(AudioServer, ARecordingIsFullAndReachesItsOwner) {
  OpenBoth();
  // The recording is twice as long as the playback, so it has to go on for another 4410 frames
  // after the last one was played.
  server.SchedulePlaybackAndRecording(Stereo(4410), 8820, owner->Callback(), owner);
  ASSERT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }));
  // Leaves time for a second, unwanted report to arrive before the count is checked.
  world.Run(200);
  const auto reports = owner->Reports();
  ASSERT_EQ(reports.size(), 1u) << "one report, from the recording; the playback-and-recording task has no callback";
  EXPECT_EQ(reports[0].status, kTaskStatusFinished);
  EXPECT_EQ(reports[0].length, 8820u);
  EXPECT_EQ(reports[0].capacity, 8820u);
  EXPECT_TRUE(owner->AllContextsAreMine());
}

// An owner's playback whose start throws.
class CThrowingStart final : public CAudioServer::CPlaybackTask {
 public:
  using CPlaybackTask::CPlaybackTask;
  // The exception leaves the call that reports the start, so the server has to catch it there for
  // the output to go on.
  void OnPlaybackStarted(const uint64_t&, CAudioServer&) override { throw std::runtime_error("start refused by its owner"); }
};

// A start that cannot be taken (a recording too long to hold, an owner whose start throws) fails its own
// task alone: the measurements after it are still started and recorded.
TEST_F(AudioServer, AStartThatCannotBeTakenFailsItsTaskAndTheOutputGoesOn) {
  OpenBoth();
  world.Run(50);
  const uint64_t longest = CAudioServer::CPlaybackAndRecordingTask::kMaxRecordingSeconds * 44100;
  // The first value is one frame past the limit. The other two would overflow a 64-bit size: 2^62
  // frames times 16 bits wraps to 0, so the limit has to be checked before a size is computed from
  // the frame count.
  for (const uint64_t frames : {longest + 1, uint64_t{1} << 62, ~uint64_t{0}}) {
    auto refused = std::make_shared<COwner>();
    server.SchedulePlaybackAndRecording(Stereo(441), frames, refused->Callback(), refused);
    ASSERT_TRUE(world.RunUntil([&] { return refused->Count() == 1; })) << frames;
    EXPECT_EQ(refused->Reports()[0].status, kTaskStatusFailed) << frames;
    EXPECT_EQ(refused->Reports()[0].length, 0u) << frames;
  }
  auto thrower = std::make_shared<COwner>();
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    server.SchedulePlayback(std::make_shared<CThrowingStart>(Stereo(441), thrower->Callback(), thrower));
    ASSERT_TRUE(world.RunUntil([&] { return thrower->Count() == 1; }));
    world.Run(200);  // the start is reported once the first frame is heard, after the short playback was written
  });
  EXPECT_NE(log.find("start refused by its owner"), std::string::npos) << log;
  EXPECT_EQ(thrower->Reports()[0].status, kTaskStatusFinished) << "the playback itself still plays";

  // The same server, not opened again, must still play and record after the refusals.
  server.SchedulePlaybackAndRecording(Stereo(441), 441, owner->Callback(), owner);
  ASSERT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }));
  EXPECT_EQ(owner->Reports()[0].status, kTaskStatusFinished);
  EXPECT_EQ(owner->Reports()[0].length, 441u);
}

// Buffers that the stereo 16-bit output cannot play, scheduled by an owner: each fails its own task.
TEST_F(AudioServer, APlaybackBufferTheOutputCannotPlayFailsItsTaskAndTheOutputGoesOn) {
  OpenBoth();
  world.Run(50);
  struct Case {
    const char* what;
    std::shared_ptr<IAudioSampleBuffer> buffer;
  };
  std::vector<Case> cases;
  // Each buffer differs from what the output plays in one property: the channel count, the layout
  // or the sample width.
  cases.push_back({"mono", CreateInterleavedAudioSampleBuffer(16, 1, 441, false)});
  cases.push_back({"planar", CreatePlanarAudioSampleBuffer(16, 2, 441, false)});
  cases.push_back({"24-bit", CreateInterleavedAudioSampleBuffer(24, 2, 441, false)});
  for (const Case& c : cases) {
    // With the full length set, the buffer is not empty and the refusal can only come from its
    // format.
    c.buffer->SetLength(441);
    auto refused = std::make_shared<COwner>();
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
      server.SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(c.buffer, refused->Callback(), refused));
      ASSERT_TRUE(world.RunUntil([&] { return refused->Count() == 1; })) << c.what;
    });
    EXPECT_EQ(refused->Reports()[0].status, kTaskStatusFailed) << c.what;
    EXPECT_NE(log.find("Interleaved audio sample buffer expected"), std::string::npos) << c.what << log;
  }
  server.SchedulePlaybackAndRecording(Stereo(441), 441, owner->Callback(), owner);
  ASSERT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }));
  EXPECT_EQ(owner->Reports()[0].status, kTaskStatusFinished);
}

// An owner that closes the server from its completion callback: the server closes, opens again and
// measures as before.
TEST_F(AudioServer, AnOwnerClosingTheServerFromItsCallbackLeavesItUsable) {
  OpenBoth();
  std::atomic<bool> closed{false};
  auto closer = std::make_shared<COwner>();
  auto inner = closer->Callback();
  server.SchedulePlaybackAndRecording(
      Stereo(441), 441,
      [&, inner](const CAudioServer::CTask& task, const std::shared_ptr<CAudioServer::CTask::CTaskContext>& context) {
        // The report is noted first. The close then runs on the completion thread itself, so it
        // must not wait for that thread to end, which would never happen.
        inner(task, context);
        server.Close();
        // Set only after the close has returned, so the test does not look at the formats while
        // the server is still closing.
        closed = true;
      },
      closer);
  ASSERT_TRUE(world.RunUntil([&] { return closed.load(); }));
  EXPECT_FALSE(server.GetInputStreamFormat());
  EXPECT_FALSE(server.GetOutputStreamFormat());
  OpenBoth();
  server.SchedulePlaybackAndRecording(Stereo(441), 441, owner->Callback(), owner);
  ASSERT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }));
  EXPECT_EQ(owner->Reports()[0].status, kTaskStatusFinished);
}

// Devices closed and opened again at every moment of a measurement: each owner hears at most once, and
// nothing is touched after it went.
TEST_F(AudioServer, ClosingAndReopeningDuringMeasurementsIsSafe) {
  std::vector<std::shared_ptr<COwner>> owners;
  for (int i = 0; i < 24; ++i) {
    // After an even round the devices are still open, so this opens over a measurement that may be
    // running; after an odd round it opens a closed server.
    OpenBoth();
    auto o = std::make_shared<COwner>();
    owners.push_back(o);
    server.SchedulePlaybackAndRecording(Stereo(2205), 2205, o->Callback(), o);
    // The measurement lasts about 50 ms and the wait grows from 0 to 115 ms in steps of 5, so the
    // close or reopen falls before, during and after it.
    world.Run(5.0 * i);
    if (i % 2) server.Close();
  }
  server.Close();
  // Gives late callbacks time to show up after the last close.
  world.Run(500);
  size_t reported = 0;
  for (const auto& o : owners) {
    // How many owners are reported depends on timing, so only the bound of one report each and a
    // total above zero are checked.
    ASSERT_LE(o->Count(), 1u);
    reported += o->Count();
  }
  EXPECT_GT(reported, 0u) << "measurements left running long enough finish";
}

// The output thread is held inside a period while tasks are scheduled: only the last pending one plays.
TEST_F(AudioServer, OfTwoTasksScheduledBackToBackOnlyTheSecondIsPlayedAndReported) {
  OpenBoth();
  world.Run(50);
  // Blocks the output's next padding query until it is released, so the output thread cannot pick
  // up the first task before the second is scheduled.
  const Sim::FaultId hold = world.machine->Fail({"coreaudio.IAudioClient.GetCurrentPadding", "speakers", Sim::FaultWhen::NextCalls(1),
                                            Sim::FaultEffect::HangUntilReleased()});
  // The thread must really be held before anything is scheduled, or the first task could still be
  // played.
  ASSERT_TRUE(world.RunUntil([&] { return Sim::Faults::Hits(hold) == 1; }));
  auto first = std::make_shared<COwner>();
  auto second = std::make_shared<COwner>();
  std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] {
    server.SchedulePlaybackAndRecording(Stereo(441), 441, first->Callback(), first);
    server.SchedulePlaybackAndRecording(Stereo(441), 441, second->Callback(), second);
  });
  EXPECT_NE(log.find("Attempt to schedule a playback task while another recording task is pending"), std::string::npos) << log;
  world.machine->Release(hold);
  ASSERT_TRUE(world.RunUntil([&] { return second->Count() == 1; }));
  // Time enough for the replaced task to be reported by mistake; its playback lasts only 10 ms.
  world.Run(300);
  EXPECT_EQ(first->Count(), 0u);
  EXPECT_EQ(second->Reports()[0].status, kTaskStatusFinished);
}

// A null task is dropped without an exception. The second call, captured from Info upwards, shows
// that the line is written below that level.
TEST_F(AudioServer, AnEmptyPlaybackIsRefusedWithADebugLine) {
  OpenBoth();
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { server.SchedulePlayback(nullptr); });
  EXPECT_NE(log.find("Attempt to schedule an empty playback task"), std::string::npos) << log;
  const std::string quiet = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] { server.SchedulePlayback(nullptr); });
  EXPECT_EQ(quiet.find("Attempt to schedule"), std::string::npos) << quiet;
}

TEST_F(AudioServer, APlaybackTaskReportsThroughItsOwnCallback) {
  OpenBoth();
  // Zero frames are a valid playback, unlike a null task: it finishes at once or nearly so and is
  // reported like the longer one.
  for (size_t frames : {1000, 0}) {
    auto player = std::make_shared<COwner>();
    server.SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(Stereo(frames), player->Callback(), player));
    ASSERT_TRUE(world.RunUntil([&] { return player->Count() == 1; })) << frames << " frames";
    EXPECT_EQ(player->Reports()[0].status, kTaskStatusFinished);
  }
}

TEST_F(AudioServer, CancellingAStartedPlaybackLeavesItsRecordingRunning) {
  OpenBoth();
  // One second of playback against half a second of recording, cancelled after 100 ms: both are
  // under way at that point. The full 22050 frames show that the flag stops the playback alone,
  // since the recording already runs as a task of its own.
  auto task = server.SchedulePlaybackAndRecording(Stereo(44100), 22050, owner->Callback(), owner);
  world.Run(100);
  task->cancelled = true;
  ASSERT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }));
  EXPECT_EQ(owner->Reports()[0].status, kTaskStatusFinished);
  EXPECT_EQ(owner->Reports()[0].length, 22050u);
}

TEST_F(AudioServer, CancellingAPlaybackBeforeItEndsReportsNothing) {
  OpenBoth();
  auto task = std::make_shared<CAudioServer::CPlaybackTask>(Stereo(44100), owner->Callback(), owner);
  server.SchedulePlayback(task);
  world.Run(100);
  task->cancelled = true;
  // Longer than the 900 ms that were left of the playback, so its normal end would have been
  // reached and reported by now.
  world.Run(1500);
  EXPECT_EQ(owner->Count(), 0u);
}

// The completion thread, driven directly: a first callback holds it while later tasks are listed.
class CompletionThread : public AudioServer {
 protected:
  // The buffer may be null because these tasks are never scheduled for playback; they are handed
  // over as already completed.
  std::shared_ptr<CAudioServer::CTask> Task(CAudioServer::CTask::Callback callback) {
    return std::make_shared<CAudioServer::CPlaybackTask>(nullptr, std::move(callback), owner);
  }
  void HoldTheThread() {
    // A manual-reset event that starts unset. Once set it stays set, so the release also works if
    // the callback has not reached its wait yet.
    gate_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    server.OnTaskCompleted(Task([this](const CAudioServer::CTask&, const std::shared_ptr<CAudioServer::CTask::CTaskContext>&) {
      held_ = true;
      WaitForSingleObject(gate_, INFINITE);
    }));
    // Returns only when the callback is running, so tasks listed from here on queue up behind it.
    ASSERT_TRUE(world.RunUntil([&] { return held_.load(); }));
  }
  void ReleaseTheThread() {
    SetEvent(gate_);
    // The machine runs on before the handle is closed, because the held callback may still be
    // waiting on it; this also lets the listed tasks have their turn.
    world.Run(10);
    CloseHandle(gate_);
  }

  HANDLE gate_ = nullptr;
  // Written on the completion thread and read by the test's wait, hence atomic.
  std::atomic<bool> held_{false};
};

TEST_F(CompletionThread, ACancelledListedTaskGetsNoCallbackAndTheOthersKeepTheirOrder) {
  HoldTheThread();
  std::vector<int> calls;
  std::mutex mutex;
  auto note = [&](int n) {
    // The number is captured by value because the callback outlives this call, while the list and
    // its mutex belong to the test body and are taken by reference.
    return [&, n](const CAudioServer::CTask&, const std::shared_ptr<CAudioServer::CTask::CTaskContext>&) {
      std::lock_guard lock(mutex);
      calls.push_back(n);
    };
  };
  auto one = Task(note(1));
  auto two = Task(note(2));
  auto three = Task(note(3));
  for (const auto& t : {one, two, three}) server.OnTaskCompleted(t);
  server.OnTaskCompleted(Task(nullptr));  // an empty callback is not listed
  // Set after the task was listed but before its turn, so the flag has to be read when the
  // callback is due and not only on listing.
  two->cancelled = true;
  ReleaseTheThread();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST_F(CompletionThread, ACallbackThatThrowsIsLoggedAndTheNextStillRuns) {
  std::atomic<int> after{0};
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    // Holding the thread gets both tasks listed before the first one throws, so the exception
    // happens with another callback waiting.
    HoldTheThread();
    server.OnTaskCompleted(Task([](const CAudioServer::CTask&, const std::shared_ptr<CAudioServer::CTask::CTaskContext>&) {
      throw std::runtime_error("analysis failed");
    }));
    server.OnTaskCompleted(Task([&](const CAudioServer::CTask&, const std::shared_ptr<CAudioServer::CTask::CTaskContext>&) { ++after; }));
    ReleaseTheThread();
  });
  EXPECT_EQ(after, 1);
  EXPECT_NE(log.find("Caught exception:\n\tanalysis failed"), std::string::npos) << log;
  // The thread lives on.
  server.OnTaskCompleted(Task([&](const CAudioServer::CTask&, const std::shared_ptr<CAudioServer::CTask::CTaskContext>&) { ++after; }));
  ASSERT_TRUE(world.RunUntil([&] { return after == 2; }));
}

// An int is not a std::exception, so a handler for that type would miss it. Only a catch-all keeps
// it from leaving the thread, which would end the process.
TEST_F(CompletionThread, ACallbackThatThrowsSomethingElseThanAnExceptionIsLoggedAndTheNextStillRuns) {
  std::atomic<int> after{0};
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    server.OnTaskCompleted(Task([](const CAudioServer::CTask&, const std::shared_ptr<CAudioServer::CTask::CTaskContext>&) {
      throw 42;
    }));
    server.OnTaskCompleted(Task([&](const CAudioServer::CTask&, const std::shared_ptr<CAudioServer::CTask::CTaskContext>&) { ++after; }));
    ASSERT_TRUE(world.RunUntil([&] { return after == 1; }));
  });
  EXPECT_NE(log.find("A completion callback threw an unknown exception"), std::string::npos) << log;
}

}  // namespace
}  // namespace Kestrune::Audio
