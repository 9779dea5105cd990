// The words of the input mask and the limits dialog in the station's language. Every text has
// a key of the language files and a built-in English text, which stands in where the current
// language lacks the key, so a station with an older language file still shows every word.
// Placeholders %1 and %2 take the values of a refusal (the entry, the limit).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Laufzeit.h"

namespace tessaro {

struct Dialogtext {
    const char* Schluessel;
    const char* Eingebaut;
};

namespace dialogtext {
// The input mask.
inline constexpr Dialogtext MaskeMin{"Eingabemaske.Min", "Min"};
inline constexpr Dialogtext MaskeMax{"Eingabemaske.Max", "Max"};
inline constexpr Dialogtext MaskeOk{"Eingabemaske.OK", "OK"};
inline constexpr Dialogtext MaskeEsc{"Eingabemaske.ESC", "ESC"};
inline constexpr Dialogtext MaskeLoeschen{"Eingabemaske.C", "C"};
inline constexpr Dialogtext MaskeKeineZahl{"Eingabemaske.KeineZahl", "'%1' is no number"};
inline constexpr Dialogtext MaskeUnterGrenze{"Eingabemaske.UnterGrenze",
                                             "%1 is below the lower limit %2"};
inline constexpr Dialogtext MaskeUeberGrenze{"Eingabemaske.UeberGrenze",
                                             "%1 is above the upper limit %2"};
inline constexpr Dialogtext MaskeUntereGrenzeUnbrauchbar{
    "Eingabemaske.UntereGrenzeUnbrauchbar",
    "this value takes no entry: its lower limit '%1' is no number"};
inline constexpr Dialogtext MaskeObereGrenzeUnbrauchbar{
    "Eingabemaske.ObereGrenzeUnbrauchbar",
    "this value takes no entry: its upper limit '%1' is no number"};
// The limits dialog.
inline constexpr Dialogtext GrenzenTitel{"IniEingabe.Titel", "Limits"};
inline constexpr Dialogtext GrenzenAbsolut{"IniEingabe.Absolut", "Absolute limits"};
inline constexpr Dialogtext GrenzenUnten{"IniEingabe.Unten", "Lower limit"};
inline constexpr Dialogtext GrenzenOben{"IniEingabe.Oben", "Upper limit"};
inline constexpr Dialogtext GrenzenStufe{"IniEingabe.Stufe", "Access level"};
inline constexpr Dialogtext GrenzenOk{"IniEingabe.OK", "OK"};
inline constexpr Dialogtext GrenzenEsc{"IniEingabe.ESC", "ESC"};
inline constexpr Dialogtext GrenzenLoeschen{"IniEingabe.C", "C"};
inline constexpr Dialogtext GrenzenUntenKeineZahl{"IniEingabe.UntenKeineZahl",
                                                  "the lower limit '%1' is no number"};
inline constexpr Dialogtext GrenzenObenKeineZahl{"IniEingabe.ObenKeineZahl",
                                                 "the upper limit '%1' is no number"};
inline constexpr Dialogtext GrenzenStufeKeineGanzeZahl{"IniEingabe.StufeKeineGanzeZahl",
                                                       "the access level '%1' is no whole number"};
inline constexpr Dialogtext GrenzenStufeAusserhalb{"IniEingabe.StufeAusserhalb",
                                                   "the access level %1 is not one of 0 to 5"};
inline constexpr Dialogtext GrenzenAbsUntenUnbrauchbar{
    "IniEingabe.AbsUntenUnbrauchbar",
    "these limits cannot be set: the absolute lower limit %1 is no number"};
inline constexpr Dialogtext GrenzenAbsObenUnbrauchbar{
    "IniEingabe.AbsObenUnbrauchbar",
    "these limits cannot be set: the absolute upper limit %1 is no number"};
inline constexpr Dialogtext GrenzenUntenUeberOben{"IniEingabe.UntenUeberOben",
                                                  "the lower limit %1 is above the upper limit %2"};
inline constexpr Dialogtext GrenzenUntenUnterAbsolut{
    "IniEingabe.UntenUnterAbsolut", "the lower limit %1 is below the absolute lower limit %2"};
inline constexpr Dialogtext GrenzenObenUeberAbsolut{
    "IniEingabe.ObenUeberAbsolut", "the upper limit %1 is above the absolute upper limit %2"};
}  // namespace dialogtext

// The text of schluessel in the current language, or ersatz when the language lacks it (the
// look-up gives the key back or nothing), there are no texts, or the look-up fails.
std::string TextOderErsatz(SprachTexte* texte, const std::string& schluessel,
                           std::string_view ersatz);

// A dialog's text in the current language with %1 and %2 replaced by the values; a value is
// never searched for placeholders itself.
std::string Sprachtext(SprachTexte* texte, const Dialogtext& text,
                       std::initializer_list<std::string_view> werte = {});

}  // namespace tessaro
