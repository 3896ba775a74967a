/*
 * Each record registers itself under a fresh id when built and unregisters when destroyed. Lookup
 * raises the count of a registered record, and the three static delete paths decide under the
 * registry lock whether to unregister and delete it. Each of them deletes only after that lock is
 * released, because the destructor takes it again. A computer player receives messages through
 * DeliverToComputer, which stores an action request for its seat under the wake event, and its
 * thread takes the request with TakeActionRequest. The pending action is one atomic 64-bit word,
 * so a code and amount are always read as a pair.
 */
#include "framework/Player.h"

#include <cstdio>
#include <unordered_map>

#include "platform/base/LittleEndian.h"
#include "platform/base/Sleeper.h"
#include "platform/net/Socket.h"

namespace {

// Registry of live records by id. Guards the ids, every record's reference count decisions and the
// delete-when-unused marks, so a lookup can never hand out a record that is being deleted.
struct SRegistry
{
    std::mutex mutex;
    std::unordered_map<uint32_t, CPlayer*> live;
    uint32_t nextId = 1;
};

SRegistry& Registry()
{
    static SRegistry* registry = new SRegistry; // never destroyed: records may outlive static destruction
    return *registry;
}

// Byte offsets inside an action request message, whose type is at offset 0; a message shorter than
// REQUEST_SIZE is never read as a request.
const int MSG_ACTION_REQUEST_TYPE = 1;
const int REQUEST_SEAT_OFFSET = 48;
const int REQUEST_MAXIMUM_OFFSET = 36;
const int REQUEST_CALL_OFFSET = 40;
const int REQUEST_MIN_RAISE_OFFSET = 44;
const int REQUEST_SIZE = 56;

uint64_t PackAction(int code, int amount)
{
    // Both halves pass through uint32_t, so a negative amount does not sign-extend into the code
    // half; for example, code -1 and amount 0 give 0xFFFFFFFF00000000.
    return (static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32) | static_cast<uint32_t>(amount);
}

} // namespace

CPlayer::CPlayer()
{
    Construct();
}

CPlayer::CPlayer(int socket)
{
    Construct();
    m_socket = socket;
    // Starts the silence clock at acceptance, so a peer that never sends a valid message is still
    // timed.
    m_lastValidMs.store(CSleeper::Default().NowMs());
}

void CPlayer::MarkValid()
{
    m_lastValidMs.store(CSleeper::Default().NowMs());
    m_validSeen.store(true);
}

void CPlayer::Construct()
{
    m_pendingAction.store(PackAction(-1, 0));
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    // Once nextId wraps, 0 is skipped and any id still held by a live record is passed over.
    do {
        m_id = registry.nextId++;
    } while (m_id == 0 || registry.live.count(m_id) != 0);
    registry.live[m_id] = this;
}

CPlayer::~CPlayer()
{
    {
        SRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.mutex);
        // When a delete path has already unregistered the id, this erase finds nothing.
        registry.live.erase(m_id);
    }
    CSocketApi::Close(m_socket);
}

CPlayer* CPlayer::Lookup(uint32_t id)
{
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto found = registry.live.find(id);
    if (found == registry.live.end())
        return nullptr;
    CPlayer* player = found->second;
    // The count rises while the registry lock is still held, so a delete path, which decides under
    // the same lock, either sees this reference or has already unregistered the record.
    std::lock_guard<std::recursive_mutex> lock(player->m_lock);
    ++player->m_refCount;
    return player;
}

bool CPlayer::IsLive(uint32_t id)
{
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.live.count(id) != 0;
}

int CPlayer::AddRef()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return ++m_refCount;
}

int CPlayer::Release()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return --m_refCount;
}

int CPlayer::AddListRef()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ++m_listCount;
    return ++m_refCount;
}

int CPlayer::ReleaseListRef()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    --m_listCount;
    return --m_refCount;
}

int CPlayer::GetListCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_listCount;
}

int CPlayer::GetRefCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_refCount;
}

