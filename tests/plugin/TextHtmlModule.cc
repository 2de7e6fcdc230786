// A shared object holding the text-HTML module, as the plug-in holds it: the
// unload test loads it into a process that shares its libxml2.
#include "plugin/ZemTextHtml.h"

ZEM_EXPORT ZemText zemTestRemoveHtml(const char *text) { return ZemText_removeHtml(text); }
