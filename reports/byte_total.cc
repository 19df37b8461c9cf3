// Byte totals, exact while they are whole and fit 64 bits.
#include "reports/byte_total.h"

#include <cinttypes>
#include <cstdio>

const char* ByteTotal::text(char (&buffer)[kTotalTextSize]) const {
  if (is_whole_)
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, whole_sum_);
  else
    std::snprintf(buffer, sizeof buffer, "%.0f", sum_);
  return buffer;
}
