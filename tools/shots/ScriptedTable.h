#pragma once
// A table window fed a scripted hand record by record, as its socket would hand them over, for the
// screenshot programs that show a table in a given state.

#include "client/table/TableWindowDlg.h"
#include "platform/ui/SoundPlayer.h"
#include "platform/ui/UiServices.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CScriptedTable
{
public:
    explicit CScriptedTable(CTableWindowDlg& window) : m_window(window) {}

    // What every scripted window needs, once the application stands: the pictures from the build's
    // runtime folder, no sounds, no hand log, and the table's pauses shortened.
    static void Prepare()
    {
        InitKelvaneResources();
        CSoundPlayer::SetSilent(true);
        SetUiPauseScale(0.2);
        CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
        CTableWindowDlg::SetHandLogPath("");
    }
    // Shows the window to "Player1" at a no-limit table.
    void Open(const char* tableName, int lowLimit, int highLimit, int dealerSeat)
    {
        STableSession session;
        session.name = "Player1";
        m_window.SetSession(session);
        m_window.show();
        MsgTableState state;
        WriteWireText(state.tableName, tableName);
        state.limitType = LIMIT_NO;
        state.lowLimit = lowLimit;
        state.highLimit = highLimit;
        state.dealerSeat = dealerSeat;
        Feed(&CTableWindowDlg::OnTableState, state);
    }

    template <class T> void Feed(void (CTableWindowDlg::*handler)(const char*, int), const T& record)
    {
        (m_window.*handler)(reinterpret_cast<const char*>(&record), static_cast<int>(sizeof(T)));
    }

    // The ten players of the scripted no-limit tables, the player at seat ME unless told another; each
    // with its chips.
    static constexpr int SEAT_COUNT = 10;
    static constexpr int ME = 4;
    void SetMe(int seat) { m_me = seat; }
    int Me() const { return m_me; }
    static const char* Name(int seat)
    {
        static const char* const names[SEAT_COUNT] = {"Amber", "Bruno", "Cleo", "Dario", "Player1",
                                                      "Edda",  "Faro",  "Gil",  "Hana",  "Ivo"};
        return names[seat];
    }
    void TenPlayers(const int* chips)
    {
        for (int seat = 0; seat < SEAT_COUNT; ++seat)
            Player(seat, seat == m_me ? Name(ME) : (seat == ME ? Name(m_me) : Name(seat)), chips[seat],
                   seat == m_me);
    }
    // A new hand: every seat gets two cards, the player's face up.
    void Deal(std::pair<int, int> first, std::pair<int, int> second)
    {
        Game(GAME_HAND_START);
        for (auto card : {first, second})
            for (int seat = 0; seat < SEAT_COUNT; ++seat)
                Card(seat, seat == m_me ? card.first : 0, seat == m_me ? card.second : 0, true);
    }
    void Board(const std::vector<std::pair<int, int>>& cards)
    {
        for (auto [rank, suit] : cards)
            Card(0, rank, suit, false);
    }

    void Player(int seat, const char* name, int chips, bool me = false, bool sittingOut = false)
    {
        MsgPlayerInfo info;
        WriteWireText(info.name, name);
        info.seat = seat;
        info.chips = chips;
        info.recipientFlag = me ? 1 : -1;
        info.sittingOut = sittingOut ? 1 : 0;
        Feed(&CTableWindowDlg::OnPlayerInfo, info);
    }
    void Photo(int seat, const char* file)
    {
        QFile jpeg(QStringLiteral(KELVANE_RUNTIME_DIR "/ComputerPhotos/") + file);
        if (!jpeg.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = jpeg.readAll();
        MsgPhotoHeader header;
        header.seat = seat;
        std::vector<uint8_t> body = MakePhotoBody(header, bytes.constData(), static_cast<int>(bytes.size()));
        m_window.OnPlayerPhoto(reinterpret_cast<const char*>(body.data()), static_cast<int>(body.size()));
    }
    void Game(int code, int value = 0)
    {
        MsgGameState state;
        state.code = code;
        state.value = value;
        Feed(&CTableWindowDlg::OnGameState, state);
    }
    void Card(int seat, int rank, int suit, bool hole, bool revealed = false)
    {
        MsgCard card;
        card.seat = seat;
        card.card.rank = rank;
        card.card.suit = suit;
        card.holeCard = hole ? 1 : 0;
        card.revealed = revealed ? 1 : 0;
        Feed(&CTableWindowDlg::OnCard, card);
    }
    void Action(int seat, int roundBet, int code, int chipsLeft)
    {
        MsgAction action;
        action.seat = seat;
        action.amount = roundBet;
        action.code = code;
        action.chipsLeft = chipsLeft;
        Feed(&CTableWindowDlg::OnAction, action);
    }
    void Showdown(int seat, const std::vector<std::pair<int, int>>& best,
                  const std::vector<std::pair<int, int>>& hole, int won)
    {
        MsgShowdown showdown;
        showdown.seat = seat;
        for (size_t i = 0; i < best.size() && i < 5; ++i) {
            showdown.best[i].rank = best[i].first;
            showdown.best[i].suit = best[i].second;
        }
        for (size_t i = 0; i < hole.size() && i < 2; ++i) {
            showdown.hole[i].rank = hole[i].first;
            showdown.hole[i].suit = hole[i].second;
        }
        showdown.amountWon = won;
        Feed(&CTableWindowDlg::OnShowdown, showdown);
    }
    // Lets every move end, as the table's own pauses do between the steps of a hand.
    void Settle()
    {
        QElapsedTimer clock;
        clock.start();
        CUiWait([&] { return clock.elapsed() > 300 && !m_window.Scene().IsMoving(); }).Run(5000);
    }
    bool Save(const std::string& path)
    {
        Settle();
        return m_window.grab().save(QString::fromStdString(path));
    }

    // A screenshot program: the application, one table window fed by the shots, which save their
    // pictures into the output folder named by the first argument and say whether they could.
    static int Run(int argc, char** argv, const char* program,
                   const std::function<bool(CScriptedTable&, const std::string&)>& shots)
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s <output folder>\n", program);
            return 2;
        }
        const std::string out = argv[1];
        QApplication application(argc, argv);
        QApplication::setApplicationName("Tarvex");
        Prepare();
        CTableWindowDlg window(nullptr);
        CScriptedTable script(window);
        const bool saved = shots(script, out);
        window.hide();
        return saved ? 0 : 1;
    }

private:
    CTableWindowDlg& m_window;
    int m_me = ME;
};
