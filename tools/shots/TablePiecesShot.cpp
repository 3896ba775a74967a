// TablePiecesShot <out folder>
//
// The table pieces composed as the table window composes them: the table picture, ten seats with their
// panels, photos, hole cards and bet chips, the dealer button, the pot and the board at a showdown; saved
// as <out>/table-pieces.png. Also <out>/table-assets.png, a contact sheet of the generated pictures, and
// <out>/chips-dialog.png, the "Chips in this table" dialog.

#include "client/dialogs/ChipsDialog.h"
#include "client/drawing/AssetFolder.h"
#include "client/drawing/CardImages.h"
#include "client/drawing/ChipStack.h"
#include "client/drawing/MySliderControl.h"
#include "client/drawing/TablePlayer.h"
#include "client/table/TableScene.h"
#include "platform/ui/Resources.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QWidget>
#include <array>
#include <cstdio>
#include <memory>

namespace {

// Every asset path in this file is built on this folder; a file that fails to load gives a null
// image that draws nothing, so a missing picture leaves a gap in a shot instead of stopping the
// program.
const QString RUNTIME = QStringLiteral(KELVANE_RUNTIME_DIR);

// The widget holds one fixed table state: the constructor fills the seats, board, button, pot and
// slider once, and paintEvent only draws them.
class CSceneWidget : public QWidget
{
public:
    CSceneWidget()
    {
        m_background.load(RUNTIME + "/bitmaps/table-10-blue.jpg");
        // The widget takes the background picture's size, so if the table picture does not load,
        // the widget has no area to grab.
        setFixedSize(m_background.size());
        // The board and every seat draw from this one card set through pointers, so it has to be
        // loaded before anything paints and has to live as long as the widget.
        m_cards.LoadCards(1);
        m_board.SetCardImages(&m_cards);
        m_board.SetPosition(286, 238);
        // The seats as the table window lays them out, with their own card pictures.
        for (int i = 0; i < 10; ++i) {
            CTablePlayer& seat = Seat(i);
            seat.SetCardImages(&m_cards);
            seat.SetOwnerWindow(this);
            seat.m_seat = i;
        }
        // These arrays are indexed by seat. Seat 5 is the empty one ("Sit on", 0 chips), seat 4 is
        // the player's own, and a nullptr photo leaves that seat with no photo set.
        const char* names[10] = {"Amber",  "Bruno", "Cleo", "Dario", "Me",
                                 "Sit on", "Edda",  "Faro", "Gil",   "Hana"};
        const char* photos[10] = {"Amber", "Bruno",       "Cleo",  "Dario",       nullptr,
                                  nullptr, "commonPhoto", nullptr, "commonPhoto", nullptr};
        const int chips[10] = {1480, 2210, 760, 3900, 1185, 0, 940, 500, 2750, 1320};
        const int bets[10] = {40, 120, 0, 40, 80, 0, 0, 40, 1234, 0};
        for (int i = 0; i < 10; ++i) {
            CTablePlayer& seat = Seat(i);
            seat.m_displayName = names[i];
            seat.m_taken = i == 5 ? 0 : 1;
            seat.m_isMe = i == 4 ? 1 : 0;
            seat.m_chips = chips[i];
            seat.m_committedThisHand = bets[i];
            // Photo bytes go to the scene by seat index; if a photo file cannot be opened, that
            // seat just goes without a photo.
            if (photos[i] != nullptr) {
                QFile file(RUNTIME + "/ComputerPhotos/" + photos[i] + ".jpg");
                if (file.open(QIODevice::ReadOnly)) {
                    const QByteArray bytes = file.readAll();
                    m_scene.SetPhoto(i, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
                }
            }
            // Only positive bets get chips, for example seat 8 with 1234, so seats with 0 show no
            // bet stack.
            if (bets[i] > 0)
                seat.SetBetAmount(bets[i], true);
            // Every taken seat except seat 2 holds two cards with {0, 0} values, so eight seats
            // show cards. Seats 4, 0 and 7 get real values just below.
            if (seat.m_taken != 0 && i != 2) {
                seat.m_holeCardsHeld = 2;
                seat.m_holeCards[0] = {0, 0};
                seat.m_holeCards[1] = {0, 0};
            }
        }
        // my cards, and two opponents showing theirs at the showdown
        Seat(4).m_holeCards[0] = {14, 2};
        Seat(4).m_holeCards[1] = {13, 2};
        Seat(0).m_holeCards[0] = {9, 1};
        Seat(0).m_holeCards[1] = {9, 3};
        Seat(7).m_holeCards[0] = {12, 0};
        Seat(7).m_holeCards[1] = {11, 0};
        Seat(1).m_showAction = 1;
        Seat(1).m_lastAction = 6;
        Seat(1).m_lastIncrement = 80;
        Seat(2).m_displayName = "Cleo";
        Seat(2).m_showAction = 1;
        Seat(2).m_lastAction = 2;
        Seat(2).m_lastIncrement = 0;
        for (CCard card : {CCard(10, 2), CCard(12, 2), CCard(11, 2), CCard(4, 0), CCard(9, 0)})
            m_board.AddCard(card);
        // Two of these five cards are seat 4's hole cards and three are on the board. Each is
        // highlighted on the board and marked on seat 4, which is the hand the "Royal Flush" text
        // in paintEvent names.
        for (CCard win : {CCard(14, 2), CCard(13, 2), CCard(12, 2), CCard(11, 2), CCard(10, 2)}) {
            m_board.Highlight(win);
            Seat(4).MarkBestCard(win);
        }
        m_button.LoadImage();
        m_button.SetOwnerWindow(this);
        // The button sits at dealer spot 3, the same seat that paintEvent draws in its own panel
        // colour.
        m_button.SetPosition(m_scene.DealerSpot(3).x(), m_scene.DealerSpot(3).y());
        m_scene.Pot().SetOwnerWindow(this);
        // 2385 is repeated in the "Pot:2385" text that paintEvent draws, so change both together.
        m_scene.Pot().AddAmount(2385, true);
        // The stacks where the table window places them.
        m_scene.FitStacks();

        // The slider is a child widget, so the widget grab takes it in too. The numbers 40, 1185
        // and 360 are repeated in the labels that paintEvent draws beside it, and 1185 is seat 4's
        // chip count.
        m_slider = new CMySliderControl(this);
        m_slider->setGeometry(540, 482, 100, 28);
        m_slider->setRange(40, 1185);
        m_slider->setValue(360);
        m_slider->setTickPosition(QSlider::TicksBelow);
        m_slider->setTickInterval(100);
    }

protected:
    // The drawing order sets the layers: background, seats, slider labels, dealer button, pot
    // chips, board and then the table texts. Each later drawing covers what came before it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_background);
        for (int i = 0; i < 10; ++i)
            Seat(i).Draw(&painter, i == 3 ? ColorRef(235, 128, 232) : ColorRef(172, 172, 255));
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(QPoint(460, 497), QStringLiteral("360"));
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(QRect(500, 485, 35, 25), Qt::AlignRight, QStringLiteral("40"));
        painter.drawText(QRect(645, 485, 35, 25), Qt::AlignLeft, QStringLiteral("1185"));
        m_button.DrawSprite(&painter);
        m_scene.Pot().DrawStack(&painter, true, CTableScene::POT_CHIPS_PER_COLUMN);
        m_board.Paint(&painter);
        painter.setPen(QColor(88, 118, 88));
        painter.drawText(QPoint(10, 32), QStringLiteral("No Limit   L/H:20/40 Small blind:10 Big blind:20"));
        painter.setPen(QColor(255, 118, 88));
        painter.drawText(QPoint(371, 117), QStringLiteral("Pot:2385"));
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(QPoint(35, 472), QStringLiteral("My hands:Royal Flush   Odds:Excellent"));
    }

private:
    // The seats belong to m_scene, so the reference stays valid for as long as the widget does.
    CTablePlayer& Seat(int i) { return m_scene.Player(i); }

