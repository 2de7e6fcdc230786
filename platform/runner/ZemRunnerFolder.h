#pragma once

// A fresh folder that only this user can enter (mode 0700), for the endpoints
// of one composition process. Made in $TMPDIR (or /tmp); removed with all it
// holds when the object is destroyed. Not thread-safe.

#include <string>

class ZemRunnerFolder {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  ZemRunnerFolder();
  ~ZemRunnerFolder();
  ZemRunnerFolder(const ZemRunnerFolder &) = delete;
  ZemRunnerFolder &operator=(const ZemRunnerFolder &) = delete;

  const std::string &getPath() const { return path; }

  // "ipc://" followed by the path of name inside the folder. Throws
  // std::runtime_error when the path is too long for a local socket.
  std::string getIpcEndpoint(const std::string &name) const;

 private:
  std::string path;
};
