// Hands the collector list to the metrics registry.
#pragma once

#include "internal/exporter/registry.h"
#include "pkg/prom/registry.h"

namespace exporter {

// Registers `list` on `registry` as one collector without descriptors, so the registry takes
// it unchecked and the registration cannot fail. `list` must outlive `registry`.
void RegisterPrometheus(prom::Registry& registry, const Registry& list = CollectorList());

}  // namespace exporter
