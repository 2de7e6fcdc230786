/*
 * Builds a list's HTML summary in two passes over the rows: the first adds up the exact size, the
 * second writes with stpcpy, so both must choose the same text for every row.
 */
#include "type/list/ZemListTemplate.h"


namespace ZemListTemplate {
namespace {

// An empty summary counts as blank too: strspn gives 0, which lands on the terminator.
bool isBlank(const char *summary) { return summary[strspn(summary, " ")] == '\0'; }

}  // namespace

char *summaryOfRows(uint64_t count, char *const *rows, uint64_t rowCount) {
  static const char blankRow[] = "<li>&nbsp;</li>", rowOpen[] = "<li>", rowClose[] = "</li>";
  static const char omitted[] = "<li>\u2026</li>", end[] = "</ul>";
  char *heading = ZemText_format("List containing %llu item%s: <ul>", static_cast<unsigned long long>(count),
                                 count == 1 ? "" : "s");
  if (!heading) return nullptr;

  // sizeof end includes the terminating zero, the only one counted; strlen leaves it out of the
  // other parts.
  size_t size = strlen(heading) + (rowCount < count ? strlen(omitted) : 0) + sizeof end;
  for (uint64_t i = 0; i < rowCount; ++i) {
    const char *row = rows[i] ? rows[i] : "";
    size += isBlank(row) ? strlen(blankRow) : strlen(rowOpen) + strlen(row) + strlen(rowClose);
  }
  auto *summary = static_cast<char *>(malloc(size));
  if (summary) {
    char *out = stpcpy(summary, heading);
    for (uint64_t i = 0; i < rowCount; ++i) {
      const char *row = rows[i] ? rows[i] : "";
      out = isBlank(row) ? stpcpy(out, blankRow) : stpcpy(stpcpy(stpcpy(out, rowOpen), row), rowClose);
    }
    if (rowCount < count) out = stpcpy(out, omitted);
    stpcpy(out, end);
  }
  free(heading);
  return summary;
}

}  // namespace ZemListTemplate
