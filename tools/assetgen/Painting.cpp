/*
 * Draws the program's pictures with QPainter and direct pixel loops: card faces and backs, chips,
 * the dealer button, table, lobby and console backgrounds, banners, photos, icons, buttons, menu
 * bitmaps and animation frames. Shared helpers supply a position hash for texture noise, suit
 * paths in a unit box, and painting for felt, the wooden rail, chips and a fan of cards. Pictures
 * that need colour-key transparency are drawn on a transparent ARGB image and flattened by Keyed,
 * which turns mostly transparent pixels into the key colour. The other pictures are drawn straight
 * onto opaque RGB32 images.
 */
#include "tools/assetgen/Painting.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cmath>
#include <cstdint>

namespace assetgen {
namespace {

constexpr double PI = 3.14159265358979323846;

// A fixed hash of a position and a seed, 0..255: the texture noise of felt, wood and carpet.
int Noise(int x, int y, uint32_t seed)
{
    // Each coordinate and the seed is multiplied by its own constant, then mixed with xor-shifts.
    // Unsigned arithmetic wraps, so negative coordinates are fine. The same inputs always give the
    // same value, so every run draws identical textures.
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Only the low eight bits are kept, giving 0..255. Callers subtract 128 to centre the noise on
    // zero.
    return static_cast<int>(h & 0xFF);
}

int Clamp(int v)
{
    // Keeps a channel inside 0..255 after noise and shading are added; qRgb would otherwise keep
    // only the low eight bits.
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

QImage Transparent(int w, int h)
{
    // The image is premultiplied ARGB filled with full transparency, so Keyed later finds alpha 0
    // wherever nothing was painted.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QFont Font(const QString& family, int pixelSize, bool bold, int stretch = 100)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Stretch 100 is normal width; DrawIndex passes 75 to narrow the two-character 10.
    font.setStretch(stretch);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Suit symbols in a box of side 1 around (0,0).
QPainterPath HeartPath()
{
    // Four cubic curves run from the bottom point up the left lobe, into the notch at (0, -0.26),
    // over the right lobe and back down. y grows downward, so the point is at the bottom.
    QPainterPath p;
    p.moveTo(0, 0.46);
    p.cubicTo(-0.12, 0.3, -0.5, 0.1, -0.5, -0.16);
    p.cubicTo(-0.5, -0.42, -0.14, -0.52, 0, -0.26);
    p.cubicTo(0.14, -0.52, 0.5, -0.42, 0.5, -0.16);
    p.cubicTo(0.5, 0.1, 0.12, 0.3, 0, 0.46);
    p.closeSubpath();
    return p;
}

QPainterPath SuitPath(int suit)
{
    QPainterPath p;
    // Winding fill makes overlapping pieces (leaves, heart and stem) fill as one shape instead of
    // leaving holes where they overlap.
    p.setFillRule(Qt::WindingFill);
    switch (suit) {
    case 0: { // spade: an upturned heart on a flared stem
        QPainterPath heart = HeartPath();
        QTransform t;
        // The point is applied to the scale first: the heart is flipped by the negative y scale,
        // then moved up 0.08. Its bottom point at 0.46 becomes 0.46 × -0.9 - 0.08 ≈ -0.49, the top
        // of the box. The stem below flares from y 0.05 to 0.4 wide at the bottom.
        t.translate(0, -0.08);
        t.scale(0.98, -0.9);
        p.addPath(t.map(heart));
        QPainterPath stem;
        stem.moveTo(0, 0.05);
        stem.quadTo(0.02, 0.38, 0.2, 0.48);
        stem.lineTo(-0.2, 0.48);
        stem.quadTo(-0.02, 0.38, 0, 0.05);
        p.addPath(stem);
        break;
    }
    case 1: { // club: three leaves on a flared stem
        p.addEllipse(QPointF(0, -0.24), 0.22, 0.22);
        p.addEllipse(QPointF(-0.25, 0.08), 0.22, 0.22);
        p.addEllipse(QPointF(0.25, 0.08), 0.22, 0.22);
        // The small centre circle fills the gap where the three leaves and the stem meet.
        p.addEllipse(QPointF(0, 0.0), 0.12, 0.12);
        QPainterPath stem;
        stem.moveTo(0, 0.0);
        stem.quadTo(0.02, 0.38, 0.2, 0.48);
        stem.lineTo(-0.2, 0.48);
        stem.quadTo(-0.02, 0.38, 0, 0.0);
        p.addPath(stem);
        break;
    }
    case 2:
        p.addPath(HeartPath());
        break;
    // The diamond, drawn for suit 3 and for any other value not handled above.
    default: {
        p.moveTo(0, -0.5);
        p.quadTo(0.15, -0.2, 0.38, 0);
        p.quadTo(0.15, 0.2, 0, 0.5);
        p.quadTo(-0.15, 0.2, -0.38, 0);
        p.quadTo(-0.15, -0.2, 0, -0.5);
        p.closeSubpath();
        break;
    }
    }
    return p;
}

QColor SuitColour(int suit)
{
    // Suits 2 and 3 (heart and diamond) are red; every other suit is near black.
    return (suit == 2 || suit == 3) ? QColor(204, 22, 34) : QColor(22, 22, 28);
}

void DrawSuit(QPainter& p, int suit, double cx, double cy, double size, bool upsideDown = false,
              const QColor* colour = nullptr)
{
    // The unit path is scaled to size first, then turned about its own centre if asked, then
    // placed at (cx, cy). The symbol therefore ends up about size pixels tall, whichever way it
    // faces.
    QTransform t;
    t.translate(cx, cy);
    if (upsideDown)
        t.rotate(180);
    t.scale(size, size);
    p.setPen(Qt::NoPen);
    // A given colour overrides the suit's own, as for the gold marks on court cards and the
    // emblems.
    p.setBrush(colour != nullptr ? *colour : SuitColour(suit));
    p.drawPath(t.map(SuitPath(suit)));
}

QString RankText(int rank)
{
    // Ranks 11 to 14 print as letters and 10 as two digits; any other value prints as its number.
    switch (rank) {
    case 10:
        return QStringLiteral("10");
    case 11:
        return QStringLiteral("J");
    case 12:
        return QStringLiteral("Q");
    case 13:
        return QStringLiteral("K");
    case 14:
        return QStringLiteral("A");
    default:
        return QString::number(rank);
    }
}

// The corner index: rank over a small suit, in the left 14 pixels.
void DrawIndex(QPainter& p, int rank, int suit)
{
    p.setPen(SuitColour(suit));
    const bool ten = rank == 10;
    // The two-character 10 gets a smaller, narrower font (11 px at 75 stretch) so it fits the
    // 14-pixel box that single characters fill at 13 px.
    p.setFont(Font(QStringLiteral("DejaVu Sans"), ten ? 11 : 13, true, ten ? 75 : 100));
    p.drawText(QRectF(0, 1, 14, 14), Qt::AlignCenter, RankText(rank));
    // The small suit sits under the rank, centred at x 7, which is the middle of the same 14-pixel
    // column.
    DrawSuit(p, suit, 7, 20.5, 9);
}

struct SPip
{
    double x, y;
};

std::vector<SPip> PipLayout(int rank)
{
    // Pip centres in card pixels, in three columns (17.5, 25, 32.5). The rows are symmetric about
    // y 35, and CardFace turns each pip below that upside down. Any rank not listed gets the ten
    // layout.
    const double l = 17.5, c = 25, r = 32.5;
    switch (rank) {
    case 2:
        return {{c, 14}, {c, 56}};
    case 3:
        return {{c, 14}, {c, 35}, {c, 56}};
    case 4:
        return {{l, 14}, {r, 14}, {l, 56}, {r, 56}};
    case 5:
        return {{l, 14}, {r, 14}, {c, 35}, {l, 56}, {r, 56}};
    case 6:
        return {{l, 14}, {r, 14}, {l, 35}, {r, 35}, {l, 56}, {r, 56}};
    case 7:
        return {{l, 14}, {r, 14}, {c, 24.5}, {l, 35}, {r, 35}, {l, 56}, {r, 56}};
    case 8:
        return {{l, 14}, {r, 14}, {c, 24.5}, {l, 35}, {r, 35}, {c, 45.5}, {l, 56}, {r, 56}};
    case 9:
        return {{l, 13}, {r, 13}, {l, 27}, {r, 27}, {c, 35}, {l, 43}, {r, 43}, {l, 57}, {r, 57}};
    default:
        return {{l, 13}, {r, 13}, {c, 20}, {l, 27}, {r, 27}, {l, 43}, {r, 43}, {c, 50}, {l, 57}, {r, 57}};
    }
}

// One half of a court card's figure, drawn upright in the top half of the frame (x 14..36, y 7..35).
void DrawCourtHalf(QPainter& p, int rank, int suit)
{
    // Red suits get a red robe and black suits a blue one; queens (12) get lighter hair.
    const QColor robe = (suit == 2 || suit == 3) ? QColor(196, 30, 40) : QColor(36, 60, 150);
    const QColor trim(232, 190, 60);
    const QColor skin(246, 214, 180);
    const QColor hair = rank == 12 ? QColor(150, 90, 30) : QColor(70, 50, 35);
    // shoulders and robe
    QPainterPath body;
    // The shoulders run from the bottom edge of the half (y 35) up to a curved neckline. The trim
    // line down the middle meets its copy in the mirrored half.
    body.moveTo(15, 35);
    body.lineTo(16, 29);
    body.quadTo(25, 23, 34, 29);
    body.lineTo(35, 35);
    body.closeSubpath();
    p.setPen(QPen(QColor(40, 30, 30), 0.8));
    p.setBrush(robe);
    p.drawPath(body);
    p.setPen(QPen(trim, 1.4));
    p.drawLine(QPointF(25, 26), QPointF(25, 35));
    // hair and head
    p.setPen(Qt::NoPen);
    p.setBrush(hair);
    p.drawEllipse(QPointF(25, 20.5), 5.2, 5.4);
    p.setPen(QPen(QColor(60, 40, 30), 0.6));
    p.setBrush(skin);
    p.drawEllipse(QPointF(25, 21.5), 3.9, 4.4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 30));
    p.drawEllipse(QPointF(23.6, 21), 0.6, 0.6);
    p.drawEllipse(QPointF(26.4, 21), 0.6, 0.6);
    // Only kings (13) get the beard, in the hair colour.
    if (rank == 13) { // beard
        p.setBrush(hair);
        QPainterPath beard;
        beard.moveTo(21.5, 23);
        beard.quadTo(25, 29, 28.5, 23);
        beard.quadTo(25, 25.5, 21.5, 23);
        p.drawPath(beard);
    }
    // headwear
    p.setPen(QPen(QColor(120, 80, 10), 0.6));
    p.setBrush(trim);
    QPainterPath crown;
    // Jacks (11) get a cap with a feather in the robe colour; other ranks get the pointed crown,
    // and queens a jewel on it.
    if (rank == 11) { // a cap with a feather
        crown.moveTo(20, 17.5);
        crown.lineTo(30, 17.5);
        crown.lineTo(29, 14);
        crown.lineTo(21, 14);
        crown.closeSubpath();
        p.drawPath(crown);
        p.setPen(QPen(robe, 1.2));
        p.drawLine(QPointF(29, 15), QPointF(33, 10));
    } else {
        crown.moveTo(20.5, 17.5);
        crown.lineTo(29.5, 17.5);
        crown.lineTo(30.5, 11.5);
        crown.lineTo(28, 14.5);
        crown.lineTo(25, 10);
        crown.lineTo(22, 14.5);
        crown.lineTo(19.5, 11.5);
        crown.closeSubpath();
        p.drawPath(crown);
        if (rank == 12) {
            p.setBrush(robe);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(25, 11), 1, 1);
        }
    }
    // A small gold suit mark at the lower right of each half; in the turned copy it lands at the
    // upper left.
    DrawSuit(p, suit, 31.5, 31.5, 5.5, false, &trim);
}

QImage FinishKeyed(QImage&& argb, const QColor& key)
{
    // Only forwards the finished image to Keyed against the given key.
    return Keyed(argb, key);
}

// Felt texture: a base colour lit from the centre, with fine noise.
void PaintFelt(QImage& image, const QPainterPath& area, const QColor& base, uint32_t seed, QPointF centre,
               double radius)
{
    // The texture is built on a separate full-size RGB32 image and then copied through the clip
    // path. Only pixels inside area change; the rest of image keeps what it had.
    QImage felt(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < felt.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(felt.scanLine(y));
        for (int x = 0; x < felt.width(); ++x) {
            // dy is divided by 0.62 of the radius, so the light falls off in a wide ellipse. At
            // radius 100, full falloff is reached 100 px to the side but only 62 px up or down.
            const double dx = (x - centre.x()) / radius, dy = (y - centre.y()) / (radius * 0.62);
            const double d = std::sqrt(dx * dx + dy * dy);
            // light is 1.18 at the centre and falls linearly to 0.76 at distance 1 and beyond; for
            // example, d 0.5 gives 0.97.
            const double light = 1.18 - 0.42 * std::min(1.0, d);
            // Two noise layers are added to every channel alike, changing brightness but not hue.
            // One is per pixel in -9..9; the other is per 2x2 block in -5..5. Integer division
            // truncates toward zero, so -128/14 gives -9.
            const int n = (Noise(x, y, seed) - 128) / 14 + (Noise(x / 2, y / 2, seed + 7) - 128) / 22;
            line[x] = qRgb(Clamp(static_cast<int>(base.red() * light) + n),
                           Clamp(static_cast<int>(base.green() * light) + n),
                           Clamp(static_cast<int>(base.blue() * light) + n));
        }
    }
    // A painter of its own is opened on image. No other painter may be active on that image during
    // the call, which is why Table ends its painter before calling and restarts it after.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(area);
    p.drawImage(0, 0, felt);
}

// A wooden ring between two ellipses, with grain, a lit top and a dark lower edge.
void PaintRail(QPainter& p, const QRectF& outer, const QRectF& inner, uint32_t seed)
{
    QPainterPath ring;
    ring.addEllipse(outer);
    ring.addEllipse(inner);
    // Odd-even fill makes the inner ellipse a hole, so the clip covers only the band of the rail.
    ring.setFillRule(Qt::OddEvenFill);
    p.save();
    p.setClipPath(ring);
    QLinearGradient wood(outer.topLeft(), outer.bottomLeft());
    wood.setColorAt(0, QColor(150, 92, 48));
    wood.setColorAt(0.5, QColor(118, 66, 32));
    wood.setColorAt(1, QColor(82, 44, 20));
    p.fillRect(outer, wood);
    // grain: thin ellipses following the rail
    const int rings = 26;
    // Each grain line is an ellipse interpolated from the outer edge (t 0) toward the inner one (t
    // just under 1), so it follows the ring. At t 0.5 the line lies halfway between the two edges
    // on every side.
    for (int i = 0; i < rings; ++i) {
        const double t = static_cast<double>(i) / rings;
        QRectF r =
            outer.adjusted(t * (inner.left() - outer.left()), t * (inner.top() - outer.top()),
                           -t * (outer.right() - inner.right()), -t * (outer.bottom() - inner.bottom()));
        // The seed picks each line's shade and its pen width (0.8 to 1.7) from the noise, so the
        // grain is the same on every run for a given seed.
        const int shade = Noise(i, 3, seed) % 3;
        QColor c = shade == 0 ? QColor(60, 30, 10, 70)
                              : (shade == 1 ? QColor(190, 130, 70, 50) : QColor(90, 50, 20, 45));
        p.setPen(QPen(c, 0.8 + (Noise(i, 9, seed) % 10) / 10.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
    }
    // varnish highlight on the upper half
    QLinearGradient shine(outer.topLeft(), QPointF(outer.left(), outer.center().y()));
    shine.setColorAt(0, QColor(255, 240, 210, 90));
    shine.setColorAt(1, QColor(255, 240, 210, 0));
    p.fillRect(outer, shine);
    // Restoring drops the clip, so the outlines drawn next can straddle the ring's edges.
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 20, 8), 2));
    p.drawEllipse(outer);
    p.setPen(QPen(QColor(30, 16, 6), 1.5));
    p.drawEllipse(inner);
    p.setPen(QPen(QColor(210, 160, 100, 120), 1));
    p.drawEllipse(outer.adjusted(3, 3, -3, -3));
}

// Draws one chip lying flat. top is the ellipse of its upper face, and thickness is how far the
// side reaches below it. The parts go in this order: side, stripes on the side, face, edge spots,
// inner ring. Each later part covers the ones before it.
void PaintChipOn(QPainter& p, const QColor& base, const QColor& stripe, QRectF top, double thickness)
{
    // side
    QPainterPath side;
    // The side outline goes down the left edge, along the lower half of the face ellipse shifted
    // down by thickness, up the right edge, and back along the lower half of the face. Qt counts
    // arc angles counterclockwise from three o'clock, so 180 with sweep 180 and 0 with sweep -180
    // both run through the bottom.
    side.moveTo(top.left(), top.center().y());
    side.lineTo(top.left(), top.center().y() + thickness);
    side.arcTo(top.translated(0, thickness), 180, 180);
    side.lineTo(top.right(), top.center().y());
    side.arcTo(top, 0, -180);
    side.closeSubpath();
    p.setPen(QPen(base.darker(220), 0.8));
    p.setBrush(base.darker(135));
    p.drawPath(side);
    // stripes on the side
    p.setPen(Qt::NoPen);
    p.setBrush(stripe);
    const double cx = top.center().x(), rx = top.width() / 2;
    // The stripes sit at angles 200 to 335, all on the lower half. Each is 2.6·|sin|+0.8 wide, so
    // it narrows toward the sides: 245° gives about 3.2 and 200° about 1.7.
    for (double a : {200.0, 245.0, 290.0, 335.0}) {
        const double r = a * PI / 180.0;
        const double x = cx + rx * std::cos(r);
        const double w = 2.6 * std::fabs(std::sin(r)) + 0.8;
        // y uses minus sin because Qt's angles turn counterclockwise while y grows downward. Sin
        // is negative for these angles, so the stripes start below the centre line.
        const double y = top.center().y() - top.height() / 2 * std::sin(r);
        p.drawRect(QRectF(x - w / 2, y + 0.6, w, thickness - 1.2));
    }
    // top face
    QRadialGradient face(top.center() - QPointF(rx * 0.3, top.height() * 0.25), rx * 1.2);
    face.setColorAt(0, base.lighter(125));
    face.setColorAt(1, base);
    p.setPen(QPen(base.darker(200), 0.8));
    p.setBrush(face);
    p.drawEllipse(top);
    // edge spots around the top
    p.setPen(Qt::NoPen);
    p.setBrush(stripe);
    for (int i = 0; i < 8; ++i) {
        // Eight spots sit at 22.5° plus multiples of 45°, on 0.82 of the radii. Each small
        // rectangle is turned first and then squashed by height/width, so it lies flat on the
        // elliptical face.
        const double a = (i * 45.0 + 22.5) * PI / 180.0;
        const QPointF c(cx + rx * 0.82 * std::cos(a),
                        top.center().y() + top.height() / 2 * 0.82 * std::sin(a));
        QTransform t;
        t.translate(c.x(), c.y());
        t.scale(1.0, top.height() / top.width());
        t.rotate(i * 45.0 + 22.5);
        QPainterPath spot;
        spot.addRect(QRectF(-1.6, -2.4, 3.2, 4.8));
        p.drawPath(t.map(spot));
    }
    // inner ring
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(stripe, 0.9));
    // The inner ring uses 0.55 of both radii.
    p.drawEllipse(
        QRectF(cx - rx * 0.55, top.center().y() - top.height() / 2 * 0.55, rx * 1.1, top.height() * 0.55));
}

