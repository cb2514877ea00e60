// Names of the basis status codes.
#include "utilities/listing.h"

namespace talvex {

const char* const kBasisStatusNames[5] = {"Lower ", "Upper ", "Basic ",
                                          "Super ", "Unknwn"};

std::string_view basname(int32_t code) {
  return code >= 0 && code <= 4 ? kBasisStatusNames[code] : "??????";
}

}  // namespace talvex
