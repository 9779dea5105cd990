// A control array: the elements of one control name, addressed by their Index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Steuerelement.h"
#include "support/Fehler.h"

namespace tessaro {

class Steuerfeld {
  public:
    Steuerfeld(std::string name, int16_t von, int16_t bis) : name_(std::move(name)), von_(von) {
        elemente_.resize(static_cast<size_t>(bis - von + 1));
    }

    // The element with that Index; a missing element fails as the platform's does (340).
    Steuerelement& operator()(int32_t index) const {
        if (index < von_ || index >= von_ + static_cast<int32_t>(elemente_.size()) ||
            !elemente_[static_cast<size_t>(index - von_)])
            throw Fehler(
                FehlerNr::SteuerelementFeldElementFehlt,
                "Control array element '" + std::to_string(index) + "' doesn't exist: " + name_);
        return *elemente_[static_cast<size_t>(index - von_)];
    }

    const std::string& Name() const { return name_; }
    int16_t Von() const { return von_; }
    int16_t Bis() const { return static_cast<int16_t>(von_ + elemente_.size() - 1); }

    void Einsetzen(std::unique_ptr<Steuerelement> element) {
        elemente_[static_cast<size_t>(*element->Index() - von_)] = std::move(element);
    }

  private:
    std::string name_;
    int16_t von_;
    std::vector<std::unique_ptr<Steuerelement>> elemente_;
};

}  // namespace tessaro
