// Body of the pass kernels; included once per instruction-set build inside its namespace
// (see fftkernelbaseline.cpp, fftkernelv3.cpp and fftkernelv4.cpp).

namespace {

// The widest vectors this build uses, as the compiler's generic vector type: the kernels below are written
// once for SSE2, AVX2 and AVX-512 (and NEON elsewhere).
#if defined(__AVX512F__)
constexpr std::size_t kVectorBytes = 64;
#elif defined(__AVX__)
constexpr std::size_t kVectorBytes = 32;
#else
constexpr std::size_t kVectorBytes = 16;
#endif

template <typename T>
struct VectorOf;
template <>
struct VectorOf<float> {
  typedef float Type __attribute__((vector_size(kVectorBytes)));
};
template <>
struct VectorOf<double> {
  typedef double Type __attribute__((vector_size(kVectorBytes)));
};
template <typename T>
using Vec = typename VectorOf<T>::Type;
template <typename T>
constexpr std::size_t kLanes = kVectorBytes / sizeof(T);

template <typename T>
inline Vec<T> Load(const T* p) {
  Vec<T> v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Store(T* p, const Vec<T>& v) {
  __builtin_memcpy(p, &v, sizeof v);
}
// x in every lane, as one broadcast (adding x to zeros would add too, since 0 + -0 is +0).
template <typename T, std::size_t... I>
inline Vec<T> SplatLanes(T x, std::index_sequence<I...>) {
  return Vec<T>{((void)I, x)...};
}
template <typename T>
inline Vec<T> Splat(T x) {
  return SplatLanes(x, std::make_index_sequence<kLanes<T>>());
}

// Lanes of one block, within which shuffles are single instructions: 128 bits, or the whole vector for
// AVX-512, which shuffles any lanes of two vectors in one instruction.
template <typename T>
constexpr std::size_t kBlockLanes = kVectorBytes == 64 ? kLanes<T> : 16 / sizeof(T);

// Within each block, groups of G lanes of its lower (Hi: upper) half of a and b alternately: for
// G = 1, a0 b0 a1 b1 ....
template <std::size_t G, bool Hi, typename T, std::size_t... I>
inline Vec<T> Zip(const Vec<T>& a, const Vec<T>& b, std::index_sequence<I...>) {
  constexpr std::size_t w = sizeof...(I), l = kBlockLanes<T>;
  return __builtin_shufflevector(
      a, b, (((I % l) / G) % 2 ? w : 0) + I / l * l + (Hi ? l / 2 : 0) + (I % l) / (2 * G) * G + (I % l) % G...);
}
// Block `block` of a, then the same block of b (for vectors of two blocks).
template <std::size_t Block, typename T, std::size_t... I>
inline Vec<T> JoinBlocks(const Vec<T>& a, const Vec<T>& b, std::index_sequence<I...>) {
  constexpr std::size_t w = sizeof...(I), l = kBlockLanes<T>;
  return __builtin_shufflevector(a, b, (I < l ? Block * l + I : w + Block * l + I - l)...);
}

// For R = 2l vectors of two blocks of l lanes: zips of groups of G, 2G, .. l/2 lanes, pairing vectors G apart
// within runs of 2G vectors, which transpose each block of each half of the vectors.
template <std::size_t G, int R, typename T>
inline void ZipRounds(Vec<T>* a) {
  const auto lanes = std::make_index_sequence<kLanes<T>>();
  Vec<T> b[R];
#pragma GCC unroll 16
  for (int i = 0; i < R; i += 2) {
    const int first = i / (2 * G) * 2 * G + i % (2 * G) / 2;
    b[i] = Zip<G, false, T>(a[first], a[first + G], lanes);
    b[i + 1] = Zip<G, true, T>(a[first], a[first + G], lanes);
  }
#pragma GCC unroll 16
  for (int i = 0; i < R; ++i) a[i] = b[i];
  if constexpr (2 * G < kBlockLanes<T>) ZipRounds<2 * G, R, T>(a);
}

// R vectors a_j of lanes p to R vectors holding a_j[p] at position R p + j.
template <int R, typename T>
inline void Interleave(Vec<T>* a) {
  constexpr std::size_t w = kLanes<T>, l = kBlockLanes<T>;
  const auto lanes = std::make_index_sequence<w>();
  if constexpr (R == w && w == 2 * l) {
    // A transpose: the blocks' transposes, then block c of output r, for r = B l + k, is block B of a[k + c l].
    ZipRounds<1, R, T>(a);
    Vec<T> b[R];
#pragma GCC unroll 16
    for (int k = 0; k < R / 2; ++k) {
      b[k] = JoinBlocks<0, T>(a[k], a[k + R / 2], lanes);
      b[k + R / 2] = JoinBlocks<1, T>(a[k], a[k + R / 2], lanes);
    }
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) a[i] = b[i];
    return;
  }
  // Otherwise log2 R perfect shuffles within the blocks, then, for vectors of two blocks, the blocks put in
  // order.
  for (int round = 1; round < R; round *= 2) {
    Vec<T> b[R];
#pragma GCC unroll 16
    for (int i = 0; i < R / 2; ++i) {
      b[2 * i] = Zip<1, false, T>(a[i], a[i + R / 2], lanes);
      b[2 * i + 1] = Zip<1, true, T>(a[i], a[i + R / 2], lanes);
    }
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) a[i] = b[i];
  }
  if constexpr (w == 2 * l) {
    // Block c of the interleaved values is block c / R of a[c % R]; output r holds blocks 2r and 2r + 1.
    Vec<T> b[R];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      b[r] = 2 * r < R ? JoinBlocks<0, T>(a[(2 * r) % R], a[(2 * r + 1) % R], lanes)
                       : JoinBlocks<1, T>(a[(2 * r) % R], a[(2 * r + 1) % R], lanes);
    }
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) a[i] = b[i];
  } else {
    static_assert(w == l, "vectors of one or two blocks");
  }
}

template <typename T>
inline void Multiply(T& re, T& im, const T& wr, const T& wi) {
  const T r = re * wr - im * wi;
  im = re * wi + im * wr;
  re = r;
}

