// Time stamps laid out by a reference layout in the local zone of the process, in the layout
// language Go services use ("2006-01-02T15:04:05.999999999Z07:00"), so operators can reuse theirs.
#pragma once

#include <string>
#include <string_view>

#include "pkg/logger/entry.h"

namespace formatter {

// RFC 3339 with the fraction's trailing zeros dropped and "Z" for UTC.
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
// The readable form of a time value: "2024-05-06 07:08:09.12 +0800 CST".
inline constexpr std::string_view kTimeString = "2006-01-02 15:04:05.999999999 -0700 MST";

// Appends `time` in the local zone, laid out by `layout`; text that is no layout element stays.
void AppendTime(std::string& out, logger::TimePoint time, std::string_view layout);

std::string FormatTime(logger::TimePoint time, std::string_view layout);

}  // namespace formatter
