// random_name.h - the part of a file name that no one can foresee.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// The digits RandomDigits gives.
constexpr size_t kRandomDigits = 16;

// kRandomDigits hexadecimal digits from the system's random source; false
// when it gives none.
bool RandomDigits(std::string* digits);

}  // namespace base
