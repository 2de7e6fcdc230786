/*
 * Ties a temporary folder to the life of an object, so that endpoints made inside it disappear
 * with it.
 */
#include "platform/runner/ZemRunnerFolder.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/un.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

ZemRunnerFolder::ZemRunnerFolder() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zem-runner-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes the folder with mode 0700 under a name no one else holds.
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("The runner couldn't make a private folder from '" + pattern + "': " + strerror(errno));
  path = buffer.data();
}

ZemRunnerFolder::~ZemRunnerFolder() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ZemRunnerFolder::getIpcEndpoint(const std::string &name) const {
  const std::string file = path + "/" + name;
  // Equality fails too, since the terminating null needs a byte: where sun_path has 108, the
  // longest path is 107.
  if (file.size() >= sizeof(sockaddr_un::sun_path))
    throw std::runtime_error("The runner's endpoint path '" + file + "' is too long for a local socket");
  return "ipc://" + file;
}
