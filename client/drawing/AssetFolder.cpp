/*
 * Resolves asset names against a settable root folder and caches decoded pictures by resolved
 * path, so each file is read at most once until the root changes. MaskKeyColour turns such a
 * picture into one whose key colour is transparent.
 */
#include "client/drawing/AssetFolder.h"

#include "platform/base/Log.h"
#include "platform/base/Path.h"

#include <map>
#include <set>

namespace {
std::string g_root;                       // window thread only
std::map<std::string, QImage> g_pictures; // window thread only
std::set<std::string> g_reported;         // window thread only
} // namespace

void SetAssetRoot(const std::string& folder)
{
    g_root = folder;
    // Cached pictures belong to paths under the old root, so they are dropped; paths already
    // logged stay in g_reported.
    g_pictures.clear();
}

const std::string& GetAssetRoot()
{
    return g_root;
}

std::string AssetPath(const std::string& name)
{
    return g_root.empty() ? NormalizePath(name) : JoinPath(g_root, name);
}

QImage LoadSharedPicture(const std::string& name)
{
    const std::string path = AssetPath(name);
    auto found = g_pictures.find(path);
    if (found != g_pictures.end())
        return found->second;
    QImage picture(QString::fromStdString(path));
    if (picture.isNull()) {
        if (g_reported.insert(path).second)
            LogLine("cannot load picture " + path);
        picture = QImage();
    } else {
        picture = picture.convertToFormat(QImage::Format_RGB32);
    }
    // A failed load is cached too, as an empty picture, so a missing file is neither read again
    // nor logged twice.
    g_pictures[path] = picture;
    return picture;
}

QImage MaskKeyColour(const QImage& picture, QRgb key)
{
    if (picture.isNull())
        return QImage();
    QImage source = picture.convertToFormat(QImage::Format_RGB32);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb bare = key & 0xFFFFFF;
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            o[x] = (in[x] & 0xFFFFFF) == bare ? 0u : (in[x] | 0xFF000000u);
    }
    return out;
}
