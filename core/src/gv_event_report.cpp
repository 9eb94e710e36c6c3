// Programming-error messages on standard output.
#include "gv_event_report.h"

#include <stdarg.h>
#include <stdio.h>

namespace Galvane3 {

void GVReportToStdout(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

} // namespace Galvane3
