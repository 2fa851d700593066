// Value trace lines of the meshing code: diagnostics written straight to
// standard output as "src/<file>:<line>:<name> = '<value>'", one flushed line
// each, outside the message hook.
#pragma once

#include <iostream>

#include "TQ_Message.h"

#define TQ_TRACE(name, value)                                                  \
  do {                                                                         \
    std::cout << tq_location(__FILE__, __LINE__) << ":" << name << " = '"       \
              << value << "'" << std::endl;                                   \
  } while (0)
