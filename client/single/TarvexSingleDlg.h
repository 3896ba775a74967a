#pragma once
// The lobby of the single-player edition: it hosts the servers in its own process (CLocalServers), lists
// the local users of the account database in its combo box, logs the chosen one on by itself over its
// ordinary lobby socket, and adds New User, New Journey and the rebuild of a table edited from the table
// window. Window thread only.

#include "client/lobby/TarvexDlg.h"
#include "client/single/LocalServers.h"
#include "client/table/TableWindowDlg.h"

#include <cstdint>
#include <memory>
#include <string>

class QTimer;

class CTarvexSingleDlg : public CTarvexDlg, public CSingleTableHost
{
public:
    static constexpr const char* SERVER_UNREACHABLE = "Cannot connect to login server.Plwase check the "
                                                      "server ip and port\n And make sure that the server is "
                                                      "running";
    static constexpr const char* NEW_JOURNEY_QUESTION =
        "Start a new journey will set your bankroll to 200,are you sure?";
    static constexpr const char* WRONG_USER =
        "Current user is not right,try again\nif the error still occurs,please select another user";
    static constexpr const char* NEW_JOURNEY_NOT_STORED =
        "The new bankroll could not be stored. Please try again.";
    static constexpr const char* NEW_JOURNEY_HAND_RUNS =
        "The hand you left is still being played. Please try again when it has ended.";
    static constexpr const char* NEW_JOURNEY_WAITING = "Waiting for the hand you left to end...";
    static constexpr const char* LOGON_WAITING = "Waiting for the log-on of the chosen user...";
    static constexpr int NEW_JOURNEY_BANKROLL = 200;
    // Tries to read the new bankroll back before New Journey gives up.
    static constexpr int NEW_JOURNEY_TRIES = 5;
    // New Journey waits for the hand the player left as long as the longest hand at the game speed, and this
    // much more for the hand's chips changes to be stored.
    static constexpr int NEW_JOURNEY_STORE_MS = 10000;
    // How often the lobby looks at the user's bank again while chips of his are out.
    static constexpr int BANK_FOLLOW_MS = 200;
    // Connect attempts of the lobby socket, a second apart.
    static constexpr int CONNECT_TRIES = 5;

    // folder: the working folder of the edition ("Ostrel.dml", "game.ptf", "clientcfg.ini", ...).
    explicit CTarvexSingleDlg(std::string folder = ".", QWidget* parent = nullptr);
    ~CTarvexSingleDlg() override;

    void LoadLocalDesks();
    bool StartLocalServers();
    bool ConnectLocalLobby();
    void FillLocalUsers();
    void OnSelectLocalUser();
    void LoadLocalBankroll(const std::string& name);
    int LogOnLocalUser(const std::string& name);
    void OnAddUser();
    void OnNewJourney();
    // Rebuilds a table from its edited record (the table window's Table Setting).
    bool RebuildLocalDesk(int tableId, const GameDeskRecord& record);

    CLocalServers* LocalServers() { return m_local.get(); }
    const std::string& Folder() const { return m_folder; }
    int GetRelogonFlag() const { return m_relogon; }
    bool LastTableEntrySeen() const { return m_lastEntrySeen; }
    // New Journey or New User is changing the bank or the user, or a table waits for the user's log-on: no
    // table opens meanwhile.
    bool IsBusy() const { return m_busy; }

    void OnDeskInfo(const char* body, int length) override;
    // The edition's tables come from its own game server, whose table list it reads by itself: the hidden
    // server list never empties them.
    void OnGameServerInfo(const char* body, int length) override;
    void OnLogonReply(const char* body, int length) override;
    void OnServerClosed() override;

    // The table window's single-player part.
    void ResumeTable(int tableNumber) override;
    bool EditTable(QWidget* owner, int tableNumber, GameDeskRecord& edited) override;
    void RebuildTable(int tableNumber, const GameDeskRecord& edited) override;
    void OnTableLeft() override;

protected:
    bool StartEdition() override;
    bool ChooseTable(STableTarget& target) override;
    void OnTableJoined(CTableWindowDlg* window) override;
    void OnGameSettingsChanged() override;
    void OnPhotoDialogDone() override;
    void OnLobbyEnding() override;

private:
    // Results of WaitLoggedOn.
    enum
    {
        LOGON_FAILED = -1, // refused, or the connection to the log-on server is lost
        LOGON_ENDED = 0,   // the lobby ends (or is gone): nothing more is to be done
        LOGON_ACCEPTED = 1,
    };

    std::string File(const std::string& name) const;
    // Waits until the local log-ons asked for are answered, however long the in-process log-on server takes
    // on a busy machine, with the window answering, the lobby saying so and the user commands still. Only a
    // lost connection or the lobby's end cut it short.
    int WaitLoggedOn();
    // Sends the log-on of m_userName. One that cannot go (the connection is lost) counts as refused.
    void SendLocalLogon();
    // The connection to the log-on server broke: no answer is to come.
    bool LobbyLost() const;
    // The account of a local user, 0 when unknown. The edition's users log on without a password check of
    // their own, so only the name counts.
    int LocalAccount(const std::string& name);
    // Whether chips of the user are out: at a table, or chips changes of a hand not yet stored. bank, when
    // given, gets the bank the in-process database server holds for him.
    bool ChipsOut(const std::string& name, int64_t* bank);
    // Keeps the table controls and the user commands still while the user or the bank changes.
    void SetBusy(bool busy);
    // Shows the bank again while chips of the user are out (a timer's step).
    void FollowBank();
    // Waits (with the window answering, the lobby saying so) until no chips of the user are out, at most as
    // long as the hand he left can last at the game speed, measured on the clock. False when they are still
    // out then, or the lobby ends.
    bool WaitForLeftHand(const std::string& name);

    std::string m_folder;
    std::unique_ptr<CLocalServers> m_local;
    int m_relogon = 0;
    bool m_lastEntrySeen = false;
    bool m_logonUnderWay = false; // a local log-on was sent and is not answered yet
    bool m_logonAgain = false;    // another one is to go once it is answered
    bool m_lobbyLost = false;     // the log-on server closed the connection
    bool m_busy = false;
    std::string m_accountName; // the user m_accountId belongs to
    int m_accountId = 0;
    QTimer* m_bankFollow = nullptr;
};
