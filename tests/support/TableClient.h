#pragma once
// A player's client for tests and load runs that speaks the framed records on the three sockets the real
// client keeps: the lobby socket to the log-on server, the table socket to the game server's main port (read
// by the table once the client joined it) and the table-list socket to the game server's table-information
// port. Every wait is bounded.
//
// Every frame read on the table socket is kept, with its arrival time, in the table log, and the client
// follows its own state from them: the seat, the chips at the table, the bank, and per hand whether it was
// dealt in and how its chips changed. Play answers the action requests for its seat with a policy until a
// condition holds. Used by one thread at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/Messages.h"
#include "tests/support/ProtocolClient.h"

class CTableClient
{
public:
    static const int WAIT_MS = 10000;

    // One frame of the table socket as it arrived (microseconds of a steady clock).
    struct SFrame
    {
        int type = -1;
        std::vector<char> body;
        int64_t us = 0;

        template <class T> T As() const { return RecordFrom<T>(body.data(), static_cast<int>(body.size())); }
        // The code of a game-state, action, seat or request message (seat to act); -1 otherwise.
        int Code() const;
    };

    // The answer to one action request: an action code and, for ACTION_BET, the amount. No answer at all
    // when answer is false.
    struct SAnswer
    {
        bool answer = true;
        int code = ACTION_FOLD;
        int amount = 0;
    };
    using CPolicy = std::function<SAnswer(const MsgActionRequest& request, const CTableClient& client)>;
    // True when Play should stop; called after each frame is followed.
    using CStop = std::function<bool(const SFrame& frame, const CTableClient& client)>;

    CTableClient() = default;
    explicit CTableClient(const std::string& name) : m_name(name) {}
    CTableClient(const CTableClient&) = delete;
    CTableClient& operator=(const CTableClient&) = delete;

    const std::string& Name() const { return m_name; }

    // Lobby socket (log-on server).
    bool ConnectLobby(int port, const std::string& ip = "127.0.0.1");
    // MSG_LOGON; true when a reply came (accepted or not: see LogonReply). Photo frames on the way are kept.
    bool LogOn(const std::string& name, const std::string& password, int version = 150);
    const MsgLogonReply& LogonReply() const { return m_logonReply; }
    bool IsLoggedOn() const { return m_logonReply.result == LOGON_ACCEPTED; }
    const std::vector<char>& OwnPhotoAtLogon() const { return m_logonPhoto; }
    bool UploadPhoto(const std::vector<uint8_t>& jpeg);
    // The game-server list: from the frame with the first flag to the one with the last flag.
    bool RequestServerList(std::vector<MsgGameServerInfo>& servers, int timeoutMs = WAIT_MS);
    bool RequestStatistics(MsgStatsReply& reply, int timeoutMs = WAIT_MS);

    // Table-list socket (table-information port).
    bool ConnectTableList(int port, const std::string& ip = "127.0.0.1");
    // One whole table list, answered or repeated by the port: from the first flag to the last flag.
    bool RequestTableList(std::vector<MsgDeskInfo>& tables, int timeoutMs = WAIT_MS);

    // Table socket (game server's main port, then the table).
    bool ConnectTable(int port, const std::string& ip = "127.0.0.1");
    // Joins the table and waits for its state.
    bool JoinTable(int tableId, int timeoutMs = WAIT_MS);
    // Table log-on with the session of the lobby log-on; waits for MSG_TABLE_LOGON_OK and the own record.
    bool TableLogOn(int timeoutMs = WAIT_MS);
    // Sends a table log-on with any session key, without waiting.
    bool SendTableLogOn(int sessionNumber, const std::string& text1, const std::string& text2);
    // The bank as the table reports it.
    bool AskBank(int* bank, int timeoutMs = WAIT_MS);
    // Buys chips for the table; granted is 0 when the bank was short.
    bool BuyChips(int amount, int* granted, int timeoutMs = WAIT_MS);
    // Takes the seat and waits for the own record that shows it.
    bool TakeSeat(int seat, int timeoutMs = WAIT_MS);
    bool SendSeat(int seat, int code);
    bool SendAction(int code, int amount);
    bool SendChat(const std::string& text);
    // The chips go back to the bank; the client's chips become 0.
    bool ReturnChips();

