#pragma once
// Lookup tables of the hand evaluator, built once per process from the order of the 7462 classes of
// five-card hands (1 the ace-high straight flush, 7462 seven-five-four-three-two in mixed suits).
// CHandCards rates five cards with the card codes, the flush and unique-five tables and a perfect hash of the
// prime product; CTableCards rates the best five of five to seven cards with one lookup, by adding per-card
// keys (rank counts and suit counts) and looking the rank counts up in a perfect hash per card count.
// The tables are constant after construction, so any number of threads may read them at once.

#include "engine/Card.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

// A perfect hash from a fixed set of 64-bit keys to 16-bit values. The key is multiplied by an odd constant;
// the top bits of the product pick a bucket, the bits below them a slot, which the bucket's seed moves
// (exclusive or) so that the keys of one bucket land on free slots. A key outside the set gives an arbitrary
// value.
template <int BucketBits, int SlotBits> class CPerfectHash
{
public:
    // Builds the map; false when two keys share bucket and slot bits or a bucket found no seed (the caller
    // tries another multiplier).
    bool Build(const std::vector<std::pair<uint64_t, uint16_t>>& entries, uint64_t multiplier);

    uint16_t Find(uint64_t key) const
    {
        const uint64_t h = key * m_multiplier;
        return m_values[((h >> SLOT_SHIFT) & SLOT_MASK) ^ m_seeds[h >> BUCKET_SHIFT]];
    }

private:
    static constexpr int BUCKET_SHIFT = 64 - BucketBits;
    static constexpr int SLOT_SHIFT = 64 - BucketBits - SlotBits;
    static constexpr uint64_t SLOT_MASK = (uint64_t{1} << SlotBits) - 1;

    uint64_t m_multiplier = 1;
    std::array<uint16_t, size_t{1} << BucketBits> m_seeds{};
    std::array<uint16_t, size_t{1} << SlotBits> m_values{};
};

template <int BucketBits, int SlotBits>
bool CPerfectHash<BucketBits, SlotBits>::Build(const std::vector<std::pair<uint64_t, uint16_t>>& entries,
                                               uint64_t multiplier)
{
    static_assert(SlotBits <= 16, "seeds are 16-bit slot offsets");
    constexpr size_t bucketCount = size_t{1} << BucketBits;
    constexpr size_t slotCount = size_t{1} << SlotBits;
    m_multiplier = multiplier;
    m_seeds.fill(0);
    m_values.fill(0);

    std::vector<std::vector<size_t>> buckets(bucketCount);
    for (size_t i = 0; i < entries.size(); ++i)
        buckets[(entries[i].first * multiplier) >> BUCKET_SHIFT].push_back(i);
    std::vector<size_t> order(bucketCount);
    for (size_t b = 0; b < bucketCount; ++b)
        order[b] = b;
    // Crowded buckets first, while most slots are still free.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<uint8_t> used(slotCount, 0);
    std::vector<size_t> bases;
    for (size_t b : order) {
        const std::vector<size_t>& members = buckets[b];
        if (members.empty())
            break;
        bases.clear();
        for (size_t i : members)
            bases.push_back(((entries[i].first * multiplier) >> SLOT_SHIFT) & SLOT_MASK);
        bool placed = false;
        for (size_t seed = 0; seed < slotCount && !placed; ++seed) {
            size_t k = 0;
            while (k < bases.size() && !used[bases[k] ^ seed]) {
                used[bases[k] ^ seed] = 1;
                ++k;
            }
            if (k == bases.size()) {
                placed = true;
                m_seeds[b] = static_cast<uint16_t>(seed);
                for (size_t m = 0; m < members.size(); ++m)
                    m_values[bases[m] ^ seed] = entries[members[m]].second;
            } else {
                // Two keys of the bucket on one slot (whatever the seed) or a slot taken: undo and go on.
                for (size_t m = 0; m < k; ++m)
                    used[bases[m] ^ seed] = 0;
            }
        }
        if (!placed)
            return false;
    }
    return true;
}

// Per-card tables indexed by rank x 4 + suit, computed at compile time.
namespace handtables {

inline constexpr int RANK_PRIMES[13] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};

constexpr std::array<uint32_t, 60> MakeCodes()
{
    std::array<uint32_t, 60> codes{};
    for (int rank = CCard::RANK_LOWEST; rank <= CCard::RANK_ACE; ++rank)
        for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit)
            codes[rank * 4 + suit] = (1u << (16 + rank - 2)) | (0x8000u >> suit) |
                                     (static_cast<uint32_t>(rank - 2) << 8) |
                                     static_cast<uint32_t>(RANK_PRIMES[rank - 2]);
    return codes;
}

constexpr std::array<uint64_t, 60> MakeKeys()
{
    std::array<uint64_t, 60> keys{};
    // No card counts at bits 56 to 59, so that a sum tells at once whether one was among the cards.
    for (int index = 0; index < 8; ++index)
        keys[index] = 1ull << 56;
    for (int rank = CCard::RANK_LOWEST; rank <= CCard::RANK_ACE; ++rank)
        for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit)
            keys[rank * 4 + suit] = (1ull << (3 * (rank - 2))) + (1ull << (40 + 4 * suit));
    return keys;
}

