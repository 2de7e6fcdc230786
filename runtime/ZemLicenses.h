#pragma once

// The licence texts of the software that the composition executable includes,
// one file per piece of software, installed with the app library's framework.

#include <stdio.h>

// Prints to out the header, then each licence file of the framework's licence
// folder (Zem.framework/Versions/1.3.0/Documentation/Licenses under the app
// library's framework folder, or ZemRunner.framework's under the runner's),
// or "(No license information found.)". Everything goes through out, so the
// pieces keep their order on any kind of stream.
void zemPrintLicenses(FILE *out);

// The same for the licence folder given (null: none). Names beginning with "."
// are skipped, entries in the order the folder lists them; each file's bytes
// follow a heading with its name; a file that cannot be opened shows its
// heading only. An entry whose path does not fit 1024 bytes is skipped; a
// folder that cannot be listed counts as none.
void zemPrintLicensesInFolder(FILE *out, const char *folder);
