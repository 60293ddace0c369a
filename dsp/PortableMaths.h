#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__AVX__) || defined(__AVX512F__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

/** The maths functions of the signal path and of filter design, computed by this
    project's own code instead of the platform's library, so that every platform and
    every CPU path gives the same bits (the build forbids fused multiply-add).

    The double-precision functions are the classic fdlibm algorithms, accurate to
    within one unit in the last place. They are written once over GCC vector types
    of any width W (W = 1 is the scalar form) and over packs of them: every lane
    does the same IEEE operations in the same order, so a lane's result does not
    depend on W. Inputs
    are finite, except that exp takes any value (an overflow gives infinity). */
namespace portable
{
/** pi and 2 pi rounded from the long double values, as the framework's constants were. */
inline constexpr double kPi = static_cast<double> (3.141592653589793238L);
inline constexpr double kTwoPi = static_cast<double> (2 * 3.141592653589793238L);

// Only 64-bit integer operations that SSE2 has are used on these lanes: add,
// subtract, and, or, xor and logical shifts (no compares, no arithmetic shifts).
template <int W>
struct Lanes
{
    typedef double Double __attribute__ ((vector_size (8 * W)));
    typedef std::int64_t Int __attribute__ ((vector_size (8 * W)));
    typedef std::uint64_t Bits __attribute__ ((vector_size (8 * W)));
};

template <int W>
using DoubleLanes = typename Lanes<W>::Double;
template <int W>
using IntLanes = typename Lanes<W>::Int;
template <int W>
using BitLanes = typename Lanes<W>::Bits;

//==============================================================================
/** G vectors stepped together: every operation on a pack is the same operation on
    each of its vectors in turn, so G independent dependency chains interleave in
    program order. The CPU then overlaps them, which it cannot do across the long
    chains of consecutive loop iterations (its schedulers fill up first). A lane's
    result is exactly what the single vector gives. */
template <typename V, int G>
struct Pack
{
    V v[G];
};

#define KORVANTA_PACK_OPERATOR(op)                                                                     \
    template <typename V, int G>                                                                       \
    [[gnu::always_inline]] inline auto operator op (const Pack<V, G>& a, const Pack<V, G>& b) noexcept \
    {                                                                                                  \
        Pack<decltype (a.v[0] op b.v[0]), G> r;                                                        \
        for (int g = 0; g < G; ++g)                                                                    \
            r.v[g] = a.v[g] op b.v[g];                                                                 \
        return r;                                                                                      \
    }                                                                                                  \
    template <typename V, int G, typename S, typename = decltype (V {} op S {})>                       \
    [[gnu::always_inline]] inline auto operator op (const Pack<V, G>& a, S b) noexcept                 \
    {                                                                                                  \
        Pack<decltype (a.v[0] op b), G> r;                                                             \
        for (int g = 0; g < G; ++g)                                                                    \
            r.v[g] = a.v[g] op b;                                                                      \
        return r;                                                                                      \
    }                                                                                                  \
    template <typename S, typename V, int G, typename = decltype (S {} op V {})>                       \
    [[gnu::always_inline]] inline auto operator op (S a, const Pack<V, G>& b) noexcept                 \
    {                                                                                                  \
        Pack<decltype (a op b.v[0]), G> r;                                                             \
        for (int g = 0; g < G; ++g)                                                                    \
            r.v[g] = a op b.v[g];                                                                      \
        return r;                                                                                      \
    }

KORVANTA_PACK_OPERATOR (+)
KORVANTA_PACK_OPERATOR (-)
KORVANTA_PACK_OPERATOR (*)
KORVANTA_PACK_OPERATOR (/)
KORVANTA_PACK_OPERATOR (&)
KORVANTA_PACK_OPERATOR (|)
KORVANTA_PACK_OPERATOR (^)
KORVANTA_PACK_OPERATOR (<<)
KORVANTA_PACK_OPERATOR (>>)
KORVANTA_PACK_OPERATOR (<)
KORVANTA_PACK_OPERATOR (<=)
KORVANTA_PACK_OPERATOR (>)
KORVANTA_PACK_OPERATOR (>=)
KORVANTA_PACK_OPERATOR (==)
KORVANTA_PACK_OPERATOR (!=)
#undef KORVANTA_PACK_OPERATOR

template <typename V, int G>
[[gnu::always_inline]] inline Pack<V, G> operator- (const Pack<V, G>& a) noexcept
{
    Pack<V, G> r;
    for (int g = 0; g < G; ++g)
        r.v[g] = -a.v[g];
    return r;
}

//==============================================================================
// The building blocks of the generic functions below, for single vectors (V is a GCC
// vector of doubles) and for packs of them.
template <typename V>
using BitsLike = BitLanes<(int) sizeof (V) / 8>;
template <typename B>
using DoublesLike = DoubleLanes<(int) sizeof (B) / 8>;

// The lanes that a T would have as a vector of 64-bit elements (1 where it cannot be one).
template <typename T>
inline constexpr int kLaneCount = sizeof (T) >= 8 && (sizeof (T) & (sizeof (T) - 1)) == 0 ? (int) sizeof (T) / 8 : 1;
template <typename T>
inline constexpr bool isDoubleVector = std::is_same_v<T, DoubleLanes<kLaneCount<T>>>;
template <typename T>
inline constexpr bool isBitVector = std::is_same_v<T, BitLanes<kLaneCount<T>>>;
template <typename T>
inline constexpr bool isPack = false;
template <typename V, int G>
inline constexpr bool isPack<Pack<V, G>> = true;
/** The types the generic functions take: a vector of doubles or a pack of them. */
template <typename T>
using IfLanes = std::enable_if_t<isDoubleVector<T> || isPack<T>, int>;

template <typename V, std::enable_if_t<isDoubleVector<V>, int> = 0>
[[gnu::always_inline]] inline BitsLike<V> bitsOf (V x) noexcept
{
    return (BitsLike<V>) x;
}

template <typename V, int G>
[[gnu::always_inline]] inline auto bitsOf (const Pack<V, G>& x) noexcept
{
    Pack<BitsLike<V>, G> r;
    for (int g = 0; g < G; ++g)
        r.v[g] = bitsOf (x.v[g]);
    return r;
}

template <typename B, std::enable_if_t<isBitVector<B>, int> = 0>
[[gnu::always_inline]] inline DoublesLike<B> fromBits (B x) noexcept
{
    return (DoublesLike<B>) x;
}

template <typename B, int G>
[[gnu::always_inline]] inline auto fromBits (const Pack<B, G>& x) noexcept
{
    Pack<DoublesLike<B>, G> r;
    for (int g = 0; g < G; ++g)
        r.v[g] = fromBits (x.v[g]);
    return r;
}

/** a where the mask (all bits set or none, as comparisons give) is set, else b. */
template <typename M, typename V>
[[gnu::always_inline]] inline V select (M mask, V a, V b) noexcept
{
    return mask ? a : b;
}

template <typename M, typename V, int G>
[[gnu::always_inline]] inline Pack<V, G> select (const Pack<M, G>& mask, const Pack<V, G>& a, const Pack<V, G>& b) noexcept
{
    Pack<V, G> r;
    for (int g = 0; g < G; ++g)
        r.v[g] = mask.v[g] ? a.v[g] : b.v[g];
    return r;
}

/** x in every lane of a V (a vector or a pack). */
template <typename V>
[[gnu::always_inline]] inline V splat (double x) noexcept
{
    return V {} + x;
}

namespace detail
{
    /** a > b ? a : b (the larger) or a < b ? a : b (the smaller) in every lane, with the
        max or min instruction, which gives exactly that: b where the two are equal or
        unordered. GCC does not find the instruction where a is a constant. */
    template <bool kLarger, typename V, std::enable_if_t<isDoubleVector<V>, int> = 0>
    [[gnu::always_inline]] inline V largerOrSmaller (V a, V b) noexcept
    {
#ifdef __AVX512F__
        if constexpr (sizeof (V) == 64) // (the unmasked forms warn in GCC 12)
        {
            if constexpr (kLarger)
                return (V) _mm512_mask_max_pd ((__m512d) a, (__mmask8) 0xff, (__m512d) a, (__m512d) b);
            else
                return (V) _mm512_mask_min_pd ((__m512d) a, (__mmask8) 0xff, (__m512d) a, (__m512d) b);
        }
#endif
#ifdef __AVX__
        if constexpr (sizeof (V) == 32)
            return (V) (kLarger ? _mm256_max_pd ((__m256d) a, (__m256d) b) : _mm256_min_pd ((__m256d) a, (__m256d) b));
#endif
#ifdef __SSE2__
        if constexpr (sizeof (V) == 16)
            return (V) (kLarger ? _mm_max_pd ((__m128d) a, (__m128d) b) : _mm_min_pd ((__m128d) a, (__m128d) b));
#endif
        if constexpr (kLarger)
            return a > b ? a : b;
        else
            return a < b ? a : b;
    }