void CPlayer::DeleteWhenUnused(CPlayer* player)
{
    if (!player || player->m_computerPlayer)
        return;
    SRegistry& registry = Registry();
    bool unused;
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        // Deciding under the registry lock means no Lookup can raise the count between this check
        // and the erase.
        unused = player->GetRefCount() <= 0;
        if (unused)
            registry.live.erase(player->m_id);
        else
            player->m_deleteWhenUnused = true;
    }
    if (unused)
        delete player;
}

void CPlayer::ReleaseRef(CPlayer* player)
{
    if (!player)
        return;
    SRegistry& registry = Registry();
    bool last;
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        // An unmarked record only loses the reference here; it is deleted later by
        // DeleteWhenUnused or DeleteIfUnused.
        last = player->Release() <= 0 && player->m_deleteWhenUnused;
        if (last)
            registry.live.erase(player->m_id);
    }
    if (last)
        delete player;
}

bool CPlayer::DeleteIfUnused(CPlayer* player)
{
    if (!player)
        return false;
    SRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        // Unlike ReleaseRef, this path ignores the delete-when-unused mark.
        if (player->GetRefCount() > 0)
            return false;
        registry.live.erase(player->m_id);
    }
    // The delete comes after the guard ends, because the destructor locks the non-recursive
    // registry mutex again.
    delete player;
    return true;
}

void CPlayer::Disconnect()
{
    // The flag is set before the shutdown, so a reader woken by the end of the stream already
    // finds the connection broken.
    MarkBroken();
    CSocketApi::Shutdown(m_socket);
}

void CPlayer::MarkBroken()
{
    m_broken.store(1);
}

int CPlayer::DeliverToComputer(const char* message, int length)
{
    if (length <= 0 || !message)
        return -1;
    // The request fields change only for a request addressed to this seat. A later request
    // overwrites one that has not been taken yet, and any other message still returns 1.
    m_wakeEvent.Publish([&] {
        if (length >= REQUEST_SIZE && ReadLittleEndianInt32(message) == MSG_ACTION_REQUEST_TYPE &&
            ReadLittleEndianInt32(message + REQUEST_SEAT_OFFSET) == m_seat) {
            m_request.callAmount = ReadLittleEndianInt32(message + REQUEST_CALL_OFFSET);
            m_request.maximum = ReadLittleEndianInt32(message + REQUEST_MAXIMUM_OFFSET);
            m_request.minimumRaise = ReadLittleEndianInt32(message + REQUEST_MIN_RAISE_OFFSET);
            m_requestPending = true;
        }
    });
    return 1;
}

bool CPlayer::TakeActionRequest(SActionRequestCopy* request)
{
    return m_wakeEvent.Read([&] {
        if (!m_requestPending)
            return false;
        // Clearing the flag means each request is taken at most once.
        m_requestPending = false;
        if (request)
            *request = m_request;
        return true;
    });
}

bool CPlayer::WaitForDelivery(int ms)
{
    bool woken = m_wakeEvent.Wait(ms);
    // The event is reset even after a timeout, so the next wait needs a new delivery.
    m_wakeEvent.Reset();
    return woken;
}

void CPlayer::SetPendingAction(int code, int amount)
{
    m_pendingAction.store(PackAction(code, amount));
}

void CPlayer::GetPendingAction(int* code, int* amount) const
{
    uint64_t packed = m_pendingAction.load();
    if (code)
        *code = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
    if (amount)
        *amount = static_cast<int32_t>(static_cast<uint32_t>(packed));
}

std::string CPlayer::GetName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_name;
}

void CPlayer::SetName(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_name = name.substr(0, 39);
    // Cuts the name at its first NUL after the 39-character cut; for example, "Ann\0x" becomes
    // "Ann".
    size_t end = m_name.find('\0');
    if (end != std::string::npos)
        m_name.resize(end);
}

void CPlayer::SetPhoto(std::vector<uint8_t> bytes, int64_t time)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_photo = std::move(bytes);
    m_photoTime = time;
}

std::vector<uint8_t> CPlayer::GetPhoto(int64_t* time) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (time)
        *time = m_photoTime;
    return m_photo;
}

bool CPlayer::HasPhoto() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return !m_photo.empty();
}
