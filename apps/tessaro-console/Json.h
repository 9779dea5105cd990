// JSON forms of the panel's values and models, as the console prints them.
#pragma once

#include <nlohmann/json.hpp>

#include "panel/Tessaro.h"
#include "support/Variant.h"
#include "tessaro/wiring/ValueJson.h"

namespace tessaro::console {

using wiring::Json;
using wiring::NumberJson;
using wiring::ValueJson;

Json Panel(const Tessaro& t);
Json Control(const Steuerelement& s);
Json FooterKey(const FußzeileModell& f, int taste);
Json Dialog(const Tessaro& t, const Steuerelement& dialog);
Json Preset(int index, const PresetDef& d);

}  // namespace tessaro::console
