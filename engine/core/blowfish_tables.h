// The published starting values of the Blowfish key schedule (the hexadecimal digits of pi).
#pragma once

#include <cstdint>

namespace tavrix {

extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

}  // namespace tavrix
