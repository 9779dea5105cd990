// What the station tells its operator beyond the panel: the machine link's state, the reports
// of the error component on the status line, and a panel larger than the screen.
#pragma once

#include "tessaro/qt/TessaroWidget.h"
#include "tessaro/wiring/Station.h"

namespace tessaro::station {

// Connects the station's machine link, its error component and its screen to the panel's view.
// askOnScreen is false when nobody is there to read a box (rendering a picture): standard error
// alone then.
void WatchStation(wiring::Station& station, qt::TessaroWidget& panel, bool askOnScreen);

}  // namespace tessaro::station
