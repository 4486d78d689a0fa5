// The DXT colour endpoint search: for one channel, the endpoint pair and indices with the lowest weighted error
// (integer squared errors of every pair first, float sums only where a pair can still win), and the refinement of
// the other channels to the indices found.
#include "texture/DxtCompressParts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zpx_tools::dxt
{
namespace
{
TERM_TABLE Make_Term_Table()
{
    TERM_TABLE table{};
    for (int ch = 0; ch < 3; ++ch)
    {
        for (int d = 0; d < 256; ++d)
        {
            const float fd = static_cast<float>(d);
            const float e = kWeight[ch] * fd;
            table.m_Term[ch][d] = e * fd;
        }
    }
    return table;
}

// The largest squared error whose lower bound is at most `reach` and below `bound` (-1 when there is none): no pair
// above it can score a float error that is both below the bound and no worse than the pair that set `reach`.
int64_t Squares_Cut(int channel, double reach, double bound)
{
    constexpr int64_t kMostSquares = 16 * 255 * 255;
    const double limit = std::min(reach, bound);
    if (!(limit >= 0.0))
    {
        return -1;
    }
    const double estimate = limit / (static_cast<double>(kWeight[channel]) * kLowerBoundFactor);
    int64_t cut = estimate >= static_cast<double>(kMostSquares) ? kMostSquares : static_cast<int64_t>(estimate) + 2;
    while (cut >= 0 && (Lower_Bound(channel, static_cast<uint32_t>(cut)) > reach ||
                        Lower_Bound(channel, static_cast<uint32_t>(cut)) >= bound))
    {
        --cut;
    }
    return cut;
}

// The candidate of the channel whose 8-bit expansion lies nearest to `value`, the lower one on ties.
int Nearest_Candidate_Scan(int value, int channel)
{
    int best = 0;
    int best_error = 256;
    for (int v = 0; v <= kMask[channel]; v += kStep[channel])
    {
        const int error = std::abs(Expand(v, channel) - value);
        if (error < best_error)
        {
            best_error = error;
            best = v;
        }
    }
    return best;
}

struct NEAREST_TABLE
{
    uint8_t m_Candidate[3][256];
};

NEAREST_TABLE Make_Nearest_Table()
{
    NEAREST_TABLE table{};
    for (int ch = 0; ch < 3; ++ch)
    {
        for (int v = 0; v < 256; ++v)
        {
            table.m_Candidate[ch][v] = static_cast<uint8_t>(Nearest_Candidate_Scan(v, ch));
        }
    }
    return table;
}
const NEAREST_TABLE kNearest = Make_Nearest_Table();

// Candidate values of one channel by step number j (value j x step): their 8-bit expansions and, for a pair
// (ja, jb), the palette's rounded thirds T(2a' + b') and T(a' + 2b').
struct CANDIDATE_TABLE
{
    // Rows run past the last candidate so a row's pairs are copied in one fixed-size move.
    uint8_t m_Expanded[128];
    uint8_t m_Near[64][128];
    uint8_t m_Far[64][128];
};

std::array<CANDIDATE_TABLE, 3> Make_Candidate_Tables()
{
    std::array<CANDIDATE_TABLE, 3> tables{};
    for (int ch = 0; ch < 3; ++ch)
    {
        const int count = 256 / kStep[ch];
        for (int ja = 0; ja < count; ++ja)
        {
            tables[ch].m_Expanded[ja] = static_cast<uint8_t>(Expand(ja * kStep[ch], ch));
            for (int jb = 0; jb < count; ++jb)
            {
                int palette[4];
                Candidate_Palette(ja * kStep[ch], jb * kStep[ch], ch, palette);
                tables[ch].m_Near[ja][jb] = static_cast<uint8_t>(palette[2]);
                tables[ch].m_Far[ja][jb] = static_cast<uint8_t>(palette[3]);
            }
        }
    }
    return tables;
}
const std::array<CANDIDATE_TABLE, 3> kCandidates = Make_Candidate_Tables();

// The pixel-by-pixel search over a few pairs (fast mode has one), where setting up the kernels costs more than it
// saves; same result as the search below.
float Search_Color_Indices_Few(COLOR_FIT& fit, int p, float bound, uint8_t* indices)
{
    const float weight = kWeight[p];
    const int step = kStep[p];
    const int colors = fit.m_Transparent ? 3 : 4;
    int best_a = fit.m_A[p].m_Lo;
    int best_b = fit.m_B[p].m_Lo;
    uint8_t trial[16];
    for (int a = fit.m_A[p].m_Lo; a <= fit.m_A[p].m_Hi; a += step)
    {
        for (int b = fit.m_B[p].m_Lo; b <= fit.m_B[p].m_Hi; b += step)
        {
            int palette[4];
            Candidate_Palette(a, b, p, palette);
            float sum = 0.0f;
            bool dropped = false;
            for (int i = 0; i < 16; ++i)
            {
                if (Is_Transparent_Pixel(fit, i))
                {
                    trial[i] = 3;
                    continue;
                }
                const int v = fit.m_pPixels[i * 4 + p];
                float minimum = kPixelMinimumStart;
                int chosen = 0;
                for (int k = 0; k < colors; ++k)
                {
                    const float d = static_cast<float>(v - palette[k]);
                    const float e = weight * d * d;
                    if (e < minimum)
                    {
                        minimum = e;
                        chosen = k;
                    }
                }
                trial[i] = static_cast<uint8_t>(chosen);
                sum += minimum;
                if (sum >= bound)
                {
                    dropped = true;
                    break;
                }
            }
            if (!dropped && sum < bound)
            {
                bound = sum;
                best_a = a;
                best_b = b;
                std::memcpy(indices, trial, 16);
            }
        }
    }
    fit.m_A[p] = {best_a, best_a};
    fit.m_B[p] = {best_b, best_b};
    return bound;
}
} // namespace

const TERM_TABLE kTerms = Make_Term_Table();

int Nearest_Candidate(int value, int channel)
{
    return kNearest.m_Candidate[channel][value];
}

// Picks, for channel p alone, the endpoint pair and the indices with the lowest weighted error below `bound`: the
// first pair in (a, b) order whose float error is the lowest, exactly as a pixel-by-pixel float scan would choose.
// Integer squared errors of all pairs come first; only pairs whose lower bound can still win get the float sum.
// Channel p of A and B is fixed to the winning pair. Returns the last bound: unchanged when no pair beats it.
float Search_Color_Indices(COLOR_FIT& fit, int p, float bound, uint8_t* indices)
{
    const int step = kStep[p];
    if ((fit.m_A[p].m_Hi - fit.m_A[p].m_Lo) / step + 1 <= 2 && (fit.m_B[p].m_Hi - fit.m_B[p].m_Lo) / step + 1 <= 2)
    {
        return Search_Color_Indices_Few(fit, p, bound, indices);
    }
    const int colors = fit.m_Transparent ? 3 : 4;
    uint8_t values[16];
    uint8_t positions[16];
    int count = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (!Is_Transparent_Pixel(fit, i))
        {
            values[count] = fit.m_pPixels[i * 4 + p];
            positions[count] = static_cast<uint8_t>(i);
            ++count;
        }
    }

    // On the stack: no zeroing (plain members), and no thread-local storage in a library loaded at run time.
    alignas(32) PAIR_SET set;
    set.m_ALo = fit.m_A[p].m_Lo;
    set.m_BLo = fit.m_B[p].m_Lo;
    const int a_count = fit.m_A[p].m_Hi >= fit.m_A[p].m_Lo ? (fit.m_A[p].m_Hi - fit.m_A[p].m_Lo) / step + 1 : 0;
    set.m_BCount = fit.m_B[p].m_Hi >= fit.m_B[p].m_Lo ? (fit.m_B[p].m_Hi - fit.m_B[p].m_Lo) / step + 1 : 0;
    set.m_Count = a_count * set.m_BCount;
    const CANDIDATE_TABLE& table = kCandidates[p];
    const int jb = set.m_BLo / step;
    int n = 0;
    for (int ia = 0; ia < a_count; ++ia, n += set.m_BCount)
    {
        const int ja = set.m_ALo / step + ia;
        // 48 bytes cover a row of up to 33 pairs; the next row overwrites the excess.
        std::memset(set.m_Palette[0] + n, table.m_Expanded[ja], 48);
        std::memcpy(set.m_Palette[1] + n, table.m_Expanded + jb, 48);
        std::memcpy(set.m_Palette[2] + n, table.m_Near[ja] + jb, 48);
        std::memcpy(set.m_Palette[3] + n, table.m_Far[ja] + jb, 48);
    }
    // Padding lanes repeat the last pair, so they never hold a smaller error than a real pair.
    const int padded = (n + kPairLanes - 1) / kPairLanes * kPairLanes;
    for (; n < padded; ++n)
    {
        for (int k = 0; k < 4; ++k)
        {
            set.m_Palette[k][n] = set.m_Palette[k][set.m_Count - 1];
        }
    }
    // Pairs above this squared error cannot score below the bound.
    const int64_t give_up = Squares_Cut(p, static_cast<double>(bound), static_cast<double>(bound));
    if (give_up < 0)
    {
        fit.m_A[p] = {fit.m_A[p].m_Lo, fit.m_A[p].m_Lo};
        fit.m_B[p] = {fit.m_B[p].m_Lo, fit.m_B[p].m_Lo};
        return bound;
    }
    // Each distinct value once, with the number of pixels that hold it: smooth blocks have few.
    uint8_t distinct[16];
    uint8_t counts[16];
    int distinct_count = 0;
    for (int i = 0; i < count; ++i)
    {
        int at = 0;
        while (at < distinct_count && distinct[at] != values[i])
        {
            ++at;
        }
        if (at == distinct_count)
        {
            distinct[distinct_count] = values[i];
            counts[distinct_count] = 0;
            ++distinct_count;
        }
        ++counts[at];
    }

    const float* term = kTerms.m_Term[p];
#if defined(__x86_64__) || defined(__i386__)
    // The 16 distances to the nearest palette value at once; the terms are then added in pixel order.
    alignas(16) uint8_t value_row[16] = {};
    std::memcpy(value_row, values, static_cast<size_t>(count));
    const __m128i value_vector = _mm_load_si128(reinterpret_cast<const __m128i*>(value_row));
    alignas(16) uint8_t lane_row[16] = {};
    for (int i = 0; i < count; ++i)
    {
        lane_row[i] = 0xFF;
    }
    const __m128i lanes_used = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_row));
    // Each counted pixel's distance to the pair's nearest palette value (0 in unused lanes).
    const auto distances = [&](int pair)
    {
        __m128i nearest = _mm_set1_epi8(static_cast<char>(0xFF));
        for (int k = 0; k < colors; ++k)
        {
            const __m128i entry = _mm_set1_epi8(static_cast<char>(set.m_Palette[k][pair]));
            nearest = _mm_min_epu8(
                nearest, _mm_or_si128(_mm_subs_epu8(value_vector, entry), _mm_subs_epu8(entry, value_vector)));
        }
        return _mm_and_si128(nearest, lanes_used);
    };
    const auto float_error = [&](int pair)
    {
        alignas(16) uint8_t distance[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(distance), distances(pair));
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            sum += term[distance[i]];
        }
        return sum;
    };