    template <bool kLarger, typename V, int G>
    [[gnu::always_inline]] inline Pack<V, G> largerOrSmaller (const Pack<V, G>& a, const Pack<V, G>& b) noexcept
    {
        Pack<V, G> r;
        for (int g = 0; g < G; ++g)
            r.v[g] = largerOrSmaller<kLarger> (a.v[g], b.v[g]);
        return r;
    }
} // namespace detail

/** x < floor ? floor : x in every lane of a V (a NaN stays; floor is not -0, which
    splat makes +0). */
template <typename V, IfLanes<V> = 0>
[[gnu::always_inline]] inline V atLeast (V x, double floor) noexcept
{
    return detail::largerOrSmaller<true> (splat<V> (floor), x);
}

/** x > ceiling ? ceiling : x in every lane of a V (a NaN stays). */
template <typename V, IfLanes<V> = 0>
[[gnu::always_inline]] inline V atMost (V x, double ceiling) noexcept
{
    return detail::largerOrSmaller<false> (splat<V> (ceiling), x);
}

/** The integer n held by x = n + shifter, for |n| below 2^51. */
inline constexpr double kIntegerShifter = 6755399441055744.0; // 1.5 * 2^52

/** 2^n for an integer n from -1022 to 1023 held as n + kIntegerShifter, built in the exponent field. */
template <typename V>
[[gnu::always_inline]] inline V powerOfTwo (V shiftedN) noexcept
{
    return fromBits ((bitsOf (shiftedN) - bitsOf (splat<V> (kIntegerShifter)) + 1023) << 52);
}

namespace detail
{
    /** e^x as y * 2^k for x from -746 to 710: y near 1 and k + kIntegerShifter. */
    template <typename V>
    struct ExpParts
    {
        V y, shiftedK;
    };