struct SChipColours
{
    int value;
    QColor base, stripe;
};

// Face and stripe colours for each chip value. PaintStack indexes the eight entries by position,
// cyclically; Chip looks them up by value.
const SChipColours CHIP_COLOURS[] = {
    {1, QColor(236, 234, 226), QColor(40, 80, 190)},  {2, QColor(238, 196, 40), QColor(120, 60, 20)},
    {5, QColor(200, 30, 36), QColor(250, 250, 250)},  {10, QColor(36, 84, 200), QColor(250, 250, 250)},
    {25, QColor(40, 160, 70), QColor(250, 250, 250)}, {50, QColor(240, 130, 30), QColor(255, 255, 255)},
    {100, QColor(36, 36, 40), QColor(230, 200, 80)},  {1000, QColor(128, 48, 170), QColor(255, 220, 90)},
};

// Paints count chips upward from bottom at x, changing colour as it goes.
void PaintStack(QPainter& p, double x, double bottom, int count, int firstValue)
{
    for (int i = 0; i < count; ++i) {
        // The colour steps one entry every three chips and wraps after the eighth. firstValue 6
        // with count 5 gives entries 6, 6, 6, 7, 7; firstValue 7 with count 4 gives 7, 7, 7, 0.
        const SChipColours& c = CHIP_COLOURS[(firstValue + i / 3) % 8];
        // Each face is 30x15 and sits 5 px above the one below, equal to the side thickness, so
        // the chips form one continuous column. The lowest face starts 20 px above bottom.
        PaintChipOn(p, c.base, c.stripe, QRectF(x, bottom - 20 - i * 5, 30, 15), 5);
    }
}