// In-place DFT of size R over a[0..R), values or vectors of them (T) with elements of type E. Always inlined:
// a call would pass the values through memory, and the compiler's limits on the growth of a unit as large
// as this one leave some calls out of line otherwise.
template <int R, typename E, typename T>
[[gnu::always_inline]] inline void Butterfly(T* ar, T* ai) {
  if constexpr (R == 2) {
    const T r = ar[0] - ar[1], i = ai[0] - ai[1];
    ar[0] += ar[1];
    ai[0] += ai[1];
    ar[1] = r;
    ai[1] = i;
  } else if constexpr (R == 3) {
    const E c = E(0.86602540378443864676), half = E(0.5);
    const T tr = ar[1] + ar[2], ti = ai[1] + ai[2];
    const T dr = ar[1] - ar[2], di = ai[1] - ai[2];
    const T mr = ar[0] - half * tr, mi = ai[0] - half * ti;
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
    const E c1 = E(0.30901699437494742410), c2 = E(-0.80901699437494742410);
    const E s1 = E(0.95105651629515357212), s2 = E(0.58778525229247312917);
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
    Butterfly<4, E>(er, ei);
    Butterfly<4, E>(orr, oi);
    const E h = E(0.70710678118654752440);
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
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
      ar[j] = er[j] + orr[j];
      ai[j] = ei[j] + oi[j];
      ar[j + 4] = er[j] - orr[j];
      ai[j + 4] = ei[j] - oi[j];
    }
  } else if constexpr (R == 6) {
    // Prime-factor form, without twiddles: k = (3 k1 + 2 k2) mod 6 and j = (3 j1 + 4 j2) mod 6, DFTs of 2 over
    // k1, then of 3 over k2.
    T ur[2][3], ui[2][3];
#pragma GCC unroll 16
    for (int k2 = 0; k2 < 3; ++k2) {
      T tr[2] = {ar[2 * k2 % 6], ar[(3 + 2 * k2) % 6]}, ti[2] = {ai[2 * k2 % 6], ai[(3 + 2 * k2) % 6]};
      Butterfly<2, E>(tr, ti);
#pragma GCC unroll 16
      for (int j1 = 0; j1 < 2; ++j1) {
        ur[j1][k2] = tr[j1];
        ui[j1][k2] = ti[j1];
      }
    }
#pragma GCC unroll 16
    for (int j1 = 0; j1 < 2; ++j1) {
      Butterfly<3, E>(ur[j1], ui[j1]);
#pragma GCC unroll 16
      for (int j2 = 0; j2 < 3; ++j2) {
        ar[(3 * j1 + 4 * j2) % 6] = ur[j1][j2];
        ai[(3 * j1 + 4 * j2) % 6] = ui[j1][j2];
      }
    }
  } else if constexpr (R == 9) {
    // k = 3 k1 + k2 and j = j1 + 3 j2: DFTs of 3 over k1, the twiddles e^{-2 pi i j1 k2 / 9}, DFTs of 3 over k2.
    const E twRe[5] = {1, E(0.76604444311897803520), E(0.17364817766693034885), E(-0.5),
                       E(-0.93969262078590838405)};
    const E twIm[5] = {0, E(-0.64278760968653932632), E(-0.98480775301220805937), E(-0.86602540378443864676),
                       E(-0.34202014332566873304)};
    T br[9], bi[9];  // b[3 j1 + k2]
#pragma GCC unroll 16
    for (int k2 = 0; k2 < 3; ++k2) {
      T tr[3] = {ar[k2], ar[k2 + 3], ar[k2 + 6]}, ti[3] = {ai[k2], ai[k2 + 3], ai[k2 + 6]};
      Butterfly<3, E>(tr, ti);
#pragma GCC unroll 16
      for (int j1 = 0; j1 < 3; ++j1) {
        const int e = j1 * k2;
        if (e == 0) {
          br[3 * j1 + k2] = tr[j1];
          bi[3 * j1 + k2] = ti[j1];
        } else {
          br[3 * j1 + k2] = tr[j1] * twRe[e] - ti[j1] * twIm[e];
          bi[3 * j1 + k2] = tr[j1] * twIm[e] + ti[j1] * twRe[e];
        }
      }
    }
#pragma GCC unroll 16
    for (int j1 = 0; j1 < 3; ++j1) {
      Butterfly<3, E>(br + 3 * j1, bi + 3 * j1);
#pragma GCC unroll 16
      for (int j2 = 0; j2 < 3; ++j2) {
        ar[j1 + 3 * j2] = br[3 * j1 + j2];
        ai[j1 + 3 * j2] = bi[3 * j1 + j2];
      }
    }
  } else if constexpr (R == 16) {
    // k = 4 k1 + k2 and j = j1 + 4 j2: DFTs of 4 over k1, the twiddles e^{-2 pi i j1 k2 / 16}, DFTs of 4 over k2.
    const E c = E(0.92387953251128675613), s = E(0.38268343236508977173), h = E(0.70710678118654752440);
    // e^{-2 pi i e / 16} for e = j1 k2 = 1, 3, 9 as (cos, -sin); 2, 4 and 6 are h (1 - i), -i and -h (1 + i),
    // taken apart below.
    const E twRe[10] = {1, c, 0, s, 0, 0, 0, 0, 0, -c}, twIm[10] = {0, -s, 0, -c, 0, 0, 0, 0, 0, s};
    T br[16], bi[16];  // b[4 j1 + k2]
#pragma GCC unroll 16
    for (int k2 = 0; k2 < 4; ++k2) {
      T tr[4] = {ar[k2], ar[k2 + 4], ar[k2 + 8], ar[k2 + 12]}, ti[4] = {ai[k2], ai[k2 + 4], ai[k2 + 8], ai[k2 + 12]};
      Butterfly<4, E>(tr, ti);
#pragma GCC unroll 16
      for (int j1 = 0; j1 < 4; ++j1) {
        const int e = j1 * k2;
        if (e == 0) {
          br[4 * j1 + k2] = tr[j1];
          bi[4 * j1 + k2] = ti[j1];
        } else if (e == 2) {
          br[4 * j1 + k2] = (tr[j1] + ti[j1]) * h;
          bi[4 * j1 + k2] = (ti[j1] - tr[j1]) * h;
        } else if (e == 4) {
          br[4 * j1 + k2] = ti[j1];
          bi[4 * j1 + k2] = -tr[j1];
        } else if (e == 6) {
          br[4 * j1 + k2] = (ti[j1] - tr[j1]) * h;
          bi[4 * j1 + k2] = -(tr[j1] + ti[j1]) * h;
        } else {
          br[4 * j1 + k2] = tr[j1] * twRe[e] - ti[j1] * twIm[e];
          bi[4 * j1 + k2] = tr[j1] * twIm[e] + ti[j1] * twRe[e];
        }
      }
    }
#pragma GCC unroll 16
    for (int j1 = 0; j1 < 4; ++j1) {
      Butterfly<4, E>(br + 4 * j1, bi + 4 * j1);
#pragma GCC unroll 16
      for (int j2 = 0; j2 < 4; ++j2) {
        ar[j1 + 4 * j2] = br[4 * j1 + j2];
        ai[j1 + 4 * j2] = bi[4 * j1 + j2];
      }
    }
  }
}

