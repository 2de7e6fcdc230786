/*
 * Checks that the framework path functions give the Frameworks folder beside the executable's
 * folder, or an empty string when there is none. The answer depends on where the running
 * executable lies, so the first test copies a probe program into folders it builds, runs each copy
 * and compares the two lines it prints. The second test calls the functions in its own process.
 */
#include "platform/app/ZemAppFrameworkPaths.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs program and gives what it printed.
std::string outputOf(const fs::path &program) {
  // The quotes keep a path with spaces as one word for the shell that popen starts.
  FILE *pipe = popen(("'" + program.string() + "'").c_str(), "r");
  if (!pipe) return "popen failed";
  std::string output;
  char buffer[512];
  size_t length;
  while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, length);
  pclose(pipe);
  return output;
}

enum class Beside { nothing, folder, file };

// A copy of the probe program in <root>/bin, with "Frameworks" beside bin as
// asked; a deep root makes the executable's path longer than 1024 bytes.
TEST(FrameworkPaths, AreTheFrameworksFolderBesideTheExecutablesFolderWhenItExists) {
  const struct {
    Beside beside;
    bool found;
    bool deep;
  } cases[] = {
      {Beside::nothing, false, false}, {Beside::folder, true, false}, {Beside::file, false, false},
      {Beside::folder, true, true},
  };
  int caseNumber = 0;
  for (const auto &c : cases) {
    const fs::path top = fs::path(testing::TempDir()) / ("framework-paths-" + std::to_string(getpid()) + "-" +
                                                         std::to_string(caseNumber++));
    fs::path root = top;
    // Six names of 200 letters plus separators add 1206 bytes, while each name stays within the
    // usual 255-byte limit.
    for (int i = 0; c.deep && i < 6; ++i) root /= std::string(200, 'a' + i);
    fs::remove_all(top);
    fs::create_directories(root / "bin");
    const fs::path probe = root / "bin" / "probe";
    fs::copy_file(FRAMEWORK_PATH_PROBE, probe);
    if (c.beside == Beside::folder) fs::create_directory(root / "Frameworks");
    if (c.beside == Beside::file) std::ofstream(root / "Frameworks") << "not a folder";

    // The expected path keeps its ".." unresolved.
    const std::string folder = c.found ? (root / "bin" / ".." / "Frameworks").string() : "";
    EXPECT_EQ(outputOf(probe), folder + "\n" + folder + "\n") << static_cast<int>(c.beside) << c.deep;
    fs::remove_all(top);
  }
}

TEST(FrameworkPaths, AreNeverNullAndStayTheSame) {
  const char *first = ZemApp_getZemFrameworkPath();
  ASSERT_NE(first, nullptr);
  // This compares addresses, not text: repeated calls must return the same pointer.
  EXPECT_EQ(ZemApp_getZemFrameworkPath(), first);
  ASSERT_NE(ZemApp_getZemRunnerFrameworkPath(), nullptr);
}

}  // namespace
