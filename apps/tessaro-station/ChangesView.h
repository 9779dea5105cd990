// The recent changes of the current machine, read-only, in the station's language: opened by a
// button in the header and by Ctrl+H.
#pragma once

#include <QDialog>

#include "tessaro/qt/TessaroWidget.h"
#include "tessaro/wiring/Station.h"

namespace tessaro::station {

// Puts the button into the panel's header and the shortcut on window.
void OfferChanges(wiring::Station& station, qt::TessaroWidget& panel, QWidget& window);

// The dialog itself, shown and returned (it deletes itself when closed); while one is open on
// parent, that one is raised and returned instead.
QDialog* ShowChanges(wiring::Station& station, qt::TessaroWidget& panel, QWidget* parent);

}  // namespace tessaro::station