template <typename T, std::size_t... I>
inline Vec<T> Evens(const Vec<T>& a, const Vec<T>& b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, (2 * I)...);
}
template <typename T, std::size_t... I>
inline Vec<T> Odds(const Vec<T>& a, const Vec<T>& b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, (2 * I + 1)...);
}

// The even and the odd values of the 2 W interleaved ones at in.
template <typename T>
inline void LoadSplit(const T* in, Vec<T>& evens, Vec<T>& odds) {
  const auto lanes = std::make_index_sequence<kLanes<T>>();
  const Vec<T> a = Load(in), b = Load(in + kLanes<T>);
  evens = Evens<T>(a, b, lanes);
  odds = Odds<T>(a, b, lanes);
}
// The reverse: a and b interleaved into 2 W values at out.
template <typename T>
inline void StoreInterleaved(T* out, const Vec<T>& a, const Vec<T>& b) {
  Vec<T> v[2] = {a, b};
  Interleave<2, T>(v);
  Store(out, v[0]);
  Store(out + kLanes<T>, v[1]);
}

// The outputs R p + j of W consecutive p at out from R vectors a_j of lanes p, two at a time: a_j and
// a_{j+1} zipped, then each p's pair stored.
template <int R, typename T, std::size_t... D>
inline void StoreInPairs(T* out, const Vec<T>* a, std::index_sequence<D...>) {
  static_assert(R % 2 == 0);
  constexpr std::size_t w = kLanes<T>;
  typedef T Pair __attribute__((vector_size(2 * sizeof(T))));
#pragma GCC unroll 16
  for (int j = 0; j < R; j += 2) {
    Vec<T> v[2] = {a[j], a[j + 1]};
    Interleave<2, T>(v);
    const Pair pairs[] = {__builtin_shufflevector(v[2 * D / w], v[2 * D / w], 2 * D % w, 2 * D % w + 1)...};
#pragma GCC unroll 16
    for (std::size_t d = 0; d < w; ++d) __builtin_memcpy(out + R * d + j, &pairs[d], sizeof(Pair));
  }
}

// The first pass (stride 1) of an even radix, vector over p: the R inputs p + k m of W consecutive p are
// whole vectors, and the outputs R p + j are put in order in registers, or stored two at a time for a radix
// that is no power of two. Needs m >= W; a last vector that would run past m is moved back to end at m,
// repeating some of the one before (the pass is out of place). FromReal reads
// z_j = x_{2j} + i x_{2j+1} from real samples x at inRe instead (inIm unused): the real transform's split
// done in its half-size transform's first pass.
template <int R, typename T, bool FromReal = false>
void PassFirst(const T* __restrict inRe, const T* __restrict inIm, T* __restrict outRe, T* __restrict outIm,
               const T* __restrict twRe, const T* __restrict twIm, std::size_t m, std::size_t) {
  constexpr std::size_t w = kLanes<T>;
  for (std::size_t start = 0; start < m; start += w) {
    const std::size_t p = start + w <= m ? start : m - w;
    Vec<T> ar[R], ai[R];
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      if constexpr (FromReal) {
        LoadSplit(inRe + 2 * (p + k * m), ar[k], ai[k]);
      } else {
        ar[k] = Load(inRe + p + k * m);
        ai[k] = Load(inIm + p + k * m);
      }
    }
    Butterfly<R, T>(ar, ai);
#pragma GCC unroll 16
    for (int j = 1; j < R; ++j) Multiply(ar[j], ai[j], Load(twRe + (j - 1) * m + p), Load(twIm + (j - 1) * m + p));
    if constexpr ((R & (R - 1)) == 0) {
      Interleave<R, T>(ar);
      Interleave<R, T>(ai);
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) {
        Store(outRe + R * p + r * w, ar[r]);
        Store(outIm + R * p + r * w, ai[r]);
      }
    } else {
      StoreInPairs<R, T>(outRe + R * p, ar, std::make_index_sequence<w>());
      StoreInPairs<R, T>(outIm + R * p, ai, std::make_index_sequence<w>());
    }
  }
}

// Vector over q, for strides of at least W, without twiddles when Plain (the last pass, whose twiddles are
// all 1). A last vector that would run past the stride is moved back as in PassFirst. ToReal (with Plain)
// writes each output y_i as the real samples x_{2i} = Im y_i and x_{2i+1} = Re y_i at outIm (outRe
// unused): the inverse real transform's merge, whose half-size transform runs with its parts exchanged.
template <int R, typename T, bool Plain, bool ToReal = false>
void PassVector(const T* __restrict inRe, const T* __restrict inIm, T* __restrict outRe, T* __restrict outIm,
                const T* __restrict twRe, const T* __restrict twIm, std::size_t m, std::size_t s) {
  constexpr std::size_t w = kLanes<T>;
  if constexpr (Plain) m = 1;
  const std::size_t quarter = s * m;  // between the R inputs of a butterfly
  for (std::size_t p = 0; p < m; ++p) {
    Vec<T> wr[R], wi[R];
    if constexpr (!Plain) {
#pragma GCC unroll 16
      for (int j = 1; j < R; ++j) {
        wr[j] = Splat(twRe[(j - 1) * m + p]);
        wi[j] = Splat(twIm[(j - 1) * m + p]);
      }
    }
    const T* __restrict xr = inRe + s * p;
    const T* __restrict xi = inIm + s * p;
    T* __restrict yr = outRe + s * R * p;
    T* __restrict yi = outIm + s * R * p;
    for (std::size_t start = 0; start < s; start += w) {
      const std::size_t q = start + w <= s ? start : s - w;
      Vec<T> ar[R], ai[R];
#pragma GCC unroll 16
      for (int k = 0; k < R; ++k) {
        ar[k] = Load(xr + q + quarter * k);
        ai[k] = Load(xi + q + quarter * k);
      }
      Butterfly<R, T>(ar, ai);
      if constexpr (ToReal) {
        static_assert(Plain);
#pragma GCC unroll 16
        for (int j = 0; j < R; ++j) StoreInterleaved(outIm + 2 * (q + s * j), ai[j], ar[j]);
        continue;
      }
      Store(yr + q, ar[0]);
      Store(yi + q, ai[0]);
#pragma GCC unroll 16
      for (int j = 1; j < R; ++j) {
        if constexpr (!Plain) Multiply(ar[j], ai[j], wr[j], wi[j]);
        Store(yr + q + s * j, ar[j]);
        Store(yi + q + s * j, ai[j]);
      }
    }
  }
}

