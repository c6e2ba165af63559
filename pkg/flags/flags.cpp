#include "pkg/flags/flags.h"

namespace flags {

void SetArguments(int, char**) {}
void ParseCommandLine() {}

}  // namespace flags
