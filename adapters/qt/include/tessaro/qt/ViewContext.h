// What every view of one panel shares: the panel it shows, its container, and the look-ups of
// language texts and project pictures that never fail a view.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <map>
#include <string>

#include "panel/Tessaro.h"
#include "platform/Dialogtexte.h"
#include "tessaro/qt/QtContainer.h"

namespace tessaro::qt {

class ViewContext {
  public:
    ViewContext(Tessaro& panel, QtContainer& container) : panel_(panel), container_(container) {}

    Tessaro& Panel() const { return panel_; }
    QtContainer& Container() const { return container_; }

    // Twips per pixel as the panel took them at its creation, the container's before that.
    float TwipsX() const;
    float TwipsY() const;

    // The text of a language text key; empty when there is no key or the look-up fails.
    QString Text(const std::string& key) const;
    // A dialog's word in the current language, its built-in text where the language lacks it.
    QString Text(const Dialogtext& text) const;
    // The text of key, or of fallbackKey where the language lacks key.
    QString TextOr(const std::string& key, const std::string& fallbackKey) const;
    // The panel mirrors its texts for a right-to-left language; the dialogs are laid out so.
    bool RightToLeft() const;
    // A picture by the relative name the panel gave (a footer key's "Standard\OK.wmf"),
    // resolved through the project services; a null image when it is missing or unreadable,
    // which is said once on standard error.
    QImage Picture(const std::string& relativeName) const;

    // The text of a key of the station's own, or the German fallback when the language has none.
    QString StationText(const std::string& key, const QString& fallback) const;

    // Whether the value an input shows could not be read from the machine (the host that
    // watches the machine link answers it); never without such a host.
    bool ValueUnknown(const Steuerelement& input) const;
    std::function<bool(const std::string& variable)> valueUnknown;

  private:
    Tessaro& panel_;
    QtContainer& container_;
    mutable std::map<std::string, std::string> resolved_;
};

}  // namespace tessaro::qt
