#pragma once
// Lookup tables of the hand evaluator, built once per process from the order of the 7462 classes of
// five-card hands (1 the ace-high straight flush, 7462 seven-five-four-three-two in mixed suits).
// CHandCards rates five cards with the card codes, the flush and unique-five tables and a perfect hash of the
// prime product. The best five of five to seven cards take one lookup: a hand state (CHandState) adds one
// combined entry per card, by its compact index 0 to 51 (suit x 13 + rank - 2, the order of a fresh deck):
// rank counts, suit counts and the card's bit. A suit count of five or more picks the flush table by the
// suit's ranks; otherwise the rank counts are looked up in a perfect hash per card count. From the value,
// the rank counts of the five cards it stands for give the cards themselves without rating any subset.
// The tables are constant after construction, so any number of threads may read them at once.

#include "engine/cards/Card.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// Per-card tables, computed at compile time.
namespace handtables {

inline constexpr int RANK_PRIMES[13] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};

// Five-card codes by rank x 4 + suit.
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

// The combined entry of one card: its key (three bits per rank count at bits 0 to 38, four bits per suit
// count at bits 40 to 55, four bits counting no card at bits 56 to 59, four bits counting the cards at 60
// to 63) and its bit (bit suit x 16 + rank - 2).
struct SCardEntry
{
    uint64_t key;
    uint64_t bit;
};

// Entries by compact index 0 to 51; 52 to 63 count as no card.
constexpr std::array<SCardEntry, 64> MakeEntries()
{
    std::array<SCardEntry, 64> entries{};
    for (int index = 0; index < 64; ++index)
        entries[index] = SCardEntry{1ull << 56, 0};
    for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit)
        for (int r = 0; r < 13; ++r)
            entries[suit * 13 + r] = SCardEntry{(1ull << (3 * r)) + (1ull << (40 + 4 * suit)) + (1ull << 60),
                                                1ull << (16 * suit + r)};
    return entries;
}

// Compact index by rank x 4 + suit; 63 (no card) for rank 0.
constexpr std::array<uint8_t, 60> MakeIndexes()
{
    std::array<uint8_t, 60> indexes{};
    for (int i = 0; i < 60; ++i)
        indexes[i] = 63;
    for (int rank = CCard::RANK_LOWEST; rank <= CCard::RANK_ACE; ++rank)
        for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit)
            indexes[rank * 4 + suit] = static_cast<uint8_t>(suit * 13 + rank - 2);
    return indexes;
}

// The keys alone by any byte: the fast seven-card entry adds them with one read each, and a byte outside
// 0 to 51 counts as no card.
constexpr std::array<uint64_t, 256> MakeKeys()
{
    std::array<uint64_t, 256> keys{};
    const std::array<SCardEntry, 64> entries = MakeEntries();
    for (int index = 0; index < 256; ++index)
        keys[index] = index < 52 ? entries[index].key : 1ull << 56;
    return keys;
}

inline constexpr std::array<uint32_t, 60> CODES = MakeCodes();
inline constexpr std::array<SCardEntry, 64> ENTRIES = MakeEntries();
inline constexpr std::array<uint64_t, 256> KEYS = MakeKeys();
inline constexpr std::array<uint8_t, 60> INDEXES = MakeIndexes();

} // namespace handtables

// The running state of a hand of up to seven cards, built one card at a time: the sum of the cards' keys
// and the set of their bits. A plain value; adding is a few additions, so a table, the odds and the
// computer players keep one as cards arrive, and the board's state is shared by every hand built on it.
class CHandState
{
public:
    // Starting suit counts of 3 make bit 3 of a suit's count the sign of five or more cards of that suit.
    static constexpr uint64_t KEY_START = 0x3333ull << 40;
    static constexpr uint64_t KEY_FLUSH = 0x8888ull << 40;
    static constexpr uint64_t KEY_RANKS = (1ull << 39) - 1;
    static constexpr uint64_t KEY_NO_CARD = 0xFull << 56;
    static constexpr int COUNT_SHIFT = 60;
    // The rank-count hashes take the key shifted left by this: the rank counts alone, in the top bits.
    static constexpr int RANK_HASH_SHIFT = 25;

