// Body of the pass kernels; included once per instruction-set build inside its namespace
// (see fftkernelbaseline.cpp and fftkernelv3.cpp).

namespace {

template <typename T>
inline void Multiply(T& re, T& im, T wr, T wi) {
  const T r = re * wr - im * wi;
  im = re * wi + im * wr;
  re = r;
}

// In-place DFT of size R over a[0..R).
template <int R, typename T>
inline void Butterfly(T* ar, T* ai) {
  if constexpr (R == 2) {
    const T r = ar[0] - ar[1], i = ai[0] - ai[1];
    ar[0] += ar[1];
    ai[0] += ai[1];
    ar[1] = r;
    ai[1] = i;
  } else if constexpr (R == 3) {
    const T c = T(0.86602540378443864676);
    const T tr = ar[1] + ar[2], ti = ai[1] + ai[2];
    const T dr = ar[1] - ar[2], di = ai[1] - ai[2];
    const T mr = ar[0] - T(0.5) * tr, mi = ai[0] - T(0.5) * ti;
    ar[0] += tr;
    ai[0] += ti;
    ar[1] = mr + c * di;
    ai[1] = mi - c * dr;
    ar[2] = mr - c * di;
    ai[2] = mi + c * dr;
  } else if constexpr (R == 4) {
    const T t0r = ar[0] + ar[2], t0i = ai[0] + ai[2];
    const T t1r = ar[0] - ar[2], t1i = ai[0] - ai[2];
    const T t2r = ar[1] + ar[3], t2i = ai[1] + ai[3];
    const T t3r = ar[1] - ar[3], t3i = ai[1] - ai[3];
    ar[0] = t0r + t2r;
    ai[0] = t0i + t2i;
    ar[2] = t0r - t2r;
    ai[2] = t0i - t2i;
    ar[1] = t1r + t3i;
    ai[1] = t1i - t3r;
    ar[3] = t1r - t3i;
    ai[3] = t1i + t3r;
  } else if constexpr (R == 5) {
    const T c1 = T(0.30901699437494742410), c2 = T(-0.80901699437494742410);
    const T s1 = T(0.95105651629515357212), s2 = T(0.58778525229247312917);
    const T t1r = ar[1] + ar[4], t1i = ai[1] + ai[4], d1r = ar[1] - ar[4], d1i = ai[1] - ai[4];
    const T t2r = ar[2] + ar[3], t2i = ai[2] + ai[3], d2r = ar[2] - ar[3], d2i = ai[2] - ai[3];
    const T m1r = ar[0] + c1 * t1r + c2 * t2r, m1i = ai[0] + c1 * t1i + c2 * t2i;
    const T m2r = ar[0] + c2 * t1r + c1 * t2r, m2i = ai[0] + c2 * t1i + c1 * t2i;
    const T n1r = s1 * d1r + s2 * d2r, n1i = s1 * d1i + s2 * d2i;  // b1 = m1 - i n1, b4 = m1 + i n1
    const T n2r = s2 * d1r - s1 * d2r, n2i = s2 * d1i - s1 * d2i;  // b2 = m2 - i n2, b3 = m2 + i n2
    ar[0] += t1r + t2r;
    ai[0] += t1i + t2i;
    ar[1] = m1r + n1i;
    ai[1] = m1i - n1r;
    ar[4] = m1r - n1i;
    ai[4] = m1i + n1r;
    ar[2] = m2r + n2i;
    ai[2] = m2i - n2r;
    ar[3] = m2r - n2i;
    ai[3] = m2i + n2r;
  } else if constexpr (R == 8) {
    T er[4] = {ar[0], ar[2], ar[4], ar[6]}, ei[4] = {ai[0], ai[2], ai[4], ai[6]};
    T orr[4] = {ar[1], ar[3], ar[5], ar[7]}, oi[4] = {ai[1], ai[3], ai[5], ai[7]};
    Butterfly<4>(er, ei);
    Butterfly<4>(orr, oi);
    const T h = T(0.70710678118654752440);
    // o1 *= (1 - i) h, o2 *= -i, o3 *= (-1 - i) h
    T r = (orr[1] + oi[1]) * h;
    oi[1] = (oi[1] - orr[1]) * h;
    orr[1] = r;
    r = oi[2];
    oi[2] = -orr[2];
    orr[2] = r;
    r = (oi[3] - orr[3]) * h;
    oi[3] = -(orr[3] + oi[3]) * h;
    orr[3] = r;
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      ar[j] = er[j] + orr[j];
      ai[j] = ei[j] + oi[j];
      ar[j + 4] = er[j] - orr[j];
      ai[j + 4] = ei[j] - oi[j];
    }
  }
}

