#include "plugin/ZemTextHtml.h"

#include <string.h>

#include <string>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "platform/app/ZemLog.h"

namespace {

// Recover from errors (1), and report neither errors (0x20) nor warnings (0x40).
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
static_assert(kParseOptions == 0x61);

const xmlChar *xml(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

htmlDocPtr parse(const char *text) {
  htmlDocPtr document = htmlReadDoc(xml(text), "", "UTF-8", kParseOptions);
  return document ? document : htmlReadDoc(xml(text), "", "UTF-8", kParseOptions);
}

// Set up when the module is loaded, undone when it is unloaded.
struct XmlErrorRouting {
  XmlErrorRouting() {
    xmlInitParser();
    xmlSetStructuredErrorFunc(nullptr, ZemXmlError);
  }
  ~XmlErrorRouting() {
    if (xmlStructuredError == ZemXmlError) xmlSetStructuredErrorFunc(nullptr, nullptr);
  }
} routing;

}  // namespace

ZemText ZemText_removeHtml(const char *text) {
  if (!text) return nullptr;
  if (!strpbrk(text, "&<")) return ZemText_make(text);

  htmlDocPtr document = parse(text);
  if (!document) return nullptr;
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  if (!context) {
    xmlFreeDoc(document);
    return nullptr;
  }
  xmlXPathObjectPtr found = xmlXPathEvalExpression(xml("//style|//script"), context);
  if (!found) {
    xmlXPathFreeContext(context);
    xmlFreeDoc(document);
    return nullptr;
  }
  // All are unlinked before any is freed: a node may lie inside another.
  // Freeing the XPath result reads its nodes: they are freed after it.
  const xmlNodeSet *nodes = found->nodesetval;
  std::vector<xmlNodePtr> unlinked;
  if (nodes && nodes->nodeNr > 0) unlinked.assign(nodes->nodeTab, nodes->nodeTab + nodes->nodeNr);
  for (xmlNodePtr node : unlinked) xmlUnlinkNode(node);
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  for (xmlNodePtr node : unlinked) xmlFreeNode(node);

  const xmlNode *root = xmlDocGetRootElement(document);
  xmlChar *content = root ? xmlNodeGetContent(root) : nullptr;
  const ZemText result = ZemText_make(content ? reinterpret_cast<const char *>(content) : "");
  xmlFree(content);
  xmlFreeDoc(document);
  return result;
}

void ZemXmlError(void *, ZemXmlErrorRecord error) {
  std::string message = error && error->message ? error->message : "";
  if (!message.empty() && message.back() == '\n') message.pop_back();
  ZEM_LOG("Error: %s (line %i)", message.c_str(), error ? error->line : 0);
}