QImage ScaledCard(int rank, int suit, double scale)
{
    // CardFace returns an opaque image keyed with CARD_KEY. Clearing the key-coloured pixels to
    // full transparency restores the card's outline before smooth scaling, so the corners blend
    // into what lies beneath instead of carrying the key colour. Keyed keeps every drawn pixel off
    // the key, so only the background is cleared.
    QImage face = CardFace(rank, suit).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < face.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(face.scanLine(y));
        for (int x = 0; x < face.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (CARD_KEY.rgb() & 0xFFFFFF))
                line[x] = 0;
    }
    return face.scaled(static_cast<int>(CARD_WIDTH * scale), static_cast<int>(CARD_HEIGHT * scale),
                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PaintFan(QPainter& p, QPointF pivot, double scale, const std::vector<std::pair<int, int>>& cards,
              double spread)
{
    const int n = static_cast<int>(cards.size());
    for (int i = 0; i < n; ++i) {
        QImage card = ScaledCard(cards[i].first, cards[i].second, scale);
        p.save();
        p.translate(pivot);
        // Cards turn about the shared pivot by multiples of spread centred on zero; three cards at
        // spread 14 turn -14, 0 and 14 degrees. Each card is placed with its bottom centre on the
        // pivot, over a soft shadow offset 2 px right and 3 px down.
        p.rotate((i - (n - 1) / 2.0) * spread);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(QRectF(-card.width() / 2.0 + 2, -card.height() + 3, card.width(), card.height()), 6,
                          6);
        p.drawImage(QPointF(-card.width() / 2.0, -card.height()), card);
        p.restore();
    }
}

} // namespace