// Vector over q: for strides of at least the SIMD width, or a fixed stride S (0: any), and without twiddles
// when Plain (the last pass, whose twiddles are all 1).
template <int R, typename T, std::size_t S = 0, bool Plain = false>
void PassByStride(const T* __restrict inRe, const T* __restrict inIm, T* __restrict outRe, T* __restrict outIm,
                  const T* __restrict twRe, const T* __restrict twIm, std::size_t m, std::size_t stride) {
  const std::size_t s = S != 0 ? S : stride;
  if constexpr (Plain) m = 1;
  for (std::size_t p = 0; p < m; ++p) {
    T wr[R], wi[R];
    if constexpr (!Plain) {
#pragma GCC unroll 8
      for (int j = 1; j < R; ++j) {
        wr[j] = twRe[(j - 1) * m + p];
        wi[j] = twIm[(j - 1) * m + p];
      }
    }
    const T* __restrict xr = inRe + s * p;
    const T* __restrict xi = inIm + s * p;
    T* __restrict yr = outRe + s * R * p;
    T* __restrict yi = outIm + s * R * p;
#if !defined(__clang__)  // clang knows no ivdep; forcing its vectoriser warns where it cannot (instrumented builds)
#pragma GCC ivdep
#endif
    for (std::size_t q = 0; q < s; ++q) {
      T ar[R], ai[R];
#pragma GCC unroll 8
      for (int k = 0; k < R; ++k) {
        ar[k] = xr[q + s * m * k];
        ai[k] = xi[q + s * m * k];
      }
      Butterfly<R>(ar, ai);
      yr[q] = ar[0];
      yi[q] = ai[0];
#pragma GCC unroll 8
      for (int j = 1; j < R; ++j) {
        if constexpr (!Plain) Multiply(ar[j], ai[j], wr[j], wi[j]);
        yr[q + s * j] = ar[j];
        yi[q + s * j] = ai[j];
      }
    }
  }
}

// Vector over p: for the short strides S of the first passes.
template <int R, int S, typename T>
void PassBySpan(const T* __restrict inRe, const T* __restrict inIm, T* __restrict outRe, T* __restrict outIm,
                const T* __restrict twRe, const T* __restrict twIm, std::size_t m, std::size_t) {
  for (std::size_t p = 0; p < m; ++p) {
#pragma GCC unroll 8
    for (int q = 0; q < S; ++q) {
      T ar[R], ai[R];
#pragma GCC unroll 8
      for (int k = 0; k < R; ++k) {
        ar[k] = inRe[q + S * (p + k * m)];
        ai[k] = inIm[q + S * (p + k * m)];
      }
      Butterfly<R>(ar, ai);
      outRe[q + S * R * p] = ar[0];
      outIm[q + S * R * p] = ai[0];
#pragma GCC unroll 8
      for (int j = 1; j < R; ++j) {
        Multiply(ar[j], ai[j], twRe[(j - 1) * m + p], twIm[(j - 1) * m + p]);
        outRe[q + S * (R * p + j)] = ar[j];
        outIm[q + S * (R * p + j)] = ai[j];
      }
    }
  }
}

