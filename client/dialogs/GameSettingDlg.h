#pragma once
// "Game Setting": the player chooses the table background (1 blue, 2 gray, 3 tile), the card back (1 blue,
// 2 red, 3 yellow) and, in the single-player edition, the game speed (0 fast to 5 slow). The lobby fills
// the values in, runs the dialog modally and takes them back only when changed is 1. Window thread only.

#include <QDialog>

class QLabel;
class QRadioButton;
class QSlider;

class CGameSettingDlg : public QDialog
{
public:
    // gameSpeed, tableBackground, cardBack: the current values; singlePlayer enables the speed slider.
    CGameSettingDlg(int gameSpeed, int tableBackground, int cardBack, bool singlePlayer,
                    QWidget* parent = nullptr);

    int GetGameSpeed() const { return m_gameSpeed; }
    int GetTableBackground() const { return m_tableBackground; }
    int GetCardBack() const { return m_cardBack; }
    // 1 when the player left with OK.
    int GetChanged() const { return m_changed; }

    // The pictures, loaded from the working directory; a missing file leaves its control empty.
    static const char* const TABLE_THUMBS[3];
    static const char* const CARD_BACKS[3];

private:
    void OnOk();
    void SetTableBackground(int index);
    void SetCardBack(int index);
    void CheckRadios();
    bool eventFilter(QObject* watched, QEvent* event) override;

    int m_gameSpeed;
    int m_tableBackground;
    int m_cardBack;
    int m_changed = 0;
    bool m_singlePlayer;
    QSlider* m_slider = nullptr;
    QLabel* m_firstTable = nullptr;
    QRadioButton* m_tableRadios[3] = {};
    QRadioButton* m_backRadios[3] = {};
};