// PassVector for a stride of exactly W, one vector per p, with each twiddle broadcast where it is used.
template <int R, typename T>
void PassOneVector(const T* __restrict inRe, const T* __restrict inIm, T* __restrict outRe, T* __restrict outIm,
                   const T* __restrict twRe, const T* __restrict twIm, std::size_t m, std::size_t) {
  constexpr std::size_t w = kLanes<T>;
  const std::size_t quarter = w * m;
  for (std::size_t p = 0; p < m; ++p) {
    Vec<T> ar[R], ai[R];
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      ar[k] = Load(inRe + w * p + quarter * k);
      ai[k] = Load(inIm + w * p + quarter * k);
    }
    Butterfly<R, T>(ar, ai);
    T* __restrict yr = outRe + w * R * p;
    T* __restrict yi = outIm + w * R * p;
    Store(yr, ar[0]);
    Store(yi, ai[0]);
#pragma GCC unroll 16
    for (int j = 1; j < R; ++j) {
      Multiply(ar[j], ai[j], Splat(twRe[(j - 1) * m + p]), Splat(twIm[(j - 1) * m + p]));
      Store(yr + w * j, ar[j]);
      Store(yi + w * j, ai[j]);
    }
  }
}

// Scalar forms for the passes the vector ones do not take (strides below W, first passes of radix 3 or 5):
// over q for a fixed stride S (0: any), without twiddles when Plain.
template <int R, typename T, std::size_t S = 0, bool Plain = false>
void PassByStride(const T* __restrict inRe, const T* __restrict inIm, T* __restrict outRe, T* __restrict outIm,
                  const T* __restrict twRe, const T* __restrict twIm, std::size_t m, std::size_t stride) {
  const std::size_t s = S != 0 ? S : stride;
  if constexpr (Plain) m = 1;
  for (std::size_t p = 0; p < m; ++p) {
    T wr[R], wi[R];
    if constexpr (!Plain) {
#pragma GCC unroll 16
      for (int j = 1; j < R; ++j) {
        wr[j] = twRe[(j - 1) * m + p];
        wi[j] = twIm[(j - 1) * m + p];
      }
    }
    const T* __restrict xr = inRe + s * p;
    const T* __restrict xi = inIm + s * p;
    T* __restrict yr = outRe + s * R * p;
    T* __restrict yi = outIm + s * R * p;
    for (std::size_t q = 0; q < s; ++q) {
      T ar[R], ai[R];
#pragma GCC unroll 16
      for (int k = 0; k < R; ++k) {
        ar[k] = xr[q + s * m * k];
        ai[k] = xi[q + s * m * k];
      }
      Butterfly<R, T>(ar, ai);
      yr[q] = ar[0];
      yi[q] = ai[0];
#pragma GCC unroll 16
      for (int j = 1; j < R; ++j) {
        if constexpr (!Plain) Multiply(ar[j], ai[j], wr[j], wi[j]);
        yr[q + s * j] = ar[j];
        yi[q + s * j] = ai[j];
      }
    }
  }
}

