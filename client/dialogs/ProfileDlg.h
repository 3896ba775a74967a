#pragma once
// "Change Photo": the player picks a picture file, sees it beside the current photo and applies it as the
// new photo: scaled to 50 x 50, encoded as JPEG of at most 8000 bytes and uploaded as MSG_PHOTO on the
// lobby's connection. The current photo belongs to the lobby; it is replaced only once an upload went
// out. Choosing a file never changes the working directory. Window thread only.

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPushButton;

class CProfileDlg : public QDialog
{
public:
    // Sends one whole MSG_PHOTO body on the lobby's connection; false when it could not be sent.
    using CSendBody = std::function<bool(const std::vector<uint8_t>& body)>;
    // Asks the player for a file; empty when cancelled.
    using CChooseFile = std::function<std::string(QWidget* parent)>;

    // currentPhoto: the lobby's photo picture (kept by the lobby; may be a null image).
    CProfileDlg(QImage* currentPhoto, CSendBody send, QWidget* parent = nullptr);

    void OnSelectPicture();
    void OnApply();
    // Loads a picture file as the selected picture; shows Apply when it loaded, hides it otherwise.
    bool LoadSelected(const std::string& path);
    const QImage& GetSelected() const { return m_selected; }
    // Replaces the file chooser (tests).
    void SetFileChooser(CChooseFile choose) { m_choose = std::move(choose); }
    // Replaces the JPEG encoder of the upload (tests).
    void SetEncoder(std::function<std::vector<uint8_t>(const QImage&)> encode)
    {
        m_encode = std::move(encode);
    }

    // The open-file filter, all graphics first, as Qt takes it.
    static QString FileFilter();
    static QString DefaultFilter();
    // The 50 x 50 picture the dialog shows for a selected picture.
    static QImage PhotoOf(const QImage& selected);
    // The JPEG bytes of a picture; empty when it cannot be encoded.
    static std::vector<uint8_t> EncodeJpeg(const QImage& image, int quality = -1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage* m_current;
    QImage m_selected;
    CSendBody m_send;
    CChooseFile m_choose;
    std::function<std::vector<uint8_t>(const QImage&)> m_encode;
    QPushButton* m_apply = nullptr;
};
