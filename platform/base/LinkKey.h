#pragma once
// The shared key by which a game server proves itself to the database server, and the keyed proofs made
// with it (over libsodium's keyed hash). The key lies in a file of its own, owner-only, made with a random
// value the first time it is needed; it never travels: the database server sends a fresh random challenge
// and the game server answers with the keyed hash of it. The key is never written to a log.
//
// A loaded key is read only, so one CLinkKey may be used from several threads at once.

#include <cstdint>
#include <string>

class CLinkKey
{
public:
    static const int KEY_BYTES = 32;
    static const int CHALLENGE_BYTES = 32;
    static const int PROOF_BYTES = 32;

    CLinkKey() = default;
    ~CLinkKey();
    CLinkKey(const CLinkKey& other);
    CLinkKey& operator=(const CLinkKey& other);

    // Reads the key file (64 hexadecimal digits). A missing file is created, owner-only, with a random key;
    // a file that others may read is made owner-only. False, with the reason (never the key) in error, when
    // the file cannot be read, holds no key, or cannot be made.
    bool LoadOrCreate(const std::string& path, std::string* error = nullptr);
    bool IsSet() const { return m_set; }

    // A fresh random challenge.
    static void NewChallenge(uint8_t* challenge);
    // The proof for a challenge; false when no key is set.
    bool Prove(const uint8_t* challenge, uint8_t* proof) const;
    // True when the proof was made with this key from this challenge; compared in constant time.
    bool Verify(const uint8_t* challenge, const uint8_t* proof) const;

private:
    uint8_t m_key[KEY_BYTES] = {};
    bool m_set = false;
};
