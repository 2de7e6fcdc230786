/*
 * Turns the input and output paths of a run into a list of file pairs. A single image gives one
 * pair; a folder is filtered, sorted and paired name by name. Its checks come before the output
 * folder is made, so a refused run leaves the disk as it was.
 */
#include "host/ZemHostFrames.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

bool isPng(const fs::path &file) {
  const std::string extension = file.extension().string();
  return strcasecmp(extension.c_str(), ".png") == 0;
}

// The last run of digits in name, as a number (very long runs compare by
// their digits), none when name has no digit.
std::optional<std::string> lastNumber(const std::string &name) {
  const size_t end = name.find_last_of("0123456789");
  if (end == std::string::npos) return std::nullopt;
  const size_t start = name.find_last_not_of("0123456789", end) + 1;  // npos + 1 is 0
  std::string digits = name.substr(start, end + 1 - start);
  // Leading zeros go, so "img_0012.png" gives "12". For "000" the search finds nothing and the
  // minimum leaves one digit, "0".
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return digits;
}

bool comesBefore(const std::string &a, const std::string &b) {
  const std::optional<std::string> x = lastNumber(a), y = lastNumber(b);
  if (x.has_value() != y.has_value()) return !x.has_value();
  // Without leading zeros a shorter number is smaller, and equal lengths compare correctly as
  // text: 9, 10, 12. Equal numbers, as in "a1" and "a01", fall through to the names.
  if (x && *x != *y) return x->size() != y->size() ? x->size() < y->size() : *x < *y;
  return a < b;
}

bool isSameFile(const fs::path &a, const fs::path &b) {
  std::error_code error;
  // A path that does not exist gives false instead of throwing, so an output not yet made counts
  // as different.
  return fs::equivalent(a, b, error);
}

}  // namespace

std::vector<ZemHostFrame> ZemHostFrames_list(const std::string &input, const std::string &output) {
  std::error_code error;
  const fs::file_status status = fs::status(input, error);
  if (!fs::exists(status)) throw std::runtime_error("no image or folder at " + input);

  if (!fs::is_directory(status)) {
    const fs::path into = fs::is_directory(output) ? fs::path(output) / fs::path(input).filename() : fs::path(output);
    if (isSameFile(input, into)) throw std::runtime_error("the output " + into.string() + " is the input image");
    return {{input, into.string()}};
  }

  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(input, error))
    if (isPng(entry.path()) && !entry.is_directory(error)) names.push_back(entry.path().filename().string());
  // A folder that cannot be opened gives an empty range; testing the error first keeps it from
  // being reported as a folder without images.
  if (error) throw std::runtime_error("cannot read the folder " + input + ": " + error.message());
  if (names.empty()) throw std::runtime_error("no PNG images in the folder " + input);
  std::sort(names.begin(), names.end(), comesBefore);

  if (fs::exists(output) && !fs::is_directory(output))
    throw std::runtime_error("the output " + output + " must be a folder for a folder of images");
  if (isSameFile(input, output)) throw std::runtime_error("the output folder " + output + " is the input folder");
  fs::create_directories(output, error);
  // The error decides, not the returned bool, which is also false when the folder already exists.
  if (error) throw std::runtime_error("cannot make the folder " + output + ": " + error.message());

  std::vector<ZemHostFrame> frames;
  frames.reserve(names.size());
  for (const std::string &name : names)
    frames.push_back({(fs::path(input) / name).string(), (fs::path(output) / name).string()});
  return frames;
}
