// The registers of a mapped variable's value and back: the numbers packed with the mapping's
// word order, texts two bytes a register, coils one a value. Internal to the adapter.
#pragma once

#include <cstdint>
#include <vector>

#include "support/Variant.h"
#include "tessaro/modbus/Modbus.h"

namespace tessaro::modbus {

// One word per register (for coils 0 or 1 per coil), Size() of them. Throws the value failures
// (6, 9, 13, 94) naming the variable; nothing is packed for a value that does not fit.
std::vector<uint16_t> Pack(const MappedVariable& v, const Variant& value);
// The value from Size() words: an Integer for Integer, an array from 0 with a count. A text
// that is no UTF-8 fails with 13.
Variant Unpack(const MappedVariable& v, const std::vector<uint16_t>& words);

}  // namespace tessaro::modbus