    QImage m_background;
    CCardsDC m_cards;
    CPublicCards m_board;
    CTableScene m_scene;
    CTableButton m_button;
    CMySliderControl* m_slider = nullptr;
};

// Every generated picture on one sheet.
QImage ContactSheet()
{
    // Pictures are drawn at their natural size at fixed top-left points, or scaled into the three
    // bottom rectangles, on a grey sheet. A file that does not load leaves its place grey.
    QImage sheet(1240, 1010, QImage::Format_RGB32);
    sheet.fill(qRgb(96, 100, 104));
    QPainter p(&sheet);
    p.setPen(QColor(255, 255, 255));
    const char* ranks = "23456789tjqka";
    const char* suits = "schd";
    // The card grid is 13 ranks across at 56 px and 4 suits down at 76 px, named by rank letter
    // then suit letter. For example, rank 0, suit 0 draws "2s.bmp" at (10, 10), and rank 12, suit
    // 3 draws "ad.bmp" at (682, 238).
    for (int suit = 0; suit < 4; ++suit)
        for (int rank = 0; rank < 13; ++rank)
            p.drawImage(10 + rank * 56, 10 + suit * 76,
                        QImage(RUNTIME + "/bitmaps/" + ranks[rank] + suits[suit] + ".bmp"));
    // x keeps running along the row: the backs end at 178, the chips at 498, the button takes 498,
    // and the thumbnails sit at 538, 613 and 688.
    int x = 10;
    for (const char* back : {"blue", "red", "yellow"}) {
        p.drawImage(x, 320, QImage(RUNTIME + "/bitmaps/sback-" + back + ".bmp"));
        x += 56;
    }
    for (const char* chip : {"1", "2", "5", "10", "25", "50", "100", "1k"}) {
        p.drawImage(x, 330, QImage(RUNTIME + "/bitmaps/chips-" + chip + ".bmp"));
        x += 40;
    }
    p.drawImage(x, 330, QImage(RUNTIME + "/bitmaps/button.bmp"));
    x += 40;
    for (const char* thumb : {"blue", "gray", "tile"}) {
        p.drawImage(x, 320, QImage(RUNTIME + "/bitmaps/table-" + thumb + "-thumb.bmp"));
        x += 75;
    }
    x = 10;
    for (const char* photo : {"commonPhoto", "Amber", "Bruno", "Cleo", "Dario"}) {
        p.drawImage(x, 400, QImage(RUNTIME + "/ComputerPhotos/" + photo + ".jpg"));
        x += 104;
    }
    p.drawImage(x, 400, QImage(RUNTIME + "/bitmaps/photo1.jpg"));
    p.drawImage(10, 505, ResourceImage(133));
    x = 650;
    for (int id : {128, 137}) {
        p.drawImage(x, 505, ResourceImage(id));
        x += 72;
    }
    x = 10;
    // x moves by each image's own width plus 8, so pictures of different widths sit side by side
    // without overlapping. The icons that follow carry on from where this row ends.
    for (int id : {143, 144, 145, 146, 148, 134, 135}) {
        const QImage image = ResourceImage(id);
        p.drawImage(x, 610, image);
        x += image.width() + 8;
    }
    for (int id : {155, 156}) {
        p.drawImage(x, 615, ResourceImage(id));
        x += 24;
    }
    for (int id : {135, 136, 137, 140, 147}) {
        p.drawImage(x, 615, QImage(QStringLiteral(":/kelvane/menu/%1.png").arg(id)));
        x += 24;
    }
    x = 10;
    for (const QImage& frame : ResourceFrames(150)) {
        p.drawImage(x, 660, frame);
        x += 100;
    }
    p.drawImage(QRect(10, 750, 380, 247), QImage(RUNTIME + "/bitmaps/table-10-tile.jpg"));
    p.drawImage(QRect(400, 750, 380, 247), QImage(RUNTIME + "/bitmaps/mainbk.jpg"));
    p.drawImage(QRect(790, 750, 380, 247), QImage(RUNTIME + "/bitmaps/serverbak.jpg"));
    // Painting is ended before the sheet is returned, so the painter no longer holds the image.
    p.end();
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    // Bad arguments exit with 2, before any Qt object is made.
    if (argc < 2) {
        std::fprintf(stderr, "usage: TablePiecesShot <out folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    // Resources and the asset root are set up before any widget loads a picture.
    InitKelvaneResources();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Any save that fails sets the status to 1, but the other shots are still made.
    int status = 0;
    {
        // The block scope destroys the scene widget before the dialog is built.
        CSceneWidget scene;
        scene.show();
        // The events are handled once so the shown widget is laid out before it is grabbed.
        app.processEvents();
        if (!scene.grab().save(out + "/table-pieces.png"))
            status = 1;
    }
    if (!ContactSheet().save(out + "/table-assets.png"))
        status = 1;
    {
        CQuestChipsDialog chips;
        chips.SetBankroll(5000);
        chips.show();
        app.processEvents();
        if (!chips.grab().save(out + "/chips-dialog.png"))
            status = 1;
    }
    return status;
}
