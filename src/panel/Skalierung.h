// Screen resolution, placement of controls and the picture loader: the services of the standard
// module that every panel of the process uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "paramfiles/Prozess.h"
#include "platform/Container.h"
#include "platform/Steuerelement.h"

namespace tessaro {

// Sets the process's Aufloesung, AufloesungText, FaktorX, FaktorY, TwipsProPixelX/Y and
// Arabisch for a panel designed DesignBreite pixels wide.
void HoleAufloesung(Prozess& prozess, Container& container, int16_t DesignBreite);

// Scales and places one control. A given Hoehe, Links, Oben or Breite other than 0 is set as it
// is; 0 scales the control's current value. MitSchrift also scales its font; OhneSpiegeln keeps
// its text alignment in right-to-left languages.
void PosObjekt(Prozess& prozess, Steuerelement& Objekt, float Hoehe, float Links, float Oben,
               float Breite, bool MitSchrift, int16_t MinSchrift, int16_t DesignBreite,
               int16_t DesignTwipsX, int16_t DesignTwipsY, bool OhneSpiegeln);

// Loads a picture by its relative name; no picture (and a message box) when that fails.
std::shared_ptr<const Bild> HoleBild(Prozess& prozess, Container& container,
                                     const std::string& Datei);

}  // namespace tessaro
