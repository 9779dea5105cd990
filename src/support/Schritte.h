// The step guard every procedure carries: a failing step is reported under the procedure's name
// and the procedure goes on with its next step. Only the panel's failure type is a step failure;
// anything else is a programming error and passes through.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "support/Fehler.h"
#include "support/Meldung.h"

namespace tessaro {

class Schritte {
  public:
    Schritte(Meldestelle& stelle, const char* prozedur) : stelle_(stelle), prozedur_(prozedur) {}

    // One step. True when it ran through; a failed step is reported and false.
    template <class F>
    bool operator()(F&& schritt) {
        try {
            std::forward<F>(schritt)();
            return true;
        } catch (const Fehler& f) {
            Melden(f);
            return false;
        }
    }

    // The test of a conditional block: a failing test is reported and answers true, so the
    // block runs as though the test had passed.
    template <class F>
    bool Bedingung(F&& test) {
        try {
            return static_cast<bool>(std::forward<F>(test)());
        } catch (const Fehler& f) {
            Melden(f);
            return true;
        }
    }

    // The test of a loop: a failing test is reported and ends the loop.
    template <class F>
    bool Schleife(F&& test) {
        try {
            return static_cast<bool>(std::forward<F>(test)());
        } catch (const Fehler& f) {
            Melden(f);
            return false;
        }
    }

    // A value for a later step, or nothing when computing it failed (reported).
    template <class F>
    auto Wert(F&& rechnung) -> std::optional<std::decay_t<decltype(rechnung())>> {
        try {
            return std::forward<F>(rechnung)();
        } catch (const Fehler& f) {
            Melden(f);
            return std::nullopt;
        }
    }

    const char* Prozedur() const { return prozedur_; }
    void Melden(const Fehler& f);

  private:
    Meldestelle& stelle_;
    const char* prozedur_;
};

}  // namespace tessaro
