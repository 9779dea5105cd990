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

// The embedded runtime, the Modbus adapter and the wiring each refuse a configuration with an
// error of their own; a test names the one it expects.
template <class Art = sim::ConfigError>
std::string KonfigFehler(const std::function<void()>& f) {
    try {
        f();
    } catch (const Art& e) {
        return e.what();
    }
    ADD_FAILURE() << "no configuration error thrown";
    return "";
}

}  // namespace tessaro::test