// Over p, for the short strides S of the first passes.
template <int R, int S, typename T>
void PassBySpan(const T* __restrict inRe, const T* __restrict inIm, T* __restrict outRe, T* __restrict outIm,
                const T* __restrict twRe, const T* __restrict twIm, std::size_t m, std::size_t) {
  for (std::size_t p = 0; p < m; ++p) {
#pragma GCC unroll 16
    for (int q = 0; q < S; ++q) {
      T ar[R], ai[R];
#pragma GCC unroll 16
      for (int k = 0; k < R; ++k) {
        ar[k] = inRe[q + S * (p + k * m)];
        ai[k] = inIm[q + S * (p + k * m)];
      }
      Butterfly<R, T>(ar, ai);
      outRe[q + S * R * p] = ar[0];
      outIm[q + S * R * p] = ai[0];
#pragma GCC unroll 16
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
  constexpr std::size_t w = kLanes<T>;
  if constexpr (R % 2 == 0) {
    if (stride == 1 && span >= w) return &PassFirst<R, T>;
  }
  if (stride == w && span > 1) return &PassOneVector<R, T>;
  if (stride >= w) return span == 1 ? &PassVector<R, T, true> : &PassVector<R, T, false>;
  if (stride == 1) return &PassBySpan<R, 1, T>;
  if (span == 1) return &PassByStride<R, T, 0, true>;
  if (stride == 2) return &PassBySpan<R, 2, T>;
  if (stride == 4) return &PassByStride<R, T, 4>;
  return &PassByStride<R, T>;
}

template <typename T>
void Split(const T* __restrict in, T* __restrict re, T* __restrict im, std::size_t m) {
  constexpr std::size_t w = kLanes<T>;
  std::size_t j = 0;
  for (; j + w <= m; j += w) {
    Vec<T> evens, odds;
    LoadSplit(in + 2 * j, evens, odds);
    Store(re + j, evens);
    Store(im + j, odds);
  }
  for (; j < m; ++j) {
    re[j] = in[2 * j];
    im[j] = in[2 * j + 1];
  }
}

template <typename T>
void Merge(const T* __restrict re, const T* __restrict im, T* __restrict out, std::size_t m) {
  constexpr std::size_t w = kLanes<T>;
  std::size_t j = 0;
  for (; j + w <= m; j += w) StoreInterleaved(out + 2 * j, Load(re + j), Load(im + j));
  for (; j < m; ++j) {
    out[2 * j] = re[j];
    out[2 * j + 1] = im[j];
  }
}

template <typename T, std::size_t... I>
inline Vec<T> Reversed(const Vec<T>& a, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, a, (sizeof...(I) - 1 - I)...);
}

// X_k = E + w^k O and X_{m-k} = conj(E - w^k O), with E = (Z_k + conj Z_{m-k}) / 2 and
// O = -i (Z_k - conj Z_{m-k}) / 2, from Z_k = a and conj Z_{m-k} = b: values or vectors of them (V).
template <typename V, typename T>
inline void ForwardPair(V ar, V ai, V br, V bi, V wr, V wi, V& xr, V& xi, V& yr, V& yi) {
  const V er = T(0.5) * (ar + br), ei = T(0.5) * (ai + bi);
  const V orr = T(0.5) * (ai - bi), oi = T(0.5) * (br - ar);
  const V tr = orr * wr - oi * wi, ti = orr * wi + oi * wr;
  xr = er + tr;
  xi = ei + ti;
  yr = er - tr;
  yi = ti - ei;
}

// Z_k = S + P and Z_{m-k} = conj(S - P), with S = X_k + conj X_{m-k} and P = i conj(w^k) (X_k - conj X_{m-k}),
// from X_k = a and conj X_{m-k} = b.
template <typename V, typename T>
inline void InversePair(V ar, V ai, V br, V bi, V wr, V wi, V& zr, V& zi, V& yr, V& yi) {
  const V sr = ar + br, si = ai + bi, dr = ar - br, di = ai - bi;
  const V orr = dr * wr + di * wi, oi = di * wr - dr * wi;  // P = i (orr + i oi)
  zr = sr - oi;
  zi = si + orr;
  yr = sr + oi;
  yi = orr - si;
}

// The bins k and m - k of a step of the real transform in pairs, each from one read of both: vectors of bins
// from k on with their mirrors, then single pairs, then the middle bin of an even m. Each pair is read
// before it is written, so the output may be the input.
template <typename T, void (*Pair)(T, T, T, T, T, T, T&, T&, T&, T&),
          void (*VectorPair)(Vec<T>, Vec<T>, Vec<T>, Vec<T>, Vec<T>, Vec<T>, Vec<T>&, Vec<T>&, Vec<T>&, Vec<T>&)>
inline void MirroredPairs(const T* inRe, const T* inIm, const T* __restrict wRe, const T* __restrict wIm, T* outRe,
                          T* outIm, std::size_t m) {
  constexpr std::size_t w = kLanes<T>;
  const auto lanes = std::make_index_sequence<w>();
  std::size_t k = 1;
  for (; 2 * (k + w - 1) < m; k += w) {
    const std::size_t mirror = m - k - (w - 1);  // the mirrors of k .. k + w - 1, in reverse order
    Vec<T> xr, xi, yr, yi;
    VectorPair(Load(inRe + k), Load(inIm + k), Reversed<T>(Load(inRe + mirror), lanes),
               -Reversed<T>(Load(inIm + mirror), lanes), Load(wRe + k), Load(wIm + k), xr, xi, yr, yi);
    Store(outRe + k, xr);
    Store(outIm + k, xi);
    Store(outRe + mirror, Reversed<T>(yr, lanes));
    Store(outIm + mirror, Reversed<T>(yi, lanes));
  }
  for (; k <= m - k; ++k) {
    T xr, xi, yr, yi;
    Pair(inRe[k], inIm[k], inRe[m - k], -inIm[m - k], wRe[k], wIm[k], xr, xi, yr, yi);
    outRe[k] = xr;
    outIm[k] = xi;
    if (k < m - k) {
      outRe[m - k] = yr;
      outIm[m - k] = yi;
    }
  }
}

template <typename T>
void ForwardPost(const T* zRe, const T* zIm, const T* __restrict wRe, const T* __restrict wIm, T* xRe, T* xIm,
                 std::size_t m) {
  const T z0r = zRe[0], z0i = zIm[0];
  xRe[0] = z0r + z0i;
  xRe[m] = z0r - z0i;
  xIm[0] = 0;
  xIm[m] = 0;
  MirroredPairs<T, &ForwardPair<T, T>, &ForwardPair<Vec<T>, T>>(zRe, zIm, wRe, wIm, xRe, xIm, m);
}

template <typename T>
void InversePre(const T* __restrict xRe, const T* __restrict xIm, const T* __restrict wRe, const T* __restrict wIm,
                T* __restrict zRe, T* __restrict zIm, std::size_t m) {
  // Bins 0 and m are real: their imaginary parts are ignored.
  zRe[0] = xRe[0] + xRe[m];
  zIm[0] = xRe[0] - xRe[m];
  MirroredPairs<T, &InversePair<T, T>, &InversePair<Vec<T>, T>>(xRe, xIm, wRe, wIm, zRe, zIm, m);
}

// Over runs of two vectors of bins, each run summed in registers over every term. Each product goes to an
// accumulator of its own (one fused multiply-add a term where the instruction set has them), so that no
// chain of dependent additions limits the rate; the four are combined once per run.
void MultiplyAccumulate(std::size_t terms, const float* const* xRe, const float* const* xIm, const float* const* hRe,
                        const float* const* hIm, std::size_t offset, const float* baseRe, const float* baseIm,
                        float* yRe, float* yIm, std::size_t bins) {
  using V = Vec<float>;
  constexpr std::size_t w = kLanes<float>;
  std::size_t b = 0;
  for (; b + 2 * w <= bins; b += 2 * w) {
    V rr0{}, rr1{}, ii0{}, ii1{}, ri0{}, ri1{}, ir0{}, ir1{};  // sums of xRe hRe, xIm hIm, xRe hIm, xIm hRe
    if (baseRe != nullptr) {
      rr0 = Load(baseRe + b);
      rr1 = Load(baseRe + b + w);
      ri0 = Load(baseIm + b);
      ri1 = Load(baseIm + b + w);
    }
    const std::size_t at = offset + b;
    for (std::size_t j = 0; j < terms; ++j) {
      const V xr0 = Load(xRe[j] + at), xr1 = Load(xRe[j] + at + w);
      const V xi0 = Load(xIm[j] + at), xi1 = Load(xIm[j] + at + w);
      const V hr0 = Load(hRe[j] + at), hr1 = Load(hRe[j] + at + w);
      const V hi0 = Load(hIm[j] + at), hi1 = Load(hIm[j] + at + w);
      rr0 += xr0 * hr0;
      rr1 += xr1 * hr1;
      ii0 += xi0 * hi0;
      ii1 += xi1 * hi1;
      ri0 += xr0 * hi0;
      ri1 += xr1 * hi1;
      ir0 += xi0 * hr0;
      ir1 += xi1 * hr1;
    }
    Store(yRe + b, rr0 - ii0);
    Store(yRe + b + w, rr1 - ii1);
    Store(yIm + b, ri0 + ir0);
    Store(yIm + b + w, ri1 + ir1);
  }
  for (; b + w <= bins; b += w) {
    V r{}, i{};
    if (baseRe != nullptr) {
      r = Load(baseRe + b);
      i = Load(baseIm + b);
    }
    const std::size_t at = offset + b;
    for (std::size_t j = 0; j < terms; ++j) {
      const V xr = Load(xRe[j] + at), xi = Load(xIm[j] + at), hr = Load(hRe[j] + at), hi = Load(hIm[j] + at);
      r += xr * hr - xi * hi;
      i += xr * hi + xi * hr;
    }
    Store(yRe + b, r);
    Store(yIm + b, i);
  }
  for (; b < bins; ++b) {  // the last few, such as the Nyquist bin of a partition of a multiple of 8
    float r = baseRe != nullptr ? baseRe[b] : 0.0f, i = baseRe != nullptr ? baseIm[b] : 0.0f;
    const std::size_t at = offset + b;
    for (std::size_t j = 0; j < terms; ++j) {
      r += xRe[j][at] * hRe[j][at] - xIm[j][at] * hIm[j][at];
      i += xRe[j][at] * hIm[j][at] + xIm[j][at] * hRe[j][at];
    }
    yRe[b] = r;
    yIm[b] = i;
  }
}

// Where bin b's real part lies in a spectrum stored in runs of eight bins; its imaginary part lies 8 further on.
inline std::size_t RunIndex(std::size_t b) { return b / 8 * 16 + b % 8; }

// MultiplyAccumulateRuns bin by bin from b on.
inline void MultiplyAccumulateRunsTail(std::size_t terms, const float* const* x, const float* const* h,
                                       std::size_t offset, float* yRe, float* yIm, std::size_t b, std::size_t bins) {
  for (; b < bins; ++b) {
    float r = 0.0f, i = 0.0f;
    const std::size_t at = RunIndex(offset + b);
    for (std::size_t j = 0; j < terms; ++j) {
      r += x[j][at] * h[j][at] - x[j][at + 8] * h[j][at + 8];
      i += x[j][at] * h[j][at + 8] + x[j][at + 8] * h[j][at];
    }
    yRe[b] = r;
    yIm[b] = i;
  }
}

// MultiplyAccumulateRunsPair bin by bin from b on.
inline void MultiplyAccumulateRunsPairTail(std::size_t terms, const float* const* x, const float* const* h,
                                           std::size_t offset, float* yRe, float* yIm, float* nextRe, float* nextIm,
                                           std::size_t b, std::size_t bins) {
  for (; b < bins; ++b) {
    float r = 0.0f, i = 0.0f, nr = 0.0f, ni = 0.0f;
    const std::size_t at = RunIndex(offset + b);
    for (std::size_t j = 0; j < terms; ++j) {
      const float xr = x[j][at], xi = x[j][at + 8];
      r += xr * h[j][at] - xi * h[j][at + 8];
      i += xr * h[j][at + 8] + xi * h[j][at];
      if (j + 1 < terms) {
        nr += xr * h[j + 1][at] - xi * h[j + 1][at + 8];
        ni += xr * h[j + 1][at + 8] + xi * h[j + 1][at];
      }
    }
    yRe[b] = r;
    yIm[b] = i;
    nextRe[b] = nr;
    nextIm[b] = ni;
  }
}

#if !defined(__AVX512F__)

// As MultiplyAccumulate without a base, for spectra stored in runs (RunIndex): each term's bins of one run of
// the loop lie in one stream of 64-byte lines instead of four, which halves the streams out of the caches.
void MultiplyAccumulateRuns(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                            float* yRe, float* yIm, std::size_t bins) {
  using V = Vec<float>;
  constexpr std::size_t w = kLanes<float>;
  std::size_t b = 0;
  for (; b + 2 * w <= bins; b += 2 * w) {
    V rr0{}, rr1{}, ii0{}, ii1{}, ri0{}, ri1{}, ir0{}, ir1{};
    const std::size_t re0 = RunIndex(offset + b), re1 = RunIndex(offset + b + w);
    for (std::size_t j = 0; j < terms; ++j) {
      const float* xj = x[j];
      const float* hj = h[j];
      const V xr0 = Load(xj + re0), xr1 = Load(xj + re1), xi0 = Load(xj + re0 + 8), xi1 = Load(xj + re1 + 8);
      const V hr0 = Load(hj + re0), hr1 = Load(hj + re1), hi0 = Load(hj + re0 + 8), hi1 = Load(hj + re1 + 8);
      rr0 += xr0 * hr0;
      rr1 += xr1 * hr1;
      ii0 += xi0 * hi0;
      ii1 += xi1 * hi1;
      ri0 += xr0 * hi0;
      ri1 += xr1 * hi1;
      ir0 += xi0 * hr0;
      ir1 += xi1 * hr1;
    }
    Store(yRe + b, rr0 - ii0);
    Store(yRe + b + w, rr1 - ii1);
    Store(yIm + b, ri0 + ir0);
    Store(yIm + b + w, ri1 + ir1);
  }
  for (; b + w <= bins; b += w) {
    V r{}, i{};
    const std::size_t at = RunIndex(offset + b);
    for (std::size_t j = 0; j < terms; ++j) {
      const V xr = Load(x[j] + at), xi = Load(x[j] + at + 8), hr = Load(h[j] + at), hi = Load(h[j] + at + 8);
      r += xr * hr - xi * hi;
      i += xr * hi + xi * hr;
    }
    Store(yRe + b, r);
    Store(yIm + b, i);
  }
  MultiplyAccumulateRunsTail(terms, x, h, offset, yRe, yIm, b, bins);
}

// As MultiplyAccumulateRuns a vector of bins at a time, each x_j multiplied by h_j into this block's sum and
// by h_{j+1} into the next one's; h_{j+1}, loaded for the latter, serves the next term's former.
void MultiplyAccumulateRunsPair(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                                float* yRe, float* yIm, float* nextRe, float* nextIm, std::size_t bins) {
  using V = Vec<float>;
  constexpr std::size_t w = kLanes<float>;
  std::size_t b = 0;
  for (; b + w <= bins; b += w) {
    V rr{}, ii{}, ri{}, ir{}, nrr{}, nii{}, nri{}, nir{};
    const std::size_t at = RunIndex(offset + b);
    V hr = Load(h[0] + at), hi = Load(h[0] + at + 8);
    for (std::size_t j = 0; j + 1 < terms; ++j) {
      const V xr = Load(x[j] + at), xi = Load(x[j] + at + 8);
      rr += xr * hr;
      ii += xi * hi;
      ri += xr * hi;
      ir += xi * hr;
      hr = Load(h[j + 1] + at);
      hi = Load(h[j + 1] + at + 8);
      nrr += xr * hr;
      nii += xi * hi;
      nri += xr * hi;
      nir += xi * hr;
    }
    const V xr = Load(x[terms - 1] + at), xi = Load(x[terms - 1] + at + 8);
    rr += xr * hr;
    ii += xi * hi;
    ri += xr * hi;
    ir += xi * hr;
    Store(yRe + b, rr - ii);
    Store(yIm + b, ri + ir);
    Store(nextRe + b, nrr - nii);
    Store(nextIm + b, nri + nir);
  }
  MultiplyAccumulateRunsPairTail(terms, x, h, offset, yRe, yIm, nextRe, nextIm, b, bins);
}

#else
// With vectors of 16 floats, one run of eight bins is one vector, its real parts in the lower half. x h is
// summed as [xr hr | xi hi] and x times h with its halves exchanged as [xr hi | xi hr]; the halves of the
// two sums give y once per run. N runs at a time keep 2 N (with the next block's, 4 N) sums in flight.
typedef float HalfVec __attribute__((vector_size(32)));

inline Vec<float> SwapHalves(const Vec<float>& v) {
  return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
}

// y_re = xr hr - xi hi and y_im = xr hi + xi hr of a run, from its two sums.
inline void StoreRun(const Vec<float>& direct, const Vec<float>& crossed, float* yRe, float* yIm) {
  const HalfVec lowerDirect = __builtin_shufflevector(direct, direct, 0, 1, 2, 3, 4, 5, 6, 7);
  const HalfVec upperDirect = __builtin_shufflevector(direct, direct, 8, 9, 10, 11, 12, 13, 14, 15);
  const HalfVec lowerCrossed = __builtin_shufflevector(crossed, crossed, 0, 1, 2, 3, 4, 5, 6, 7);
  const HalfVec upperCrossed = __builtin_shufflevector(crossed, crossed, 8, 9, 10, 11, 12, 13, 14, 15);
  const HalfVec re = lowerDirect - upperDirect, im = lowerCrossed + upperCrossed;
  __builtin_memcpy(yRe, &re, sizeof re);
  __builtin_memcpy(yIm, &im, sizeof im);
}

template <int N>
inline void RunsAt(std::size_t terms, const float* const* x, const float* const* h, std::size_t at, float* yRe,
                   float* yIm) {
  using V = Vec<float>;
  V direct[N] = {}, crossed[N] = {};
  for (std::size_t j = 0; j < terms; ++j) {
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
      const V xv = Load(x[j] + at + 16 * r), hv = Load(h[j] + at + 16 * r);
      direct[r] += xv * hv;
      crossed[r] += xv * SwapHalves(hv);
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < N; ++r) StoreRun(direct[r], crossed[r], yRe + 8 * r, yIm + 8 * r);
}

void MultiplyAccumulateRuns(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                            float* yRe, float* yIm, std::size_t bins) {
  std::size_t b = 0;
  for (; b + 32 <= bins; b += 32) RunsAt<4>(terms, x, h, RunIndex(offset + b), yRe + b, yIm + b);
  for (; b + 8 <= bins; b += 8) RunsAt<1>(terms, x, h, RunIndex(offset + b), yRe + b, yIm + b);
  MultiplyAccumulateRunsTail(terms, x, h, offset, yRe, yIm, b, bins);
}

template <int N>
inline void RunsPairAt(std::size_t terms, const float* const* x, const float* const* h, std::size_t at, float* yRe,
                       float* yIm, float* nextRe, float* nextIm) {
  using V = Vec<float>;
  V direct[N] = {}, crossed[N] = {}, nextDirect[N] = {}, nextCrossed[N] = {}, hv[N], swapped[N];
#pragma GCC unroll 4
  for (int r = 0; r < N; ++r) {
    hv[r] = Load(h[0] + at + 16 * r);
    swapped[r] = SwapHalves(hv[r]);
  }
  for (std::size_t j = 0; j + 1 < terms; ++j) {
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
      const V xv = Load(x[j] + at + 16 * r);
      direct[r] += xv * hv[r];
      crossed[r] += xv * swapped[r];
      hv[r] = Load(h[j + 1] + at + 16 * r);
      swapped[r] = SwapHalves(hv[r]);
      nextDirect[r] += xv * hv[r];
      nextCrossed[r] += xv * swapped[r];
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < N; ++r) {
    const V xv = Load(x[terms - 1] + at + 16 * r);
    direct[r] += xv * hv[r];
    crossed[r] += xv * swapped[r];
    StoreRun(direct[r], crossed[r], yRe + 8 * r, yIm + 8 * r);
    StoreRun(nextDirect[r], nextCrossed[r], nextRe + 8 * r, nextIm + 8 * r);
  }
}

void MultiplyAccumulateRunsPair(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                                float* yRe, float* yIm, float* nextRe, float* nextIm, std::size_t bins) {
  std::size_t b = 0;
  for (; b + 16 <= bins; b += 16) {
    RunsPairAt<2>(terms, x, h, RunIndex(offset + b), yRe + b, yIm + b, nextRe + b, nextIm + b);
  }
  for (; b + 8 <= bins; b += 8) {
    RunsPairAt<1>(terms, x, h, RunIndex(offset + b), yRe + b, yIm + b, nextRe + b, nextIm + b);
  }
  MultiplyAccumulateRunsPairTail(terms, x, h, offset, yRe, yIm, nextRe, nextIm, b, bins);
}
#endif

// The filters of a multiple of 8 taps are written for vectors of at most eight floats; the AVX-512 build
// leaves them out.
#if !defined(__AVX512F__)
// Vector over frames: each tap, broadcast, multiplies the inputs of N vectors of frames at once (from the
// frames `at`), and neighbouring taps go to accumulators of their own, so that neither loads nor one chain of
// additions limit the rate.
template <std::size_t N>
inline void ApplyTapsVectors(const float* __restrict taps, std::size_t length, const float* __restrict x,
                             const float* __restrict base, float* __restrict out, const std::size_t (&at)[N]) {
  using V = Vec<float>;
  V a[N]{}, b[N]{}, c[N]{}, d[N]{};
  for (std::size_t i = 0; i < length; i += 4) {
    const V t0 = Splat(taps[i]), t1 = Splat(taps[i + 1]), t2 = Splat(taps[i + 2]), t3 = Splat(taps[i + 3]);
#pragma GCC unroll 2
    for (std::size_t n = 0; n < N; ++n) {
      a[n] += t0 * Load(x + at[n] + i);
      b[n] += t1 * Load(x + at[n] + i + 1);
      c[n] += t2 * Load(x + at[n] + i + 2);
      d[n] += t3 * Load(x + at[n] + i + 3);
    }
  }
#pragma GCC unroll 2
  for (std::size_t n = 0; n < N; ++n) {
    V r = (a[n] + b[n]) + (c[n] + d[n]);
    if (base != nullptr) r += Load(base + at[n]);
    Store(out + at[n], r);
  }
}

// Two vectors of frames at a time. Frames left over take a last vector that ends at the last frame and covers
// again some that were done: with one more vector for more than a vector left, alone for half a vector or more.
// Fewer take one dot product each, as do calls shorter than a vector.
void ApplyTaps(const float* __restrict taps, std::size_t length, const float* __restrict x,
               const float* __restrict base, float* __restrict out, std::size_t frames) {
  using V = Vec<float>;
  constexpr std::size_t w = kLanes<float>;
  std::size_t k = 0;
  for (; k + 2 * w <= frames; k += 2 * w) ApplyTapsVectors<2>(taps, length, x, base, out, {k, k + w});
  const std::size_t left = frames - k;
  if (left > w) {
    ApplyTapsVectors<2>(taps, length, x, base, out, {k, frames - w});
    return;
  }
  if (left == w || (frames > w && 2 * left >= w)) {
    ApplyTapsVectors<1>(taps, length, x, base, out, {frames - w});
    return;
  }
  for (; k < frames; ++k) {
    V a{}, b{};
    std::size_t i = 0;
    for (; i + 2 * w <= length; i += 2 * w) {
      a += Load(taps + i) * Load(x + k + i);
      b += Load(taps + i + w) * Load(x + k + i + w);
    }
    if (i < length) a += Load(taps + i) * Load(x + k + i);
    a += b;
    // Lanes added pairwise, halving the vector each step.
    float lanes[w];
    Store(lanes, a);
#pragma GCC unroll 8
    for (std::size_t half = w / 2; half > 0; half /= 2) {
#pragma GCC unroll 8
      for (std::size_t l = 0; l < half; ++l) lanes[l] += lanes[l + half];
    }
    out[k] = base != nullptr ? base[k] + lanes[0] : lanes[0];
  }
}

#endif

}  // namespace

