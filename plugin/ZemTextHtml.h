#pragma once

// Plain text from HTML, for the plug-in's description, which hosts show as
// plain text. While the module is loaded, libxml2's error reports (on the
// thread that loaded it) go to the log.

#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include "platform/ZemExport.h"
#include "type/ZemText.h"

// The text content of text read as HTML (recovering from errors), without its
// style and script elements and with character references and entities
// replaced: a new text registered as ZemText_make registers it. A text
// holding neither "&" nor "<" is copied without parsing. Null for null, and
// when libxml2 cannot make a document of the text or its XPath query fails.
// Safe on any thread: each call makes and frees its own libxml2 objects.
ZEM_EXPORT ZemText ZemText_removeHtml(const char *text);

// libxml2 changed the handler's argument to a pointer to const in 2.12.
#if LIBXML_VERSION >= 21200
typedef const xmlError *ZemXmlErrorRecord;
#else
typedef xmlErrorPtr ZemXmlErrorRecord;
#endif

// The structured-error handler set when the module is loaded: logs
// "Error: <message> (line <n>)" through ZemLog, with one newline at the end of
// the message removed. A null error or message is logged as an empty message.
// Unloading the module takes the handler out of libxml2 again (when it is
// still the one set), so that a libxml2 shared with the host never calls into
// unloaded code.
void ZemXmlError(void *context, ZemXmlErrorRecord error);
