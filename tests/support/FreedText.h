#pragma once

#include <cstdlib>
#include <string>

// The contents of a text that the caller must free (a summary or string form),
// freed; "(null)" for none.
inline std::string freedText(char *text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}
