#include "platform/ZemExport.h"

ZEM_EXPORT int zemTestFoundByName(void) { return 42; }

ZEM_EXPORT int zemTestExportedVariable;
int zemTestExportedVariable = 7;

// Not exported: must stay out of the dynamic symbol table.
extern "C" int zemTestHiddenFunction(void) { return 1; }
