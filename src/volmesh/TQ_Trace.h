// Value trace lines of the meshing code: diagnostics written straight to
// standard output as "src/<file>:<line>:<name> = '<value>'", one flushed line
// each, outside the message hook.
#pragma once

#include <iostream>

#include "TQ_Message.h"

// The value is computed before the line starts, so that a value whose
// computation traces too does not interleave with it.
#define TQ_TRACE(name, value)                                                  \
  do {                                                                         \
    const auto& tq_trace_value_ = (value);                                     \
    std::cout << tq_location(__FILE__, __LINE__) << ":" << name << " = '"       \
              << tq_trace_value_ << "'" << std::endl;                         \
  } while (0)
