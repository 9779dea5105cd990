// The container without a screen: message boxes and drawing go to whoever listens (the console,
// a test), pictures are recognised from their files.
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

HeadlessContainer::HeadlessContainer(std::string componentName, ProjectServices& services,
                                     Faults& faults)
    : componentName_(std::move(componentName)), services_(services), faults_(faults) {}

void HeadlessContainer::MessageBox(const std::string& text,
                                   const std::optional<std::string>& title) {
    if (onMessageBox) onMessageBox(text, title);
}

std::shared_ptr<const Bild> HeadlessContainer::BildLaden(const std::string& file) {
    // Picture faults are named by the relative name the panel used, backslashes and all, while
    // the core hands over the resolved name; the project services translate back.
    const std::string relative = services_.Inside(file);
    faults_.CheckPicture(relative);
    auto picture = std::make_shared<Bild>(RecognisePicture(file));
    picture->Name = relative;
    return picture;
}

void HeadlessContainer::Zeichnen(Form form, float x1, float y1, float x2, float y2, int32_t color) {
    if (onDraw) onDraw(form, x1, y1, x2, y2, color);
}

}  // namespace tessaro::sim