// Flattens an image with alpha into opaque RGB32 for colour-key transparency. A pixel less than
// half opaque (alpha below 128) becomes the key; any other pixel keeps its colour and drops its
// alpha.
QImage Keyed(const QImage& source, const QColor& key)
{
    // Converting to plain ARGB32 un-premultiplies, so the kept colours are the drawn ones rather
    // than colours darkened by their alpha.
    QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB32);
    const QRgb k = qRgb(key.red(), key.green(), key.blue());
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            QRgb c = in[x];
            if (qAlpha(c) < 128) {
                o[x] = k;
            } else {
                // The colour is rebuilt without alpha. If it matches the key, flipping the lowest
                // bit of green moves it one step off the key.
                QRgb v = qRgb(qRed(c), qGreen(c), qBlue(c));
                if (v == k) // never let a drawn pixel fall on the key by chance
                    v = qRgb(qRed(c), qGreen(c) ^ 1, qBlue(c));
                o[x] = v;
            }
        }
    }
    return out;
}

// Draws paper with a gradient and a grey border, then the index at the top left and again, turned,
// at the bottom right. After that come pips for ranks 2 to 10, one large suit for the ace (14), or
// the mirrored court figure for any other rank. The card is drawn with alpha and keyed at the end,
// so the rounded corners become CARD_KEY.
QImage CardFace(int rank, int suit)
{
    QImage image = Transparent(CARD_WIDTH, CARD_HEIGHT);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient paper(0, 0, 0, CARD_HEIGHT);
    paper.setColorAt(0, QColor(255, 255, 255));
    paper.setColorAt(1, QColor(242, 240, 232));
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(0.5, 0.5, CARD_WIDTH - 1, CARD_HEIGHT - 1), 4.5, 4.5);

    DrawIndex(p, rank, suit);
    p.save();
    // Translating to the far corner and turning by 180° maps (x, y) to (CARD_WIDTH - x,
    // CARD_HEIGHT - y), so the same DrawIndex lands upside down in the opposite corner.
    p.translate(CARD_WIDTH, CARD_HEIGHT);
    p.rotate(180);
    DrawIndex(p, rank, suit);
    p.restore();

    if (rank >= 2 && rank <= 10) {
        // Nine and ten get 8.5 px pips and lower ranks 10 px. A pip whose centre lies below y 35.5
        // is turned, so pips on the middle row at 35 stay upright.
        const double size = rank >= 9 ? 8.5 : 10;
        for (const SPip& pip : PipLayout(rank))
            DrawSuit(p, suit, pip.x, pip.y, size, pip.y > 35.5);
    } else if (rank == 14) {
        // Only the spade ace gets a thin ring, with a smaller symbol (19 against 22) inside it.
        if (suit == 0) {
            p.setPen(QPen(QColor(22, 22, 28), 0.8));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(25, 35), 12.5, 12.5);
        }
        DrawSuit(p, suit, 25, 35, suit == 0 ? 19 : 22);
    } else {
        // Court cards get a cream frame 21x55 centred on x 25. The half figure is drawn once, then
        // again after translate(50, 70) and a half turn, which turns it about (25, 35) to make the
        // lower mirror image. The clip keeps both halves inside the frame.
        const QRectF frame(14.5, 7.5, 21, 55);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 236, 190));
        p.drawRect(frame);
        p.save();
        p.setClipRect(frame);
        DrawCourtHalf(p, rank, suit);
        p.translate(50, 70);
        p.rotate(180);
        DrawCourtHalf(p, rank, suit);
        p.restore();
        p.setPen(QPen(SuitColour(suit), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(frame);
        p.setPen(QPen(QColor(150, 120, 50), 0.6));
        // A thin slanted line near y 35 marks the seam between the two halves.
        p.drawLine(QPointF(14.5, 36.5), QPointF(35.5, 33.5));
    }
    // The painter must be ended before the image is read and converted by Keyed.
    p.end();
    return FinishKeyed(std::move(image), CARD_KEY);
}

