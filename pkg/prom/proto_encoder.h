// The Prometheus protocol-buffer formats of io.prometheus.client.MetricFamily.
#pragma once

#include "pkg/prom/buffer.h"
#include "pkg/prom/family.h"

namespace prom {

// One MetricFamily message preceded by its length as a base-128 varint.
void EncodeProtoDelimited(const Family& family, BufferedWriter& out);

// The family in the protocol-buffer text format, then a line feed; `compact` puts it on one line.
void EncodeProtoText(const Family& family, bool compact, BufferedWriter& out);

}  // namespace prom
