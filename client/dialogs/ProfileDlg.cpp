/*
 * Lets the player choose a picture and send it as the profile photo. Select picture asks m_choose
 * for a path and loads the image into m_selected, showing Apply only when loading succeeds. Apply
 * squeezes the selection to 50×50 and encodes it as JPEG through m_encode or EncodeJpeg. It
 * refuses a JPEG larger than PHOTO_MAX_BYTES and wraps the rest in a photo body for m_send. The
 * caller's image is replaced only after the send succeeds. paintEvent draws the caller's image and
 * the selection into two fixed squares.
 */
#include "client/dialogs/ProfileDlg.h"

#include "framework/Messages.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/UiServices.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
struct FilterEntry
{
    const char* description;
    const char* patterns;
};

const char* const ALL_PATTERNS =
    "*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx;*.wbmp;*.wmf;*.emf;"
    "*.j2k;*.jp2;*.jbg;*.j2c;*.jpc;*.pgx;*.pnm;*.pgm;*.ppm;*.ras;*.mng;*.jng;*.ska;"
    "*.nef;*.crw;*.cr2;*.mrw;*.raf;*.erf;*.3fr";

// The order matters: DefaultFilter takes the second entry.
const FilterEntry FILTERS[] = {
    {"All graphics files", ALL_PATTERNS},
    {"BMP files", "*.bmp"},
    {"GIF files", "*.gif"},
    {"JPG files", "*.jpg;*.jpeg"},
    {"PNG files", "*.png"},
    {"MNG files", "*.mng;*.jng;*.png"},
    {"ICO CUR files", "*.ico;*.cur"},
    {"TIF files", "*.tif;*.tiff"},
    {"TGA files", "*.tga"},
    {"PCX files", "*.pcx"},
    {"WBMP files", "*.wbmp"},
    {"WMF EMF files", "*.wmf;*.emf"},
    {"JP2 files", "*.j2k;*.jp2"},
    {"JPC files", "*.j2c;*.jpc"},
    {"PGX files", "*.pgx"},
    {"RAS files", "*.ras"},
    {"PNM files", "*.pnm;*.pgm;*.ppm"},
    {"SKA files", "*.ska"},
    {"RAW files",
     "*.nef;*.crw;*.cr2;*.mrw;*.raf;*.erf;*.3fr;*.dcr;*.raw;*.dng;*.pef;*.x3f;*.arw;*.sr2;*.mef;*.orf"},
};

QString QtFilter(const FilterEntry& entry)
{
    QString patterns = QString::fromLatin1(entry.patterns);
    patterns.replace(';', ' ');
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(entry.description), patterns);
}

// These rectangles are in pixels; drawImage stretches each image to fill its square.
const QRect CURRENT_SQUARE(10, 20, 50, 50);
const QRect SELECTED_SQUARE(120, 100, 50, 50);
} // namespace

QString CProfileDlg::FileFilter()
{
    QStringList entries;
    for (const FilterEntry& entry : FILTERS)
        entries << QtFilter(entry);
    // Qt separates the filters in one string with ";;".
    return entries.join(QStringLiteral(";;"));
}

QString CProfileDlg::DefaultFilter()
{
    // The chooser opens with the BMP entry selected.
    return QtFilter(FILTERS[1]);
}

CProfileDlg::CProfileDlg(QImage* currentPhoto, CSendBody send, QWidget* parent)
    : QDialog(parent), m_current(currentPhoto), m_send(std::move(send))
{
    setWindowTitle("Change Photo");
    setFont(DialogFont());
    SizeDlu(this, 150, 148);

    auto* label = new QLabel("Current photo", this);
    PlaceDlu(label, 8, 48, 60, 8);
    auto* select = new QPushButton("Select picture", this);
    SetControlId(select, 1060);
    PlaceDlu(select, 6, 73, 50, 14);
    connect(select, &QPushButton::clicked, this, [this] { OnSelectPicture(); });
    m_apply = new QPushButton("Apply", this);
    SetControlId(m_apply, 1061);
    PlaceDlu(m_apply, 77, 26, 50, 14);
    // Stays hidden until LoadSelected succeeds.
    m_apply->hide();
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    auto* ok = new QPushButton("OK", this);
    SetControlId(ok, 1);
    ok->setDefault(true);
    PlaceDlu(ok, 27, 125, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton("Cancel", this);
    SetControlId(cancel, 2);
    PlaceDlu(cancel, 89, 125, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The default chooser can be swapped for another callable; a cancelled Qt file dialog returns
    // an empty name, which OnSelectPicture skips.
    m_choose = [](QWidget* owner) {
        QString selectedFilter = DefaultFilter();
        QString file = QFileDialog::getOpenFileName(owner, "Open image file", QString(), FileFilter(),
                                                    &selectedFilter, QFileDialog::DontUseNativeDialog);
        return file.toStdString();
    };
}

void CProfileDlg::OnSelectPicture()
{
    // The programs open their files by relative paths: whatever the chooser does, the folder stays.
    QString folder = QDir::currentPath();
    std::string file = m_choose ? m_choose(this) : std::string();
    if (!file.empty())
        LoadSelected(file);
    QDir::setCurrent(folder);
}

bool CProfileDlg::LoadSelected(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    // Orientation metadata in the file is applied, so a rotated camera photo loads upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    bool loaded = !image.isNull();
    // On failure the previous selection stays in m_selected, but Apply is hidden.
    if (loaded)
        m_selected = image;
    m_apply->setVisible(loaded);
    update();
    return loaded;
}

QImage CProfileDlg::PhotoOf(const QImage& selected)
{
    if (selected.isNull())
        return QImage();
    // The aspect ratio is not kept, so a 200×100 picture becomes a squashed 50×50. The conversion
    // drops any alpha channel.
    return selected.scaled(50, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

std::vector<uint8_t> CProfileDlg::EncodeJpeg(const QImage& image, int quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", quality))
        return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void CProfileDlg::OnApply()
{
    QImage photo = PhotoOf(m_selected);
    std::vector<uint8_t> jpeg = m_encode ? m_encode(photo) : EncodeJpeg(photo);
    // A null selection or a failed encode returns silently, with no message.
    if (jpeg.empty())
        return;
    if (jpeg.size() > static_cast<size_t>(PHOTO_MAX_BYTES)) {
        ShowMessageBox(this, "The photo is too big", "Error", MB_OK, MB_ICON_ERROR);
        return;
    }
    MsgPhotoHeader header;
    header.tableId = 0;
    header.hasPhoto = 0;
    std::vector<uint8_t> body = MakePhotoBody(header, jpeg.data(), static_cast<int>(jpeg.size()));
    // Nothing local changes unless the body was built and the sender reported success.
    if (body.empty() || !m_send || !m_send(body))
        return;
    if (m_current != nullptr)
        *m_current = photo;
    update();
}

void CProfileDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The caller may pass no image at all, and this check covers that.
    if (m_current != nullptr && !m_current->isNull())
        painter.drawImage(CURRENT_SQUARE, *m_current);
    if (!m_selected.isNull())
        painter.drawImage(SELECTED_SQUARE, m_selected);
}
