/*
 * Checks the whole text that zemPrintLicensesInFolder writes for a folder of licence files. Each
 * test builds its folder on disk, captures the output through printed(), and compares it with a
 * string assembled from header, nothingFound and entry(). Where several files are expected, their
 * order comes from listed(), because readdir promises no sorted order.
 */
#include "runtime/ZemLicenses.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string header = "This composition may include software licensed under the following terms:\n\n";
const std::string nothingFound = "(No license information found.)\n";

std::string printed(const char *folder) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  zemPrintLicensesInFolder(out, folder);
  // The buffer and size are only dependable once the stream is flushed or closed, so this must
  // precede building the string. The explicit size keeps NUL bytes in the output, and the buffer
  // is ours to free.
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

std::string entry(const std::string &name, const std::string &bytes) {
  return "=== " + name + " =====================================================\n\n" + bytes + "\n\n\n";
}

// A fresh folder for one case.
fs::path scratchFolder(const std::string &name) {
  // The process id keeps test processes that run at the same time apart.
  const fs::path folder = fs::path(testing::TempDir()) / ("licenses-" + std::to_string(getpid())) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The temporary stream is destroyed at the end of the statement, so the bytes are on file before
// the caller goes on.
void write(const fs::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The folder's names in the order it lists them, as the printing takes them.
std::vector<std::string> listed(const fs::path &folder) {
  std::vector<std::string> names;
  DIR *listing = opendir(folder.c_str());
  while (const dirent *e = readdir(listing))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(listing);
  return names;
}

TEST(Licenses, FoldersWithoutLicencesSayThatNoneWasFound) {
  const struct {
    const char *what;
    std::function<std::string()> makeFolder;  // "" for no folder at all
  } cases[] = {
      {"no folder", [] { return std::string(); }},
      {"a folder that does not exist", [] { return (scratchFolder("missing") / "not-there").string(); }},
      {"a file in place of the folder", [] {
         const fs::path file = scratchFolder("file") / "Licenses";
         write(file, "not a folder");
         return file.string();
       }},
      {"an empty folder", [] { return scratchFolder("empty").string(); }},
      {"only dot-files", [] {
         const fs::path folder = scratchFolder("dots");
         write(folder / ".DS_Store", "x");
         fs::create_directory(folder / ".hidden");
         return folder.string();
       }},
  };
  for (const auto &c : cases) {
    const std::string folder = c.makeFolder();
    EXPECT_EQ(printed(folder.empty() ? nullptr : folder.c_str()), header + nothingFound) << c.what;
  }
}

TEST(Licenses, EachFileFollowsItsHeadingByteForByte) {
  const fs::path folder = scratchFolder("files");
  std::map<std::string, std::string> expected;
  // The NUL is appended as a single char: inside the literal it would end the conversion to
  // std::string and drop the rest.
  expected["json-c"] = std::string("Copyright (c) 2004") + '\0' + "binary\nno final newline";
  expected["long"] = std::string(3000, 'L') + "end";  // more than one read
  expected["unopenable"] = "";                         // a link to nothing: its heading only
  write(folder / "json-c", expected["json-c"]);
  write(folder / "long", expected["long"]);
  // readdir still lists a dangling link, but opening it fails, even for root, whom permission bits
  // would not stop.
  fs::create_symlink(folder / "nowhere", folder / "unopenable");
  write(folder / ".hidden", "never shown");

  std::string wanted = header;
  // at() throws on a name that was not prepared, so a stray file can't pass as an empty entry.
  for (const std::string &name : listed(folder)) wanted += entry(name, expected.at(name));
  EXPECT_EQ(printed(folder.c_str()), wanted);
}

TEST(Licenses, SkipsAnEntryWhosePathDoesNotFitTheBuffer) {
  // A folder path of 1000 bytes: "a" fits beside it, a 40-letter name does not.
  fs::path folder = scratchFolder("deep");
  // Each turn adds a separator and at most 200 letters, within the usual 255-byte limit on a name.
  // Counting to 999 leaves room for the separator: from 954 bytes, min(200, 45) gives 954 + 1 + 45
  // = 1000.
  while (folder.string().size() < 1000)
    folder /= std::string(std::min<size_t>(200, 999 - folder.string().size()), 'd');
  fs::create_directories(folder);
  write(folder / "a", "short");
  write(folder / std::string(40, 'b'), "too far");
  // Confirms the lengths the case depends on, 1000 + 1 + 1 = 1002 and 1000 + 1 + 40 = 1041, since
  // a very long temporary directory would upset them.
  ASSERT_LT((folder / "a").string().size(), 1024u);
  ASSERT_GE((folder / std::string(40, 'b')).string().size(), 1024u);
  EXPECT_EQ(printed(folder.c_str()), header + entry("a", "short"));
}

}  // namespace
