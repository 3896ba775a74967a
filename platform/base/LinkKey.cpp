/*
 * Loads or makes the link key file and signs or checks challenges with libsodium's HMAC-SHA256.
 * LoadOrCreate must succeed before Prove or Verify, which return false while m_set is false. Each
 * local copy of the key or its hex text is wiped with sodium_memzero once used, and the member key
 * is wiped by the destructor.
 */
#include "platform/base/LinkKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool SodiumReady()
{
    // Runs sodium_init once per process; the static's initialisation is thread-safe, and later
    // calls return the cached result.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Writes a new random key to a file that must not exist yet, owner-only. False when another process made
// it first (errno EEXIST) or it cannot be written.
bool CreateKeyFile(const std::string& path, std::string* error)
{
    // O_EXCL makes creation fail with EEXIST when the file already exists, so of two processes
    // starting together only one writes a key and the other reads it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EEXIST)
            SetError(error, "cannot create the link key file " + path + ": " + std::strerror(errno));
        return false;
    }
    uint8_t key[CLinkKey::KEY_BYTES];
    randombytes_buf(key, sizeof(key));
    // Room for 64 digits, the terminating zero and one more byte; the zero is then overwritten by
    // a newline, and 65 bytes are written.
    char hex[CLinkKey::KEY_BYTES * 2 + 2];
    sodium_bin2hex(hex, sizeof(hex), key, sizeof(key));
    sodium_memzero(key, sizeof(key));
    const size_t length = std::strlen(hex);
    hex[length] = '\n';
    bool written = ::write(fd, hex, length + 1) == static_cast<ssize_t>(length + 1) && ::fsync(fd) == 0;
    sodium_memzero(hex, sizeof(hex));
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        SetError(error, "cannot write the link key file " + path);
    }
    return written;
}

} // namespace

CLinkKey::~CLinkKey()
{
    sodium_memzero(m_key, sizeof(m_key));
}

CLinkKey::CLinkKey(const CLinkKey& other) : m_set(other.m_set)
{
    std::memcpy(m_key, other.m_key, sizeof(m_key));
}

CLinkKey& CLinkKey::operator=(const CLinkKey& other)
{
    if (this != &other) {
        std::memcpy(m_key, other.m_key, sizeof(m_key));
        m_set = other.m_set;
    }
    return *this;
}

bool CLinkKey::LoadOrCreate(const std::string& path, std::string* error)
{
    if (!SodiumReady()) {
        SetError(error, "the cryptographic library cannot be set up");
        return false;
    }
    // At most two passes: a file missing in the first is created, by this process or one racing
    // it, and read in the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) {
                SetError(error, "cannot open the link key file " + path + ": " + std::strerror(errno));
                return false;
            }
            if (CreateKeyFile(path, error) || errno == EEXIST)
                continue;
            return false;
        }
        struct stat info;
        // Clears the group and other permission bits of a key file that has any of them set.
        if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
            ::fchmod(fd, info.st_mode & 0700);
        char hex[KEY_BYTES * 2 + 8] = {};
        ssize_t got = ::read(fd, hex, sizeof(hex) - 1);
        ::close(fd);
        uint8_t key[KEY_BYTES];
        size_t length = 0;
        const char* end = nullptr;
        // Accepts the 64 digits followed by spaces or line ends; the decoded length must be
        // exactly 32 bytes.
        bool read =
            got >= KEY_BYTES * 2 &&
            sodium_hex2bin(key, sizeof(key), hex, static_cast<size_t>(got), " \r\n", &length, &end) == 0 &&
            length == sizeof(key);
        sodium_memzero(hex, sizeof(hex));
        if (!read) {
            sodium_memzero(key, sizeof(key));
            SetError(error, "the link key file " + path + " holds no key of 64 hexadecimal digits");
            return false;
        }
        std::memcpy(m_key, key, sizeof(m_key));
        sodium_memzero(key, sizeof(key));
        m_set = true;
        return true;
    }
    SetError(error, "cannot read the link key file " + path);
    return false;
}

void CLinkKey::NewChallenge(uint8_t* challenge)
{
    SodiumReady();
    randombytes_buf(challenge, CHALLENGE_BYTES);
}

bool CLinkKey::Prove(const uint8_t* challenge, uint8_t* proof) const
{
    if (!m_set || !SodiumReady())
        return false;
    static_assert(PROOF_BYTES == crypto_auth_hmacsha256_BYTES);
    static_assert(KEY_BYTES == crypto_auth_hmacsha256_KEYBYTES);
    return crypto_auth_hmacsha256(proof, challenge, CHALLENGE_BYTES, m_key) == 0;
}

bool CLinkKey::Verify(const uint8_t* challenge, const uint8_t* proof) const
{
    if (!m_set || !SodiumReady())
        return false;
    return crypto_auth_hmacsha256_verify(proof, challenge, CHALLENGE_BYTES, m_key) == 0;
}