template <typename T>
std::size_t Lanes() {
  return kLanes<T>;
}

template std::size_t Lanes<float>();
template std::size_t Lanes<double>();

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
    case 6: return ChooseForRadix<6, T>(span, stride);
    case 8: return ChooseForRadix<8, T>(span, stride);
    case 9: return ChooseForRadix<9, T>(span, stride);
    case 16:
      // With AVX-512 only, whose 32 registers hold its butterfly: a first pass over whole vectors of 16, or a
      // later pass.
      if constexpr (kVectorBytes == 64) {
        if (stride == 1) return kLanes<T> >= 16 && span >= kLanes<T> ? &PassFirst<16, T> : nullptr;
        return ChooseForRadix<16, T>(span, stride);
      }
      return nullptr;
    default: return nullptr;
  }
}

template PassKernel<float> ChooseKernel<float>(std::size_t, std::size_t, std::size_t);
template PassKernel<double> ChooseKernel<double>(std::size_t, std::size_t, std::size_t);

template <typename T>
PassKernel<T> ChooseFirstFromReal(std::size_t radix, std::size_t span) {
  if (span < kLanes<T>) return nullptr;
  switch (radix) {
    case 2: return &PassFirst<2, T, true>;
    case 4: return &PassFirst<4, T, true>;
    case 8: return &PassFirst<8, T, true>;
    case 16:
      if constexpr (kLanes<T> >= 16) return &PassFirst<16, T, true>;
      return nullptr;
    default: return nullptr;
  }
}

