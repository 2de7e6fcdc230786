/*
 * Locates the installed frameworks folder from the running executable's own path and caches the
 * answer. Both exported getters return the same cached text, which the first call computes through
 * findFrameworkFolder and ZemApp_getExecutablePath.
 */
#include "platform/app/ZemAppFrameworkPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

std::string findFrameworkFolder() {
  const std::string executable = ZemApp_getExecutablePath();
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return "";
  std::string folder = executable.substr(0, slash) + "/../Frameworks";
  struct stat status;
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return "";
  return folder;
}

}  // namespace

std::string ZemApp_getExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return "";
    // readlink neither adds a terminator nor reports truncation, so a result that fills the buffer
    // counts as cut short: 256 bytes in the first buffer lead to a retry with 512.
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);  // possibly cut short: read it again
  }
}

const char *ZemApp_getZemFrameworkPath(void) {
  // Kept for the life of the process: callers hold on to the text.
  static const std::string *folder = new std::string(findFrameworkFolder());
  return folder->c_str();
}

const char *ZemApp_getZemRunnerFrameworkPath(void) {
  return ZemApp_getZemFrameworkPath();
}
