// The dialogs' words; see Dialogtexte.h.
#include "platform/Dialogtexte.h"

#include <exception>
#include <vector>

namespace tessaro {

// Finds a dialog's words and fills in its values: Sprachtext gets the template from
// TextOderErsatz, which prefers the language texts to the built-in one, then copies it in one
// pass, swapping placeholders for values.
std::string TextOderErsatz(SprachTexte* texte, const std::string& schluessel,
                           std::string_view ersatz) {
    if (texte) {
        try {
            std::string t = texte->Text(schluessel);
            if (!t.empty() && t != schluessel) return t;
        } catch (const std::exception&) {
            // A failing look-up is no reason to leave the operator without a word.
        }
    }
    return std::string(ersatz);
}

std::string Sprachtext(SprachTexte* texte, const Dialogtext& text,
                       std::initializer_list<std::string_view> werte) {
    const std::string vorlage = TextOderErsatz(texte, text.Schluessel, text.Eingebaut);
    const std::vector<std::string_view> w(werte);
    std::string ergebnis;
    ergebnis.reserve(vorlage.size());
    for (size_t i = 0; i < vorlage.size(); ++i) {
        if (vorlage[i] == '%' && i + 1 < vorlage.size() && vorlage[i + 1] >= '1' &&
            vorlage[i + 1] <= '9') {
            const size_t n = static_cast<size_t>(vorlage[i + 1] - '1');
            // A placeholder without a value is copied as it stands: with the one value "7", "%1 of
            // %2" becomes "7 of %2".
            if (n < w.size()) {
                ergebnis += w[n];
                // Passes over the digit as well; the loop itself steps once.
                ++i;
                continue;
            }
        }
        ergebnis += vorlage[i];
    }
    return ergebnis;
}

}  // namespace tessaro
