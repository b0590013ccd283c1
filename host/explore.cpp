// bundlescope explore: the two-pane terminal explorer.
#include "host/host.h"

#include <stdio.h>

namespace host {

int Explore(int, char **) {
  fputs("bundlescope: explore is not ready\n", stderr);
  return 1;
}

}  // namespace host
