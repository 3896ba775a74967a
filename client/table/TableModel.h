#pragma once
// What the table window knows about its table, kept apart from the widgets so that it can be tested as
// any class: the seats, the hand (pot, board, cards, actions, showdown), the action buttons and the bet
// slider, the table log-on and sit-down flags, the chat lines and the hand rating. Every handler takes a
// received body with its length, checks it and either applies it or drops it (returning false). What the
// window must do beyond drawing the new state (sounds, moves, hand log lines, records to send, the lobby's
// bankroll) is queued as effects, which the window takes after each handler in order.
// Owned by one table window; used on the window thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/cards/Card.h"
#include "engine/cards/TableCards.h"
#include "framework/Messages.h"

// One seat as the window shows it.
struct STableSeat
{
    std::string name;
    int sex = 0;
    int seat = -1;
    bool taken = false;
    bool sittingOut = false;
    int bankroll = 0;
    int chips = 0;
    int lastIncrement = 0; // added by the seat's last action, shown in brackets behind it
    int roundBet = 0;      // bet in the current betting round
    int handTotal = 0;     // committed in this hand
    int lastAction = -1;   // action code of the last action
    int holeCount = 0;     // 0..2
    std::array<CCard, 2> hole{};
    std::array<bool, 2> highlight{};
    bool isMe = false;
    std::string displayName = "Sit on";
    bool showAction = false;
    bool hasPhoto = false;
    int betStack = 0; // the amount the seat's bet chips show
};

// The three action buttons and the bet slider.
struct SActionButtons
{
    enum
    {
        FOLD_ID = 1017,
        CHECK_CALL_ID = 1018,
        BET_RAISE_ID = 1019,
    };
    bool foldShown = false;
    bool checkCallShown = false;
    bool betRaiseShown = false;
    int foldCode = ACTION_FOLD;
    int checkCallCode = ACTION_CHECK;
    int betRaiseCode = ACTION_BET;
    std::string foldCaption = "Fold";
    std::string checkCallCaption;
    std::string betRaiseCaption;
    bool sliderShown = false;
    // The bet the slider offers: low <= value <= high, all within [0, my chips].
    int sliderLow = 0;
    int sliderHigh = 0;
    int sliderValue = 0;
};

// Something the window does after a handler, beyond redrawing.
struct STableEffect
{
    enum Kind
    {
        SOUND,          // text: the clip
        HAND_LOG,       // text: a line of the hand log
        SEND,           // bytes: a record to send on the desk socket
        CARDS_FOLD,     // seat: its face-down cards fly to (350,30) and vanish
        SEAT_BET_ADD,   // seat, amount: added to the seat's bet chips (reset: emptied first)
        BETS_TO_POT,    // every taken seat's bet chips fly to the pot's corner
        SEAT_BETS_AWAY, // seat: that seat's bet chips fly to the pot's corner (the seat was left)
        POT_SET,        // amount, delayMs: the pot chips become the amount (after the delay)
        POT_CLEAR,      // the pot chips are emptied
        POT_TO_SEAT,    // seat: the pot chips fly to the seat's bet chips
        POT_SHARE,      // seat: the seat's bet chips move over the pot (a share won)
        DEALER_MOVE,    // seat: the dealer button moves to the seat's spot (-1: the middle)
        SHOW_ACTION,    // seat: its last action is shown for a while
        PHOTO,          // seat, bytes: the seat's new photo (JPEG)
        PHOTO_CLEAR,    // seat: the seat's photo goes
        CHAT_LINE,      // text: a line for the chat list
        I_AM_BACK,      // amount 1 show, 0 hide the "I am back" button
        LOBBY_BANKROLL, // amount: the bankroll the lobby shows
    };
    Kind kind = SOUND;
    int seat = -1;
    int amount = 0;
    int delayMs = 0;
    bool reset = false;
    std::string text;
    std::vector<uint8_t> bytes;
};

class CTableModel
{
public:
    static constexpr int SEAT_COUNT = 10;
    static constexpr int NO_DEALER = 100;
    // Colours as 0x00BBGGRR values.
    static constexpr uint32_t BASE_COLOUR = 0xFFACAC;
    static constexpr uint32_t BLINK_COLOUR = 0xE880EB;
    // The seat panel's inner fill is the panel colour plus this, on the 32-bit value.
    static constexpr uint32_t INNER_ADD = 0x3022;
    static constexpr int MAX_CHAT_TEXT = 199;

    CTableModel();

    // Messages of the table. False when the record was dropped as malformed (nothing changed then).
    bool OnActionRequest(const char* body, int length);
    bool OnAction(const char* body, int length);
    bool OnChat(const char* body, int length);
    bool OnPlayerInfo(const char* body, int length);
    bool OnTableState(const char* body, int length);
    bool OnCard(const char* body, int length);
    bool OnSeat(const char* body, int length);
    bool OnGameState(const char* body, int length);
    bool OnShowdown(const char* body, int length);
    bool OnPhoto(const char* body, int length);
    bool OnTableLogonOk(const char* body, int length);
    bool OnChipsReply(const char* body, int length);
    bool OnBankrollReply(const char* body, int length);

    // The record that an action button sends, and the buttons hidden; false for a button that is not
    // shown (nothing to send then).
    bool PressButton(int buttonId, MsgAction& action);
    void HideActionButtons();
    // The table was rebuilt (single-player edition): every seat is free, the hand and my seat are gone.
    void ResetForRebuild();
    // The slider moved; the value is kept within the slider's range.
    void SetSliderValue(int value);
    // Outgoing records, zeroed before they are filled.
    static MsgChat MakeChat(const std::string& text);
    static MsgSeat MakeSeat(int seat, int code);
    static MsgRequest MakeJoin(int tableId);
    static MsgTableLogon MakeTableLogon(int sessionNumber, const std::string& text1,
                                        const std::string& text2);

