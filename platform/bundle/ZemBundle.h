#pragma once

// Bundles, in place of the home platform's bundle look-up. A bundle is a
// folder laid out as
//   <bundle>/Contents/Info.plist          the information property list (XML)
//   <bundle>/Contents/MacOS/<executable>  the plug-in or program
// A plug-in finds its own bundle from the address of one of its functions, and
// reads its keys at each request (nothing is cached, so an edited Info.plist
// counts at the next request).
//
// Every function is safe to call from any thread.

#include <stdint.h>

#include <map>
#include <optional>
#include <string>

struct ZemBundle {
  std::string path;            // the bundle folder, absolute, canonical
  std::string executablePath;  // the loaded file in <bundle>/Contents/MacOS, absolute, canonical
};

// The bundle of the loaded image (shared object or program) that holds the
// code at address: the folder two levels above the image's own folder, which
// must be named MacOS inside one named Contents. None when no loaded image
// holds the address, or its file does not lie in such a folder. Looked up anew
// at each call (no file is read).
std::optional<ZemBundle> ZemBundle_findContaining(const void *address);

// The path of the running program (the host), from /proc/self/exe; "" when it
// cannot be read or does not fit in 1025 bytes with its terminating NUL.
std::string ZemBundle_getHostExecutablePath();

// The keys of a bundle's Info.plist, read once when made: a <plist> whose
// <dict> holds <key> elements, each followed by its value (<string>,
// <integer>, <real>, <true/> or <false/>; other kinds of value are skipped).
// A file that is missing or malformed gives no keys: every key then reads as
// absent. The file is parsed without network access or entity substitution.
class ZemBundleInfo {
 public:
  explicit ZemBundleInfo(const ZemBundle &bundle);
  // Reads <bundlePath>/Contents/Info.plist.
  explicit ZemBundleInfo(const std::string &bundlePath);

  // A string's text, a number's text as written; "" for true, false and an
  // absent key.
  std::string text(const std::string &key) const;

  // A number's or a string's leading integer ("12.5" 12, "3rd" 3, "x" 0; with
  // an optional sign; clamped to the 64-bit range), true 1; 0 for false and an
  // absent key.
  int64_t integer(const std::string &key) const;

  bool has(const std::string &key) const { return values.count(key) != 0; }

 private:
  struct Value {
    bool isTrue = false;  // <true/>
    std::string text;     // of <string>, <integer> and <real>
  };
  std::map<std::string, Value> values;
};
