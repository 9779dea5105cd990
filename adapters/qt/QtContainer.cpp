// The Qt container of one panel; see QtContainer.h.
#include "tessaro/qt/QtContainer.h"

#include <QBuffer>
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

// A background of the largest screen, uncompressed, fits many times over; anything larger is no
// picture of a panel, and reading it whole would only fill the memory.
constexpr std::size_t kPictureLimit = std::size_t{64} << 20;

// 1440 twips make an inch; a screen without a reported density is taken as 96 dots per inch.
float ScreenTwips(bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = !screen      ? 96.0
                       : horizontal ? screen->logicalDotsPerInchX()
                                    : screen->logicalDotsPerInchY();
    return static_cast<float>(1440.0 / (dpi > 0 ? dpi : 96.0));
}

}  // namespace

QtContainer::QtContainer(std::string componentName, ProjektDienste& project)
    : componentName_(std::move(componentName)), project_(project) {}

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
    if (rightToLeft && rightToLeft()) box.setLayoutDirection(Qt::RightToLeft);
    box.exec();
    // The keys go back to the panel's window, where no window manager hands them back.
    if (owner) owner->window()->activateWindow();
}

float QtContainer::TwipsProPixelX() {
    return twipsX > 0 ? twipsX : ScreenTwips(true);
}

float QtContainer::TwipsProPixelY() {
    return twipsY > 0 ? twipsY : ScreenTwips(false);
}

QImage QtContainer::Read(const std::string& file, QByteArray* format) {
    // Through the project services, like every other file of the panel: they refuse what is no
    // ordinary file (a FIFO would hold the screen, a device fill the memory) and anything above
    // the limit before a byte of it is read.
    const std::string bytes = project_.DateiLesen(file, kPictureLimit);
    const QByteArray data =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // No format is given: Qt looks at the content, not at the name.
    if (format) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        *format = QImageReader::imageFormat(&buffer).toUpper();
    }
    QImage image;
    if (!image.loadFromData(data))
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

QImage QtContainer::Pixels(const std::string& file, std::string* failure) {
    auto it = pixels_.find(file);
    if (it == pixels_.end()) {
        QImage image;
        try {
            image = Read(file, nullptr);
        } catch (const Fehler& f) {
            // Remembered as missing, so a view that repaints does not read the disk each time.
            failures_[file] = f.Beschreibung();
        }
        it = pixels_.emplace(file, image).first;
    }
    if (failure && it->second.isNull()) {
        auto why = failures_.find(file);
        *failure = why != failures_.end() ? why->second : "'" + file + "' is no picture";
    }
    return it->second;
}

void QtContainer::Zeichnen(Form form, float x1, float y1, float x2, float y2, int32_t color) {
    shapes_.push_back({form, x1, y1, x2, y2, color});
    if (onDraw) onDraw();
}

}  // namespace tessaro::qt