#else
    const auto float_error = [&](int pair)
    {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            int nearest = 255;
            for (int k = 0; k < colors; ++k)
            {
                nearest = std::min(nearest, std::abs(values[i] - set.m_Palette[k][pair]));
            }
            sum += term[nearest];
        }
        return sum;
    };
#endif

    // A likely good pair, the candidates nearest the channel's extremes, caps the winner's squared error: the
    // kernels drop groups of pairs that pass the cap early.
    int64_t cap = give_up;
    if (count > 0)
    {
        int low = 255;
        int high = 0;
        for (int i = 0; i < count; ++i)
        {
            low = std::min<int>(low, values[i]);
            high = std::max<int>(high, values[i]);
        }
        const int a_index = std::clamp((Nearest_Candidate(low, p) - set.m_ALo) / step, 0, a_count - 1);
        const int b_index = std::clamp((Nearest_Candidate(high, p) - set.m_BLo) / step, 0, set.m_BCount - 1);
        cap = std::min(cap, Squares_Cut(p, static_cast<double>(float_error(a_index * set.m_BCount + b_index)),
                                        static_cast<double>(bound)));
    }
    const int32_t least_squares = gPairSquares.load(std::memory_order_relaxed)(
        set, distinct, distinct_count == count ? nullptr : counts, distinct_count, colors,
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(cap, 0), INT32_MAX - 1)));

    int best_pair = -1;
    if (set.m_Count > 0)
    {
        for (int pair = set.m_Count; pair < padded; ++pair)
        {
            set.m_Squares[pair] = INT32_MAX;
        }
        const int smallest = Next_At_Most(reinterpret_cast<const int32_t*>(set.m_Squares), 0, padded, least_squares);
        // No pair scoring above this one can be the first with the lowest float error. A pair of no error at all
        // is the first lowest one outright.
        int64_t cut = -1;
        if (set.m_Squares[smallest] == 0 && 0.0f < bound)
        {
            bound = 0.0f;
            best_pair = smallest;
        }
        else
        {
            cut = Squares_Cut(p, static_cast<double>(float_error(smallest)), static_cast<double>(bound));
        }
        const int32_t* squares = reinterpret_cast<const int32_t*>(set.m_Squares);
        // The pairs that can still win, scored eight at a time; then the first with the lowest error below the
        // bound wins, as in a pair-by-pair scan.
        int survivors[kPairCapacity];
        int survivor_count = 0;
#if defined(__x86_64__) || defined(__i386__)
        constexpr int kSeenSignatures = 16;
        __m128i seen[kSeenSignatures];
        int seen_count = 0;
#endif
        for (int pair = Next_At_Most(squares, 0, padded, static_cast<int32_t>(cut)); pair < set.m_Count;
             pair = Next_At_Most(squares, pair + 1, padded, static_cast<int32_t>(cut)))
        {
            if (Lower_Bound(p, set.m_Squares[pair]) >= static_cast<double>(bound))
            {
                continue;
            }
#if defined(__x86_64__) || defined(__i386__)
            // A pair whose pixels lie at the same distances as an earlier survivor's has the same float error, so
            // it cannot be the first lowest: smooth blocks have many such ties.
            const __m128i signature = distances(pair);
            bool repeat = false;
            for (int j = 0; j < seen_count && !repeat; ++j)
            {
                repeat = _mm_movemask_epi8(_mm_cmpeq_epi8(signature, seen[j])) == 0xFFFF;
            }
            if (repeat)
            {
                continue;
            }
            if (seen_count < kSeenSignatures)
            {
                seen[seen_count++] = signature;
            }
#endif
            survivors[survivor_count++] = pair;
        }
        for (int first = 0; first < survivor_count; first += 8)
        {
            PAIR_BATCH batch;
            batch.m_Lanes = std::min(8, survivor_count - first);
            for (int j = 0; j < 8; ++j)
            {
                const int pair = survivors[first + (j < batch.m_Lanes ? j : 0)];
                for (int k = 0; k < 4; ++k)
                {
                    batch.m_Palette[k][j] = set.m_Palette[k][pair];
                }
            }
            float sums[8];
            Batch_Float_Errors(batch, values, nullptr, count, colors, p, sums);
            for (int j = 0; j < batch.m_Lanes; ++j)
            {
                if (sums[j] < bound)
                {
                    bound = sums[j];
                    best_pair = survivors[first + j];
                }
            }
        }
    }

    int best_a = fit.m_A[p].m_Lo;
    int best_b = fit.m_B[p].m_Lo;
    if (best_pair >= 0)
    {
        best_a = set.m_ALo + best_pair / set.m_BCount * step;
        best_b = set.m_BLo + best_pair % set.m_BCount * step;
        for (int i = 0; i < 16; ++i)
        {
            indices[i] = 3;
        }
#if defined(__x86_64__) || defined(__i386__)
        // Each pixel's index is the first palette entry at its nearest distance: entries are tried from the last
        // down, so the first one at that distance is written last.
        const __m128i nearest = distances(best_pair);
        __m128i chosen = _mm_setzero_si128();
        for (int k = colors - 1; k >= 0; --k)
        {
            const __m128i entry = _mm_set1_epi8(static_cast<char>(set.m_Palette[k][best_pair]));
            const __m128i d = _mm_or_si128(_mm_subs_epu8(value_vector, entry), _mm_subs_epu8(entry, value_vector));
            const __m128i at = _mm_cmpeq_epi8(_mm_and_si128(d, lanes_used), nearest);
            chosen = _mm_or_si128(_mm_and_si128(at, _mm_set1_epi8(static_cast<char>(k))), _mm_andnot_si128(at, chosen));
        }
        alignas(16) uint8_t chosen_row[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(chosen_row), chosen);
        for (int i = 0; i < count; ++i)
        {
            indices[positions[i]] = chosen_row[i];
        }
#else
        for (int i = 0; i < count; ++i)
        {
            int nearest = 256;
            int chosen = 0;
            for (int k = 0; k < colors; ++k)
            {
                const int d = std::abs(values[i] - set.m_Palette[k][best_pair]);
                if (d < nearest)
                {
                    nearest = d;
                    chosen = k;
                }
            }
            indices[positions[i]] = static_cast<uint8_t>(chosen);
        }
#endif
    }
    fit.m_A[p] = {best_a, best_a};
    fit.m_B[p] = {best_b, best_b};
    return bound;
}

