#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace Platform::Sim {

// Convolves a stream, one block at a time, with an impulse response of up to 2^18 taps and no latency:
// short responses directly, longer ones by uniformly partitioned overlap-save in FFTW's double precision.
class CPartitionedConvolver {
 public:
  CPartitionedConvolver(std::vector<double> impulse, uint32_t block);
  ~CPartitionedConvolver();
  CPartitionedConvolver(const CPartitionedConvolver&) = delete;
  CPartitionedConvolver& operator=(const CPartitionedConvolver&) = delete;

  uint32_t Block() const { return block_; }
  // Replaces the next `Block()` input samples by the output.
  void Process(double* samples);

 private:
  static constexpr size_t kDirectLimit = 64;
  uint32_t block_;
  std::vector<double> impulse_;
  // Direct form: the last impulse.size() - 1 inputs.
  std::vector<double> history_;
  // Partitioned form.
  size_t partitions_ = 0;
  std::vector<std::vector<std::complex<double>>> filter_;  // the spectrum of each partition
  std::vector<std::vector<std::complex<double>>> inputs_;  // the last `partitions_` input spectra, a ring
  size_t newest_ = 0;
  double* window_ = nullptr;  // 2 × block: the previous block, then the current one
  std::complex<double>* spectrum_ = nullptr;
  double* output_ = nullptr;
  void* forward_ = nullptr;
  void* inverse_ = nullptr;
};

}  // namespace Platform::Sim