QImage CardBack(int colour)
{
    static const QColor colours[] = {QColor(28, 64, 168), QColor(176, 26, 38), QColor(222, 168, 24)};
    // A colour outside 0..2 falls back to the first entry.
    const QColor base = colours[colour < 0 || colour > 2 ? 0 : colour];
    QImage image = Transparent(CARD_WIDTH, CARD_HEIGHT);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.setBrush(QColor(252, 252, 250));
    p.drawRoundedRect(QRectF(0.5, 0.5, CARD_WIDTH - 1, CARD_HEIGHT - 1), 4.5, 4.5);
    const QRectF inner(4, 4, CARD_WIDTH - 8, CARD_HEIGHT - 8);
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    p.drawRoundedRect(inner, 2, 2);
    p.save();
    p.setClipRect(inner.adjusted(1.5, 1.5, -1.5, -1.5));
    p.setPen(QPen(base.lighter(150), 1.6));
    // Two sets of lines with slopes +1 and -1, 8 px apart, cross to make a diamond lattice. k
    // starts at -80 so lines that begin left of the card still reach the clipped area.
    for (int k = -80; k < 120; k += 8) {
        p.drawLine(QPointF(k, 0), QPointF(k + 70, 70));
        p.drawLine(QPointF(k + 70, 0), QPointF(k, 70));
    }
    p.restore();
    p.setPen(QPen(base.darker(160), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner.adjusted(1.5, 1.5, -1.5, -1.5), 1.5, 1.5);
    // the emblem: a white oval with a spade
    p.setPen(QPen(base.darker(150), 1.2));
    p.setBrush(QColor(250, 248, 240));
    p.drawEllipse(QPointF(25, 35), 11, 14);
    const QColor emblem = base.darker(130);
    DrawSuit(p, 0, 25, 35, 15, false, &emblem);
    p.end();
    return FinishKeyed(std::move(image), CARD_KEY);
}

QImage Chip(int value)
{
    // A value not in the table gets the first entry's colours. The loop keeps the last match, and
    // every value in the table is distinct.
    const SChipColours* colours = &CHIP_COLOURS[0];
    for (const SChipColours& c : CHIP_COLOURS)
        if (c.value == value)
            colours = &c;
    QImage image = Transparent(CHIP_WIDTH, CHIP_HEIGHT);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The face ellipse spans the full width less half-pixel margins and is 15.5 high, with a 5.5
    // px side below it.
    PaintChipOn(p, colours->base, colours->stripe, QRectF(0.5, 0.5, CHIP_WIDTH - 1, 15.5), 5.5);
    p.end();
    return FinishKeyed(std::move(image), CHIP_KEY);
}

QImage DealerButton()
{
    QImage image = Transparent(DEALER_SIZE, DEALER_SIZE);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(200, 200, 196));
    // A darker ellipse one pixel lower is drawn first and shows under the face as its rim.
    p.drawEllipse(QRectF(0.5, 1.5, DEALER_SIZE - 1, DEALER_SIZE - 2));
    QRadialGradient face(QPointF(8, 7), 14);
    face.setColorAt(0, QColor(255, 255, 255));
    face.setColorAt(1, QColor(226, 226, 220));
    p.setBrush(face);
    p.setPen(QPen(QColor(120, 120, 120), 0.8));
    p.drawEllipse(QRectF(0.5, 0.5, DEALER_SIZE - 1, DEALER_SIZE - 3));
    p.setPen(QColor(20, 20, 20));
    p.setFont(Font(QStringLiteral("DejaVu Sans"), 13, true));
    p.drawText(QRectF(0, 0, DEALER_SIZE, DEALER_SIZE - 2), Qt::AlignCenter, QStringLiteral("D"));
    p.end();
    return FinishKeyed(std::move(image), DEALER_KEY);
}

