#pragma once
// Salted, slow password hashes for the account database, over libsodium's password hashing. A stored hash
// is a self-describing text (algorithm, cost, salt and digest), so a hash made at one cost still verifies
// after the cost changes. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>

class CPasswordHash
{
public:
    // A new hash of the password with a fresh random salt; empty when hashing failed.
    static std::string Hash(const std::string& password);
    // True when the stored hash was made from exactly this password. Comparison happens inside the
    // library in constant time; a stored text that is no hash never verifies.
    static bool Verify(const std::string& storedHash, const std::string& password);
    // Takes the time of a verification at the current cost, for a log-on whose name has no hash, so that
    // an unknown name cannot be told from a wrong password by the time of the answer. Always false.
    static bool VerifyNothing(const std::string& password);
    // Verifications begun in this process so far, each of them a full hash's work.
    static int64_t VerifyCount();
    // Those of them whose hash was made at the cost in force when they began: each the whole work of a
    // log-on check at that cost, whether the name had a hash or not.
    static int64_t VerifyAtCurrentCostCount();

    // Cost of new hashes. Production keeps the library's interactive cost; tests lower it (never below the
    // library's minimum) so that the suite stays quick. Values out of the library's range are clamped.
    static void SetCost(unsigned long long operations, size_t memoryBytes);
    // Back to the interactive cost.
    static void ResetCost();
    // The library's lowest cost, for tests.
    static void SetLowestCost();
};
