// The link's state; see LinkWatch.h.
#include "tessaro/wiring/LinkWatch.h"

#include "support/Fehler.h"

namespace tessaro::wiring {

bool IsLinkFailure(int32_t number) {
    return number == FehlerNr::GeraetNichtVerfuegbar || number == FehlerNr::GeraeteEA;
}

Variant LinkWatch::Lesen(const std::string& name) {
    Variant value;
    try {
        value = inner_.Lesen(name);
    } catch (const Fehler& f) {
        if (IsLinkFailure(f.Nummer())) {
            unknown_.insert(name);
            Failed(name, f.Nummer(), f.Beschreibung());
        } else {
            Answered();
        }
        throw;
    }
    unknown_.erase(name);
    Answered();
    return value;
}

int16_t LinkWatch::Schreiben(const std::string& name, const Variant& value) {
    // A write that finds no connection loses the link; one that gets through does not bring it
    // back: only a read the machine answers does, for while reads fail the values still cannot
    // be shown, and the probe must go on until they can.
    try {
        return inner_.Schreiben(name, value);
    } catch (const Fehler& f) {
        if (IsLinkFailure(f.Nummer())) Failed(name, f.Nummer(), f.Beschreibung());
        throw;
    }
}

bool LinkWatch::Probe() {
    if (state_.connected) return true;
    try {
        Lesen(probe_);
    } catch (const Fehler&) {
        // Noted by the read; the answer is in the state.
    }
    return state_.connected;
}

void LinkWatch::Observe(std::function<void(const LinkState&)> observer) {
    observers_.push_back(std::move(observer));
}

void LinkWatch::Answered() {
    if (state_.connected) return;
    state_ = LinkState{};
    for (const auto& o : observers_) o(state_);
}

void LinkWatch::Failed(const std::string& name, int32_t number, const std::string& description) {
    // The probe reads what was last lost, so it asks the device that failed.
    probe_ = name;
    if (!state_.connected) return;
    state_.connected = false;
    state_.since = clock_.Jetzt();
    state_.number = number;
    state_.description = description;
    for (const auto& o : observers_) o(state_);
}

}  // namespace tessaro::wiring
