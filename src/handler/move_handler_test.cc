/*
 * Checks the move request at two levels: GetSiteFromTaskInput alone, over a table of bodies, and
 * the whole route, whose posts the fixture's fake data centre records. Both levels also read the
 * captured log, so the wording of the error lines is fixed here along with the results.
 */
#include "handler/move_handler.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "fakes/route_fixture.h"

namespace pavlet {
namespace {

// A body that fails while it is read.
class BrokenBody final : public protocol::BodyReader {
 public:
  // Fails on the first read, which leads to the branch for an unreadable body instead of the one
  // for undecodable text.
  Result<std::size_t> Read(char*, std::size_t) override { return Error::New("unexpected EOF"); }
};

// An empty site alone does not tell a bad input from one that names no site, so each row also says
// whether an error line is expected.
TEST(MoveHandlerTest, TaskInput) {
  struct Case {
    std::shared_ptr<protocol::BodyReader> body;
    std::string site;
    std::string logged;  // a piece of the error line; empty when nothing is logged as an error
  } cases[] = {
      {std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTMSJ9"), "S1", ""},
      // Line breaks are skipped; keys match in any case; only the first JSON value is read.
      {std::make_shared<protocol::StringBody>(
           "eyJERVNUX1NJVEVfSUQiOiAiUzEiLCAib3RoZXIiOiAxfSB0c\r\nmFpbGluZw==\n"),
       "S1", ""},
      {std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTXCIxIn0="), "S\"1", ""},
      {std::make_shared<protocol::StringBody>("e30="), "", ""},
      {std::make_shared<protocol::StringBody>(""), "", ""},
      {std::make_shared<protocol::StringBody>(R"({"dest_site_id":"S1"})"), "",
       "moveAgent getTaskInput failed to decode the task input with error : illegal base64 data at "
       "input byte 0"},
      {std::make_shared<protocol::StringBody>("e30"), "", "illegal base64 data"},
      {std::make_shared<protocol::StringBody>("bm90IGpzb24="), "", "failed to decode"},
      {std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiA1fQ=="), "",
       "failed to decode"},
      {nullptr, "", "moveAgent getTaskInput failed as no request body was present"},
      {std::make_shared<BrokenBody>(), "",
       "moveAgent getTaskInput failed as error occur while read request body : *unexpected EOF"},
  };
  for (const auto& c : cases) {
    // A new fixture for each row keeps an error logged by an earlier row out of this row's check.
    RouteFixture f;
    f.request.body = c.body;
    EXPECT_EQ(GetSiteFromTaskInput(*f.capture.log, "tx-7", f.request), c.site) << c.logged;
    const bool error_logged = f.capture.Contains("ERROR");
    // Compared in both directions: an unexpected error line fails the row just as a missing one
    // does.
    EXPECT_EQ(error_logged, !c.logged.empty()) << f.capture.Dump();
    if (!c.logged.empty()) {
      EXPECT_TRUE(f.capture.Contains(c.logged)) << f.capture.Dump();
    }
  }
}

TEST(MoveHandlerTest, Outcomes) {
  RouteFixture f;
  f.Registered("42");
  f.request.body = std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTMSJ9");
  EXPECT_EQ(f.Move(), "Successfully moved agent to site S1|moveAgent|success||");
  // The next check indexes the second post, so a wrong count has to stop the test here.
  ASSERT_EQ(f.dc->sent.size(), 2u);
  // Only the start of the identity is compared: the endpoint and an underscore, with whatever
  // follows left open.
  EXPECT_NE(f.dc->sent[1].body.find("<guid>ep-1_"), std::string::npos);

  // The empty body logs nothing by itself, so the error line checked below comes from the move
  // step.
  f.request.body = std::make_shared<protocol::StringBody>("");
  EXPECT_EQ(f.Move(),
            "Failed to move agent with err: ErrBlankSiteID|moveAgent|failure||"
            "Failed to move agent with err: ErrBlankSiteID");
  EXPECT_TRUE(f.capture.Contains("moveAgent Failed to move agent with Error: ErrBlankSiteID"));
}

}  // namespace
}  // namespace pavlet