template PassKernel<float> ChooseFirstFromReal<float>(std::size_t, std::size_t);
template PassKernel<double> ChooseFirstFromReal<double>(std::size_t, std::size_t);

template <typename T>
PassKernel<T> ChooseLastToReal(std::size_t radix, std::size_t span, std::size_t stride) {
  if (span != 1 || stride < kLanes<T>) return nullptr;
  switch (radix) {
    case 2: return &PassVector<2, T, true, true>;
    case 3: return &PassVector<3, T, true, true>;
    case 4: return &PassVector<4, T, true, true>;
    case 5: return &PassVector<5, T, true, true>;
    case 8: return &PassVector<8, T, true, true>;
    case 9: return &PassVector<9, T, true, true>;
    case 16:
      if constexpr (kVectorBytes == 64) return &PassVector<16, T, true, true>;
      return nullptr;
    default: return nullptr;
  }
}

template PassKernel<float> ChooseLastToReal<float>(std::size_t, std::size_t, std::size_t);
template PassKernel<double> ChooseLastToReal<double>(std::size_t, std::size_t, std::size_t);

MultiplyAccumulateKernel GetMultiplyAccumulate() { return &MultiplyAccumulate; }
MultiplyAccumulateRunsKernel GetMultiplyAccumulateRuns() { return &MultiplyAccumulateRuns; }
MultiplyAccumulateRunsPairKernel GetMultiplyAccumulateRunsPair() { return &MultiplyAccumulateRunsPair; }
#if !defined(__AVX512F__)
ApplyTapsKernel GetApplyTaps() { return &ApplyTaps; }
#endif