// Paints the floor pixel by pixel, then the table: shadow, felt, shading at the felt's edge,
// betting line, name, the rail, and the control strip. Floor: kind 2 is tiled, kind 0 one carpet
// colour, any other kind the grey one. A felt colour for a kind outside 0..2 falls back to the
// first.
QImage Table(int kind)
{
    QImage image(TABLE_WIDTH, TABLE_HEIGHT, QImage::Format_RGB32);
    // the room: light carpet (blue), light stone (gray) or a tiled floor (tile)
    for (int y = 0; y < TABLE_HEIGHT; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < TABLE_WIDTH; ++x) {
            int r, g, b;
            // Per-pixel noise in -6..6 (-128/20 truncates to -6); its seed depends on kind, so
            // each kind gets its own pattern.
            const int n = (Noise(x, y, 11 + kind) - 128) / 20;
            if (kind == 2) {
                // Tiles are 40 px in a checkerboard of two shades, each tile shifted by its own
                // noise. Pixels on a multiple of 40 in x or y become grout, which overrides the
                // shade.
                const int tx = x / 40, ty = y / 40;
                const bool dark = ((tx + ty) & 1) != 0;
                const bool grout = (x % 40) == 0 || (y % 40) == 0;
                r = dark ? 196 : 226;
                g = dark ? 178 : 214;
                b = dark ? 150 : 190;
                const int tileShade = (Noise(tx, ty, 5) - 128) / 16;
                r += tileShade + n;
                g += tileShade + n;
                b += tileShade + n;
                if (grout) {
                    r = 150;
                    g = 140;
                    b = 126;
                }
            } else {
                // a diamond carpet pattern
                const int u = (x + y) % 48, v = (x - y + 4800) % 48;
                const bool motif = (u < 3 || v < 3);
                if (kind == 0) {
                    r = 214;
                    g = 204;
                    b = 178;
                } else {
                    r = 206;
                    g = 208;
                    b = 212;
                }
                if (motif) {
                    r -= 18;
                    g -= 18;
                    b -= 14;
                }
                r += n;
                g += n;
                b += n;
            }
            line[x] = qRgb(Clamp(r), Clamp(g), Clamp(b));
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The rail's outer ellipse, whose bottom is at y 450. The felt ellipse lies 24 px inside it on
    // every side.
    const QRectF outer(36, 58, 728, 392);
    const QRectF inner = outer.adjusted(24, 24, -24, -24);
    // the table's shadow on the floor
    for (int i = 0; i < 12; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawEllipse(outer.adjusted(-i + 4, -i + 10, i + 4, i + 12));
    }
    QPainterPath feltArea;
    feltArea.addEllipse(inner);
    static const QColor felts[] = {QColor(30, 86, 150), QColor(112, 118, 122), QColor(28, 118, 58)};
    const QColor felt = felts[kind < 0 || kind > 2 ? 0 : kind];
    // The painter is ended because PaintFelt opens its own on the same image, and it is begun
    // again afterwards.
    p.end();
    // The felt is lit from 20 px above its centre, with half its width as the radius.
    PaintFelt(image, feltArea, felt, 31 + kind, inner.center() - QPointF(0, 20), inner.width() / 2);
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // inner shadow of the rail on the felt
    p.save();
    p.setClipPath(feltArea);
    // Ten rings step inward from the felt's edge, 1.5 px apart, with alpha falling from 26 to 8,
    // darkening the felt next to the rail.
    for (int i = 0; i < 10; ++i) {
        p.setPen(QPen(QColor(0, 0, 0, 26 - i * 2), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(inner.adjusted(i * 1.5, i * 1.5, -i * 1.5, -i * 1.5));
    }
    // the betting line
    p.setPen(QPen(QColor(255, 255, 255, 60), 2));
    p.drawEllipse(inner.adjusted(46, 40, -46, -40));
    p.setPen(QPen(felt.lighter(150), 1));
    p.drawEllipse(inner.adjusted(50, 44, -50, -44));
    // the room's name on the felt
    p.setPen(QColor(255, 255, 255, 46));
    p.setFont(Font(QStringLiteral("DejaVu Serif"), 26, true));
    p.drawText(QRectF(inner.left(), 330, inner.width(), 34), Qt::AlignCenter,
               QStringLiteral("K E L V A N E"));
    p.setFont(Font(QStringLiteral("DejaVu Serif"), 11, false));
    p.drawText(QRectF(inner.left(), 362, inner.width(), 16), Qt::AlignCenter,
               QStringLiteral("TEXAS HOLD'EM"));
    p.restore();
    // The rail is painted after the felt and its shading, so its outlines cover their edges.
    PaintRail(p, outer, inner, 77 + kind);
    // the control strip under the table
    QLinearGradient strip(0, 452, 0, TABLE_HEIGHT);
    strip.setColorAt(0, QColor(238, 230, 208));
    strip.setColorAt(1, QColor(220, 210, 184));
    p.setPen(Qt::NoPen);
    p.setBrush(strip);
    // The strip starts at y 455, just under the rail's lower edge at 450.
    p.drawRect(QRectF(0, 455, TABLE_WIDTH, TABLE_HEIGHT - 455));
    p.setPen(QPen(QColor(150, 120, 80), 2));
    p.drawLine(QPointF(0, 455), QPointF(TABLE_WIDTH, 455));
    p.setPen(QPen(QColor(255, 250, 235), 1));
    p.drawLine(QPointF(0, 457), QPointF(TABLE_WIDTH, 457));
    p.end();
    return image;
}

QImage Thumbnail(const QImage& table)
{
    // Keeps the first 470 rows and squeezes them into 67x49 without keeping the aspect ratio; the
    // result is opaque RGB32.
    return table.copy(0, 0, TABLE_WIDTH, 470)
        .scaled(67, 49, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

QImage LobbyBackground()
{
    const int w = LOBBY_WIDTH, h = LOBBY_HEIGHT;
    QImage image(w, h, QImage::Format_RGB32);
    // The whole picture is felt, lit around (340, 220) with radius 420; everything after is
    // painted on top of it.
    PaintFelt(
        image,
        [&] {
            QPainterPath all;
            all.addRect(0, 0, w, h);
            return all;
        }(),
        QColor(22, 92, 52), 91, QPointF(340, 220), 420);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // the heading band
    QLinearGradient band(0, 0, 0, 90);
    band.setColorAt(0, QColor(10, 40, 22, 230));
    band.setColorAt(1, QColor(10, 40, 22, 0));
    p.fillRect(QRectF(0, 0, w, 90), band);
    p.setPen(QColor(236, 196, 90));
    p.setFont(Font(QStringLiteral("DejaVu Serif"), 26, true));
    p.drawText(QPointF(24, 44), QStringLiteral("Kelvane"));
    p.setFont(Font(QStringLiteral("DejaVu Serif"), 11, false));
    p.setPen(QColor(220, 210, 170));
    p.drawText(QPointF(26, 64), QStringLiteral("Texas Hold'em card room"));
    // the photo frame
    p.setPen(QPen(QColor(236, 196, 90), 2));
    p.setBrush(QColor(10, 40, 22));
    p.drawRect(QRectF(516, 26, 58, 58));
    // a gold rule around the whole
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 160, 70, 160), 2));
    p.drawRoundedRect(QRectF(6, 6, w - 12, h - 12), 10, 10);
    // cards and chips in the lower left corner
    PaintFan(p, QPointF(70, 470), 1.3, {{14, 0}, {14, 2}, {13, 3}}, 14);
    // Two chip stacks flank the fan, starting from different colour entries.
    PaintStack(p, 20, 470, 6, 2);
    PaintStack(p, 118, 470, 4, 5);
    // the banner, inside the lobby's banner rectangle (210,395)-(570,460) and clear of the Exit button above
    // its right end
    const QRectF banner(212, 399, 350, 59);
    QLinearGradient gold(banner.topLeft(), banner.bottomLeft());
    gold.setColorAt(0, QColor(120, 20, 26));
    gold.setColorAt(1, QColor(70, 8, 14));
    p.setPen(QPen(QColor(236, 196, 90), 2));
    p.setBrush(gold);
    p.drawRoundedRect(banner.adjusted(1, 1, -1, -1), 8, 8);
    p.setPen(QColor(250, 226, 140));
    p.setFont(Font(QStringLiteral("DejaVu Serif"), 17, true));
    p.drawText(banner.adjusted(0, 8, 0, -28), Qt::AlignCenter, QStringLiteral("Visit the Kelvane card room"));
    p.setPen(QColor(240, 230, 210));
    p.setFont(Font(QStringLiteral("DejaVu Sans"), 11, false));
    p.drawText(banner.adjusted(0, 36, 0, -6), Qt::AlignCenter,
               QStringLiteral("Tournaments, news and the rules of the game"));
    const QColor suitGold(236, 196, 90);
    DrawSuit(p, 0, 228, 427, 16, false, &suitGold);
    DrawSuit(p, 2, 546, 427, 16, false, &suitGold);
    p.end();
    return image;
}

QImage ConsoleBackground()
{
    const int w = 1000, h = 800;
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // t is a diagonal gradient from 0 at the top left to 1 at the bottom right, with y
            // counting 2.5 times as much as x. For example, (500, 400) gives (200 + 400) / 1200 =
            // 0.5.
            const double t = (x * 0.4 + y) / (w * 0.4 + h);
            const int n = (Noise(x, y, 201) - 128) / 24;
            // A one-pixel line wherever x + 2y is a multiple of 36 lightens every channel a
            // little.
            const bool stripe = ((x + 2 * y) % 36) < 1;
            line[x] = qRgb(Clamp(static_cast<int>(14 + 10 * t) + n + (stripe ? 6 : 0)),
                           Clamp(static_cast<int>(34 + 30 * t) + n + (stripe ? 6 : 0)),
                           Clamp(static_cast<int>(58 + 24 * t) + n + (stripe ? 8 : 0)));
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor mark(255, 255, 255, 16);
    // Two large, almost transparent suit marks lie over the right side.
    DrawSuit(p, 0, 780, 260, 300, false, &mark);
    const QColor mark2(255, 255, 255, 10);
    DrawSuit(p, 2, 900, 600, 200, false, &mark2);
    // a soft panel behind the address and the counts
    p.setPen(QPen(QColor(120, 170, 200, 70), 1));
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(QRectF(38, 10, 470, 90), 8, 8);
    p.end();
    return image;
}

QImage Banner()
{
    // Draws felt, a double gold and brown border, two chip stacks on the left, and the title with
    // a dark copy 2 px down and to the right as its shadow. A fan of five spade cards sits at the
    // right; its pivot lies 32 px below the bottom edge, so the lower parts of the cards are cut
    // off.
    const int w = 626, h = 96;
    QImage image(w, h, QImage::Format_RGB32);
    PaintFelt(
        image,
        [&] {
            QPainterPath all;
            all.addRect(0, 0, w, h);
            return all;
        }(),
        QColor(24, 100, 56), 301, QPointF(300, 40), 360);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(QPen(QColor(236, 196, 90), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 1.5, w - 3, h - 3));
    p.setPen(QPen(QColor(120, 80, 30), 1));
    p.drawRect(QRectF(5.5, 5.5, w - 11, h - 11));
    PaintStack(p, 22, 84, 8, 4);
    PaintStack(p, 58, 84, 5, 6);
    p.setPen(QColor(0, 0, 0, 120));
    p.setFont(Font(QStringLiteral("DejaVu Serif"), 34, true));
    p.drawText(QPointF(112, 54), QStringLiteral("KELVANE SERVER"));
    p.setPen(QColor(246, 206, 96));
    p.drawText(QPointF(110, 52), QStringLiteral("KELVANE SERVER"));
    p.setFont(Font(QStringLiteral("DejaVu Sans"), 14, false));
    p.setPen(QColor(236, 236, 220));
    p.drawText(QPointF(114, 78), QStringLiteral("Texas Hold'em card room  -  tables, players, chips"));
    PaintFan(p, QPointF(560, 128), 1.0, {{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}}, 11);
    p.end();
    return image;
}

QImage Photo(int variant, int size)
{
    struct SLook
    {
        QColor background, clothes, skin, hair;
        bool longHair;
    };
    static const SLook looks[] = {
        {QColor(150, 160, 175), QColor(70, 80, 100), QColor(225, 190, 160), QColor(90, 90, 95), false},
        {QColor(205, 175, 120), QColor(150, 40, 60), QColor(235, 200, 170), QColor(160, 90, 40), true},
        {QColor(110, 150, 190), QColor(40, 60, 50), QColor(200, 150, 110), QColor(40, 30, 25), false},
        {QColor(170, 120, 180), QColor(30, 30, 40), QColor(140, 100, 75), QColor(20, 15, 15), true},
        {QColor(120, 170, 130), QColor(120, 110, 90), QColor(215, 175, 140), QColor(110, 70, 40), false},
        {QColor(180, 186, 196), QColor(40, 70, 120), QColor(228, 196, 166), QColor(60, 45, 35), false},
    };
    // One of six looks: a negative variant gives the first, and larger values wrap modulo 6. The
    // portrait is always drawn at 96x96, from back to front: background, long hair behind the
    // head, shoulders, neck, head, hair on top, face. Other sizes are scaled from it.
    const SLook& look = looks[variant < 0 ? 0 : variant % 6];
    QImage image(96, 96, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, 96);
    back.setColorAt(0, look.background.lighter(115));
    back.setColorAt(1, look.background.darker(120));
    p.fillRect(QRectF(0, 0, 96, 96), back);
    if (look.longHair) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.hair.darker(110));
        p.drawRoundedRect(QRectF(26, 22, 44, 52), 18, 18);
    }
    // shoulders
    QRadialGradient cloth(QPointF(40, 80), 50);
    cloth.setColorAt(0, look.clothes.lighter(125));
    cloth.setColorAt(1, look.clothes.darker(120));
    p.setPen(Qt::NoPen);
    p.setBrush(cloth);
    p.drawEllipse(QRectF(8, 70, 80, 60));
    // neck
    p.setBrush(look.skin.darker(112));
    p.drawRect(QRectF(40, 56, 16, 18));
    // head
    QRadialGradient face(QPointF(44, 38), 26);
    face.setColorAt(0, look.skin.lighter(108));
    face.setColorAt(1, look.skin.darker(110));
    p.setBrush(face);
    p.drawEllipse(QRectF(30, 20, 36, 44));
    // hair on top
    p.setBrush(look.hair);
    QPainterPath hair;
    hair.moveTo(29, 40);
    hair.cubicTo(26, 14, 70, 10, 67, 40);
    hair.cubicTo(62, 28, 40, 24, 29, 40);
    p.drawPath(hair);
    // eyes, brows and mouth
    p.setBrush(QColor(40, 30, 30));
    p.drawEllipse(QPointF(41, 42), 2, 2);
    p.drawEllipse(QPointF(55, 42), 2, 2);
    p.setPen(QPen(look.hair.darker(120), 1.5));
    p.drawLine(QPointF(37, 37), QPointF(44, 36));
    p.drawLine(QPointF(52, 36), QPointF(59, 37));
    p.setPen(QPen(QColor(150, 70, 60), 1.6));
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree; the arc from 200° over 140° runs along the lower part
    // of the ellipse, making a smile.
    p.drawArc(QRectF(42, 48, 12, 7), 200 * 16, 140 * 16);
    p.end();
    if (size != 96)
        return image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage Icon(int kind)
{
    QImage image = Transparent(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Kind 0 gives a green rounded square with a white spade. Any other kind gives a small table
    // with a chip and a card.
    if (kind == 0) {
        QRadialGradient g(QPointF(26, 22), 44);
        g.setColorAt(0, QColor(40, 150, 80));
        g.setColorAt(1, QColor(14, 70, 36));
        p.setPen(QPen(QColor(236, 196, 90), 3));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(3, 3, 58, 58), 12, 12);
        const QColor white(250, 250, 245);
        DrawSuit(p, 0, 32, 33, 38, false, &white);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 60, 28));
        p.drawEllipse(QRectF(2, 14, 60, 40));
        QRadialGradient g(QPointF(30, 30), 30);
        g.setColorAt(0, QColor(40, 150, 80));
        g.setColorAt(1, QColor(18, 90, 44));
        p.setBrush(g);
        p.drawEllipse(QRectF(7, 19, 50, 30));
        PaintChipOn(p, QColor(200, 30, 36), QColor(250, 250, 250), QRectF(12, 26, 16, 8), 3);
        p.setPen(QPen(QColor(100, 100, 100), 1));
        p.setBrush(QColor(252, 252, 250));
        p.drawRoundedRect(QRectF(32, 22, 14, 20), 2, 2);
        DrawSuit(p, 2, 39, 32, 9);
    }
    p.end();
    return image;
}