template <int R, typename T>
PassKernel<T> ChooseForRadix(std::size_t span, std::size_t stride) {
  constexpr std::size_t widest = 32 / sizeof(T);  // values in the widest vector this build may use
  if (stride == 1) return &PassBySpan<R, 1, T>;
  if (span == 1) return &PassByStride<R, T, 0, true>;
  if (stride == 2 && widest > 2) return &PassBySpan<R, 2, T>;
  // Short fixed strides let the compiler unroll the vector loop completely.
  if (stride == 4 && widest > 4) return &PassByStride<R, T, 4>;
  if (stride == 8) return &PassByStride<R, T, 8>;
  if (stride == 16) return &PassByStride<R, T, 16>;
  return &PassByStride<R, T>;
}

template <typename T>
void Split(const T* __restrict in, T* __restrict re, T* __restrict im, std::size_t m) {
  for (std::size_t j = 0; j < m; ++j) {
    re[j] = in[2 * j];
    im[j] = in[2 * j + 1];
  }
}

template <typename T>
void Merge(const T* __restrict re, const T* __restrict im, T* __restrict out, std::size_t m) {
  for (std::size_t j = 0; j < m; ++j) {
    out[2 * j] = re[j];
    out[2 * j + 1] = im[j];
  }
}

template <typename T>
void ForwardPost(const T* __restrict zRe, const T* __restrict zIm, const T* __restrict wRe, const T* __restrict wIm,
                 T* __restrict xRe, T* __restrict xIm, std::size_t m) {
  xRe[0] = zRe[0] + zIm[0];
  xRe[m] = zRe[0] - zIm[0];
  xIm[0] = 0;
  xIm[m] = 0;
  for (std::size_t k = 1; k < m; ++k) {
    const T ar = zRe[k], ai = zIm[k];
    const T br = zRe[m - k], bi = -zIm[m - k];  // conj Z_{m-k}
    const T er = T(0.5) * (ar + br), ei = T(0.5) * (ai + bi);
    const T orr = T(0.5) * (ai - bi), oi = T(0.5) * (br - ar);  // -i (Z_k - conj Z_{m-k}) / 2
    xRe[k] = er + orr * wRe[k] - oi * wIm[k];
    xIm[k] = ei + orr * wIm[k] + oi * wRe[k];
  }
}

template <typename T>
void InversePre(const T* __restrict xRe, const T* __restrict xIm, const T* __restrict wRe, const T* __restrict wIm,
                T* __restrict zRe, T* __restrict zIm, std::size_t m) {
  // Bins 0 and m are real: their imaginary parts are ignored.
  zRe[0] = xRe[0] + xRe[m];
  zIm[0] = xRe[0] - xRe[m];
  for (std::size_t k = 1; k < m; ++k) {
    const T ar = xRe[k], ai = xIm[k];
    const T br = xRe[m - k], bi = -xIm[m - k];  // conj X_{m-k}
    const T dr = ar - br, di = ai - bi;
    const T orr = dr * wRe[k] + di * wIm[k], oi = di * wRe[k] - dr * wIm[k];  // conj(w^k) (X_k - conj X_{m-k})
    zRe[k] = ar + br - oi;
    zIm[k] = ai + bi + orr;
  }
}

}  // namespace

template <typename T>
RealKernels<T> GetRealKernels() {
  return {&Split<T>, &Merge<T>, &ForwardPost<T>, &InversePre<T>};
}

template RealKernels<float> GetRealKernels<float>();
template RealKernels<double> GetRealKernels<double>();

template <typename T>
PassKernel<T> ChooseKernel(std::size_t radix, std::size_t span, std::size_t stride) {
  switch (radix) {
    case 2: return ChooseForRadix<2, T>(span, stride);
    case 3: return ChooseForRadix<3, T>(span, stride);
    case 4: return ChooseForRadix<4, T>(span, stride);
    case 5: return ChooseForRadix<5, T>(span, stride);
    case 8: return ChooseForRadix<8, T>(span, stride);
    default: return nullptr;
  }
}

template PassKernel<float> ChooseKernel<float>(std::size_t, std::size_t, std::size_t);
template PassKernel<double> ChooseKernel<double>(std::size_t, std::size_t, std::size_t);
