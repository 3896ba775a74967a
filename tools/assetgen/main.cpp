// kelvane_assetgen <runtime folder> [<resource folder>]
//
// Draws every picture and synthesises every sound that the programs load:
//   <runtime folder>/bitmaps/...        the files the programs open by name (cards, chips, tables, sounds)
//   <runtime folder>/ComputerPhotos/... the computer players' photos
//   <resource folder>/kelvane_assets.qrc and <resource folder>/kelvane/...  the numbered resources that
//                                        every program compiles in (":/kelvane/<id>.png")
// The output depends on nothing but this program (and the fonts of the machine), so two runs write the
// same bytes.

#include "tools/assetgen/Painting.h"
#include "tools/assetgen/Sounds.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <cstdio>
#include <cstdlib>

using namespace assetgen;

namespace {

bool g_failed = false;

// Writes bytes only when they differ from the file's, so an unchanged asset keeps its time stamp.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return;
    existing.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "kelvane_assetgen: cannot write %s\n", qPrintable(path));
        g_failed = true;
    }
}

void SaveImage(const QString& path, const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (quality >= 0)
            writer.setQuality(quality);
        if (!writer.write(image)) {
            std::fprintf(stderr, "kelvane_assetgen: cannot encode %s\n", qPrintable(path));
            g_failed = true;
            return;
        }
    }
    WriteBytes(path, bytes);
}

void SaveBmp(const QString& path, const QImage& image)
{
    SaveImage(path, image.convertToFormat(QImage::Format_RGB32), "bmp");
}

void SaveJpeg(const QString& path, const QImage& image, int quality)
{
    SaveImage(path, image.convertToFormat(QImage::Format_RGB32), "jpeg", quality);
}

QString RankLetter(int rank)
{
    static const char* letters[] = {"t", "j", "q", "k", "a"};
    return rank <= 9 ? QString::number(rank) : QString::fromLatin1(letters[rank - 10]);
}

void WriteFiles(const QString& root)
{
    const QString bitmaps = root + "/bitmaps/";
    const QString photos = root + "/ComputerPhotos/";
    QDir().mkpath(bitmaps);
    QDir().mkpath(photos);

    static const char* suits = "schd";
    for (int rank = 2; rank <= 14; ++rank)
        for (int suit = 0; suit < 4; ++suit)
            SaveBmp(bitmaps + RankLetter(rank) + QChar::fromLatin1(suits[suit]) + ".bmp",
                    CardFace(rank, suit));
    SaveBmp(bitmaps + "sback-blue.bmp", CardBack(0));
    SaveBmp(bitmaps + "sback-red.bmp", CardBack(1));
    SaveBmp(bitmaps + "sback-yellow.bmp", CardBack(2));

    const struct
    {
        int value;
        const char* name;
    } chips[] = {{1, "1"},   {2, "2"},   {5, "5"},     {10, "10"},
                 {25, "25"}, {50, "50"}, {100, "100"}, {1000, "1k"}};
    for (const auto& chip : chips)
        SaveBmp(bitmaps + "chips-" + chip.name + ".bmp", Chip(chip.value));
    SaveBmp(bitmaps + "button.bmp", DealerButton());

    const char* tableNames[] = {"blue", "gray", "tile"};
    for (int kind = 0; kind < 3; ++kind) {
        const QImage table = Table(kind);
        SaveJpeg(bitmaps + "table-10-" + tableNames[kind] + ".jpg", table, 92);
        SaveBmp(bitmaps + "table-" + tableNames[kind] + "-thumb.bmp", Thumbnail(table));
    }
    SaveJpeg(bitmaps + "mainbk.jpg", LobbyBackground(), 90);
    SaveJpeg(bitmaps + "serverbak.jpg", ConsoleBackground(), 90);
    SaveJpeg(bitmaps + "photo1.jpg", Photo(5, 96), 85);

    for (const char* clip : {"bet", "button", "check", "deal", "fold"}) {
        const std::vector<uint8_t> wav = WavBytes(SynthesiseClip(clip));
        WriteBytes(bitmaps + clip + ".wav",
                   QByteArray(reinterpret_cast<const char*>(wav.data()), static_cast<qsizetype>(wav.size())));
    }

    const char* people[] = {"commonPhoto", "Amber", "Bruno", "Cleo", "Dario"};
    for (int i = 0; i < 5; ++i)
        SaveJpeg(photos + people[i] + ".jpg", Photo(i, 96), 80);
}

void WriteResources(const QString& folder)
{
    const QString base = folder + "/kelvane/";
    QDir().mkpath(base + "150");
    QDir().mkpath(base + "menu");
    QStringList entries;
    auto add = [&](const QString& alias, const QImage& image) {
        SaveImage(base + alias, image, "png");
        entries << QStringLiteral("    <file alias=\"%1\">kelvane/%1</file>").arg(alias);
    };
    add("128.png", Icon(0));
    add("137.png", Icon(1));
    add("133.png", Banner());
    add("134.png", CaptionButton(134));
    add("135.png", CaptionButton(135));
    add("143.png", LobbyButton("New Journey", QColor(40, 110, 60)));
    add("144.png", LobbyButton("New User", QColor(40, 110, 60)));
    add("145.png", LobbyButton("Settings", QColor(36, 76, 140)));
    add("146.png", LobbyButton("Exit", QColor(120, 30, 36)));
    add("148.png", LobbyButton("Statistics", QColor(36, 76, 140)));
    add("155.png", MenuBitmap(5));
    add("156.png", MenuBitmap(6));
    // The console's menu pictures: 136, 140 and 147 are free in the shared numbering; 135 and 137 are
    // the client's button picture and table icon, so the console finds all five under menu/.
    add("136.png", MenuBitmap(1));
    add("140.png", MenuBitmap(3));
    add("147.png", MenuBitmap(4));
    add("menu/135.png", MenuBitmap(0));
    add("menu/136.png", MenuBitmap(1));
    add("menu/137.png", MenuBitmap(2));
    add("menu/140.png", MenuBitmap(3));
    add("menu/147.png", MenuBitmap(4));
    const int frames = 12;
    for (int n = 0; n < frames; ++n)
        add(QStringLiteral("150/%1.png").arg(n), AnimationFrame(n, frames));
    const QString qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/kelvane\">\n" +
                        entries.join('\n') + "\n</qresource>\n</RCC>\n";
    WriteBytes(folder + "/kelvane_assets.qrc", qrc.toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kelvane_assetgen <runtime folder> [<resource folder>]\n");
        return 2;
    }
    // Pictures only: no screen is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    WriteFiles(QString::fromLocal8Bit(argv[1]));
    if (argc == 3)
        WriteResources(QString::fromLocal8Bit(argv[2]));
    return g_failed ? 1 : 0;
}
