#pragma once
// Random source of the system: a ChaCha20 key stream used as a generator.
// Production generators are keyed from the operating system's entropy (std::random_device); a test fixes
// the process seed with CRandom::SetTestSeed so that every generator made afterwards is deterministic.
// Header-only and standard-library-only, so the card code can use it in both programs.
// Not thread-safe: every thread or table owns its own generator.

#include <array>
#include <atomic>
#include <cstdint>
#include <random>

class CRandom
{
public:
    // Keyed from the operating system, or from the test seed when one is set.
    CRandom()
    {
        uint64_t base = s_testSeedBase.load();
        if (base != 0) {
            Seed(base + s_testSeedCounter.fetch_add(1));
            return;
        }
        std::random_device device;
        std::array<uint32_t, 8> key{};
        for (auto& word : key)
            word = device();
        SetKey(key, device());
    }

    explicit CRandom(uint64_t seed) { Seed(seed); }

    void Seed(uint64_t seed)
    {
        // Expand the seed into a key with splitmix64 so that close seeds give unrelated streams.
        std::array<uint32_t, 8> key{};
        uint64_t x = seed;
        for (size_t i = 0; i < key.size(); i += 2) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            key[i] = static_cast<uint32_t>(z);
            key[i + 1] = static_cast<uint32_t>(z >> 32);
        }
        SetKey(key, static_cast<uint32_t>(seed >> 32));
    }

    // The next 32-bit value.
    uint32_t Next()
    {
        if (m_used == 16)
            Refill();
        return m_block[m_used++];
    }

    // A draw from 0 to n - 1: the next value modulo n. n below 1 gives 0.
    int Below(int n)
    {
        if (n < 1)
            return 0;
        return static_cast<int>(Next() % static_cast<uint32_t>(n));
    }

    // Makes every default-constructed generator deterministic (0 goes back to the operating system).
    static void SetTestSeed(uint64_t base)
    {
        s_testSeedBase.store(base);
        s_testSeedCounter.store(0);
    }

private:
    static uint32_t Rotl(uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

    static void QuarterRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d)
    {
        a += b; d ^= a; d = Rotl(d, 16);
        c += d; b ^= c; b = Rotl(b, 12);
        a += b; d ^= a; d = Rotl(d, 8);
        c += d; b ^= c; b = Rotl(b, 7);
    }

    void SetKey(const std::array<uint32_t, 8>& key, uint32_t nonce)
    {
        m_state[0] = 0x61707865;
        m_state[1] = 0x3320646e;
        m_state[2] = 0x79622d32;
        m_state[3] = 0x6b206574;
        for (int i = 0; i < 8; ++i)
            m_state[4 + i] = key[i];
        m_state[12] = 0;
        m_state[13] = 0;
        m_state[14] = nonce;
        m_state[15] = 0;
        m_used = 16;
    }

    void Refill()
    {
        std::array<uint32_t, 16> x = m_state;
        for (int round = 0; round < 10; ++round) {
            QuarterRound(x[0], x[4], x[8], x[12]);
            QuarterRound(x[1], x[5], x[9], x[13]);
            QuarterRound(x[2], x[6], x[10], x[14]);
            QuarterRound(x[3], x[7], x[11], x[15]);
            QuarterRound(x[0], x[5], x[10], x[15]);
            QuarterRound(x[1], x[6], x[11], x[12]);
            QuarterRound(x[2], x[7], x[8], x[13]);
            QuarterRound(x[3], x[4], x[9], x[14]);
        }
        for (int i = 0; i < 16; ++i)
            m_block[i] = x[i] + m_state[i];
        if (++m_state[12] == 0)
            ++m_state[13];
        m_used = 0;
    }

    std::array<uint32_t, 16> m_state{};
    std::array<uint32_t, 16> m_block{};
    int m_used = 16;

    static inline std::atomic<uint64_t> s_testSeedBase{0};
    static inline std::atomic<uint64_t> s_testSeedCounter{0};
};
