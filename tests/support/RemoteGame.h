#pragma once
// A game server's link to the database server as a test drives it: proves itself with the work folder's
// key, registers a run with its hand key, then buys, returns, reports hand changes and ends, and asks for
// banks, each on the wire as a game server sends them. The records that move chips or store a hand are
// numbered in the run's order and wrapped with their place (MSG_RUN_RECORD); each is kept until the
// database server says it is stored (MSG_RUN_STORED), and a new link of the same run (Relink) sends the
// kept ones again, in order, before anything else. It can also leave records unread in a link it cuts,
// lose a purchase's answer with the link, and close its run.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "framework/Messages.h"
#include "tests/support/ProtocolClient.h"

class CServiceHarness;

class CRemoteGame
{
public:
    static const int TABLE = 1;

    // Links and registers; Registration() tells the answer (0 when none came).
    // keptRun: the link delivers the records a closed run kept (MsgGameServerInfo::keptRun).
    CRemoteGame(CServiceHarness& services, uint32_t key, const std::string& name = "Remote", int port = 2222,
                bool keptRun = false);
    // Links to a database server on this port with the key file of that folder.
    CRemoteGame(int databasePort, const std::string& keyFile, uint32_t key, const std::string& name, int port,
                bool keptRun = false);

    bool IsLinked() const { return m_registration == REGISTRATION_TAKEN; }
    int Registration() const { return m_registration; }
    // The last stored place the answer to the latest registration gave.
    int64_t RegisteredStoredPlace() const { return m_registeredStored; }
    // Later registrations deliver kept records (or not).
    void SetKeptRun(bool kept) { m_keptRun = kept; }
    uint32_t Key() const { return m_key; }

    // The chips granted (0 refused), or -1 when no answer came.
    int Buy(int account, int amount);
    void Return(int account, int chips);
    void Change(int account, int change, int hand);
    void End(int hand);
    void Result(int account, int bankrollChange);
    // The run's last record: its game server closes. True once the database server stored it.
    bool CloseRun();
    // The bank the database server gives, or -1 when no answer came.
    int Bank(int account);
    // The bank an identity check of this log-on is answered with, or -1 when it is refused or no answer came.
    int IdentityBank(const MsgLogonReply& logon);
    // Every record sent has been stored by the database server (it said so); false after the wait.
    bool Sync(int account = 0);
    bool WaitStored(int64_t place, int timeoutMs = 10000);
    // Cuts the link; what is not stored stays kept.
    void Close() { m_link.Close(); }
    // A new link of the same run (another database server port when given): proves, registers, then sends
    // every kept record again. The registration's answer, or 0 when none came.
    int Relink(int databasePort = 0);

    // Records that travel as if written into a link that then died before the database server read them:
    // numbered and kept, never written. Relink delivers them.
    void HoldBack(bool hold) { m_holdBack = hold; }
    // A purchase whose answer the link loses: the request is written, then the link is cut before anything
    // is read. Its place.
    int64_t BuyAndCut(int account, int amount);
    // Writes a record wrapped with any place, as a faulty or repeating game server would: not numbered,
    // not kept.
    template <class T> bool WriteAt(int64_t place, const T& record)
    {
        return Write(place, std::vector<char>(reinterpret_cast<const char*>(&record),
                                              reinterpret_cast<const char*>(&record) + sizeof(T)));
    }
    // Any record that travels with its place, numbered and sent as the others; its place.
    template <class T> int64_t Post(const T& record) { return Send(&record, sizeof(T)); }
    // The answer that came for a purchase's place (on any link), or -1 when none did.
    int AnswerOf(int64_t place) const;
    // The whole answer of a place; false when none came.
    bool ReplyOf(int64_t place, MsgChipsReply& reply) const;
    // The answer to a purchase already sent: waits for it on the link; -1 when none came.
    int WaitAnswer(int64_t place, int timeoutMs = 10000);

    int64_t LastPlace() const { return m_next - 1; }
    int64_t StoredPlace() const { return m_stored; }
    size_t KeptCount() const { return m_kept.size(); }
    // Frames of other types read while waiting (identity replies, photos...).
    std::deque<std::vector<char>>& Others() { return m_others; }
    CProtocolClient& Link() { return m_link; }

private:
    void Register(const std::string& name, int port);
    // Numbers the record, keeps it and writes it wrapped (unless held back); its place.
    int64_t Send(const void* record, size_t size);
    bool Write(int64_t place, const std::vector<char>& record);
    // Reads one frame and files it; false when none came within the wait.
    bool ReadOne(int timeoutMs);

    uint32_t m_key;
    int m_databasePort = 0;
    std::string m_keyFile;
    std::string m_name;
    int m_port = 0;
    CProtocolClient m_link;
    int m_registration = 0;
    int64_t m_registeredStored = 0;
    bool m_keptRun = false;
    int64_t m_next = 1;
    int64_t m_stored = 0;
    bool m_holdBack = false;
    std::map<int64_t, std::vector<char>> m_kept; // by place, until stored
    std::map<int64_t, MsgChipsReply> m_answers;  // purchases' answers by place (the first one counts)
    std::deque<std::vector<char>> m_others;
};
