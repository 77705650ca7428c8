/*
 * Turns missing stream formats into exceptions and converts between the analysis' planar float
 * signals and the server's 16-bit interleaved buffers, with gated logging and a level measure
 * beside them. The functions keep no state, so a result depends on the arguments, the server and
 * the logger alone.
 */
#include "measure/engine/testscenario.h"

#include <cstdarg>
#include <limits>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"

namespace Kestrune::TestScenarios {

void WriteTestInfo(const TestScenarioProperties::ISettings& settings, const char* format, ...) {
  if (!settings.DebugMode || g_Logger.level < LogLevel::Info) return;
  va_list args;
  va_start(args, format);
  const std::string line = FormatStringV(format, args);
  va_end(args);
  // The finished line passes through "%s", so a percent sign in it is not read as a format again.
  g_Logger.Print("%s", line.c_str());
}

Audio::CAudioStreamFormat RequireOutputFormat(Audio::CAudioServer& server) {
  const auto format = server.GetOutputStreamFormat();
  if (!format) throw CException("Audio output stream format is not available", UnexpectedError);
  return *format;
}

Audio::CAudioStreamFormat RequireInputFormat(Audio::CAudioServer& server) {
  const auto format = server.GetInputStreamFormat();
  if (!format) throw CException("Audio input stream format is not available", UnexpectedError);
  return *format;
}

Audio::CInterleavedAudioSampleBufferBase* RecordedPcm16(const Audio::CAudioServer::CTask& task) {
  const auto* recordingTask = dynamic_cast<const Audio::CAudioServer::CRecordingTask*>(&task);
  // A null pointer stays null through dynamic_cast, so a task of another kind is turned away by
  // the same test as an unsuitable buffer.
  auto* interleaved =
      dynamic_cast<Audio::CInterleavedAudioSampleBufferBase*>(recordingTask ? recordingTask->buffer.get() : nullptr);
  if (!interleaved || interleaved->GetLength() == 0 || interleaved->GetBitsPerSample() != 16) return nullptr;
  return interleaved;
}

std::shared_ptr<Audio::IAudioSampleBuffer> MakePlaybackBuffer(const DSP::Analysis::PlanarSignal& planar, size_t frames) {
  std::shared_ptr<Audio::IAudioSampleBuffer> buffer =
      Audio::CreateInterleavedAudioSampleBuffer(16, planar.size(), frames, false);
  auto& interleaved = dynamic_cast<Audio::CInterleavedAudioSampleBufferBase&>(*buffer);
  DSP::Analysis::PlanarFloatToInterleavedPcm16(planar, static_cast<int16_t*>(interleaved.GetData()));
  buffer->SetLength(frames);
  return buffer;
}

double RmsLevelDb(const DSP::Analysis::Signal& signal) {
  const double rms = DSP::Analysis::GetRms(signal, 0, signal.size());
  if (rms <= 0) return -std::numeric_limits<double>::infinity();
  // The factor is 20 / ln 10, which turns the natural logarithm into decibels: an RMS of 0.1 gives
  // -2.3026 x 8.6859 = -20 dB.
  return std::log(rms) * 8.685889638065037;
}

}  // namespace Kestrune::TestScenarios