constexpr std::array<uint64_t, 60> MakeBits()
{
    std::array<uint64_t, 60> bits{};
    for (int rank = CCard::RANK_LOWEST; rank <= CCard::RANK_ACE; ++rank)
        for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit)
            bits[rank * 4 + suit] = 1ull << (16 * suit + rank - 2);
    return bits;
}

inline constexpr std::array<uint32_t, 60> CODES = MakeCodes();
inline constexpr std::array<uint64_t, 60> KEYS = MakeKeys();
inline constexpr std::array<uint64_t, 60> BITS = MakeBits();

} // namespace handtables

class CHandTables
{
public:
    static constexpr int NO_HAND = 9999;

    // The tables of the process, built on first use.
    static const CHandTables& Get()
    {
        static const CHandTables s_tables;
        return s_tables;
    }

    // Index of a card in the per-card tables: rank x 4 + suit (0 to 59; entries of rank 0 and 1 are empty).
    static unsigned CardIndex(const CCard& card)
    {
        return static_cast<unsigned>(card.GetRank()) * 4u + static_cast<unsigned>(card.GetSuit());
    }

    // The five-card code: rank bit (16 + rank - 2), suit bit (spade 0x8000 to diamond 0x1000), rank - 2 in
    // bits 8 to 11 and the rank's prime in bits 0 to 7; 0 for no card.
    static uint32_t CardCode(const CCard& card) { return CODES[CardIndex(card)]; }

    // Value of five suited cards by their 13-bit rank mask (bit rank - 2). Masks of six or seven ranks give
    // the best five of them; masks of fewer than five give 0.
    int FlushValue(unsigned mask) const { return m_flush[mask & 0x1FFF]; }
    // Value of five different ranks in mixed suits by their rank mask; 0 unless the mask has five bits.
    int UniqueValue(unsigned mask) const { return m_unique[mask & 0x1FFF]; }
    // Value of a hand with two or more cards of one rank, by the product of its five rank primes.
    int PairedValue(uint32_t primeProduct) const { return m_paired.Find(primeProduct); }

    // Per-card key of the sum: three bits per rank count (ranks 2 to 14 at bits 0 to 38), four bits per suit
    // count (bits 40 to 55) and four bits counting no card (bits 56 to 59). A sum starts at KEY_START, whose
    // suit counts of 3 make bit 3 of a suit's count the sign of five or more cards of that suit.
    static constexpr uint64_t KEY_START = 0x3333ull << 40;
    static constexpr uint64_t KEY_FLUSH = 0x8888ull << 40;
    static constexpr uint64_t KEY_RANKS = (1ull << 39) - 1;
    static constexpr uint64_t KEY_NO_CARD = 0xFull << 56;
    static uint64_t CardKey(const CCard& card) { return KEYS[CardIndex(card)]; }
    // One bit per card, bit suit x 16 + rank - 2, 0 for no card: the cards' set and the flush suit's ranks.
    static uint64_t CardBit(const CCard& card) { return BITS[CardIndex(card)]; }

    // Whether count cards are all real and all different, from the sum of their keys and the sum and the
    // union of their bits: a card repeated makes the sum of bits exceed their union.
    static bool AllDifferent(uint64_t keySum, uint64_t bitSum, uint64_t cardSet)
    {
        return (keySum & KEY_NO_CARD) == 0 && bitSum == cardSet;
    }

    // Value of the best five of count (5 to 7) different real cards from their key sum and their bit set.
    int ValueOf(uint64_t keySum, uint64_t cardSet, int count) const
    {
        const uint64_t flush = keySum & KEY_FLUSH;
        if (flush != 0) {
            const int suit = (std::countr_zero(flush) - 43) >> 2;
            return m_flush[(cardSet >> (16 * suit)) & 0x1FFF];
        }
        const uint64_t ranks = keySum & KEY_RANKS;
        if (count == 7)
            return m_seven.Find(ranks);
        if (count == 6)
            return m_six.Find(ranks);
        return m_five.Find(ranks);
    }

    // Value of the best five of 5 to 7 cards; NO_HAND for another count, no card among them or a card twice.
    int BestValue(const CCard* cards, int count) const
    {
        if (cards == nullptr || count < 5 || count > 7)
            return NO_HAND;
        uint64_t sum = KEY_START;
        uint64_t bitSum = 0;
        uint64_t set = 0;
        for (int i = 0; i < count; ++i) {
            const unsigned index = CardIndex(cards[i]);
            sum += KEYS[index];
            bitSum += BITS[index];
            set |= BITS[index];
        }
        if (!AllDifferent(sum, bitSum, set))
            return NO_HAND;
        return ValueOf(sum, set, count);
    }

private:
    CHandTables();

    static constexpr const std::array<uint32_t, 60>& CODES = handtables::CODES;
    static constexpr const std::array<uint64_t, 60>& KEYS = handtables::KEYS;
    static constexpr const std::array<uint64_t, 60>& BITS = handtables::BITS;

    std::array<uint16_t, 8192> m_flush{};
    std::array<uint16_t, 8192> m_unique{};
    CPerfectHash<11, 13> m_paired;
    // Rank counts of five, six and seven cards to the value of their best five (flushes aside).
    CPerfectHash<11, 13> m_five;
    CPerfectHash<13, 15> m_six;
    CPerfectHash<14, 16> m_seven;
};
