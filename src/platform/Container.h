// Contract of the control container that hosts one panel: message boxes, the component's own
// file name, the screen's twips per pixel, pictures and drawing on the panel's surface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

class Stoerstelle;

// A loaded picture: what was recognised in the file, and where it came from.
struct Bild {
    std::string Format;  // "BMP", "GIF", "PNG", "JPEG"
    int Breite = 0;
    int Hoehe = 0;
    std::string Datei;  // the resolved name it was loaded from
    std::string Name;   // the relative name the panel asked for
};

enum class Form { Box, Linie };

class Container {
  public:
    virtual ~Container() = default;
    // A message box with an OK button; without a title the container shows its default title,
    // the component name.
    virtual void MessageBox(const std::string& text, const std::optional<std::string>& titel) = 0;
    // The running component's file name without its extension.
    virtual std::string EigenerDateiName() = 0;
    virtual float TwipsProPixelX() = 0;
    virtual float TwipsProPixelY() = 0;
    // Loads the picture file under its resolved name; fails with 53 when it is missing and 481
    // when it is no picture the container can read.
    virtual std::shared_ptr<const Bild> BildLaden(const std::string& datei) = 0;
    // Draws on the panel's own surface, in twips.
    virtual void Zeichnen(Form form, float x1, float y1, float x2, float y2, int32_t farbe) = 0;
    // Injected property failures, where the container offers them.
    virtual Stoerstelle* Stoerungen() { return nullptr; }
};

}  // namespace tessaro
