/*
 * Writes a header and then the licence files of one folder to a stream. zemPrintLicenses builds
 * the folder's path from one of two framework paths and passes it on, or null when it can't be
 * built, to zemPrintLicensesInFolder, which lists the folder and copies each file under a heading.
 */
#include "runtime/ZemLicenses.h"

#include <dirent.h>

#include "platform/app/ZemAppFrameworkPaths.h"

namespace {

const size_t pathBufferSize = 1024;

// framework + suffix in buffer; false when either is empty or it does not fit.
bool joinPath(char (&buffer)[pathBufferSize], const char *framework, const char *suffix) {
  if (!framework || !framework[0]) return false;
  const int length = snprintf(buffer, sizeof buffer, "%s%s", framework, suffix);
  // snprintf returns the length the whole text needs, without its closing null: 1023 still fits,
  // 1024 means the path was cut short.
  return length >= 0 && static_cast<size_t>(length) < sizeof buffer;
}

void copyFile(FILE *out, const char *path) {
  FILE *file = fopen(path, "rb");
  if (!file) return;
  char bytes[1024];
  size_t count;
  while ((count = fread(bytes, 1, sizeof bytes, file)) > 0) fwrite(bytes, 1, count, out);
  fclose(file);
}

}  // namespace

void zemPrintLicenses(FILE *out) {
  char folder[pathBufferSize];
  const char *frameworkPath = ZemApp_getZemFrameworkPath();
  bool chosen;
  // Only an empty path leads to the runner's folder; one too long for the buffer ends as no
  // folder.
  if (frameworkPath[0])
    chosen = joinPath(folder, frameworkPath, "/Zem.framework/Versions/1.3.0/Documentation/Licenses");
  else
    chosen = joinPath(folder, ZemApp_getZemRunnerFrameworkPath(),
                      "/ZemRunner.framework/Versions/1.3.0/Documentation/Licenses");
  zemPrintLicensesInFolder(out, chosen ? folder : nullptr);
}

void zemPrintLicensesInFolder(FILE *out, const char *folder) {
  fprintf(out, "This composition may include software licensed under the following terms:\n\n");
  int printed = 0;
  if (DIR *listing = folder ? opendir(folder) : nullptr) {
    while (const dirent *entry = readdir(listing)) {
      // This also passes over "." and "..", which readdir lists too.
      if (entry->d_name[0] == '.') continue;
      char path[pathBufferSize];
      const int length = snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
      if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;
      fprintf(out, "=== %s =====================================================\n\n", entry->d_name);
      copyFile(out, path);
      fprintf(out, "\n\n\n");
      // Counts headings, so a file that can't be opened still keeps the closing message away.
      ++printed;
    }
    closedir(listing);
  }
  if (!printed) fprintf(out, "(No license information found.)\n");
}
