#pragma once

#include "core/audio/audiosamplebuffer.h"

namespace Kestrune::Audio {

// The audio I/O thread's conversion: every channel below the smaller channel count, the source's length in
// frames, through float; the destination takes the source's length and keeps its further channels. An empty
// source throws CException "Cannot convert! Missing input data", an empty destination "Cannot convert! Missing
// output placeholder" (kind 3).
void ConvertBuffer(IAudioSampleBuffer* source, IAudioSampleBuffer* destination);

}  // namespace Kestrune::Audio
