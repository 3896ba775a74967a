/*
 * Builds a speed slider and two rows of three thumbnails, each thumbnail with a radio button, for
 * the table background and the card back. Clicking a radio writes its 1-based index into the
 * matching member at once. Clicking the first table thumbnail does the same through the event
 * filter. The slider is read only in OnOk, which also sets the changed flag to 1 and accepts.
 * Cancel leaves the flag at 0, so a caller that checks it ignores any indices that radio clicks
 * changed. CheckRadios mirrors the stored indices onto the buttons. It relies on every radio
 * already belonging to its button group.
 */
#include "client/dialogs/GameSettingDlg.h"

#include "platform/base/Path.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>

const char* const CGameSettingDlg::TABLE_THUMBS[3] = {
    "bitmaps\\table-blue-thumb.bmp", "bitmaps\\table-gray-thumb.bmp", "bitmaps\\table-tile-thumb.bmp"};
const char* const CGameSettingDlg::CARD_BACKS[3] = {"bitmaps\\sback-blue.bmp", "bitmaps\\sback-red.bmp",
                                                    "bitmaps\\sback-yellow.bmp"};

namespace {
QLabel* AddLabel(QWidget* parent, int id, const char* text, int x, int y, int w, int h)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    // An id of 0 leaves the label without a control id; the two section captions use that.
    if (id != 0)
        SetControlId(label, id);
    label->setFont(DialogFont());
    PlaceDlu(label, x, y, w, h);
    // The platform's font is wider than the one the units were made for: a label keeps its whole text.
    QSize wanted = label->sizeHint();
    // The label only ever grows, and its height never shrinks below the placed one.
    if (wanted.width() > label->width())
        label->resize(wanted.width(), std::max(label->height(), wanted.height()));
    return label;
}

// A sunken frame showing a picture file centred, made smaller to fit inside the frame where it is larger
// (by whole pixels, so a key colour stays as it is); empty when the file is missing.
QLabel* AddPicture(QWidget* parent, int id, const char* file, int x, int y, int w, int h)
{
    auto* picture = new QLabel(parent);
    SetControlId(picture, id);
    picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture->setAlignment(Qt::AlignCenter);
    PlaceDlu(picture, x, y, w, h);
    QPixmap pixmap(QString::fromStdString(NormalizePath(file)));
    if (!pixmap.isNull()) {
        // The contents rectangle excludes the sunken frame, so a fitted picture never covers the
        // border.
        const QSize room = picture->contentsRect().size();
        if (pixmap.width() > room.width() || pixmap.height() > room.height())
            pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::FastTransformation);
        picture->setPixmap(pixmap);
    }
    return picture;
}
} // namespace