    // Reads the next table frame, logs it and follows it. False on time-out or when the table closed.
    bool ReadTable(SFrame* frame = nullptr, int timeoutMs = WAIT_MS);
    // Reads table frames until test(frame) holds. False on time-out or close.
    bool ReadTableUntil(const std::function<bool(const SFrame&)>& test, int timeoutMs = WAIT_MS,
                        SFrame* found = nullptr);
    // Reads table frames, answering the requests for the own seat with the policy, until stop holds after a
    // frame. False on time-out (timeoutMs in all) or close.
    bool Play(const CPolicy& policy, const CStop& stop, int timeoutMs);
    // True when the table closes the socket within timeoutMs (frames meanwhile are logged).
    bool WaitTableClosed(int timeoutMs = WAIT_MS);

    CProtocolClient& Lobby() { return m_lobby; }
    CProtocolClient& Table() { return m_table; }
    CProtocolClient& TableList() { return m_tableList; }

    // What the client follows.
    int Seat() const { return m_seat; }
    int Chips() const { return m_chips; }
    int Bank() const { return m_bank; }
    bool IsTableLoggedOn() const { return m_tableLoggedOn; }
    bool IsSittingOut() const { return m_sittingOut; }
    // A hand is being played (between GAME_HAND_START and GAME_HAND_END).
    bool InHand() const { return m_handRunning; }
    // Dealt into the hand being played (a blind or a hole card of the own seat).
    bool DealtIn() const { return m_dealtIn; }
    int HandsStarted() const { return m_handsStarted; }
    int HandsEnded() const { return m_handsEnded; }
    // For every hand the client was dealt into, the change of its chips from the hand's start to its end.
    const std::vector<int>& HandDeltas() const { return m_handDeltas; }
    // Answers sent, in order.
    const std::vector<MsgAction>& Answers() const { return m_answers; }
    const std::vector<SFrame>& TableLog() const { return m_log; }

    static int64_t NowUs();

    // A passive policy: check when allowed, else call, else fold.
    static SAnswer CheckOrCall(const MsgActionRequest& request, const CTableClient& client);

    // Checks a table log against the order of a hand: hand start; the rounds in their order, each opened
    // with its bet unit, the blinds before the hole cards, hole cards only in the first round and board cards
    // (three, one, one) only in the later ones, requests and notices only inside a round; the showdown after
    // the last round; hand end. Also that every hole card of another seat is hidden until it is revealed,
    // and that player records carry no cards. Frames before the first hand start are checked for hidden
    // cards only. Returns one text per fault found (empty when the log is in order).
    static std::vector<std::string> CheckOrder(const std::vector<SFrame>& log, int lowLimit);

private:
    void Follow(const SFrame& frame);
    // Reads lobby frames until one of the type arrives; frames of other types are skipped.
    bool ReadLobbyType(int type, std::vector<char>& body, int timeoutMs);

    std::string m_name;
    CProtocolClient m_lobby;
    CProtocolClient m_table;
    CProtocolClient m_tableList;
    MsgLogonReply m_logonReply;
    std::vector<char> m_logonPhoto;
    std::vector<SFrame> m_log;
    std::vector<MsgAction> m_answers;
    std::vector<int> m_handDeltas;
    int m_seat = -1;
    int m_chips = 0;
    int m_bank = 0;
    bool m_tableLoggedOn = false;
    bool m_sittingOut = false;
    bool m_handRunning = false;
    bool m_dealtIn = false;
    int m_handStartChips = 0;
    int m_handsStarted = 0;
    int m_handsEnded = 0;
};
