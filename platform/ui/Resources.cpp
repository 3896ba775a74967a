/*
 * Loads numbered pictures from the compiled-in resources and logs each missing path once.
 */
#include "platform/ui/Resources.h"

#include "platform/base/Log.h"

#include <QFile>
#include <set>

namespace {
std::set<QString> g_reported; // window thread only

QImage LoadReported(const QString& path)
{
    QImage image(path);
    if (image.isNull() && g_reported.insert(path).second)
        LogLine("missing resource " + path.toStdString());
    return image;
}
} // namespace

QImage ResourceImage(int id)
{
    return LoadReported(QStringLiteral(":/kelvane/%1.png").arg(id));
}

QPixmap ResourcePixmap(int id)
{
    return QPixmap::fromImage(ResourceImage(id));
}

QIcon ResourceIcon(int id)
{
    QImage image = ResourceImage(id);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

std::vector<QImage> ResourceFrames(int id)
{
    std::vector<QImage> frames;
    // Frames are read from 0 up to the first missing number, so with frames 0, 1 and 3 present the
    // animation has two frames.
    for (int n = 0;; ++n) {
        QString path = QStringLiteral(":/kelvane/%1/%2.png").arg(id).arg(n);
        if (!QFile::exists(path))
            break;
        frames.push_back(QImage(path));
    }
    // When not even frame 0 exists, loading it through LoadReported logs the absence once.
    if (frames.empty())
        LoadReported(QStringLiteral(":/kelvane/%1/0.png").arg(id));
    return frames;
}
