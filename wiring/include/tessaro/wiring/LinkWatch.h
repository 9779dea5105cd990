// The state of the link to the machine control as the calls through it find it: a decorator of
// the variable server that notices when the machine cannot be reached (68) or gives no usable
// answer (57), since when, and which values could therefore not be read. A read or a write can
// lose the link; only a read that the machine answers brings it back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Laufzeit.h"
#include "platform/Wanduhr.h"
#include "support/Variant.h"

namespace tessaro::wiring {

struct LinkState {
    bool connected = true;
    // While lost: the time of the first call that found no connection, on the runtime's clock.
    std::chrono::local_seconds since{};
    // The failure that lost it (57 or 68) and its description.
    int32_t number = 0;
    std::string description;
};

// True for the failures that mean the machine control is not there to answer: no connection
// (68), or a request without a usable answer (57). Any other failure is an answer.
bool IsLinkFailure(int32_t number);

class LinkWatch : public VariablenServer {
  public:
    // The clock must outlive the watch.
    LinkWatch(VariablenServer& inner, Wanduhr& clock) : inner_(inner), clock_(clock) {}

    // Pass every call on; a failure is passed on as it came, after it was noted.
    Variant Lesen(const std::string& name) override;
    int16_t Schreiben(const std::string& name, const Variant& value) override;

    const LinkState& State() const { return state_; }
    // The last read of the variable found no connection, and no read has succeeded since.
    bool ValueUnknown(const std::string& name) const { return unknown_.count(name) != 0; }

    // While the link is lost: one read of the variable whose call lost it, to learn whether the
    // machine answers again. True when the link is (again) connected. Connected, it sends
    // nothing.
    bool Probe();

    // Told of every change of State().connected, in the order the observers came.
    void Observe(std::function<void(const LinkState&)> observer);

  private:
    void Answered();
    void Failed(const std::string& name, int32_t number, const std::string& description);

    VariablenServer& inner_;
    Wanduhr& clock_;
    LinkState state_;
    std::set<std::string> unknown_;
    std::string probe_;
    std::vector<std::function<void(const LinkState&)>> observers_;
};

}  // namespace tessaro::wiring
