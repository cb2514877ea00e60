// The C++ host of the installed static library: the header compiles as C++.
#include <talvex.h>

#include <cstdio>

int main() {
  int* cv = nullptr;
  int major = 0, minor = 0, patch = 0;
  if (TVIDEF_Size() != 174 || TVI_Create(&cv) != 0 || cv == nullptr) return 1;
  if (TVIGET_Version(&major, &minor, &patch) != 0) return 2;
  if (TVI_Free(&cv) != 0 || cv != nullptr) return 3;
  std::printf("%d.%d.%d\n", major, minor, patch);
  return 0;
}