    // The blink tick (every second): true when the actor's colour changed.
    bool BlinkTick();
    // The show-last-action time is over: the latest action's label goes.
    void EndShowAction();
    void ClearActor();
    // The player leaves: actor and pending seat none.
    void ForgetPending();

    // Texts the window draws.
    std::string Title() const;
    std::string PotText() const;
    std::string InfoLine(bool showHand, bool showOdds) const;
    static std::string WordForHoleValue(int value);
    static std::string WordForProbability(double p);
    // Panel colour of a seat, and its inner fill.
    uint32_t PanelColour(int seat) const;
    static uint32_t InnerColour(uint32_t colour) { return colour + INNER_ADD; }

    // Effects queued by the handlers, oldest first.
    std::deque<STableEffect> TakeEffects();
    bool HasEffects() const { return !m_effects.empty(); }

    // State.
    const STableSeat& Seat(int seat) const { return m_seats[static_cast<size_t>(seat)]; }
    STableSeat& MutableSeat(int seat) { return m_seats[static_cast<size_t>(seat)]; }
    static bool IsSeat(int seat) { return seat >= 0 && seat < SEAT_COUNT; }
    bool IsSeatTaken(int seat) const { return IsSeat(seat) && m_seats[static_cast<size_t>(seat)].taken; }
    int MySeat() const { return m_mySeat; }
    bool IsSeated() const { return m_seated; }
    int MyChips() const { return m_myChips; }
    int LogonState() const { return m_logonState; }
    int Bankroll() const { return m_bankroll; }
    bool BankrollAnswered() const { return m_bankrollAnswered; }
    void StartBankrollRequest()
    {
        m_bankroll = 0;
        m_bankrollAnswered = false;
    }
    int ChipsReply() const { return m_chipsReply; }
    void ResetChipsReply() { m_chipsReply = 0; }
    int ChipsGranted() const { return m_chipsGranted; }
    int Pot() const { return m_pot; }
    int DealerSeat() const { return m_dealerSeat; }
    int Actor() const { return m_actor; }
    int PendingSeat() const { return m_pending; }
    uint32_t ActorColour() const { return m_actorColour; }
    int BoardCount() const { return m_boardCount; }
    const CCard& BoardCard(int i) const { return m_board[static_cast<size_t>(i)]; }
    bool BoardHighlight(int i) const { return m_boardHighlight[static_cast<size_t>(i)]; }
    const std::string& TableName() const { return m_tableName; }
    int LowLimit() const { return m_lowLimit; }
    int HighLimit() const { return m_highLimit; }
    int LimitType() const { return m_limitType; }
    int BetUnit() const { return m_betUnit; }
    int RequestMaximum() const { return m_maximum; }
    int RequestCall() const { return m_callAmount; }
    int RequestMinRaise() const { return m_minRaise; }
    const SActionButtons& Buttons() const { return m_buttons; }
    const std::string& HandText() const { return m_handText; }
    const std::string& OddsText() const { return m_oddsText; }
    const std::deque<std::string>& ChatLines() const { return m_chat; }
    const CTableCards& Workspace() const { return m_cards; }
    // The seat's caption on its seat button.
    std::string SeatButtonCaption(int seat) const;
    bool SeatButtonsShown() const { return !m_seated; }
    // Taken seats other than mine.
    int Opponents() const;

private:
    void Effect(STableEffect::Kind kind, int seat = -1, int amount = 0);
    void Sound(const char* path);
    void Log(const char* text);
    template <class T> void Send(const T& record);
    void ResetHand();
    void UpdateSeatButtons();
    void ShowButtonsForMe();
    void SetupBetSlider();
    void UpdateOdds(const MsgCard& card, bool mine);
    // My fold or my leaving: the hand's rating goes and stays away until the next hand.
    void ForgetMyHand();
    void LobbyBankroll();
    static bool ReadCard(const WireCard& wire, CCard& card, bool allowHidden);
    STableSeat& At(int seat) { return m_seats[static_cast<size_t>(seat)]; }

    std::array<STableSeat, SEAT_COUNT> m_seats{};
    std::deque<STableEffect> m_effects;
    int m_logonState = -1;
    int m_mySeat = -1;
    bool m_seated = false;
    int m_myChips = 0;
    int m_bankroll = 0;
    bool m_bankrollAnswered = false;
    int m_chipsReply = 0;
    int m_chipsGranted = 0;
    int m_pot = 0;
    int m_dealerSeat = NO_DEALER;
    int m_actor = -1;
    int m_pending = -1;
    bool m_blinkOn = false;
    uint32_t m_actorColour = BASE_COLOUR;
    std::array<CCard, 5> m_board{};
    std::array<bool, 5> m_boardHighlight{};
    int m_boardCount = 0;
    std::string m_tableName;
    int m_lowLimit = 0;
    int m_highLimit = 0;
    int m_limitType = 0;
    int m_betUnit = 0;
    int m_maximum = 0;
    int m_callAmount = 0;
    int m_minRaise = 0;
    SActionButtons m_buttons;
    std::string m_handText;
    std::string m_oddsText;
    bool m_myHandOut = false;
    std::deque<std::string> m_chat;
    CTableCards m_cards;
};
