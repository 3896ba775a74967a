#pragma once
// The pictures of the card room, drawn with QPainter: card faces and backs, chips, the dealer button, the
// table pictures, backgrounds, the banner, photos, icons, bitmap buttons and the console's animation.
// Every function is a pure function of its arguments (no clock, no random state), so two runs give the
// same pixels. Pictures with a key colour come back opaque (RGB32) with every pixel outside the shape in
// exactly the key colour and no blended fringe.

#include <QColor>
#include <QImage>
#include <QString>

namespace assetgen {

inline const QColor CARD_KEY(83, 255, 164);
inline const QColor CHIP_KEY(18, 118, 39);
inline const QColor DEALER_KEY(15, 33, 247);
inline const QColor BUTTON_KEY(255, 0, 0);

constexpr int CARD_WIDTH = 50;
constexpr int CARD_HEIGHT = 70;
constexpr int CHIP_WIDTH = 30;
constexpr int CHIP_HEIGHT = 22;
constexpr int DEALER_SIZE = 22;
constexpr int TABLE_WIDTH = 800;
constexpr int TABLE_HEIGHT = 520;
// The lobby's client area, which its background fills exactly.
constexpr int LOBBY_WIDTH = 690;
constexpr int LOBBY_HEIGHT = 480;

// Replaces every pixel of an ARGB picture whose alpha is below half by the key colour and makes the rest
// opaque.
QImage Keyed(const QImage& argb, const QColor& key);

// rank 2..14, suit 0 spade, 1 club, 2 heart, 3 diamond.
QImage CardFace(int rank, int suit);
// 0 blue, 1 red, 2 yellow.
QImage CardBack(int colour);
// One of 1, 2, 5, 10, 25, 50, 100, 1000.
QImage Chip(int value);
QImage DealerButton();
// 0 blue felt, 1 gray felt, 2 green felt on a tiled floor.
QImage Table(int kind);
QImage Thumbnail(const QImage& table);
QImage LobbyBackground();
QImage ConsoleBackground();
QImage Banner();
// A head-and-shoulders portrait; variant picks colours and hair.
QImage Photo(int variant, int size);
// 0 the programs' icon, 1 the table window's icon.
QImage Icon(int kind);
// A lobby bitmap button with a red key colour around its rounded corners.
QImage LobbyButton(const QString& text, const QColor& base);
// The picture behind a button's caption: 134 seat buttons, 135 action buttons.
QImage CaptionButton(int id);
// Small menu pictures; kind picks the symbol.
QImage MenuBitmap(int kind);
// Frame n of count of the console's animation.
QImage AnimationFrame(int n, int count);

} // namespace assetgen