CGameSettingDlg::CGameSettingDlg(int gameSpeed, int tableBackground, int cardBack, bool singlePlayer,
                                 QWidget* parent)
    : QDialog(parent), m_gameSpeed(gameSpeed), m_tableBackground(tableBackground), m_cardBack(cardBack),
      m_singlePlayer(singlePlayer)
{
    setWindowTitle("Game Setting");
    setFont(DialogFont());
    SizeDlu(this, 300, 250);

    QLabel* note =
        AddLabel(this, 1057, "In Single Player version,you can set computer player in the table window", 18,
                 21, 234, 8);
    QLabel* fast = AddLabel(this, 1058, "Game speed:       Fast", 17, 43, 71, 8);
    m_slider = new QSlider(Qt::Horizontal, this);
    SetControlId(m_slider, 1053);
    PlaceDlu(m_slider, 93, 43, 166, 15);
    // Six notches from 0 to 5; a page step of 1 makes a click on the track move one notch.
    m_slider->setRange(0, 5);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    // QSlider clamps to its range, so a stored speed of 9 shows as 5 and comes back as 5 if the
    // player presses OK.
    m_slider->setValue(gameSpeed);
    QLabel* slow = AddLabel(this, 1059, "Slow", 263, 43, 16, 8);
    // The slider runs from the end of its left label to the start of its right one.
    QRect track = m_slider->geometry();
    // For example, if the left label ends at x 180 and the right label starts at 520, the slider
    // spans from 186 with a width of 328. It is never narrower than 40 pixels, even when the
    // labels overlap.
    int left = std::max(track.left(), fast->geometry().right() + 6);
    m_slider->setGeometry(left, track.top(), std::max(40, slow->geometry().left() - 6 - left),
                          track.height());

    auto* tableBox = new QGroupBox("Table background", this);
    PlaceDlu(tableBox, 16, 76, 267, 56);
    // Lowered to the bottom of the sibling stack, so the box paints beneath every control placed
    // over its area, including those created before it.
    tableBox->lower();
    AddLabel(this, 0, "Table background:", 17, 101, 60, 8);
    const int tableX[3] = {94, 157, 221};
    const int tableRadioX[3] = {113, 175, 238};
    const int tableRadioY[3] = {117, 119, 118};
    auto* tableGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        QLabel* picture = AddPicture(this, 1044 + i, TABLE_THUMBS[i], tableX[i], 84, 54, 30);
        if (i == 0) {
            // Only this thumbnail gets the filter; the other two table pictures and all card-back
            // pictures ignore clicks.
            m_firstTable = picture;
            picture->installEventFilter(this);
        }
        m_tableRadios[i] = new QRadioButton(this);
        SetControlId(m_tableRadios[i], 1050 + i);
        PlaceDlu(m_tableRadios[i], tableRadioX[i], tableRadioY[i], 16, 10);
        tableGroup->addButton(m_tableRadios[i]);
        // The radios are numbered from 0, but the stored values run from 1 to 3.
        connect(m_tableRadios[i], &QRadioButton::clicked, this, [this, i] { SetTableBackground(i + 1); });
    }

    auto* backBox = new QGroupBox("Card back", this);
    PlaceDlu(backBox, 16, 144, 266, 58);
    backBox->lower();
    AddLabel(this, 0, "Card back:", 17, 172, 36, 8);
    const int backX[3] = {104, 169, 233};
    const int backRadioX[3] = {111, 176, 239};
    const int backRadioY[3] = {188, 190, 190};
    auto* backGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        AddPicture(this, 1047 + i, CARD_BACKS[i], backX[i], 157, 23, 30);
        m_backRadios[i] = new QRadioButton(this);
        SetControlId(m_backRadios[i], 1054 + i);
        PlaceDlu(m_backRadios[i], backRadioX[i], backRadioY[i], 16, 10);
        backGroup->addButton(m_backRadios[i]);
        connect(m_backRadios[i], &QRadioButton::clicked, this, [this, i] { SetCardBack(i + 1); });
    }

    auto* ok = new QPushButton("OK", this);
    SetControlId(ok, 1);
    ok->setDefault(true);
    PlaceDlu(ok, 74, 225, 50, 14);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    auto* cancel = new QPushButton("Cancel", this);
    SetControlId(cancel, 2);
    PlaceDlu(cancel, 191, 225, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // This must come after both loops, because CheckRadios takes each row's button group from its
    // first radio.
    CheckRadios();
    // In multiplayer the slider is only disabled; OnOk still reads it, so the speed comes back as
    // passed in, clamped to 0 to 5.
    if (!m_singlePlayer) {
        m_slider->setEnabled(false);
        fast->setEnabled(false);
        slow->setEnabled(false);
        note->hide();
    }
}

void CGameSettingDlg::OnOk()
{
    // Only the speed is collected here; the two indices were already written when their radios
    // were clicked.
    m_gameSpeed = m_slider->value();
    m_changed = 1;
    accept();
}

void CGameSettingDlg::SetTableBackground(int index)
{
    m_tableBackground = index;
}

void CGameSettingDlg::SetCardBack(int index)
{
    m_cardBack = index;
}

void CGameSettingDlg::CheckRadios()
{
    // A value outside 1-3 checks no button.
    for (QRadioButton* const* radios : {m_tableRadios, m_backRadios}) {
        QButtonGroup* group = radios[0]->group();
        // An exclusive group refuses to uncheck its checked button, so exclusivity is switched off
        // while every button is cleared.
        group->setExclusive(false);
        for (int i = 0; i < 3; ++i)
            radios[i]->setChecked(false);
        group->setExclusive(true);
    }
    if (m_tableBackground >= 1 && m_tableBackground <= 3)
        m_tableRadios[m_tableBackground - 1]->setChecked(true);
    if (m_cardBack >= 1 && m_cardBack <= 3)
        m_backRadios[m_cardBack - 1]->setChecked(true);
}

bool CGameSettingDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only the first table picture answers a click: it chooses the blue table.
    if (watched == m_firstTable && event->type() == QEvent::MouseButtonRelease) {
        SetTableBackground(1);
        CheckRadios();
        // Returning true consumes the release, so the label itself never sees it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
