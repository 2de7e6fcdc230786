/*
 * Finds the bundle that a piece of loaded code belongs to and reads the bundle's Info.plist.
 * ZemBundle_findContaining maps an address to its loaded file and accepts it only directly inside
 * a Contents/MacOS folder. A ZemBundleInfo made from the bundle parses the property list once, in
 * its constructor; text and integer then just look up the stored values. A property list that
 * cannot be parsed stores nothing, so lookups give "" or 0.
 */
#include "platform/bundle/ZemBundle.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// The canonical absolute form of path, "" when it does not exist.
std::string canonical(const char *path) {
  // With a null buffer realpath allocates the result itself, hence the free below.
  char *resolved = realpath(path, nullptr);
  if (!resolved) return "";
  std::string result = resolved;
  free(resolved);
  return result;
}

// The folder of path and its last component.
std::string folderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  // Gives "/" at the root too, so repeated calls end there instead of at an empty text.
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string xmlText(const xmlNode *node) {
  xmlChar *content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char *>(content) : "";
  xmlFree(content);
  return text;
}

bool isNamed(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

// Starts with node itself and skips whitespace text and comments between elements; null when no
// element is left.
const xmlNode *firstElement(const xmlNode *node) {
  while (node && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

}  // namespace

std::optional<ZemBundle> ZemBundle_findContaining(const void *address) {
  Dl_info info;
  struct link_map *image = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void **>(&image), RTLD_DL_LINKMAP) || !image) return std::nullopt;
  // The program's own entry has no name (dladdr would give its argv[0]).
  const std::string file = image->l_name && image->l_name[0] ? canonical(image->l_name) : canonical("/proc/self/exe");
  if (file.empty()) return std::nullopt;
  // For /a/X.bundle/Contents/MacOS/x, macOs is /a/X.bundle/Contents/MacOS, contents is
  // /a/X.bundle/Contents and the bundle's path becomes /a/X.bundle.
  const std::string macOs = folderOf(file);
  const std::string contents = folderOf(macOs);
  if (nameOf(macOs) != "MacOS" || nameOf(contents) != "Contents") return std::nullopt;
  return ZemBundle{folderOf(contents), file};
}

std::string ZemBundle_getHostExecutablePath() {
  char path[1025];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // A result that fills all 1025 bytes may have been cut short, so the longest path returned has
  // 1024.
  if (length <= 0 || size_t(length) >= sizeof path) return "";
  return std::string(path, size_t(length));
}

ZemBundleInfo::ZemBundleInfo(const ZemBundle &bundle) : ZemBundleInfo(bundle.path) {}

ZemBundleInfo::ZemBundleInfo(const std::string &bundlePath) {
  // libxml2 must be set up once before threads parse at the same time.
  static std::once_flag setUp;
  std::call_once(setUp, xmlInitParser);
  const std::string file = bundlePath + "/Contents/Info.plist";
  xmlDoc *document = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!document) return;
  const xmlNode *root = xmlDocGetRootElement(document);
  const xmlNode *dict = root && isNamed(root, "plist") ? firstElement(root->children) : nullptr;
  if (dict && isNamed(dict, "dict")) {
    // The key element still waiting for its value. Each value clears it, so a value without a key
    // before it is passed over.
    const xmlNode *key = nullptr;
    for (const xmlNode *node = firstElement(dict->children); node; node = firstElement(node->next)) {
      if (isNamed(node, "key")) {
        key = node;
        continue;
      }
      if (!key) continue;
      Value value;
      if (isNamed(node, "string") || isNamed(node, "integer") || isNamed(node, "real"))
        value.text = xmlText(node);
      else if (isNamed(node, "true"))
        value.isTrue = true;
      else if (!isNamed(node, "false")) {
        key = nullptr;  // a kind of value that is not read
        continue;
      }
      // A repeated key overwrites the value stored earlier.
      values[xmlText(key)] = std::move(value);
      key = nullptr;
    }
  }
  xmlFreeDoc(document);
}

std::string ZemBundleInfo::text(const std::string &key) const {
  const auto found = values.find(key);
  return found == values.end() ? "" : found->second.text;
}

int64_t ZemBundleInfo::integer(const std::string &key) const {
  const auto found = values.find(key);
  if (found == values.end()) return 0;
  if (found->second.isTrue) return 1;
  const std::string &text = found->second.text;
  size_t start = text.find_first_not_of(" \t\n\r");
  if (start == std::string::npos) return 0;
  const bool negative = text[start] == '-';
  // The sign is taken off by hand because from_chars does not accept a plus.
  if (text[start] == '+' || negative) ++start;
  int64_t value = 0;
  const char *first = text.data() + start, *last = text.data() + text.size();
  // Requires a digit right after the sign: from_chars would take a second minus, whereas here
  // "--5" gives 0.
  if (first == last || *first < '0' || *first > '9') return 0;
  // Reading stops at the first non-digit, so "12abc" gives 12. The magnitude is parsed without its
  // sign, so "-9223372036854775808" overflows here and still comes out exact, as INT64_MIN.
  if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range) return negative ? INT64_MIN : INT64_MAX;
  return negative ? -value : value;
}
