#pragma once

#include <cstdint>

namespace Platform::Sim {

// xoshiro256** seeded through splitmix64: the same samples from every compiler and library.
class CRandom {
 public:
  explicit CRandom(uint64_t seed);
  uint64_t Next();
  // Uniform in [0, 1), 53 bits.
  double Uniform();
  // Standard normal (Marsaglia's polar method).
  double Gaussian();

 private:
  uint64_t s_[4];
  bool hasSpare_ = false;
  double spare_ = 0;
};

// Pink (1/f) noise from white Gaussian noise through a fixed six-pole filter, scaled to unit RMS.
class CPinkNoise {
 public:
  explicit CPinkNoise(uint64_t seed) : random_(seed) {}
  double Next();

 private:
  CRandom random_;
  double b_[7] = {};
};

}  // namespace Platform::Sim
