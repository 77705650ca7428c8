/*
 * Plays a sweep on the left and then the right channel and cuts the recording into two responses
 * and a noise sample. BuildCycle lays out the playback and sizes the recording; Analyse later cuts
 * by the same signalLength_, gapLength_ and channel delays, so the layout and the cut must change
 * together. If a part clips, Analyse halves that channel's gain and schedules another cycle, whose
 * playback is built with the new gain. Otherwise it stores the parts and reports Finished.
 */
#include "measure/engine/fftresponsetestsimple.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/shared/exception.h"

namespace Kestrune::TestScenarios {

namespace {

// ln(10) / 20, so that exp(dB * factor) equals 10^(dB / 20): -20 dB becomes 0.1.
constexpr double kDbToAmplitude = 0.11512925464970228;

// Widened to 64 bits because 100000 ms at 48000 Hz already exceeds 32 bits before the division.
// Fractions of a sample are cut off: 1 ms at 44100 Hz is 44 samples.
size_t Samples(uint32_t milliseconds, uint32_t rate) { return static_cast<size_t>(uint64_t{milliseconds} * rate / 1000); }

void Append(std::vector<float>& to, const std::vector<float>& what) { to.insert(to.end(), what.begin(), what.end()); }

void AppendZeros(std::vector<float>& to, size_t count) { to.resize(to.size() + count, 0.0f); }

}  // namespace

CFFTResponseTestSimple::CFFTResponseTestSimple(Callback callback, const TestScenarioProperties::ISettings& settings,
                                               Audio::CAudioServer& server, std::optional<double> tailTimeSeconds,
                                               std::vector<double> outputGains, std::vector<size_t> channelDelays)
    : CTestScenario(std::move(callback), settings, server), gains_(std::move(outputGains)), delays_(std::move(channelDelays)) {
  if (gains_.size() < 2 || delays_.size() < 2)
    throw CException("The frequency response test needs a gain and a delay for both output channels", InvalidArgument);
  if (tailTimeSeconds) tailTimeMs_ = *tailTimeSeconds * 1000.0;
  const auto setup = settings.GetFFTSetup();
  const double lowest = std::exp(setup.VolumeMin * kDbToAmplitude);
  const double highest = std::exp(setup.VolumeMax * kDbToAmplitude);
  for (double& gain : gains_) {
    // Written as a negated comparison so that a NaN gain becomes the lowest one, not a NaN
    // playback.
    if (!(gain > lowest)) gain = lowest;
    if (!(gain < highest)) gain = highest;
  }
}

// Stopping here, while the buffers and overrides of this class still exist, keeps a cycle from
// outliving them.
CFFTResponseTestSimple::~CFFTResponseTestSimple() { Stop(); }

void CFFTResponseTestSimple::Start() {
  if (running) return;
  running = 1;
  halted = 0;
  stopRequested = 0;
  // A new measurement gets the full number of halvings again, but gains_ keeps the values that
  // earlier clipping left.
  halvings_ = {0, 0};
  WriteTestInfo(settings, "FFTResponseTestSimple::Start()");
  progress = 0;
  SetDetectionStatus(Running);
  Schedule();
}

void CFFTResponseTestSimple::Stop() {
  HaltAndCancel();
  WriteTestInfo(settings, "FFTResponseTestSimple::Stop()");
}

DSP::Analysis::Signal CFFTResponseTestSimple::BuildSweepSignal(uint32_t rate) const {
  const auto setup = settings.GetFFTSetup();
  DSP::Analysis::Signal sweep =
      DSP::Analysis::GenerateLogSweep(setup.Sweep.StartFrequency, setup.Sweep.EndFrequency, setup.Sweep.Duration, rate, 1.0);
  sweep = DSP::Analysis::ApplyFadeIn(sweep, setup.OutputFadeIn, rate);
  sweep = DSP::Analysis::ApplyFadeOut(sweep, setup.OutputFadeOut, rate);
  // The tail comes after the fade-out, which would otherwise fall on the silence and leave the
  // sweep's end abrupt. Only whole milliseconds count: 10.5 ms at 48000 Hz adds 480 samples.
  if (tailTimeMs_) AppendZeros(sweep, static_cast<size_t>(std::floor(*tailTimeMs_)) * rate / 1000);
  return sweep;
}

size_t CFFTResponseTestSimple::BuildPlayback(uint32_t rate) {
  const auto setup = settings.GetFFTSetup();
  const int32_t leftChannel = settings.GetOutputLeftChannel();
  const int32_t rightChannel = settings.GetOutputRightChannel();
  // The channel numbers index the two-channel buffer, the gains and the delays. BuildCycle calls
  // this function before it reads the delays, so the check covers that access as well.
  if (leftChannel < 0 || leftChannel > 1 || rightChannel < 0 || rightChannel > 1 || leftChannel == rightChannel)
    throw CException("The output channels must be 0 and 1", InvalidArgument);

  // Kept at full amplitude with its tail, but without the surrounding silence or the channel
  // gains, which are applied to the playback copies below.
  excitation_ = BuildSweepSignal(rate);
  std::vector<float> segment;
  AppendZeros(segment, Samples(setup.InputFadeIn, rate) + Samples(setup.SafeSilence, rate));
  Append(segment, excitation_);
  AppendZeros(segment, Samples(setup.SafeSilence, rate) + Samples(setup.InputFadeOut, rate));
  signalLength_ = segment.size();
  gapLength_ = Samples(setup.InterSignalSilence, rate);

  DSP::Analysis::PlanarSignal planar(2);
  std::vector<float>& left = planar[static_cast<size_t>(leftChannel)];
  std::vector<float>& right = planar[static_cast<size_t>(rightChannel)];
  const auto leftGain = static_cast<float>(gains_[static_cast<size_t>(leftChannel)]);
  const auto rightGain = static_cast<float>(gains_[static_cast<size_t>(rightChannel)]);
  // Both channels end up equally long, one silent while the other plays. With a segment of 48000
  // samples and a gap of 24000 the right sweep's segment starts at 72000 and the playback has
  // 120000 frames.
  for (float sample : segment) left.push_back(sample * leftGain);
  AppendZeros(left, gapLength_ + signalLength_);
  AppendZeros(right, signalLength_ + gapLength_);
  for (float sample : segment) right.push_back(sample * rightGain);

  const size_t frames = 2 * signalLength_ + gapLength_;
  playbackBuffer = MakePlaybackBuffer(planar, frames);
  return frames;
}

uint64_t CFFTResponseTestSimple::BuildCycle(const Audio::CAudioStreamFormat& output) {
  const size_t frames = BuildPlayback(static_cast<uint32_t>(output.sampleRate));
  const size_t leftDelay = delays_[static_cast<size_t>(settings.GetOutputLeftChannel())];
  const size_t rightDelay = delays_[static_cast<size_t>(settings.GetOutputRightChannel())];
  // The recording is cut relative to the left channel, so only a right channel that arrives later
  // needs more frames: delays of 100 and 300 add 200.
  const size_t extra = rightDelay > leftDelay ? rightDelay - leftDelay : 0;
  // Saturated: a delay too large to add up is refused by the server as too long, never wrapped round.
  const uint64_t room = std::numeric_limits<uint64_t>::max() - frames - kRecordingMargin;
  recordingLength_ = extra > room ? std::numeric_limits<uint64_t>::max() : frames + extra + kRecordingMargin;
  return recordingLength_;
}

// Clears running before Failed is reported, so that a later Start is not ignored.
void CFFTResponseTestSimple::Fail() {
  halted = 1;
  running = 0;
  SetDetectionStatus(Failed);
}

void CFFTResponseTestSimple::Analyse(const DSP::Analysis::Signal& microphone, const DSP::Analysis::PlanarSignal&) {
  const auto setup = settings.GetFFTSetup();
  const uint64_t inputRate = RequireInputFormat(server).sampleRate;
  const auto leftChannel = static_cast<size_t>(settings.GetOutputLeftChannel());
  const auto rightChannel = static_cast<size_t>(settings.GetOutputRightChannel());
  const size_t count = microphone.size();
  const size_t length = signalLength_;
  // The start of the right channel's part; a left delay beyond the gap and the part would put it before 0.
  const auto start = static_cast<int64_t>(gapLength_) - static_cast<int64_t>(delays_[leftChannel]) +
                     static_cast<int64_t>(delays_[rightChannel]) + static_cast<int64_t>(length);
  // The sign is tested first because the last condition converts start to an unsigned type.
  // Passing all three guarantees that both cuts below stay inside the recording.
  if (start < 0 || count <= length || count <= length + static_cast<size_t>(start)) {
    Fail();
    return;
  }
  const auto m = static_cast<size_t>(start);
  std::vector<float> left(microphone.begin(), microphone.begin() + static_cast<std::ptrdiff_t>(length));
  std::vector<float> right(microphone.begin() + static_cast<std::ptrdiff_t>(m),
                           microphone.begin() + static_cast<std::ptrdiff_t>(m + length));
  // Noise is taken from 100 ms after the left part, which gives its sound time to decay, up to the
  // right part.
  const size_t noiseStart = static_cast<size_t>(inputRate * 100 / 1000) + length;
  const size_t half = static_cast<size_t>((setup.InterSignalSilence / 2) * inputRate / 1000);
  std::vector<float> noise;
  // Kept only if longer than half the gap, otherwise the noise stays empty. At 48000 Hz with a 500
  // ms gap, a stretch from 52800 to 72200 has 19400 samples and passes the limit of 12000.
  if (m > noiseStart && m - noiseStart > half)
    noise.assign(microphone.begin() + static_cast<std::ptrdiff_t>(noiseStart), microphone.begin() + static_cast<std::ptrdiff_t>(m));

  const double clip = std::exp(setup.ClippingLevelDb * kDbToAmplitude);
  bool changed = false;
  for (const auto& [channel, part] : {std::pair{leftChannel, &left}, std::pair{rightChannel, &right}}) {
    if (DSP::Analysis::GetPeak(*part) > clip) {
      // The limits from the constructor are not applied again, so halving can take a gain below
      // VolumeMin.
      gains_[channel] /= 2;
      changed = true;
      // A channel that clips whatever its gain would otherwise be measured for ever.
      if (++halvings_[channel] > kMaxClippingHalvings) {
        Fail();
        return;
      }
    }
  }
  // The stored signals stay untouched while cycles are repeated; they are replaced only by a
  // recording in which neither part clips.
  if (changed) {
    Schedule();
    return;
  }
  // Stored before the status changes, so that whoever reacts to Finished finds the new signals.
  left_ = std::move(left);
  right_ = std::move(right);
  noise_ = std::move(noise);
  halted = 1;
  progress = 100;
  SetDetectionStatus(Running);
  SetDetectionStatus(Finished);
}

}  // namespace Kestrune::TestScenarios
