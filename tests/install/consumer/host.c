/* Creates and frees a control vector through the installed header and
 * library; prints the library's version. */
#include <stdio.h>

#include <talvex.h>

int main(void) {
  int* cv = NULL;
  int major = 0, minor = 0, patch = 0;
  if (TVIDEF_Size() != 174 || TVI_Create(&cv) != 0 || cv == NULL) return 1;
  if (TVIGET_Version(&major, &minor, &patch) != 0) return 2;
  if (TVI_Free(&cv) != 0 || cv != NULL) return 3;
  printf("%d.%d.%d\n", major, minor, patch);
  return 0;
}