// A glossy button: the gradient steps darker at the middle, and a gold border surrounds it. It is
// keyed with BUTTON_KEY, so the rounded corners become the key colour.
QImage LobbyButton(const QString& text, const QColor& base)
{
    const int w = 92, h = 34;
    QImage image = Transparent(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, base.lighter(150));
    g.setColorAt(0.48, base);
    g.setColorAt(0.52, base.darker(115));
    g.setColorAt(1, base.darker(150));
    p.setPen(QPen(QColor(236, 196, 90), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 9, 9);
    int pixels = 13;
    // The bold font shrinks one pixel at a time from 13 while the text is wider than 80 px (the
    // width less 12), stopping at 9 px. Text still too wide at 9 px is drawn anyway.
    while (pixels > 9 &&
           QFontMetrics(Font(QStringLiteral("DejaVu Sans"), pixels, true)).horizontalAdvance(text) > w - 12)
        --pixels;
    p.setFont(Font(QStringLiteral("DejaVu Sans"), pixels, true));
    // A dark copy one pixel down and to the right serves as the text's shadow.
    p.setPen(QColor(0, 0, 0, 150));
    p.drawText(QRectF(1, 1, w, h), Qt::AlignCenter, text);
    p.setPen(QColor(255, 250, 235));
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
    p.end();
    return Keyed(image, BUTTON_KEY);
}

QImage CaptionButton(int id)
{
    // Id 134 gets an 80x45 cream button; any other id gets a 90x28 gold one.
    const int w = id == 134 ? 80 : 90, h = id == 134 ? 45 : 28;
    QImage image = Transparent(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    if (id == 134) {
        g.setColorAt(0, QColor(252, 240, 200));
        g.setColorAt(1, QColor(214, 186, 120));
    } else {
        g.setColorAt(0, QColor(255, 236, 170));
        g.setColorAt(0.5, QColor(236, 196, 90));
        g.setColorAt(1, QColor(196, 146, 50));
    }
    p.setPen(QPen(QColor(120, 80, 30), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 140), 1));
    p.drawLine(QPointF(7, 3), QPointF(w - 7, 3));
    p.end();
    // The button is laid over an opaque beige ground instead of being keyed, so its anti-aliased
    // corners blend into that colour.
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(QColor(236, 228, 206));
    QPainter q(&out);
    q.drawImage(0, 0, image);
    q.end();
    return out;
}

QImage MenuBitmap(int kind)
{
    // Each picture is 16x16 on a transparent ground; a kind outside 0..5 gives the help mark.
    QImage image = Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case 0: { // table
        p.setPen(QPen(QColor(110, 60, 28), 1.6));
        p.setBrush(QColor(30, 120, 60));
        p.drawEllipse(QRectF(1, 4, 14, 8));
        break;
    }
    case 1: { // server
        p.setPen(QPen(QColor(50, 60, 80), 1));
        p.setBrush(QColor(170, 180, 200));
        p.drawRect(QRectF(3, 1.5, 10, 13));
        p.setBrush(QColor(40, 200, 80));
        p.drawEllipse(QRectF(5, 4, 3, 3));
        p.drawLine(QPointF(5, 10), QPointF(11, 10));
        break;
    }
    case 2: { // network address
        p.setPen(QPen(QColor(30, 80, 160), 1.2));
        p.setBrush(QColor(180, 210, 250));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4.5, 1.5, 7, 13));
        break;
    }
    case 3: { // user
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 90, 160));
        p.drawEllipse(QRectF(2, 9, 12, 10));
        p.setBrush(QColor(230, 190, 150));
        p.drawEllipse(QRectF(5, 2, 6, 7));
        break;
    }
    case 4: { // computer player: a die
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.setBrush(QColor(250, 250, 245));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 30, 30));
        for (QPointF c : {QPointF(5, 5), QPointF(11, 11), QPointF(8, 8), QPointF(11, 5), QPointF(5, 11)})
            p.drawEllipse(c, 1.3, 1.3);
        break;
    }
    case 5: { // settings: a gear
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 100, 110));
        // Eight teeth, each the same small rectangle turned by a further 45° about the centre (8,
        // 8).
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(i * 45);
            p.drawRect(QRectF(-1.5, -7.5, 3, 4));
            p.restore();
        }
        p.drawEllipse(QPointF(8, 8), 5, 5);
        p.setBrush(QColor(240, 240, 240));
        p.drawEllipse(QPointF(8, 8), 2, 2);
        break;
    }
    default: { // help
        p.setPen(QPen(QColor(20, 80, 160), 1));
        p.setBrush(QColor(60, 130, 220));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QColor(255, 255, 255));
        p.setFont(Font(QStringLiteral("DejaVu Sans"), 11, true));
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    p.end();
    return image;
}

