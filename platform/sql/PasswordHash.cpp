/*
 * Hashes and checks passwords with libsodium at a cost held in two process-wide atomics, which
 * each hash and each check reads afresh. Verify counts every check, and counts separately those
 * whose stored hash carries the current cost. VerifyNothing runs the same check against a hash of
 * random bytes and rebuilds that hash whenever the cost changes. The cost setters only move the
 * atomics, so stored hashes keep their own cost.
 */
#include "platform/sql/PasswordHash.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<unsigned long long> g_operations{crypto_pwhash_OPSLIMIT_INTERACTIVE};
std::atomic<size_t> g_memory{crypto_pwhash_MEMLIMIT_INTERACTIVE};
std::atomic<int64_t> g_verifications{0};
std::atomic<int64_t> g_verificationsAtCost{0};

bool SodiumReady()
{
    // sodium_init is safe to call from several threads; the first call sets the library up.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::string CPasswordHash::Hash(const std::string& password)
{
    if (!SodiumReady())
        return {};
    // The buffer has the library's full hash-text size; the written hash ends at a zero byte,
    // which is where the string copy stops.
    std::vector<char> out(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), g_operations.load(),
                          g_memory.load()) != 0)
        return {};
    return std::string(out.data());
}

bool CPasswordHash::Verify(const std::string& storedHash, const std::string& password)
{
    if (!SodiumReady())
        return false;
    // A hash text always ends well inside the library's buffer size and holds no zero byte.
    if (storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES ||
        storedHash.find('\0') != std::string::npos)
        return false;
    g_verifications.fetch_add(1);
    // A return of 0 means the stored hash's parameters equal the current cost, and only those
    // checks are counted as at-cost.
    if (crypto_pwhash_str_needs_rehash(storedHash.c_str(), g_operations.load(), g_memory.load()) == 0)
        g_verificationsAtCost.fetch_add(1);
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

bool CPasswordHash::VerifyNothing(const std::string& password)
{
    // One hash of a random text per cost, made when first needed and whenever the cost changed.
    static std::mutex s_mutex;
    static std::string s_hash;
    static unsigned long long s_operations = 0;
    static size_t s_memory = 0;
    std::string hash;
    {
        // The lock covers only building and copying the hash. The slow verification runs after
        // release, so concurrent log-ons do not queue behind one another.
        std::lock_guard<std::mutex> guard(s_mutex);
        if (s_hash.empty() || s_operations != g_operations.load() || s_memory != g_memory.load()) {
            if (!SodiumReady())
                return false;
            unsigned char secret[16];
            // Sixteen random bytes make a password nobody can supply; they are wiped once hashed.
            randombytes_buf(secret, sizeof(secret));
            s_operations = g_operations.load();
            s_memory = g_memory.load();
            s_hash = Hash(std::string(reinterpret_cast<const char*>(secret), sizeof(secret)));
            sodium_memzero(secret, sizeof(secret));
        }
        hash = s_hash;
    }
    // The result is discarded: only the time spent and Verify's counting matter here.
    Verify(hash, password);
    return false;
}

int64_t CPasswordHash::VerifyCount()
{
    return g_verifications.load();
}

int64_t CPasswordHash::VerifyAtCurrentCostCount()
{
    return g_verificationsAtCost.load();
}

void CPasswordHash::SetCost(unsigned long long operations, size_t memoryBytes)
{
    // Out-of-range requests are pulled to the nearest bound, so SetCost(0, 0) gives the library's
    // minimum operations and memory.
    g_operations.store(
        std::clamp<unsigned long long>(operations, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_OPSLIMIT_MAX));
    g_memory.store(std::clamp<size_t>(memoryBytes, crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_MEMLIMIT_MAX));
}

void CPasswordHash::ResetCost()
{
    g_operations.store(crypto_pwhash_OPSLIMIT_INTERACTIVE);
    g_memory.store(crypto_pwhash_MEMLIMIT_INTERACTIVE);
}

void CPasswordHash::SetLowestCost()
{
    SetCost(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
}
