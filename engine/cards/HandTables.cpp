/*
 * Fills the evaluator's tables by listing the 7462 five-card hand classes strongest first and
 * numbering them from 1. Each number is stored under its flush mask, unique-rank mask, prime
 * product or rank counts, and its rank counts go into m_picks. Six- and seven-rank flush masks,
 * and six- and seven-card rank counts, then take the lowest value among their five-card subsets,
 * so they depend on the five-card tables being complete. Each perfect hash takes the first
 * multiplier from a fixed list that builds.
 */
#include "engine/cards/HandTables.h"

#include <algorithm>
#include <cstdlib>

namespace {

using CRankCounts = std::array<int, 13>;
using CEntries = std::vector<std::pair<uint64_t, uint16_t>>;

// Each rank count takes three bits, rank r at bit 3r; counts never exceed 4, so one field never
// carries into the next. Example: a pair of aces (r 12) adds 2 << 36.
uint64_t RankKey(const CRankCounts& counts)
{
    uint64_t key = 0;
    for (int r = 0; r < 13; ++r)
        key += static_cast<uint64_t>(counts[r]) << (3 * r);
    return key;
}

// Different rank multisets give different products. The largest, four aces and a king, is 41^4 x
// 37 = 104553157, which fits in 32 bits.
uint32_t PrimeProduct(const CRankCounts& counts)
{
    uint32_t product = 1;
    for (int r = 0; r < 13; ++r)
        for (int k = 0; k < counts[r]; ++k)
            product *= static_cast<uint32_t>(handtables::RANK_PRIMES[r]);
    return product;
}

CRankCounts CountsOfMask(unsigned mask)
{
    CRankCounts counts{};
    for (int r = 0; r < 13; ++r)
        counts[r] = (mask >> r) & 1;
    return counts;
}

// Every rank-count vector of total cards with at most four of a rank, handed to visit.
template <typename Visit> void ForEachCounts(int total, Visit&& visit)
{
    CRankCounts counts{};
    // The generic lambda is passed to itself and picks a count for each rank in turn, handing on
    // what is left; a vector is visited only if it uses up exactly total by the thirteenth rank.
    auto recurse = [&](auto&& self, int rank, int left) -> void {
        if (rank == 13) {
            if (left == 0)
                visit(counts);
            return;
        }
        for (int c = std::min(4, left); c >= 0; --c) {
            counts[rank] = c;
            self(self, rank + 1, left - c);
        }
        counts[rank] = 0;
    };
    recurse(recurse, 0, total);
}

// Every choice of five cards out of counts, as rank counts, handed to visit.
template <typename Visit> void ForEachFive(const CRankCounts& from, Visit&& visit)
{
    CRankCounts pick{};
    auto recurse = [&](auto&& self, int rank, int left) -> void {
        if (rank == 13) {
            if (left == 0)
                visit(pick);
            return;
        }
        for (int c = std::min(from[rank], left); c >= 0; --c) {
            pick[rank] = c;
            self(self, rank + 1, left - c);
        }
        pick[rank] = 0;
    };
    recurse(recurse, 0, 5);
}

template <typename Hash> void BuildHash(Hash& hash, const CEntries& entries)
{
    // The build is deterministic: the same multiplier succeeds every time; the later ones are spares.
    static constexpr uint64_t kMultipliers[] = {
        0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull,
        0x589965CC75374CC3ull, 0x1D8E4E27C47D124Full, 0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull,
        0x94D049BB133111EBull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xFF51AFD7ED558CCDull,
        0xC4CEB9FE1A85EC53ull, 0x87C37B91114253D5ull, 0x4CF5AD432745937Full, 0x2127599BF4325C37ull};
    // If no multiplier builds, the process aborts rather than keep a half-filled table.
    for (uint64_t multiplier : kMultipliers)
        if (hash.Build(entries, multiplier))
            return;
    std::abort();
}

} // namespace

