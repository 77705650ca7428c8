#pragma once

// Marks a function whose loops are built twice on x86-64 Linux, for the baseline and for AVX2; the loader
// picks the copy the processor runs. Without FMA both copies give the same results.
#if defined(__x86_64__) && defined(__linux__)
#define KESTRUNE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTRUNE_VECTOR_CLONES
#endif
