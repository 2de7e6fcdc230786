#pragma once

// Labels of the runtime's and the composition's serial queues: this prefix,
// then the queue's own suffix ("runtime.stop", "composition.<trigger port>").

#include <string>

inline constexpr const char *ZemQueueLabelPrefix = "org.zem.";

inline std::string zemQueueLabel(const char *suffix) { return std::string(ZemQueueLabelPrefix) + suffix; }
