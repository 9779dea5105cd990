// Hook through which a runtime makes a control property fail on purpose, for rehearsing faults.
#pragma once

#include <optional>
#include <string_view>

namespace tessaro {

class Stoerstelle {
  public:
    virtual ~Stoerstelle() = default;
    // Throws the injected failure when the panel's access to that property is to fail.
    virtual void EigenschaftPruefen(std::string_view steuerelement, std::optional<int> index,
                                    std::string_view eigenschaft) = 0;
};

}  // namespace tessaro
