// The framework's programming-error messages (queue overflow, thread misuse, a handler that
// threw): narrow text on standard output, flushed at once. They never go to the diagnostic log.
#pragma once

namespace Galvane3 {

void GVReportToStdout(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Galvane3