// Fits channel q of A and B to the fixed indices: the first pair in (a, b) order with the lowest float error below
// `limit` (the upper ends of the ranges are not tried; the lower ends always are). Returns the channel's final limit:
// that error, or `limit` unchanged when no pair beats it (the channel then keeps the lower ends). Every pair's integer
// squared error comes in constant time from the per-index counts, sums and sums of squares; the float error, summed
// pixel by pixel in order, decides among the pairs that can still win.
float Refine_Channel(COLOR_FIT& fit, int q, float limit, const uint8_t* indices)
{
    const int step = kStep[q];
    uint8_t values[16];
    uint8_t chosen[16];
    int count = 0;
    int64_t n_k[4] = {};
    int64_t s_k[4] = {};
    int64_t q_sum = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (fit.m_Transparent && indices[i] == 3)
        {
            continue;
        }
        const int v = fit.m_pPixels[i * 4 + q];
        values[count] = static_cast<uint8_t>(v);
        chosen[count] = indices[i];
        ++count;
        n_k[indices[i]] += 1;
        s_k[indices[i]] += v;
        q_sum += v * v;
    }
    const int a_lo = fit.m_A[q].m_Lo;
    const int b_lo = fit.m_B[q].m_Lo;
    const int a_count = fit.m_A[q].m_Hi > a_lo ? (fit.m_A[q].m_Hi - a_lo + step - 1) / step : 1;
    const int b_count = fit.m_B[q].m_Hi > b_lo ? (fit.m_B[q].m_Hi - b_lo + step - 1) / step : 1;

    // Sum over the pixels of (v - P(index))^2 = sum over k of n_k P_k^2 - 2 P_k s_k, plus the sum of v^2.
    [[maybe_unused]] const auto squares = [&](int ea, int eb)
    {
        const int64_t p2 = kThird[static_cast<size_t>(2 * ea + eb)];
        const int64_t p3 = kThird[static_cast<size_t>(ea + 2 * eb)];
        return static_cast<uint32_t>(ea * (n_k[0] * ea - 2 * s_k[0]) + eb * (n_k[1] * eb - 2 * s_k[1]) +
                                     p2 * (n_k[2] * p2 - 2 * s_k[2]) + p3 * (n_k[3] * p3 - 2 * s_k[3]) + q_sum);
    };
    const float* term = kTerms.m_Term[q];
    const auto float_error = [&](int ea, int eb)
    {
        int palette[4] = {ea, eb, kThird[static_cast<size_t>(2 * ea + eb)], kThird[static_cast<size_t>(ea + 2 * eb)]};
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            sum += term[std::abs(values[i] - palette[chosen[i]])];
        }
        return sum;
    };

    if (a_count * b_count <= 4)
    {
        // A few pairs: scored pixel by pixel in float directly.
        int best_a = a_lo;
        int best_b = b_lo;
        for (int ia = 0; ia < a_count; ++ia)
        {
            for (int ib = 0; ib < b_count; ++ib)
            {
                const float err = float_error(Expand(a_lo + ia * step, q), Expand(b_lo + ib * step, q));
                if (err < limit)
                {
                    limit = err;
                    best_a = a_lo + ia * step;
                    best_b = b_lo + ib * step;
                }
            }
        }
        fit.m_A[q] = {best_a, best_a};
        fit.m_B[q] = {best_b, best_b};
        return limit;
    }
    // Each index's share of the squared error, P x (n P - 2 s), is at least its least value over all P. So
    // a pair's squared error is at least R(a) + C(b): its index-0 and index-1 shares plus the least shares of
    // indices 2 and 3. One pair's float error caps the winner's squared error; rows and columns whose bound
    // already passes that cap are never scored, and the rest form one box of pairs.
    const auto share = [&](int k, int64_t value) { return value * (n_k[k] * value - 2 * s_k[k]); };
    const auto least_share = [&](int k)
    {
        if (n_k[k] == 0)
        {
            return int64_t{0};
        }
        const int64_t mid = std::min<int64_t>(s_k[k] / n_k[k], 255);
        return std::min(share(k, mid), share(k, std::min<int64_t>(mid + 1, 255)));
    };
    const int64_t fixed = least_share(2) + least_share(3) + q_sum;
    int64_t row_bound[32];
    int64_t column_bound[32];
    int least_row = 0;
    int least_column = 0;
    for (int ia = 0; ia < a_count; ++ia)
    {
        row_bound[ia] = share(0, Expand(a_lo + ia * step, q)) + fixed;
        least_row = row_bound[ia] < row_bound[least_row] ? ia : least_row;
    }
    for (int ib = 0; ib < b_count; ++ib)
    {
        column_bound[ib] = share(1, Expand(b_lo + ib * step, q));
        least_column = column_bound[ib] < column_bound[least_column] ? ib : least_column;
    }
    const int64_t cap = Squares_Cut(
        q, static_cast<double>(float_error(Expand(a_lo + least_row * step, q), Expand(b_lo + least_column * step, q))),
        static_cast<double>(limit));
    int row_first = a_count;
    int row_last = -1;
    for (int ia = 0; ia < a_count; ++ia)
    {
        if (row_bound[ia] + column_bound[least_column] <= cap)
        {
            row_first = std::min(row_first, ia);
            row_last = ia;
        }
    }
    int column_first = b_count;
    int column_last = -1;
    for (int ib = 0; ib < b_count; ++ib)
    {
        if (column_bound[ib] + row_bound[least_row] <= cap)
        {
            column_first = std::min(column_first, ib);
            column_last = ib;
        }
    }
    // When the pixels use only one endpoint, pairs that share it have the same float error: only the first of
    // them (the range's first candidate for the other endpoint, never pruned above) can win.
    if (n_k[1] == 0 && n_k[2] == 0 && n_k[3] == 0)
    {
        column_last = std::min(column_last, column_first);
    }
    if (n_k[0] == 0 && n_k[2] == 0 && n_k[3] == 0)
    {
        row_last = std::min(row_last, row_first);
    }
    int best_pair = -1;
    if (row_last >= 0 && column_last >= 0)
    {
        const int rows = row_last - row_first + 1;
        const int width = column_last - column_first + 1;
        // Squared errors of the box's pairs, row a by row a, rows padded to whole groups of eight.
        const int stride = (width + 7) / 8 * 8;
        alignas(16) int32_t pair_squares[32 * 40];
        alignas(16) int16_t expanded_b[40];
        alignas(16) int32_t b_terms[40];
        for (int ib = 0; ib < stride; ++ib)
        {
            const int eb = Expand(std::min(b_lo + (column_first + ib) * step, 255) & kMask[q], q);
            expanded_b[ib] = static_cast<int16_t>(eb);
            b_terms[ib] = static_cast<int32_t>(eb * (n_k[1] * eb - 2 * s_k[1]));
        }
        for (int ia = 0; ia < rows; ++ia)
        {
            const int ea = Expand(a_lo + (row_first + ia) * step, q);
            int32_t* row = pair_squares + ia * stride;
#if defined(__x86_64__) || defined(__i386__)
            // (v - P)^2 summed per index: P2 and P3 are rounded thirds, taken as (x x 21846) >> 16, exact for
            // x <= 766; each index's n P^2 - 2 s P is P x (n P - 2 s), two of them per 16-bit multiply-add.
            const int32_t a_term = static_cast<int32_t>(ea * (n_k[0] * ea - 2 * s_k[0]) + q_sum);
            const __m128i third = _mm_set1_epi16(21846);
            const __m128i x2_base = _mm_set1_epi16(static_cast<int16_t>(2 * ea + 1));
            const __m128i x3_base = _mm_set1_epi16(static_cast<int16_t>(ea + 1));
            const __m128i n2 = _mm_set1_epi16(static_cast<int16_t>(n_k[2]));
            const __m128i n3 = _mm_set1_epi16(static_cast<int16_t>(n_k[3]));
            const __m128i s2 = _mm_set1_epi16(static_cast<int16_t>(2 * s_k[2]));
            const __m128i s3 = _mm_set1_epi16(static_cast<int16_t>(2 * s_k[3]));
            const __m128i base = _mm_set1_epi32(a_term);
            for (int ib = 0; ib < stride; ib += 8)
            {
                const __m128i eb = _mm_load_si128(reinterpret_cast<const __m128i*>(expanded_b + ib));
                const __m128i p2 = _mm_mulhi_epu16(_mm_add_epi16(x2_base, eb), third);
                const __m128i p3 = _mm_mulhi_epu16(_mm_add_epi16(x3_base, _mm_add_epi16(eb, eb)), third);
                const __m128i y2 = _mm_sub_epi16(_mm_mullo_epi16(p2, n2), s2);
                const __m128i y3 = _mm_sub_epi16(_mm_mullo_epi16(p3, n3), s3);
                const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(p2, p3), _mm_unpacklo_epi16(y2, y3));
                const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(p2, p3), _mm_unpackhi_epi16(y2, y3));
                const __m128i b_lo_terms = _mm_load_si128(reinterpret_cast<const __m128i*>(b_terms + ib));
                const __m128i b_hi_terms = _mm_load_si128(reinterpret_cast<const __m128i*>(b_terms + ib + 4));
                _mm_store_si128(reinterpret_cast<__m128i*>(row + ib),
                                _mm_add_epi32(_mm_add_epi32(lo, b_lo_terms), base));
                _mm_store_si128(reinterpret_cast<__m128i*>(row + ib + 4),
                                _mm_add_epi32(_mm_add_epi32(hi, b_hi_terms), base));
            }
