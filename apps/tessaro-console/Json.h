// JSON forms of the panel's values and models, as the console prints them.
#pragma once

#include <nlohmann/json.hpp>

#include "panel/Tessaro.h"
#include "support/Variant.h"

namespace tessaro::console {

using Json = nlohmann::ordered_json;

// A single-precision number as the shortest decimal that gives it back (0.8, not
// 0.800000011920929).
Json Zahl(float f);
Json Zahl(double d);
Json Zahl(const Variant& v);
// {"Integer":60}, {"Double":12.5}, {"Array":[…]} …
Json Wert(const Variant& v);

Json Panel(const Tessaro& t);
Json Control(const Steuerelement& s, SprachTexte* texte);
Json FooterKey(const FußzeileModell& f, int taste);
Json Dialog(const Tessaro& t, const Steuerelement& dialog);
Json Preset(int index, const PresetDef& d);

}  // namespace tessaro::console
