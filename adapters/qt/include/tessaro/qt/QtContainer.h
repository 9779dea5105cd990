// The control container on a Qt screen: real modal message boxes, the screen's twips per pixel,
// pictures read by Qt from their content, and what the panel draws on its own surface.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Container.h"
#include "platform/Laufzeit.h"

namespace tessaro::qt {

class QtContainer : public Container {
  public:
    // Pictures are read through the project's services, which must outlive the container.
    QtContainer(std::string componentName, ProjektDienste& project);

    // A modal box with an OK button only; its title is the one given or else the component
    // name. Without modal boxes (rendering without an operator) the text goes to standard
    // error instead.
    void MessageBox(const std::string& text, const std::optional<std::string>& title) override;
    std::string EigenerDateiName() override { return componentName_; }
    float TwipsProPixelX() override;
    float TwipsProPixelY() override;
    // Reads the file through the project services and lets Qt recognise the picture by its
    // content: project folders hold PNG data under .wmf names. Fails as the services do (53 for
    // a missing file, 70 when reading is not permitted, 75 for one that cannot be read, is no
    // ordinary file or is larger than 64 MB) and with 481 for anything Qt cannot read as a
    // picture.
    std::shared_ptr<const Bild> BildLaden(const std::string& file) override;
    void Zeichnen(Form form, float x1, float y1, float x2, float y2, int32_t color) override;
    Stoerstelle* Stoerungen() override { return faults; }

    // The pixels of a picture file, read once and kept; a null image when it cannot be read,
    // and then why in failure.
    QImage Pixels(const std::string& file, std::string* failure = nullptr);

    struct Shape {
        Form form;
        float x1, y1, x2, y2;
        int32_t color;
    };
    // What the panel drew on its surface, in order; it stays until the panel ends.
    const std::vector<Shape>& Shapes() const { return shapes_; }

    // The screen's twips per pixel when 0; otherwise the value a station configured.
    float twipsX = 0, twipsY = 0;
    bool modalMessageBoxes = true;
    // The window the boxes belong to.
    QPointer<QWidget> owner;
    // Whether the panel mirrors its texts for a right-to-left language: the boxes are laid out
    // from the right then.
    std::function<bool()> rightToLeft;
    // Injected property failures, when the host rehearses faults.
    Stoerstelle* faults = nullptr;
    // Runs before a picture is read, with the resolved name; may throw tessaro::Fehler.
    std::function<void(const std::string& file)> beforePicture;
    // Heard before a box is shown (tests, logs).
    std::function<void(const std::string& text, const std::string& title)> onMessageBox;
    std::function<void()> onDraw;

  private:
    // Reads a picture file; throws tessaro::Fehler as BildLaden describes.
    QImage Read(const std::string& file, QByteArray* format);

    std::string componentName_;
    ProjektDienste& project_;
    std::map<std::string, QImage> pixels_;
    std::map<std::string, std::string> failures_;
    std::vector<Shape> shapes_;
};

}  // namespace tessaro::qt
