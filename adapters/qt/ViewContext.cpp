// Look-ups shared by the views of one panel; see ViewContext.h.
#include "tessaro/qt/ViewContext.h"

#include <cstdio>
#include <exception>

#include "process/Variablen.h"
#include "support/Fehler.h"
#include "tessaro/qt/Look.h"

namespace tessaro::qt {

// The process's own setting wins when it is above zero; zero or less counts as not set, so 15 is
// used as it stands, while 0 asks the container.
float ViewContext::TwipsX() const {
    const float t = panel_.prozess().TwipsProPixelX;
    return t > 0 ? t : container_.TwipsProPixelX();
}

float ViewContext::TwipsY() const {
    const float t = panel_.prozess().TwipsProPixelY;
    return t > 0 ? t : container_.TwipsProPixelY();
}

// An empty key and a look-up that throws both give an empty text, so a caller can not tell them
// apart and a view can paint without handling errors.
QString ViewContext::Text(const std::string& key) const {
    if (key.empty()) return {};
    try {
        return FromUtf8(panel_.prozess().Texte.Text(key));
    } catch (const std::exception&) {
        return {};
    }
}

QString ViewContext::StationText(const std::string& key, const QString& fallback) const {
    const QString text = Text(key);
    // A missing key gives the key itself.
    return text.isEmpty() || text == FromUtf8(key) ? fallback : text;
}

bool ViewContext::ValueUnknown(const Steuerelement& input) const {
    if (!valueUnknown || !input.Index()) return false;
    // An input the operator has just entered shows the operator's value.
    if (input.Zustand().ForeColor == Dunkelgruen) return false;
    const int16_t index = *input.Index();
    for (const Tessaro::EingabeFelder& f : panel_.Eingaben()) {
        // The index test comes first because Eingabe is asked only for an index the field
        // contains. The address then decides, as another control can carry the same index.
        if (!f.Art.Enthaelt(index) || &f.Eingabe(index) != &input) continue;
        const std::string& bez = panel_.MaschinenBez;
        return valueUnknown(f.Art.ImDuesenFeld ? DuesenFeld(bez) : Abstand(bez, index));
    }
    return false;
}

QString ViewContext::Text(const Dialogtext& text) const {
    return FromUtf8(Sprachtext(&panel_.prozess().Texte, text));
}

QString ViewContext::TextOr(const std::string& key, const std::string& fallbackKey) const {
    // The fallback is looked up first, through Text, so a failure there leaves it empty instead of
    // throwing.
    const std::string fallback = Text(fallbackKey).toStdString();
    return FromUtf8(TextOderErsatz(&panel_.prozess().Texte, key, fallback));
}

bool ViewContext::RightToLeft() const {
    return panel_.prozess().Arabisch;
}

QImage ViewContext::Picture(const std::string& relativeName) const {
    if (relativeName.empty()) return {};
    auto it = resolved_.find(relativeName);
    if (it == resolved_.end()) {
        std::string file;
        try {
            file = panel_.prozess().Projekt.DateiAufloesen(relativeName);
        } catch (const Fehler& f) {
            std::fprintf(stderr, "tessaro-qt: picture '%s': %s\n", relativeName.c_str(),
                         f.Beschreibung().c_str());
        }
        // A failed look-up is kept as an empty name, so later calls return a null image without
        // resolving or reporting again.
        it = resolved_.emplace(relativeName, file).first;
        std::string failure;
        // This first load serves only to report a failure, once per name; the container keeps the
        // pixels for the call below.
        if (!file.empty() && container_.Pixels(file, &failure).isNull())
            std::fprintf(stderr, "tessaro-qt: picture '%s' can not be loaded: %s\n",
                         relativeName.c_str(), failure.c_str());
    }
    if (it->second.empty()) return {};
    return container_.Pixels(it->second);
}

}  // namespace tessaro::qt
