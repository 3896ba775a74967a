/*
 * Holds one decoded image, the sizes read from it, the file's byte count and the size it was last
 * drawn at. LoadFromFile reads the whole file and hands it to LoadFromBuffer for decoding. Only on
 * success does it fill in width and height; any failure goes through ReleasePicture, so the sizes
 * read 0.
 */
#include "platform/ui/Picture.h"

#include "platform/base/Log.h"
#include "platform/base/Path.h"
#include "platform/ui/UiServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QThread>
#include <cmath>

void CPicture::ReleasePicture()
{
    m_image = QImage();
    m_width = 0;
    m_byteSize = 0;
    m_height = 0;
}

bool CPicture::LoadFromBuffer(const uint8_t* bytes, size_t count)
{
    m_image = QImage();
    // A null pointer, zero bytes, or more bytes than QImage's int length can take gives no
    // picture, and the old one is already dropped.
    if (bytes == nullptr || count == 0 || count > static_cast<size_t>(INT32_MAX))
        return false;
    QImage image;
    if (!image.loadFromData(bytes, static_cast<int>(count)) || image.isNull())
        return false;
    m_image = std::move(image);
    return true;
}

bool CPicture::LoadFromFile(const std::string& path)
{
    ReleasePicture();
    QFile file(QString::fromStdString(NormalizePath(path)));
    if (!file.open(QIODevice::ReadOnly)) {
        ReportError(file.errorString().left(255).toStdString() + ": " + NormalizePath(path));
        return false;
    }
    QByteArray data = file.readAll();
    bool loaded = !data.isEmpty() && LoadFromBuffer(reinterpret_cast<const uint8_t*>(data.constData()),
                                                    static_cast<size_t>(data.size()));
    m_byteSize = static_cast<int>(data.size());
    if (!loaded || m_image.isNull()) {
        // An object without a picture keeps no sizes, the byte size included.
        ReleasePicture();
        return false;
    }
    m_width = m_image.width();
    m_height = m_image.height();
    return true;
}

bool CPicture::Draw(QPainter* painter, int x, int y, int extraWidth, int extraHeight, double magnificationX,
                    double magnificationY)
{
    if (painter == nullptr || m_image.isNull())
        return false;
    // A 200 x 100 image at magnification 1.5 x 1.0 draws at 300 x 100; an extra width of 10 makes
    // the target 310 wide. The drawn sizes are stored even when the target below turns out empty.
    m_drawnWidth = static_cast<int>(std::lround(m_image.width() * magnificationX));
    m_drawnHeight = static_cast<int>(std::lround(m_image.height() * magnificationY));
    QRect target(x, y, extraWidth + m_drawnWidth, extraHeight + m_drawnHeight);
    if (target.width() <= 0 || target.height() <= 0)
        return false;
    painter->drawImage(target, m_image);
    return true;
}

void CPicture::ReportError(const std::string& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A message box is shown only on the application's own thread; with no application, or on any
    // other thread, the text goes to the log.
    if (app != nullptr && QThread::currentThread() == app->thread())
        ShowMessageBox(nullptr, text + "\t", "CPicture Error", MB_OK, MB_ICON_ERROR);
    else
        LogLine("CPicture Error: " + text);
}