CHandTables::CHandTables()
{
    // Each entry sums the keys of the low and high index bytes, so SevenValue reads two cards with
    // one lookup; a byte of 52 or more adds the no-card key.
    for (unsigned pair = 0; pair < m_pairKeys.size(); ++pair)
        m_pairKeys[pair] = handtables::KEYS[pair & 0xFF] + handtables::KEYS[pair >> 8];

    // Straights from ace-high down to the five-high straight, where the ace counts low.
    std::vector<unsigned> straights;
    // With high 12 the mask is 0x1F << 8, bits 8 to 12 (ten to ace); high 4 is the six-high
    // straight.
    for (int high = 12; high >= 4; --high)
        straights.push_back(0x1Fu << (high - 4));
    // Bits 0 to 3 (two to five) and bit 12 (ace).
    straights.push_back(0x100Fu);
    auto isStraight = [&](unsigned mask) {
        return std::find(straights.begin(), straights.end(), mask) != straights.end();
    };
    // Five different ranks, strongest first: as numbers, masks of five bits sort by their ranks from the top.
    std::vector<unsigned> fiveRanks;
    // The 10 straights are left out of the 1287 five-bit masks, which leaves 1277.
    for (unsigned mask = 0x1FFF; mask > 0; --mask)
        if (std::popcount(mask) == 5 && !isStraight(mask))
            fiveRanks.push_back(mask);

    CEntries paired;
    CEntries five;
    // Each add takes the next number, so the listing order alone decides strength.
    int value = 1;
    auto addFlush = [&](unsigned mask) {
        m_flush[mask] = static_cast<uint16_t>(value);
        m_picks[static_cast<size_t>(value)] = RankKey(CountsOfMask(mask)) | PICK_FLUSH;
        ++value;
    };
    auto addPaired = [&](const CRankCounts& counts) {
        m_picks[static_cast<size_t>(value)] = RankKey(counts);
        paired.emplace_back(PrimeProduct(counts), static_cast<uint16_t>(value));
        five.emplace_back(RankKey(counts) << CHandState::RANK_HASH_SHIFT, static_cast<uint16_t>(value));
        ++value;
    };
    // Flushes never enter m_five, because suited hands are rated by the flush table.
    auto addUnique = [&](unsigned mask) {
        m_picks[static_cast<size_t>(value)] = RankKey(CountsOfMask(mask));
        m_unique[mask] = static_cast<uint16_t>(value);
        five.emplace_back(RankKey(CountsOfMask(mask)) << CHandState::RANK_HASH_SHIFT,
                          static_cast<uint16_t>(value));
        ++value;
    };

    for (unsigned mask : straights)
        addFlush(mask);
    // Four of a kind gets 11 to 166; value 11 is four aces with a king.
    for (int quad = 12; quad >= 0; --quad)
        for (int kicker = 12; kicker >= 0; --kicker)
            if (kicker != quad) {
                CRankCounts counts{};
                counts[quad] = 4;
                counts[kicker] = 1;
                addPaired(counts);
            }
    // Full houses get 167 to 322, flushes 323 to 1599 and straights 1600 to 1609.
    for (int three = 12; three >= 0; --three)
        for (int two = 12; two >= 0; --two)
            if (two != three) {
                CRankCounts counts{};
                counts[three] = 3;
                counts[two] = 2;
                addPaired(counts);
            }
    for (unsigned mask : fiveRanks)
        addFlush(mask);
    for (unsigned mask : straights)
        addUnique(mask);
    // Three of a kind gets 1610 to 2467, then two pair 2468 to 3325.
    for (int three = 12; three >= 0; --three)
        for (int a = 12; a >= 0; --a)
            for (int b = a - 1; b >= 0; --b)
                if (a != three && b != three) {
                    CRankCounts counts{};
                    counts[three] = 3;
                    counts[a] = 1;
                    counts[b] = 1;
                    addPaired(counts);
                }
    for (int high = 12; high >= 0; --high)
        for (int low = high - 1; low >= 0; --low)
            for (int kicker = 12; kicker >= 0; --kicker)
                if (kicker != high && kicker != low) {
                    CRankCounts counts{};
                    counts[high] = 2;
                    counts[low] = 2;
                    counts[kicker] = 1;
                    addPaired(counts);
                }
    // One pair gets 3326 to 6185 and high card 6186 to 7462, the same boundaries that
    // CHandCards::CategoryOf uses.
    for (int pair = 12; pair >= 0; --pair)
        for (int a = 12; a >= 0; --a)
            for (int b = a - 1; b >= 0; --b)
                for (int c = b - 1; c >= 0; --c)
                    if (a != pair && b != pair && c != pair) {
                        CRankCounts counts{};
                        counts[pair] = 2;
                        counts[a] = 1;
                        counts[b] = 1;
                        counts[c] = 1;
                        addPaired(counts);
                    }
    for (unsigned mask : fiveRanks)
        addUnique(mask);

    // Six or seven suited ranks: the best five of them, one rank fewer at a time.
    for (int bits = 6; bits <= 7; ++bits)
        for (unsigned mask = 0; mask < 0x2000; ++mask)
            if (std::popcount(mask) == bits) {
                uint16_t best = NO_HAND;
                // rest & -rest isolates the lowest remaining bit, so each pass drops one rank; all
                // six-rank masks are filled before any seven-rank mask reads them.
                for (unsigned rest = mask; rest != 0; rest &= rest - 1)
                    best = std::min(best, m_flush[mask & ~(rest & -rest)]);
                m_flush[mask] = best;
            }

    BuildHash(m_paired, paired);
    // m_five is built here because the loop below looks up five-card picks in it.
    BuildHash(m_five, five);

    // Six or seven cards without a flush: the best five of the rank counts.
    for (int total = 6; total <= 7; ++total) {
        CEntries entries;
        ForEachCounts(total, [&](const CRankCounts& counts) {
            uint16_t best = NO_HAND;
            ForEachFive(counts, [&](const CRankCounts& pick) {
                // The shift matches RankValue, which shifts a whole key so its suit and count
                // fields fall off the top (39 + 25 = 64).
                best = std::min(best, m_five.Find(RankKey(pick) << CHandState::RANK_HASH_SHIFT));
            });
            entries.emplace_back(RankKey(counts) << CHandState::RANK_HASH_SHIFT, best);
        });
        if (total == 6)
            BuildHash(m_six, entries);
        else
            BuildHash(m_seven, entries);
    }
}

int CHandTables::SevenFlushValue(uint64_t key, const uint8_t* indexes) const
{
    // This is reached only for a flush or no card. Once no card is ruled out, every byte is 0 to
    // 51, so masking with 63 leaves it unchanged.
    if ((key & CHandState::KEY_NO_CARD) != 0)
        return NO_HAND;
    uint64_t set = 0;
    for (int i = 0; i < 7; ++i)
        set |= handtables::ENTRIES[indexes[i] & 63].bit;
    return ValueOf(key, set);
}