    // Adds the card of compact index 0 to 51; another index adds no card, which makes the hand invalid.
    void Add(unsigned index)
    {
        const handtables::SCardEntry& entry = handtables::ENTRIES[index < 52 ? index : 63];
        m_key += entry.key;
        m_repeated |= m_set & entry.bit;
        m_set |= entry.bit;
    }
    void Add(const CCard& card) { Add(IndexOf(card)); }

    // Real cards added (no card aside).
    int Count() const { return static_cast<int>(m_key >> COUNT_SHIFT); }
    // Every card added was a real card, each once.
    bool IsValid() const { return (m_key & KEY_NO_CARD) == 0 && m_repeated == 0; }
    uint64_t Key() const { return m_key; }
    uint64_t Set() const { return m_set; }
    // Cards of the suit (0 to 3) among the cards added.
    int SuitCount(int suit) const { return static_cast<int>((m_key >> (40 + 4 * suit)) & 0xF) - 3; }
    // Ranks (bit rank - 2) of the suit's cards.
    unsigned SuitRanks(int suit) const { return static_cast<unsigned>(m_set >> (16 * suit)) & 0x1FFF; }

    // Compact index of a card: suit x 13 + rank - 2; 63 (no card) for rank 0.
    static unsigned IndexOf(const CCard& card)
    {
        return handtables::INDEXES[static_cast<unsigned>(card.GetRank()) * 4u +
                                   static_cast<unsigned>(card.GetSuit())];
    }

private:
    uint64_t m_key = KEY_START;
    uint64_t m_set = 0;
    uint64_t m_repeated = 0;
};

class CHandTables
{
public:
    static constexpr int NO_HAND = 9999;
    // In a value's picks: the five cards are of one suit.
    static constexpr uint64_t PICK_FLUSH = 1ull << 63;

    // The tables of the process, built on first use.
    static const CHandTables& Get()
    {
        static const CHandTables s_tables;
        return s_tables;
    }

    // Index of a card in the five-card codes: rank x 4 + suit (0 to 59; entries of rank 0 and 1 are empty).
    static unsigned CardIndex(const CCard& card)
    {
        return static_cast<unsigned>(card.GetRank()) * 4u + static_cast<unsigned>(card.GetSuit());
    }

    // The five-card code: rank bit (16 + rank - 2), suit bit (spade 0x8000 to diamond 0x1000), rank - 2 in
    // bits 8 to 11 and the rank's prime in bits 0 to 7; 0 for no card.
    static uint32_t CardCode(const CCard& card) { return handtables::CODES[CardIndex(card)]; }

    // Value of five suited cards by their 13-bit rank mask (bit rank - 2). Masks of six or seven ranks give
    // the best five of them; masks of fewer than five give 0.
    int FlushValue(unsigned mask) const { return m_flush[mask & 0x1FFF]; }
    // Value of five different ranks in mixed suits by their rank mask; 0 unless the mask has five bits.
    int UniqueValue(unsigned mask) const { return m_unique[mask & 0x1FFF]; }
    // Value of a hand with two or more cards of one rank, by the product of its five rank primes.
    int PairedValue(uint32_t primeProduct) const { return m_paired.Find(primeProduct); }

    // Value of the best five of count (5 to 7) cards without a flush, by the rank counts of their key.
    int RankValue(uint64_t key, int count) const
    {
        const uint64_t ranks = key << CHandState::RANK_HASH_SHIFT;
        if (count == 7)
            return m_seven.Find(ranks);
        if (count == 6)
            return m_six.Find(ranks);
        return m_five.Find(ranks);
    }

