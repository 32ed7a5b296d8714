/*
 * Feeds raw request bytes to ParseRequest and checks what comes back: the stored path and headers,
 * the body, or the start of the error text. The local Parse helper puts the bytes behind a
 * PieceSource and a BufferedReader, so a test picks both how the bytes are split over reads and
 * which error ends the stream. The two table tests run their wire texts in one-byte reads and
 * again unsplit, since the result must not depend on where a read stops. The later tests build
 * requests of an exact size around the limits, end the stream at a chosen point, and edit a valid
 * request at random.
 */
#include "protocol/request_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "fakes/ok.h"
#include "fakes/piece_source.h"

namespace pavlet::protocol {
namespace {

// Longer than any wire text, so the source has no reason to split the bytes.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

// `end` is what the source reports once `wire` is used up. The default, an empty Error, stands for
// a plain end of stream; a real error shows whether the code reads further than it should and
// whether it hands the source's error back unchanged.
Result<ParsedRequest> Parse(std::string wire, std::size_t piece_size = kWhole, Error end = {}) {
  auto source = std::make_shared<PieceSource>(std::move(wire), piece_size, std::move(end));
  return ParseRequest(std::make_shared<BufferedReader>(source));
}

// Bodies are compared after their framing is removed: "2;x=\"y\"\nhi\n0\n\n" is one chunk of two
// bytes with an extension that is ignored, so "hi" comes out. With neither Content-Length nor
// chunked coding the body is empty even though bytes follow, because a request body cannot be
// ended by closing the stream.
TEST(RequestParserTest, ParsesRequests) {
  struct Case {
    std::string name;
    std::string wire;
    std::string path;
    Headers headers;
    std::string body;
  } cases[] = {
      {"canonical names, repeated headers, no Host",
       "POST /ostrel/install HTTP/1.1\r\nHost: localhost\r\nx-request-id: t-1\r\n"
       "orvanta-platform-agent-service-url: https://agent.qa.example\r\n"
       "X-CUSTOM-thing: a\r\nx-custom-thing: b\r\nX-Empty:\r\n\r\n",
       "/ostrel/install",
       {{"X-Request-Id", {"t-1"}},
        {"Orvanta-Platform-Agent-Service-Url", {"https://agent.qa.example"}},
        {"X-Custom-Thing", {"a", "b"}},
        {"X-Empty", {""}}},
       ""},
      {"bare LF and a Content-Length body",
       "POST /p HTTP/1.0\nContent-Length: 5\n\nhello",
       "/p",
       {{"Content-Length", {"5"}}},
       "hello"},
      {"chunked body",
       "POST /p HTTP/1.1\r\ntransfer-encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "/p",
       {{"Transfer-Encoding", {"Chunked"}}},
       "hello"},
      {"body without framing is empty", "POST /p HTTP/1.1\r\n\r\nnot a body", "/p", {}, ""},
      {"query kept",
       "GET /ostrel/install?a=1&b=%2F HTTP/1.1\r\n\r\n",
       "/ostrel/install?a=1&b=%2F",
       {},
       ""},
      {"absolute-form target",
       "GET http://agent:80/p?q HTTP/1.1\r\nHost: agent\r\n\r\n",
       "http://agent:80/p?q",
       {},
       ""},
      {"any method, asterisk target", "FROB * HTTP/1.1\r\n\r\n", "*", {}, ""},
      {"values trimmed", "GET / HTTP/1.1\r\nX-A:  one \t\r\n\r\n", "/", {{"X-A", {"one"}}}, ""},
      {"one empty line before the request line",
       "\r\nPOST /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi",
       "/p",
       {{"Content-Length", {"2"}}},
       "hi"},
      {"bare LF with a chunked body",
       "\nPOST /p HTTP/1.1\nTransfer-Encoding: chunked\n\n2;x=\"y\"\nhi\n0\n\n",
       "/p",
       {{"Transfer-Encoding", {"chunked"}}},
       "hi"},
  };
  for (const auto& c : cases) {
    // One-byte reads put a read boundary inside every CRLF, header name and chunk size, which
    // catches a parser that expects a whole line in its buffer.
    for (std::size_t piece : {std::size_t{1}, kWhole}) {
      SCOPED_TRACE(c.name + (piece == 1 ? " (1-byte reads)" : ""));
      auto parsed = Parse(c.wire, piece);
      ASSERT_TRUE(parsed.ok()) << parsed.err().Text();
      const Request& request = *parsed.value().request;
      EXPECT_EQ(request.path, c.path);
      EXPECT_EQ(request.headers, c.headers);
      // The body is read through this pointer, so a null one has to stop the test here. The parser
      // must set a body even for a request that carries none.
      ASSERT_NE(request.body, nullptr);
      auto body = request.body->ReadAll();
      EXPECT_FALSE(body.err()) << body.err().Text();
      EXPECT_EQ(body.value(), c.body);
      // These fields are not the parser's to fill: the transaction ID stays empty even in the
      // first case, where an X-Request-Id header is present.
      EXPECT_TRUE(request.params.empty());
      EXPECT_FALSE(request.route);
      EXPECT_TRUE(request.transaction_id.empty());
    }
  }
}

// The first line end read sets the form for the rest: "\nGET / HTTP/1.1\r\n\r\n" opens with a bare
// LF, so the CRLF after the version is already refused. Only one leading empty line is passed
// over; a second one counts as an empty request line. Differing Content-Length values, or a length
// together with chunked coding, would give the body two possible ends.
TEST(RequestParserTest, RefusesBadRequests) {
  // As long as the whole limit by itself, so any text around it goes over. In "GET /" + big no
  // line end ever comes, so the refusal has to come from counting bytes and not from finishing a
  // line.
  const std::string big(kMaxHeaderBytes, 'a');
  struct Case {
    std::string wire;
    std::string error;  // the start of the error text
  } cases[] = {
      {"", "EOF"},
      {"\r\n", "unexpected EOF"},
      {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", "malformed HTTP request: empty request line"},
      // Every line ends as the first did: a sender and the plug-in must not frame it differently.
      {"GET / HTTP/1.1\r\nX-A: b\nX-B: c\r\n\r\n", "malformed HTTP request: mixed line ends"},
      {"GET / HTTP/1.1\nX-A: b\r\n\n", "malformed HTTP request: mixed line ends"},
      {"GET / HTTP/1.1\r\nX-A: b\r\n\n", "malformed HTTP request: mixed line ends"},
      {"\nGET / HTTP/1.1\r\n\r\n", "malformed HTTP request: mixed line ends"},
      {"GET / HTTP/1.1\r\nX-A: b\r\n c\r\n\r\n", "malformed HTTP request: obsolete line folding"},
      {"GET / HTTP/1.1\nX-A: b\n\tc\n\n", "malformed HTTP request: obsolete line folding"},
      {"GET / HTTP/1.1", "unexpected EOF"},
      {"GET / HTTP/1.1\r\nX-A: b\r\n", "unexpected EOF"},
      {"GET / HTTP/1.1\r\nX-Big: " + big + "\r\n\r\n", "request header section too large"},
      {"GET /" + big, "request header section too large"},
      {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
       "malformed HTTP request: invalid Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "malformed HTTP request: invalid Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       "malformed HTTP request: invalid Content-Length"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
       "unsupported transfer encoding: \"gzip\""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       "unsupported transfer encoding: \"gzip, chunked\""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
       "malformed HTTP request"},
      {"GET / HTTP/2.0\r\n\r\n", "malformed HTTP request: invalid HTTP version"},
      {"GET / HTTP/1\r\n\r\n", "malformed HTTP request: invalid HTTP version"},
      {"GET / HTTPS/1.1\r\n\r\n", "malformed HTTP request: invalid HTTP version"},
      {"GET /\r\n\r\n", "malformed HTTP request"},
      {"GET  / HTTP/1.1\r\n\r\n", "malformed HTTP request: invalid request target"},
      {"GET ostrel HTTP/1.1\r\n\r\n", "parse \"ostrel\": invalid URI for request"},
      {"GET /a%zz HTTP/1.1\r\n\r\n", "parse \"/a%zz\": invalid URL escape"},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", "malformed HTTP request: invalid header line"},
      {"GET / HTTP/1.1\r\n X-A: b\r\n\r\n", "malformed HTTP request"},
      {"GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", "malformed HTTP request"},
      {std::string("GET / HTTP/1.1\r\nX\0A: b\r\n\r\n", 26), "malformed HTTP request"},
      // Only token names get through, so canonical header names never meet another byte.
      {"GET / HTTP/1.1\r\nx a: b\r\n\r\n", "malformed HTTP request"},
      {"GET / HTTP/1.1\r\nx(a): b\r\n\r\n", "malformed HTTP request"},
      {"GET / HTTP/1.1\r\nx\xc3\xa9: b\r\n\r\n", "malformed HTTP request"},
      {"\x16\x03\x01\x02\x05\x01\x06\x01\xfc\x03\x03\n\n", "malformed HTTP request"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, kWhole}) {
      auto parsed = Parse(c.wire, piece);
      // Cut to 80 bytes because the cases built with `big` are longer than kMaxHeaderBytes;
      // PrintToString escapes the control bytes.
      std::string shown = testing::PrintToString(c.wire.substr(0, 80));
      EXPECT_TRUE(parsed.err().Text().starts_with(c.error))
          << shown << " gave \"" << parsed.err().Text() << "\"";
    }
  }
}

TEST(RequestParserTest, HeadLimitIsInclusive) {
  // The template is 27 bytes and the padding goes in before its last four, the CRLF of the header
  // line and the empty line. For 1048576 that is 1048549 times 'p', which makes the head exactly
  // `size` bytes long.
  auto head_of_size = [](std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nX-Pad: \r\n\r\n";
    return head.insert(head.size() - 4, size - head.size(), 'p');
  };
  auto at_limit = Parse(head_of_size(kMaxHeaderBytes));
  EXPECT_TRUE(at_limit.ok()) << at_limit.err().Text();
  EXPECT_EQ(Parse(head_of_size(kMaxHeaderBytes + 1)).err().Text(),
            "request header section too large");
}

// Both ways of framing a body are held to the same total, but at different moments: an announced
// length is refused while the head is parsed, a chunked body only while it is read.
TEST(RequestParserTest, WholeRequestLimit) {
  const std::string head = "POST /p HTTP/1.1\r\nContent-Length: ";
  auto with_length = [&](std::size_t body) {
    std::string wire = head + std::to_string(body) + "\r\n\r\n";
    return wire + std::string(body, 'b');
  };
  // with_length(0) is 39 bytes and already holds one digit, so six more make room for the seven
  // digits of 1048531: 45 bytes of head and 1048531 of body are exactly 1048576. A limit that
  // gives a length with another number of digits needs another number here.
  const std::size_t head_size = with_length(0).size() + 6;  // six digits below
  auto at_limit = Parse(with_length(kMaxRequestBytes - head_size));
  ASSERT_TRUE(at_limit.ok()) << at_limit.err().Text();
  EXPECT_EQ(Ok(at_limit.value().request->body->ReadAll()).size(), kMaxRequestBytes - head_size);
  // Refused from the announced length alone: no body follows.
  EXPECT_EQ(Parse(head + "1048577\r\n\r\n").err().Text(), "request too large");

  // A chunked body fails at the chunk that crosses the limit, before the rest is read.
  std::string chunked = "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The head is 48 bytes, which leaves 1048528 for data. The chunk size lines and their line ends
  // come on top of that in `fits`, which must still pass, so the limit counts the head and the
  // decoded data but not the chunk framing.
  const std::size_t room = kMaxRequestBytes - chunked.size();
  // One chunk on the wire: the size in hexadecimal, the data, and the CRLF that closes it. A size
  // of 1048528 is written as "fffd0".
  auto chunk = [](std::size_t size) {
    char length[32];
    std::snprintf(length, sizeof length, "%zx\r\n", size);
    return length + std::string(size, 'c') + "\r\n";
  };
  auto fits = Parse(chunked + chunk(room) + "0\r\n\r\n");
  ASSERT_TRUE(fits.ok()) << fits.err().Text();
  EXPECT_EQ(Ok(fits.value().request->body->ReadAll()).size(), room);
  // The two chunks hold 524264 and 524266 bytes, two more than `room`. Parsing still succeeds, as
  // the head does not tell the size. The source's own error lies behind the last byte, so getting
  // "request too large" shows that the limit was noticed first.
  auto over = Parse(chunked + chunk(room / 2) + chunk(room / 2 + 2) + "0\r\n\r\n", kWhole,
                    Error::New("read past the request"));
  ASSERT_TRUE(over.ok()) << over.err().Text();
  EXPECT_EQ(over.value().request->body->ReadAll().err().Text(), "request too large");
}

TEST(RequestParserTest, BodyIsReadOnlyWhenAsked) {
  // The stream fails right after the head: parsing must not touch the body.
  std::string head = "POST /p HTTP/1.1\r\nContent-Length: 4\r\n\r\n";
  // The source holds nothing but the head, so its error can surface only when something asks for
  // body bytes; ReadAll must then return it unchanged.
  auto parsed = Parse(head, kWhole, Error::New("read request: broken pipe"));
  ASSERT_TRUE(parsed.ok()) << parsed.err().Text();
  EXPECT_EQ(parsed.value().request->body->ReadAll().err().Text(), "read request: broken pipe");

  // Here the stream fails inside the head. The source's error must win over "unexpected EOF",
  // which is kept for a stream that simply ends.
  auto failing_head = Parse("POST /p HTTP/1.1\r\n", kWhole, Error::New("read request: EIO"));
  EXPECT_EQ(failing_head.err().Text(), "read request: EIO");
}

// Scheme, authority and query are left out of the decoded path, and "%2F" turns into a slash that
// can no longer be told from a real one. The request keeps the target with its escapes, so both
// forms remain available.
TEST(RequestParserTest, DecodedPathIsWhatRoutesSee) {
  auto parsed = Parse("GET http://agent/a%2Fb%20c?x=%41 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(parsed.ok()) << parsed.err().Text();
  EXPECT_EQ(parsed.value().decoded_path, "/a/b c");
  EXPECT_EQ(parsed.value().request->path, "http://agent/a%2Fb%20c?x=%41");
}

// Mangled requests come back as errors that say something or as whole requests, never as a
// crash or a hang; both kinds come out of the edits.
TEST(RequestParserTest, SurvivesMangledInput) {
  const std::string valid =
      "POST /task/7?x=1 HTTP/1.1\r\nHost: h\r\nX-Request-Id: t\r\nTransfer-Encoding: chunked\r\n"
      "\r\n4\r\nabcd\r\n0\r\n\r\n";
  // The length is passed because the literal holds a NUL, at which a plain C string would stop.
  // The characters are those that matter to the grammar: separators, line ends, escapes, and
  // hexadecimal digits for chunk sizes.
  const std::string alphabet = std::string(":\r\n %/?{}\0\x7f\xff-", 14) + "0123456789aF";
  // The fixed seed gives the same edits on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  int parsed_count = 0, refused_count = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string wire = valid;
    // One to four edits per round; the random number is drawn once, when the loop starts.
    for (int edits = 1 + random() % 4; edits > 0; --edits) {
      std::size_t at = random() % wire.size();
      switch (random() % 3) {
        case 0:
          wire[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          // Takes out one to eight bytes, or fewer when the end of the text is nearer.
          wire.erase(at, 1 + random() % 8);
          break;
        default:
          wire.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
      }
      // The next edit takes a remainder by wire.size(), which must not be zero.
      if (wire.empty()) wire = "x";
    }
    auto parsed = Parse(wire, 1 + random() % 7);
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.err().Text().empty()) << wire;
      ++refused_count;
      continue;
    }
    ++parsed_count;
    ASSERT_NE(parsed.value().request, nullptr) << wire;
    EXPECT_FALSE(parsed.value().request->path.empty()) << wire;
    ASSERT_NE(parsed.value().request->body, nullptr) << wire;
    auto body = parsed.value().request->body->ReadAll();
    // A damaged chunk size may go unnoticed until the body is read, so an error is as good as a
    // body here, provided it has a text. A body that does come back must keep within the limit.
    EXPECT_TRUE(body.ok() ? body.value().size() <= kMaxRequestBytes : !body.err().Text().empty())
        << wire;
  }
  // Without these two checks a parser that refuses everything, or accepts everything, could pass
  // the loop above.
  EXPECT_GT(parsed_count, 0);
  EXPECT_GT(refused_count, 0);
}

}  // namespace
}  // namespace pavlet::protocol
