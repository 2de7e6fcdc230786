// Prints the app library's two framework folders, one a line, for the
// framework path test, which runs copies of this program from folders it makes.

#include <stdio.h>

#include "platform/app/ZemAppFrameworkPaths.h"

int main() {
  printf("%s\n%s\n", ZemApp_getZemFrameworkPath(), ZemApp_getZemRunnerFrameworkPath());
  return 0;
}
