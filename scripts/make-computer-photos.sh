#!/usr/bin/env bash
# Draws the computer players' photos into data/ComputerPhotos: the default "commonPhoto.jpg" and one photo
# per sample computer player. Each is a small JPEG (a head and shoulders on a coloured background) well
# below the 8000 bytes a table sends. Built with the project's own picture layer and libjpeg; run again to
# redraw them (the output is the same every time).
set -euo pipefail
cd "$(dirname "$0")/.."
out=data/ComputerPhotos
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/draw.cpp" <<'EOF'
#include "platform/image/Image.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct SColour
{
    int r, g, b;
};

// A head and shoulders: background, shoulders (an ellipse cut by the bottom edge), neck and head.
bool Draw(const std::string& path, SColour background, SColour clothes, SColour skin, SColour hair)
{
    const int side = 96;
    std::vector<uint8_t> rgb(side * side * 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            SColour c = background;
            // A soft vertical shade so the background is not flat.
            const int shade = (y * 24) / side;
            c = {c.r - shade, c.g - shade, c.b - shade};
            const int dx = x - side / 2;
            const int shoulderY = y - (side + 18);
            if (dx * dx * 4 + shoulderY * shoulderY * 3 < 48 * 48 * 4)
                c = clothes;
            if (dx > -8 && dx < 8 && y > 52 && y < 70)
                c = skin;
            const int headY = y - 40;
            if (dx * dx * 9 + headY * headY * 6 < 20 * 20 * 9)
                c = skin;
            if (dx * dx * 9 + (headY + 6) * (headY + 6) * 6 < 21 * 21 * 9 && y < 32)
                c = hair;
            const int eyeY = y - 40;
            if ((dx + 7) * (dx + 7) + eyeY * eyeY < 5 || (dx - 7) * (dx - 7) + eyeY * eyeY < 5)
                c = {40, 30, 30};
            uint8_t* p = &rgb[(y * side + x) * 3];
            p[0] = static_cast<uint8_t>(c.r < 0 ? 0 : c.r);
            p[1] = static_cast<uint8_t>(c.g < 0 ? 0 : c.g);
            p[2] = static_cast<uint8_t>(c.b < 0 ? 0 : c.b);
        }
    }
    CImage picture;
    if (!picture.CreateFromRgb(side, side, rgb.data(), rgb.size()))
        return false;
    return picture.SaveJpeg(path, 80);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];
    struct SPhoto
    {
        const char* name;
        SColour background, clothes, skin, hair;
    };
    const SPhoto photos[] = {
        {"commonPhoto.jpg", {150, 160, 175}, {70, 80, 100}, {225, 190, 160}, {90, 90, 95}},
        {"Amber.jpg", {205, 175, 120}, {150, 40, 60}, {235, 200, 170}, {160, 90, 40}},
        {"Bruno.jpg", {110, 150, 190}, {40, 60, 50}, {200, 150, 110}, {40, 30, 25}},
        {"Cleo.jpg", {170, 120, 180}, {30, 30, 40}, {140, 100, 75}, {20, 15, 15}},
        {"Dario.jpg", {120, 170, 130}, {120, 110, 90}, {215, 175, 140}, {110, 70, 40}},
    };
    for (const SPhoto& photo : photos) {
        const std::string path = folder + "/" + photo.name;
        if (!Draw(path, photo.background, photo.clothes, photo.skin, photo.hair)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
EOF

g++ -std=c++20 -O1 -I. "$work/draw.cpp" platform/image/Image.cpp -ljpeg -o "$work/draw"
"$work/draw" "$out"
ls -l "$out"
