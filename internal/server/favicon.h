// The icon of the service, part of the program: a 32x32 ICO served on "/favicon.ico".
#pragma once

#include <memory>

#include "pkg/http/handler.h"

namespace server {

// The handler of "/favicon.ico": every request, whatever its method, gets the built-in icon
// (4286 bytes) with Content-Type "image/x-icon".
std::shared_ptr<http::Handler> NewFavicon();

}  // namespace server