#else
            for (int ib = 0; ib < width; ++ib)
            {
                row[ib] = static_cast<int32_t>(squares(ea, expanded_b[ib]));
            }
#endif
        }
        for (int ia = 0; ia < rows; ++ia)
        {
            for (int ib = width; ib < stride; ++ib)
            {
                pair_squares[ia * stride + ib] = INT32_MAX;
            }
        }
        // Any pair of the smallest squared error gives a float error no winner can exceed.
        const int smallest = Position_Of_Smallest(pair_squares, rows * stride);
        const int smallest_a = smallest / stride;
        const int smallest_b = smallest % stride;
        int64_t cut = -1;
        if (pair_squares[smallest] == 0 && 0.0f < limit)
        {
            // No error at all: the first such pair wins outright.
            limit = 0.0f;
            best_pair = (row_first + smallest_a) * b_count + column_first + smallest_b;
        }
        else
        {
            cut = std::min(
                cap, Squares_Cut(q,
                                 static_cast<double>(float_error(Expand(a_lo + (row_first + smallest_a) * step, q),
                                                                 expanded_b[smallest_b])),
                                 static_cast<double>(limit)));
        }
        const int total = rows * stride;
        // The pairs that can still win, scored eight at a time in (a, b) order; the first lowest error wins.
        int survivors[32 * 40];
        int survivor_count = 0;
        for (int at = Next_At_Most(pair_squares, 0, total, static_cast<int32_t>(cut)); at < total;
             at = Next_At_Most(pair_squares, at + 1, total, static_cast<int32_t>(cut)))
        {
            if (Lower_Bound(q, static_cast<uint32_t>(pair_squares[at])) < static_cast<double>(limit))
            {
                survivors[survivor_count++] = at;
            }
        }
        for (int first = 0; first < survivor_count; first += 8)
        {
            PAIR_BATCH batch;
            batch.m_Lanes = std::min(8, survivor_count - first);
            for (int j = 0; j < 8; ++j)
            {
                const int at = survivors[first + (j < batch.m_Lanes ? j : 0)];
                const int ea = Expand(a_lo + (row_first + at / stride) * step, q);
                const int eb = expanded_b[at % stride];
                batch.m_Palette[0][j] = static_cast<int16_t>(ea);
                batch.m_Palette[1][j] = static_cast<int16_t>(eb);
                batch.m_Palette[2][j] = kThird[static_cast<size_t>(2 * ea + eb)];
                batch.m_Palette[3][j] = kThird[static_cast<size_t>(ea + 2 * eb)];
            }
            float sums[8];
            Batch_Float_Errors(batch, values, chosen, count, 4, q, sums);
            for (int j = 0; j < batch.m_Lanes; ++j)
            {
                if (sums[j] < limit)
                {
                    limit = sums[j];
                    const int at = survivors[first + j];
                    best_pair = (row_first + at / stride) * b_count + column_first + at % stride;
                }
            }
        }
    }
    int best_a = a_lo;
    int best_b = b_lo;
    if (best_pair >= 0)
    {
        best_a = a_lo + best_pair / b_count * step;
        best_b = b_lo + best_pair % b_count * step;
    }

    fit.m_A[q] = {best_a, best_a};
    fit.m_B[q] = {best_b, best_b};
    return limit;
}
} // namespace zpx_tools::dxt