    template <typename V>
    [[gnu::always_inline]] inline ExpParts<V> expParts (V x) noexcept
    {
        const double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        const double inverseLn2 = 1.44269504088896338700e+00;
        const double p1 = 1.66666666666666019037e-01, p2 = -2.77777777770155933842e-03,
                     p3 = 6.61375632143793436117e-05, p4 = -1.65339022054652515390e-06,
                     p5 = 4.13813679705723846039e-08;

        // Adding the shifter rounds to an integer that the low bits of the sum hold.
        const V shiftedK = x * inverseLn2 + kIntegerShifter;
        const auto kd = shiftedK - kIntegerShifter;
        const auto hi = x - kd * ln2Hi;
        const auto lo = kd * ln2Lo;
        const auto r = hi - lo;
        const auto t = r * r;
        const auto c = r - t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5))));
        return { V (1.0 - ((lo - (r * c) / (2.0 - c)) - hi)), shiftedK };
    }
} // namespace detail

/** e^x in every lane of a V. Below about -745 the result is 0, above about 709.78 infinity. */
template <typename V, IfLanes<V> = 0>
[[gnu::always_inline]] inline V exp (V x) noexcept
{
    // Outside this range the result is 0 or infinity anyway; clamping keeps k small.
    x = atMost (atLeast (x, -746.0), 710.0);
    const auto [y, shiftedK] = detail::expParts (x);

    // Scaling in two exact steps keeps both factors normal for k from -1077 to 1025.
    const auto kd = shiftedK - kIntegerShifter;
    const auto k1 = (kd * 0.5 + kIntegerShifter) - kIntegerShifter;
    return y * powerOfTwo<V> (k1 + kIntegerShifter) * powerOfTwo<V> ((kd - k1) + kIntegerShifter);
}

