// The metrics HTTP handler: gather, negotiate, compress, encode.
#pragma once

#include "pkg/http/handler.h"
#include "pkg/prom/registry.h"

namespace prom {

// Answers one scrape from `gatherer`. A gathering error gives status 500 with the error's text;
// nothing is logged, and a failed write only stops the encoding.
void ServeMetrics(const Gatherer& gatherer, const http::Request& request,
                  http::ResponseWriter& writer);

}  // namespace prom
