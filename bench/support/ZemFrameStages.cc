/*
 * Turns the started and finished messages of nodes into timed spans and divides an event's time
 * among the stages. ZemNodeTimes pairs the two messages by node identifier, under a lock shared
 * with the caller that collects spans or waits for a node. The collected spans then go to
 * ZemFrameStages_apportion, which keeps no state and adds to the totals it is given, so they must
 * start at zero and can sum several events.
 */
#include "bench/support/ZemFrameStages.h"

#include <algorithm>
#include <utility>

#include "base/ZemLinkCodes.h"

namespace {

using Clock = ZemNodeTimes::Clock;

ZemFrameStage stageOfNode(const std::string &node) {
  // No prefix here begins another, so the order of the table does not matter.
  const std::pair<const char *, ZemFrameStage> prefixes[] = {{"BlurImageDirectionally", ZemFrameStage_blurs},
                                                             {"AdjustImageColors", ZemFrameStage_adjustments},
                                                             {"BlendImages", ZemFrameStage_blends},
                                                             {"ResizeImage", ZemFrameStage_resizes}};
  for (const auto &[prefix, stage] : prefixes)
    if (node.rfind(prefix, 0) == 0) return stage;
  return ZemFrameStage_otherNodes;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

const char *ZemFrameStage_name(ZemFrameStage stage) {
  // The names follow the order of the enum; ZemFrameStage_count itself is not a valid index.
  static const char *const names[ZemFrameStage_count] = {"host",    "handOverIn", "blurs",   "adjustments", "blends",
                                                         "resizes", "otherNodes", "waiting", "handOverOut"};
  return names[stage];
}

void ZemNodeTimes::take(const ZemRunnerMessage &message) {
  if (message.code != ZemTelemetryNodeExecutionStarted && message.code != ZemTelemetryNodeExecutionFinished) return;
  // Taken before the lock, so that waiting for it does not lengthen a span.
  const Clock::time_point now = Clock::now();
  const std::string node = ZemRunnerFrame_readText(ZemRunnerMessage_frame(message, 1)).value_or("");
  {
    std::lock_guard<std::mutex> guard(lock);
    if (message.code == ZemTelemetryNodeExecutionStarted) {
      started[node] = now;
      return;
    }
    // A finish whose start was not heard gives no span, but still counts for waitForNode.
    if (auto start = started.find(node); start != started.end()) {
      spans.push_back({stageOfNode(node), start->second, now});
      started.erase(start);
    }
    finished.push_back(node);
  }
  changed.notify_all();
}

std::vector<ZemNodeTimes::Span> ZemNodeTimes::takeSpans() {
  std::lock_guard<std::mutex> guard(lock);
  // Starts are kept, so a node still running now gets its span in a later call.
  finished.clear();
  return std::exchange(spans, {});
}

bool ZemNodeTimes::waitForNode(const std::string &prefix, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock);
  return changed.wait_for(guard, limit, [&] {
    return std::any_of(finished.begin(), finished.end(),
                       [&](const std::string &node) { return node.rfind(prefix, 0) == 0; });
  });
}

void ZemFrameStages_apportion(const std::vector<ZemNodeTimes::Span> &spans, Clock::time_point from,
                              Clock::time_point to, ZemFrameStageSeconds &seconds) {
  // The bounds start reversed, so spans wholly outside the event leave first >= last.
  Clock::time_point first = to, last = from;
  for (const auto &span : spans) {
    first = std::min(first, std::max(span.start, from));
    last = std::max(last, std::min(span.end, to));
  }
  if (spans.empty() || first >= last) {
    seconds[ZemFrameStage_waiting] += secondsBetween(from, to);
    return;
  }
  seconds[ZemFrameStage_handOverIn] += secondsBetween(from, first);
  seconds[ZemFrameStage_handOverOut] += secondsBetween(last, to);
  // With blurs at 2-5 ms and blends at 4-8 ms, the cuts are 2, 4, 5 and 8: blurs get 2 + 0.5 ms,
  // blends 0.5 + 3 ms.
  std::vector<Clock::time_point> moments = {first, last};
  for (const auto &span : spans) {
    moments.push_back(std::clamp(span.start, first, last));
    moments.push_back(std::clamp(span.end, first, last));
  }
  std::sort(moments.begin(), moments.end());
  std::vector<ZemFrameStage> running;
  for (size_t i = 0; i + 1 < moments.size(); ++i) {
    const double length = secondsBetween(moments[i], moments[i + 1]);
    if (length <= 0) continue;
    running.clear();
    for (const auto &span : spans)
      if (span.start <= moments[i] && span.end >= moments[i + 1]) running.push_back(span.stage);
    if (running.empty()) seconds[ZemFrameStage_waiting] += length;
    for (ZemFrameStage stage : running) seconds[stage] += length / double(running.size());
  }
}
