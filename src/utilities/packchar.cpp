// Four-character packing of a text into one 32-bit word.
#include <cstdint>

#include "interface/cntvec.h"

namespace talvex {

int32_t packchar(const char c[4]) {
  uint32_t w = 0;
  for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(c[k]);
  return static_cast<int32_t>(w);
}

void unpackchar(int32_t word, char c[4]) {
  uint32_t w = static_cast<uint32_t>(word);
  for (int k = 0; k < 4; ++k) {
    c[k] = static_cast<char>(w & 0xFFu);
    w >>= 8;
  }
}

}  // namespace talvex