    // Value of the best five of 5 to 7 different real cards from their key and their bit set.
    int ValueOf(uint64_t key, uint64_t cardSet) const
    {
        const uint64_t flush = key & CHandState::KEY_FLUSH;
        if (flush != 0) {
            const int suit = (std::countr_zero(flush) - 43) >> 2;
            return m_flush[(cardSet >> (16 * suit)) & 0x1FFF];
        }
        return RankValue(key, static_cast<int>(key >> CHandState::COUNT_SHIFT));
    }

    // Value of the best five of the state's cards; NO_HAND unless it holds 5 to 7 different real cards.
    int Value(const CHandState& hand) const
    {
        const int count = hand.Count();
        if (!hand.IsValid() || count < 5 || count > 7)
            return NO_HAND;
        return ValueOf(hand.Key(), hand.Set());
    }

    // Value of the best five of seven cards by their compact indexes, which must be different; an index
    // outside 0 to 51 gives NO_HAND. The fast entry of the evaluator: the keys alone are added, and the
    // card bits only in the rare case of a flush.
    int SevenValue(const uint8_t* indexes) const
    {
        // Two cards at a time: the key of a pair of bytes is read as one 16-bit index (the sum is the same
        // whichever byte comes first, so the byte order of the machine does not matter).
        uint16_t first;
        uint16_t second;
        uint16_t third;
        std::memcpy(&first, indexes, 2);
        std::memcpy(&second, indexes + 2, 2);
        std::memcpy(&third, indexes + 4, 2);
        const uint64_t key = CHandState::KEY_START + (m_pairKeys[first] + m_pairKeys[second]) +
                             (m_pairKeys[third] + handtables::KEYS[indexes[6]]);
        if ((key & (CHandState::KEY_FLUSH | CHandState::KEY_NO_CARD)) == 0) [[likely]]
            return m_seven.Find(key << CHandState::RANK_HASH_SHIFT);
        return SevenFlushValue(key, indexes);
    }

    // Value of the best five of 5 to 7 cards by compact indexes; NO_HAND for another count, an index outside
    // 0 to 51 or a card twice.
    int BestValue(const uint8_t* indexes, int count) const
    {
        if (indexes == nullptr || count < 5 || count > 7)
            return NO_HAND;
        CHandState hand;
        for (int i = 0; i < count; ++i)
            hand.Add(indexes[i]);
        return Value(hand);
    }

    // Value of the best five of 5 to 7 cards; NO_HAND for another count, no card among them or a card twice.
    int BestValue(const CCard* cards, int count) const
    {
        if (cards == nullptr || count < 5 || count > 7)
            return NO_HAND;
        CHandState hand;
        for (int i = 0; i < count; ++i)
            hand.Add(cards[i]);
        return Value(hand);
    }

    // The five cards a value stands for: their rank counts (three bits per rank, as in a key), with
    // PICK_FLUSH when they are of one suit. 0 for a value outside 1 to 7462.
    uint64_t PicksOf(int value) const
    {
        return value >= 1 && value <= 7462 ? m_picks[static_cast<size_t>(value)] : 0;
    }

private:
    CHandTables();

    // SevenValue of a flush or of no card: kept out of line, so that the common case stays short.
    int SevenFlushValue(uint64_t key, const uint8_t* indexes) const;

    std::array<uint16_t, 8192> m_flush{};
    std::array<uint16_t, 8192> m_unique{};
    CPerfectHash<11, 13> m_paired;
    // Rank counts of five, six and seven cards to the value of their best five (flushes aside).
    CPerfectHash<11, 13> m_five;
    CPerfectHash<13, 15> m_six;
    CPerfectHash<14, 16> m_seven;
    std::array<uint64_t, 7463> m_picks{};
    // Keys of two cards by the two bytes of their indexes (first + 256 x second). Only the entries of real
    // cards are read in practice, about 23 KB of the table.
    std::array<uint64_t, 65536> m_pairKeys{};
};
