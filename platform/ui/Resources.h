#pragma once
// The programs' numbered resources (bitmaps, icons, the console's animation), drawn by our asset
// generator and compiled into each program as a Qt resource file under ":/kelvane/". A resource that is
// missing gives an empty picture, reported once in the log. Window thread only.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

// ":/kelvane/<id>.png"
QImage ResourceImage(int id);
QPixmap ResourcePixmap(int id);
QIcon ResourceIcon(int id);
// The frames of an animation, ":/kelvane/<id>/<n>.png" from 0 on; empty when there are none.
std::vector<QImage> ResourceFrames(int id);
