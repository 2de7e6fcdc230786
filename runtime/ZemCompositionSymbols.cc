#include "runtime/ZemCompositionSymbols.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

void *zemFindCompositionFunction(void *image, const char *name) {
  dlerror();  // a stale error must not stand in for this look-up's
  void *function = dlsym(image, name);
  if (function) return function;
  const char *error = dlerror();
  throw std::runtime_error(std::string("The composition couldn't be started because its ") + name +
                           "() function couldn't be found : " + (error ? error : ""));
}
