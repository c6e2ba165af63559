// The Prometheus text exposition format 0.0.4.
#pragma once

#include "pkg/prom/buffer.h"
#include "pkg/prom/family.h"

namespace prom {

// Writes the HELP and TYPE lines and one line per sample of `family`.
void EncodeText(const Family& family, BufferedWriter& out);

}  // namespace prom
