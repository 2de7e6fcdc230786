// The other process of the image exchange test: reads interprocess image JSON
// lines on standard input and answers each with the image it read, handed
// back over a surface of its own (a line "null" when it read none). Ends at
// the line "quit" or the end of its input; its surfaces go with it.

#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <string>

#include "type/ZemImageJson.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    ZemImage image = ZemImage_makeFromOutsideString(line.c_str());
    ZemImage_retain(image);
    char *text = ZemImage_getInterprocessString(image);
    printf("%s\n", text);
    fflush(stdout);
    free(text);
    ZemImage_release(image);
  }
  return 0;
}