/** e^x in every lane of a V, bit for bit what exp gives for x from -708 up; below
    that it gives e^-708 instead of a subnormal or zero result. For callers that never
    look at results that small, it saves most of exp's second scaling step: for k from
    -1021 to 1024, 2y is exact and 2^(k - 1) is normal, so one rounding step gives the
    same bits as exp's two. */
template <typename V, IfLanes<V> = 0>
[[gnu::always_inline]] inline V expAboveUnderflow (V x) noexcept
{
    x = atMost (atLeast (x, -708.0), 710.0);
    const auto [y, shiftedK] = detail::expParts (x);
    return (y * 2.0) * fromBits ((bitsOf (shiftedK) - bitsOf (splat<V> (kIntegerShifter)) + 1022) << 52);
}

/** The natural logarithm of a positive normal number in every lane of a V. */
template <typename V, IfLanes<V> = 0>
[[gnu::always_inline]] inline V log (V x) noexcept
{
    const double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    const double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
                 lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
                 lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                 lg7 = 1.479819860511658591e-01;

    const auto bits = bitsOf (x);
    const auto high = (bits >> 32) & 0x7fffffff;
    const auto mantissaHigh = high & 0x000fffff;
    // Picks the exponent that puts the mantissa m between sqrt(2)/2 and sqrt(2).
    const auto i = (mantissaHigh + 0x95f64) & 0x100000;
    const V m = fromBits (((mantissaHigh | (i ^ 0x3ff00000)) << 32) | (bits & 0xffffffff));
    // The exponent k as a double, through the shifter (k + 1023 is never negative).
    const V dk = fromBits ((high >> 20) + (i >> 20) + bitsOf (splat<V> (kIntegerShifter - 1023.0))) - (kIntegerShifter - 1023.0) - 1023.0;

    const auto f = m - 1.0;
    const auto s = f / (2.0 + f);
    const auto z = s * s;
    const auto w = z * z;
    const auto t1 = w * (lg2 + w * (lg4 + w * lg6));
    const auto t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
    const auto r = t2 + t1;
    const auto hfsq = 0.5 * f * f;
    // fdlibm's choice: where the high mantissa bits lie in 0x6147a..0x6b851,
    //   dk ln2Hi - ((hfsq - (s (hfsq + r) + dk ln2Lo)) - f), else
    //   dk ln2Hi - ((s (f - r) - dk ln2Lo) - f).
    // Both in one form, which holds fewer values in registers than the two: with 0 for
    // the first hfsq and -f for the second, the first form gives the second's bits
    // (only its inner terms' signs flip, which is exact; checked on every path).
    const V mantissa = fromBits ((bits & 0x000fffffffffffff) | 0x3ff0000000000000);
    const auto useFar = (mantissa >= 1.0 + 0x6147a * 0x1p-20) & (mantissa < 1.0 + 0x6b852 * 0x1p-20);
    const auto h = select (useFar, hfsq, splat<V> (0.0));
    const auto u = select (useFar, hfsq, V (-f)) + r;
    return dk * ln2Hi - ((h - (s * u + dk * ln2Lo)) - f);
}

//==============================================================================
// Scalar forms.
inline double exp (double x) noexcept
{
    return exp (DoubleLanes<1> { x })[0];
}

inline double log (double x) noexcept
{
    return log (DoubleLanes<1> { x })[0];
}

/** 20 log10 (x) for a positive normal x. */
inline double decibels (double x) noexcept
{
    return log (x) * 8.6858896380650365530;
}

/** 10^(dB / 20). */
inline double decibelsToGain (double decibels) noexcept
{
    return exp (decibels * 0.11512925464970228420);
}

/** 10^x in double precision. */
inline double powerOfTen (double x) noexcept
{
    return exp (x * 2.30258509299404568402);
}

/** The cube root of a positive normal number, within about an ulp: one Newton step
    on exp (log (x) / 3), whose error grows with |log x|. */
inline double cbrt (double x) noexcept
{
    const auto y = exp (log (x) * (1.0 / 3.0));
    return y - (y * y * y - x) / (3.0 * y * y);
}

