// The middleware chain of the metrics path, in front of the scrape.
#include "internal/server/request.h"
#include "internal/server/server.h"
#include "pkg/prom/handler.h"

namespace server {

void Server::ServeHTTP(http::ResponseWriter& writer, const http::Request& request) {
  Request chained{request, writer, std::nullopt, handlers};
  for (const HandlerFunc& handler : chained.handlers) {
    handler(chained);
    if (chained.Error) return;
  }
  prom::ServeMetrics(*promReg, request, writer);
}

void Request::Fail(unsigned status) {
  ResponseWriter.Header().set("Content-Type", "text/html");
  ResponseWriter.WriteHeader(status);
  // Without an error there is no message: the status goes out with an empty body.
  if (Error) ResponseWriter.Write(Error->Message());
}

}  // namespace server
