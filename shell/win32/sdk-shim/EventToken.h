// The web view SDK names this header in another letter case than mingw-w64 ships it.
#include <eventtoken.h>