namespace detail
{
    /** 2^(i/32) for i = 0..31 with i << 47 taken off the bits, so that adding k << 47 scales by 2^(k/32). */
    inline constexpr std::uint64_t kExp2fTable[32] = {
        0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
        0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
        0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
        0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
        0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
        0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
        0x3fefa4afa2a490da, 0x3fefd0765b6e4540
    };
} // namespace detail

namespace detail
{
    /** kExp2fTable[index] in each lane, for indices from 0 to 31. */
    template <int W>
    [[gnu::always_inline]] inline BitLanes<W> exp2fTableAt (BitLanes<W> index) noexcept
    {
#ifdef __AVX512F__
        if constexpr (W == 8)
        {
            // Two-source permutes over the table's halves, then the fifth index bit picks one.
            BitLanes<8> table[4];
            __builtin_memcpy (table, kExp2fTable, sizeof table);
            const auto at = (__m512i) (index & 15);
            const auto low = (BitLanes<8>) _mm512_permutex2var_epi64 ((__m512i) table[0], at, (__m512i) table[1]);
            const auto high = (BitLanes<8>) _mm512_permutex2var_epi64 ((__m512i) table[2], at, (__m512i) table[3]);
            return (index & 16) != 0 ? high : low;
        }
#endif
#ifdef __AVX2__
        if constexpr (W == 4)
            return (BitLanes<4>) _mm256_i64gather_epi64 ((const long long*) kExp2fTable, (__m256i) (index & 31), 8);
#endif
        BitLanes<W> t;
        for (int j = 0; j < W; ++j)
            t[j] = kExp2fTable[index[j] % 32];
        return t;
    }

    /** expf's core for x from -0x1.9fe368p6 to 0x1.62e42ep6, in double lanes. */
    template <int W>
    [[gnu::always_inline]] inline DoubleLanes<W> expfCore (DoubleLanes<W> x) noexcept
    {
        constexpr double n = 32.0;
        constexpr double inverseLn2N = 0x1.71547652b82fep+0 * n;
        constexpr double c0 = 0x1.c6af84b912394p-5 / n / n / n, c1 = 0x1.ebfce50fac4f3p-3 / n / n,
                         c2 = 0x1.62e42ff0c52d6p-1 / n;

        const auto z = inverseLn2N * x;
        const auto shifted = z + kIntegerShifter;
        const auto ki = bitsOf (shifted);
        const auto r = z - (shifted - kIntegerShifter);
        const auto s = fromBits (exp2fTableAt<W> (ki & 31) + (ki << 47));
        const auto p = c0 * r + c1;
        const auto r2 = r * r;
        const auto y = c2 * r + 1.0;
        return (p * r2 + y) * s;
    }
} // namespace detail

/** e^x in single precision: the table-driven algorithm that GNU libc's expf also uses
    (k/32 from a table, a cubic for the rest, all in double), so the two agree except
    where libc fuses multiply-adds. */
inline float expf (float x) noexcept
{
    if (x != x)
        return x;
    if (x > 0x1.62e42ep6f)
        return __builtin_inff();
    if (x < -0x1.9fe368p6f)
        return 0.0f;

    return (float) detail::expfCore<1> (DoubleLanes<1> { (double) x })[0];
}

template <int N>
struct FloatLanesOf
{
    typedef float Type __attribute__ ((vector_size (4 * N)));
};

/** N floats in one vector (N even). */
template <int N>
using FloatLanes = typename FloatLanesOf<N>::Type;

using FloatQuad = FloatLanes<4>;

/** expf in N float lanes (N even), each giving what the scalar expf gives; the core
    runs in two vectors of N / 2 doubles. */
