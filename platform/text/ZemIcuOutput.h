#pragma once

// Internal to the Unicode layer: runs the ICU functions that write into a
// caller's buffer and report the length they need.

#include <stdint.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace ZemIcuOutput {

// ICU counts in int32_t: longer input cannot be handed to it.
template <typename Unit>
bool fitsIcu(std::basic_string_view<Unit> text) {
  return text.size() <= static_cast<size_t>(INT32_MAX);
}

// call(destination, capacity, status) writes at most capacity units and
// returns the length of its whole output, setting U_BUFFER_OVERFLOW_ERROR when
// that did not fit. The first attempt uses a buffer of guess units, a second
// one the reported length. nullopt on any other ICU failure.
template <typename String, typename Call>
std::optional<String> collect(size_t guess, Call call) {
  String output(std::min<size_t>(guess, INT32_MAX), 0);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = call(output.data(), static_cast<int32_t>(output.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    output.assign(static_cast<size_t>(length), 0);
    length = call(output.data(), length, &status);
  }
  if (U_FAILURE(status) || length < 0) return std::nullopt;
  output.resize(static_cast<size_t>(length));
  return output;
}

}  // namespace ZemIcuOutput