QImage AnimationFrame(int n, int count)
{
    const int w = 96, h = 80;
    QImage image(w, h, QImage::Format_RGB32);
    PaintFelt(
        image,
        [&] {
            QPainterPath all;
            all.addRect(0, 0, w, h);
            return all;
        }(),
        QColor(24, 100, 56), 401, QPointF(48, 36), 70);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(236, 196, 90), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, w - 2, h - 2));
    // a chip spinning on its edge
    const double angle = 2 * PI * n / count;
    const double squeeze = std::cos(angle);
    const double rx = 22 * std::fabs(squeeze) + 1.5;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(QRectF(48 - 20, 62, 40, 6));
    const bool front = squeeze >= 0;
    const QColor base = front ? QColor(200, 30, 36) : QColor(36, 84, 200);
    p.setBrush(base.darker(150));
    // The darker rounded rectangle, 2 px wider on each side, is the chip's rim showing behind the
    // face.
    p.drawRoundedRect(QRectF(48 - rx - 2, 13, 2 * rx + 4, 44), rx + 2, 22);
    p.setBrush(base);
    p.drawEllipse(QRectF(48 - rx, 13, 2 * rx, 44));
    p.setBrush(QColor(250, 250, 250));
    for (int i = 0; i < 6; ++i) {
        const double a = i * PI / 3;
        const QPointF c(48 + rx * 0.82 * std::cos(a), 35 + 22 * 0.82 * std::sin(a));
        // Spots keep a width of at least 0.6, so they never vanish when the chip is edge-on.
        p.drawEllipse(c, std::max(0.6, 3 * std::fabs(squeeze)), 3);
    }
    // Below a half-width of 6 px, the ring and the suit are skipped.
    if (rx > 6) {
        p.setPen(QPen(QColor(250, 250, 250), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(48 - rx * 0.55, 35 - 12, rx * 1.1, 24));
        QColor suit(250, 250, 250);
        QTransform t;
        t.translate(48, 35);
        // The transform squeezes horizontally about the centre (48, 35) by |cos|, never below
        // 0.05. It is reset afterwards, so the dots are drawn at full width.
        t.scale(std::max(0.05, std::fabs(squeeze)), 1);
        t.translate(-48, -35);
        p.setTransform(t);
        DrawSuit(p, front ? 0 : 2, 48, 35, 14, false, &suit);
        p.resetTransform();
    }
    // dots that run under the chip
    for (int i = 0; i < 5; ++i) {
        // Exactly one of the five dots is lit, moving one place with each n and wrapping every
        // five frames.
        const bool lit = i == (n % 5);
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? QColor(250, 220, 100) : QColor(12, 60, 30));
        p.drawEllipse(QPointF(30 + i * 9, 73), 2.4, 2.4);
    }
    p.end();
    return image;
}

} // namespace assetgen