template <int N>
[[gnu::always_inline]] inline FloatLanes<N> expf (FloatLanes<N> x) noexcept
{
    using Floats = FloatLanes<N>;
    constexpr int D = N / 2;
    const auto tooLarge = x > 0x1.62e42ep6f;
    const auto tooSmall = x < -0x1.9fe368p6f;
    const auto notANumber = x != x;
    const auto inRange = tooLarge | tooSmall | notANumber ? Floats {} : x;
    DoubleLanes<D> low {}, high {};
    for (int j = 0; j < D; ++j)
    {
        low[j] = (double) inRange[j];
        high[j] = (double) inRange[D + j];
    }
    const auto lowResult = detail::expfCore<D> (low);
    const auto highResult = detail::expfCore<D> (high);
    Floats y {};
    for (int j = 0; j < D; ++j)
    {
        y[j] = (float) lowResult[j];
        y[D + j] = (float) highResult[j];
    }
    y = tooLarge ? Floats {} + __builtin_inff() : y;
    y = tooSmall ? Floats {} : y;
    return notANumber ? x : y;
}

[[gnu::always_inline]] inline FloatQuad expf (FloatQuad x) noexcept
{
    return expf<4> (x);
}

/** 10^x in single precision: the double result rounded once. */
inline float powerOfTenf (float x) noexcept
{
    return (float) powerOfTen ((double) x);
}

/** log10 (x) in single precision for a positive normal x. */
inline float log10f (float x) noexcept
{
    return (float) (log ((double) x) * 0.43429448190325182765);
}

//==============================================================================
// Sine, cosine and tangent for filter design: arguments from 0 to about 4
// (the reduction holds to about 100; sineOfCycles keeps within -pi..pi).
namespace detail
{
    inline double sineKernel (double x, double y) noexcept
    {
        const double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                     s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                     s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
        const auto z = x * x;
        const auto v = z * x;
        const auto r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
        return x - ((z * (0.5 * y - v * r) - y) - v * s1);
    }

    inline double cosineKernel (double x, double y) noexcept
    {
        const double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                     c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                     c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
        const auto z = x * x;
        const auto r = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
        const auto hz = 0.5 * z;
        const auto w = 1.0 - hz;
        return w + (((1.0 - w) - hz) + (z * r - x * y));
    }

    /** x reduced by n quarter turns to hi + lo, |hi| <= pi/4 (for |x| below about 100). */
    inline int reduce (double x, double& hi, double& lo) noexcept
    {
        const double twoOverPi = 6.36619772367581382433e-01;
        const double pio2_1 = 1.57079632673412561417e+00, pio2_1t = 6.07710050650619224932e-11;
        const double shifter = 6755399441055744.0;
        const auto n = (x * twoOverPi + shifter) - shifter;
        // pio2_1 has 33 bits, so n * pio2_1 is exact; the pair is good to 85 bits.
        const auto r = x - n * pio2_1;
        const auto w = n * pio2_1t;
        hi = r - w;
        lo = (r - hi) - w;
        return (int) n;
    }
} // namespace detail

inline double sin (double x) noexcept
{
    double hi, lo;
    switch (detail::reduce (x, hi, lo) & 3)
    {
        case 0: return detail::sineKernel (hi, lo);
        case 1: return detail::cosineKernel (hi, lo);
        case 2: return -detail::sineKernel (hi, lo);
        default: return -detail::cosineKernel (hi, lo);
    }
}

inline double cos (double x) noexcept
{
    double hi, lo;
    switch (detail::reduce (x, hi, lo) & 3)
    {
        case 0: return detail::cosineKernel (hi, lo);
        case 1: return -detail::sineKernel (hi, lo);
        case 2: return -detail::cosineKernel (hi, lo);
        default: return detail::sineKernel (hi, lo);
    }
}

inline double tan (double x) noexcept
{
    return sin (x) / cos (x);
}

/** sin (2 pi cycles) for any finite number of cycles: whole cycles are taken off
    first, so the argument that sin sees stays within -pi..pi. */
inline double sineOfCycles (double cycles) noexcept
{
    const double twoPi = 6.28318530717958647692;
    return sin (twoPi * (cycles - __builtin_floor (cycles + 0.5)));
}

//==============================================================================
/** A filter state or output with a magnitude of at most 1e-8 (or NaN) set to +0, in a float
    or in every lane of a float vector: the framework's snap to zero, which it does on
    Intel CPUs only, written out so that every CPU snaps the same values. */
template <typename T>
[[gnu::always_inline]] inline T snappedToZero (T v) noexcept
{
    return ((v < -1.0e-8f) | (v > 1.0e-8f)) ? v : T {};
}
} // namespace portable
