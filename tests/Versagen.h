// What a call throws, for tests that check the failure itself: the panel's failure type, or the
// refusal of a configuration file.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::test {

inline Fehler Versagen(const std::function<void()>& f) {
    try {
        f();
    } catch (const Fehler& e) {
        return e;
    }
    ADD_FAILURE() << "no failure thrown";
    return Fehler(0, "", "");
}

inline std::string KonfigFehler(const std::function<void()>& f) {
    try {
        f();
    } catch (const sim::ConfigError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no ConfigError thrown";
    return "";
}

}  // namespace tessaro::test
