/*
 * Serves one scrape. It gathers families, chooses a body format from Accept and a content coding
 * from Accept-Encoding, then streams the encoded families through a BufferedWriter. That buffer
 * feeds either a compressor or the response directly. responseBody adapts the response writer to
 * the Writer interface so both can target it. The compressor is closed after encoding to end its
 * stream.
 */
#include "pkg/prom/handler.h"

#include <memory>
#include <string>
#include <vector>

#include "pkg/prom/buffer.h"
#include "pkg/prom/compress.h"
#include "pkg/prom/negotiate.h"
#include "pkg/prom/proto_encoder.h"
#include "pkg/prom/text_encoder.h"

namespace prom {
namespace {

namespace beast_http = boost::beast::http;

class responseBody final : public Writer {
 public:
  explicit responseBody(http::ResponseWriter& writer) : writer_(writer) {}
  errors::Status Write(std::string_view data) override { return writer_.Write(data); }

 private:
  http::ResponseWriter& writer_;
};

void replyError(http::ResponseWriter& writer, const errors::Error& error) {
  http::Error(writer, "An error has occurred while serving metrics:\n\n" + error.Message(), 500);
}

// Families are encoded in gathered order into one buffer. The final Flush hands over the last
// partial chunk, which is why the caller's Close must come after this returns.
void encode(const Families& gathered, Format format, BufferedWriter& out) {
  for (const Family& family : gathered.families) {
    switch (format) {
      case Format::kText:
        EncodeText(family, out);
        break;
      case Format::kProtoDelimited:
        EncodeProtoDelimited(family, out);
        break;
      case Format::kProtoText:
        EncodeProtoText(family, false, out);
        break;
      case Format::kProtoCompactText:
        EncodeProtoText(family, true, out);
        break;
    }
    // Once the client is gone there is no point encoding the rest.
    if (out.Error()) return;
  }
  out.Flush();
}

}  // namespace

void ServeMetrics(const Gatherer& gatherer, const http::Request& request,
                  http::ResponseWriter& writer) {
  std::expected<Families, errors::Error> gathered = gatherer.Gather();
  if (!gathered) {
    replyError(writer, gathered.error());
    return;
  }

  const auto accept = request.find(beast_http::field::accept);
  const Negotiated negotiated = NegotiateFormat(
      accept == request.end() ? std::string_view() : std::string_view(accept->value()));
  writer.Header().set(beast_http::field::content_type, ContentType(negotiated));

  std::vector<std::string_view> encodings;
  // Every Accept-Encoding line is collected, since a request may carry the header more than once.
  for (auto [it, end] = request.equal_range(beast_http::field::accept_encoding); it != end; ++it) {
    encodings.emplace_back(it->value());
  }
  const Coding coding = NegotiateEncoding(encodings);

  responseBody body(writer);
  std::unique_ptr<CompressWriter> compressor;
  if (coding == Coding::kGzip) compressor = NewGzipWriter(body);
  if (coding == Coding::kZstd) compressor = NewZstdWriter(body);
  // Content-Encoding is set only when a compressor exists, so identity responses carry no such
  // header.
  if (compressor) {
    writer.Header().set(beast_http::field::content_encoding, std::string(CodingName(coding)));
  }

  // With no compressor the buffer writes straight to the response body.
  BufferedWriter out(compressor ? static_cast<Writer&>(*compressor) : body);
  encode(*gathered, negotiated.format, out);
  // The compressed stream is ended even after a failed write; its own error is of no use then.
  if (compressor) compressor->Close();
}

}  // namespace prom
