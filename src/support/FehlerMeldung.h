// Contract of the error-message component: the separate component that receives every failure
// report of the process ("ErrMessage") and is told to close at a panel's end ("CloseMe"). It
// stands beside the report procedure that calls it, below the other contracts.
#pragma once

#include <string>

namespace tessaro {

class FehlerMeldung {
  public:
    virtual ~FehlerMeldung() = default;
    // "ErrMessage": one report; ersteMeldung is True for the first report of the process.
    virtual void ErrMessage(double& nummer, std::string& beschreibung, std::string& quelle,
                            std::string& prozedur, bool ersteMeldung) = 0;
    // "CloseMe": the panel that used the component ends.
    virtual void CloseMe() = 0;
};

}  // namespace tessaro
