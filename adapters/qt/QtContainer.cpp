// The Qt container of one panel; see QtContainer.h.
#include "tessaro/qt/QtContainer.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>

#include "support/Fehler.h"
#include "tessaro/qt/Look.h"

namespace tessaro::qt {

namespace {

constexpr const char* kSource = "tessaro-qt";

// 1440 twips make an inch; a screen without a reported density is taken as 96 dots per inch.
float ScreenTwips(bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = !screen      ? 96.0
                       : horizontal ? screen->logicalDotsPerInchX()
                                    : screen->logicalDotsPerInchY();
    return static_cast<float>(1440.0 / (dpi > 0 ? dpi : 96.0));
}

}  // namespace

QtContainer::QtContainer(std::string componentName) : componentName_(std::move(componentName)) {}

void QtContainer::MessageBox(const std::string& text, const std::optional<std::string>& title) {
    const std::string caption = title.value_or(componentName_);
    if (onMessageBox) onMessageBox(text, caption);
    if (!modalMessageBoxes) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok,
                    owner.data());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

float QtContainer::TwipsProPixelX() {
    return twipsX > 0 ? twipsX : ScreenTwips(true);
}

float QtContainer::TwipsProPixelY() {
    return twipsY > 0 ? twipsY : ScreenTwips(false);
}

QImage QtContainer::Read(const std::string& file, QByteArray* format) {
    QFile f(FromUtf8(file));
    if (!f.exists())
        throw Fehler(FehlerNr::DateiNichtGefunden, "File not found: '" + file + "'", kSource);
    if (!f.open(QIODevice::ReadOnly))
        throw Fehler(FehlerNr::DateiZugriffsfehler,
                     "Path/File access error: reading '" + file +
                         "' failed: " + f.errorString().toStdString(),
                     kSource);
    QByteArray data = f.readAll();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // No format is given: the reader looks at the content, not at the name.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (format) *format = reader.format().toUpper();
    QImage image = reader.read();
    if (image.isNull())
        throw Fehler(FehlerNr::UngueltigesBild,
                     "Invalid picture: '" + file + "' is no picture this screen can read", kSource);
    return image;
}

std::shared_ptr<const Bild> QtContainer::BildLaden(const std::string& file) {
    if (beforePicture) beforePicture(file);
    QByteArray format;
    QImage image = Read(file, &format);
    pixels_[file] = image;
    auto bild = std::make_shared<Bild>();
    bild->Format = format == "JPG" ? std::string("JPEG") : format.toStdString();
    bild->Breite = image.width();
    bild->Hoehe = image.height();
    bild->Datei = file;
    return bild;
}

QImage QtContainer::Pixels(const std::string& file) {
    if (auto it = pixels_.find(file); it != pixels_.end()) return it->second;
    QImage image;
    try {
        image = Read(file, nullptr);
    } catch (const Fehler&) {
        // Remembered as missing, so a view that repaints does not read the disk each time.
    }
    pixels_[file] = image;
    return image;
}

void QtContainer::Zeichnen(Form form, float x1, float y1, float x2, float y2, int32_t color) {
    shapes_.push_back({form, x1, y1, x2, y2, color});
    if (onDraw) onDraw();
}

}  // namespace tessaro::qt
