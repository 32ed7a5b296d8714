#include "handler/regenerate_handler.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "fakes/manager_fixture.h"
#include "fakes/ok.h"
#include "fakes/route_fixture.h"
#include "handler/dispatch.h"
#include "legacy/ini.h"
#include "legacy/ini_access.h"
#include "legacy/regenerate_record.h"

namespace pavlet {
namespace {

// An installed legacy agent, ID 111, whose help-desk tool writes `new_id` into the installed copy,
// under the real manager in its in-memory environment.
struct RegenerateFixture : ManagerFixture {
  RegenerateFixture() {
    request.headers.SetKeyValue("X-Request-Id", "tx-11");
    request.headers.SetKeyValue("Private-Endpoint", "ep-1");
  }
  void Installed(const std::string& dc_reg_id, const std::string& new_id) {
    Put("install/OstrelMobile.ini",
        "[MACHINE_INFO]\nMachineName=box1\nRegisterID=old\nDCRegId=" + dc_reg_id + "\n");
    Put("install/Configuration/DeviceList.ini", "[box1]\nRegID=111\n");
    UnitsAnswer();
    env->OnRun(dir.Path("install/QEXHelpDesk /registeragent"), [this, new_id] {
      return FakeEnv::Ended(UpdateLegacyDCRegID(*env, ManagerFixture::Installed(), new_id));
    });
  }
  // "description|action|status|LegacyRegID|error".
  std::string Run(bool force) {
    HandlerParts parts{capture.log, config, shared_manager(), env};
    const Task task = TaskOf(request, "tx-11", "https://service.example", env->Now());
    const RouteOutcome outcome = RunRoute(
        *FindRouteEntry(force ? "forceregenerateregid" : "regenerateregid"), parts, task, request);
    const SetupInstallNotification& n = outcome.notification;
    return n.StatusDescription + "|" + n.Action + "|" + n.ActionStatus + "|" + n.LegacyRegID + "|" +
           (outcome.LoggedError() ? *outcome.LoggedError() : "");
  }
  // How often the units were stopped for a new registration.
  std::size_t Regenerations() const {
    return env->Calls("run systemctl stop OstrelRUVOCTL.service").size();
  }

  protocol::Request request;
};

TEST(RegenerateHandlerTest, OutcomesOfBothRoutes) {
  struct Case {
    std::string name;
    std::string current, renewed;  // DCRegId before, and as the help-desk tool writes it
    std::string failing_program;   // fails with exit status 3
    std::string description, legacy_reg_id, error;  // "P" in a text stands for the route's format
    std::string log;
    int regenerations;
  };
  const Case cases[] = {
      {"success", "111", "123456", "", "New RegID Generated Successfully for clone machine",
       "123456", "",
       "INFO   Regid regenerated successfully...New RegID for clone machine is 123456", 1},
      {"unchanged ID is still success", "111", "111", "",
       "New RegID Generated Successfully for clone machine", "111", "", "", 1},
      {"current ID unreadable", "x", "", "", "P: Invalid DcRegId x", "", "P: Invalid DcRegId x",
       "ErrRegIdFetchFailed Failed to fetch existing RegId. Error: Invalid DcRegId x", 0},
      {"no current ID", "", "", "", "Regid is empty...no need to regenerate Regid", "",
       "regid not found...no need to regenerate Regid for clone machine",
       "ErrRegIdNotFound Regid not found...no need to regenerate Regid for clone machine is 0", 0},
      {"re-registration failed", "111", "", "systemctl stop OstrelRUVOCTL.service",
       "P: failed to stop service OstrelRUVOCTL.service with err: exit status 3", "",
       "P: failed to stop service OstrelRUVOCTL.service with err: exit status 3",
       "ErrRegenerateRegID Failed to regenerate RegId. Error: failed to stop service "
       "OstrelRUVOCTL.service with err: exit status 3",
       1},
      {"new ID unreadable", "111", "gone", "", "P: Invalid DcRegId gone", "",
       "P: Invalid DcRegId gone",
       "ErrRegIdFetchFailed Failed to fetch RegId. Error: Invalid DcRegId gone", 1},
      {"new ID is 0", "111", "", "", "RegId is Invalid. DCRegId: 0", "",
       "RegId is Invalid. DCRegId: 0", "", 1},
  };
  for (bool force : {false, true}) {
    const std::string p = force ? "Failed to generate force new RegID machine"
                                : "Failed to generate new regid for clone machine";
    auto fill = [&p](std::string text) {
      if (text.starts_with("P:")) text = p + text.substr(1);
      return text;
    };
    for (const auto& c : cases) {
      RegenerateFixture f;
      f.Installed(c.current, c.renewed);
      if (!c.failing_program.empty()) f.env->Fail("run " + c.failing_program, "exit status 3");
      const std::string status = c.legacy_reg_id.empty() ? "failure" : "success";
      EXPECT_EQ(f.Run(force), fill(c.description) + "|reGenerateRegID|" + status + "|" +
                                  c.legacy_reg_id + "|" + fill(c.error))
          << c.name << " force=" << force;
      EXPECT_EQ(f.Regenerations(), static_cast<std::size_t>(c.regenerations)) << c.name;
      EXPECT_TRUE(f.capture.Contains("INFO   Regid Regeneration handler started...")) << c.name;
      EXPECT_TRUE(f.capture.Contains(c.log)) << c.name << "\n" << f.capture.Dump();
    }
  }
}

// A disk image taken while a regeneration was under way carries its record to every clone: a
// clone runs a whole regeneration of its own instead of finishing the image's, while the machine
// that wrote the record (or a record of before identities were kept) finishes it.
TEST(RegenerateHandlerTest, ARecordFromAnotherMachineIsSetAside) {
  const struct {
    std::string recorded_machine;
    std::string outcome;
    std::size_t regenerations;
  } cases[] = {
      {"image-machine",
       "New RegID Generated Successfully for clone machine|reGenerateRegID|success|"
       "123456|",
       1},
      {"clone-machine",
       "New RegID Generated Successfully for clone machine|reGenerateRegID|success|"
       "111|",
       0},
      {"", "New RegID Generated Successfully for clone machine|reGenerateRegID|success|111|", 0},
  };
  for (const auto& c : cases) {
    RegenerateFixture f;
    f.env->system.machine_id = "clone-machine";
    f.Installed("111", "123456");
    // Begun from ID 42; the image's ID 111 is already there.
    ASSERT_FALSE(
        WriteRegeneration(*f.env, f.RegenerationFile(), Regeneration{42, c.recorded_machine}));

    EXPECT_EQ(f.Run(false), c.outcome) << c.recorded_machine;
    EXPECT_EQ(f.Regenerations(), c.regenerations) << c.recorded_machine;
    EXPECT_EQ(f.capture.Contains("WARN   The regeneration record from RegID 42 was written on "
                                 "machine image-machine, not on this machine clone-machine: it is "
                                 "set aside and a whole regeneration runs"),
              c.recorded_machine == "image-machine");
    auto left = ReadRegeneration(*f.env, f.RegenerationFile());
    ASSERT_TRUE(left.ok());
    EXPECT_FALSE(left.value().has_value()) << c.recorded_machine;
  }
}

// A regeneration its own checks refuse has not begun: it leaves no record, and once the ID has
// changed (an install registered the machine again) the next request runs a whole regeneration
// instead of finishing one and answering the old ID.
TEST(RegenerateHandlerTest, ARefusedRegenerationLeavesNoRecord) {
  RegenerateFixture f;
  f.Installed("111", "123456");
  f.env->Remove(f.dir.Path("install/Configuration/DeviceList.ini"));

  EXPECT_EQ(f.Run(false),
            "Failed to generate new regid for clone machine: failed to update DeviceList.ini "
            "file: open " +
                f.dir.Path("install/Configuration/DeviceList.ini") +
                ": no such file or directory|reGenerateRegID|failure||Failed to generate new "
                "regid for clone machine: failed to update DeviceList.ini file: open " +
                f.dir.Path("install/Configuration/DeviceList.ini") + ": no such file or directory");
  EXPECT_EQ(f.Regenerations(), 0u);
  EXPECT_FALSE(f.env->Has(f.RegenerationFile()));

  f.Installed("222", "123456");
  EXPECT_EQ(f.Run(false),
            "New RegID Generated Successfully for clone machine|reGenerateRegID|success|123456|");
  EXPECT_EQ(f.Regenerations(), 1u);
  EXPECT_FALSE(Ok(ReadRegeneration(*f.env, f.RegenerationFile())).has_value());
}

TEST(RegenerateHandlerTest, IdentityOfEachRoute) {
  struct Case {
    bool force;
    bool endpoint;
    std::string prefix;  // then, for force, the Unix seconds
  } cases[] = {
      {false, true, "ep-1"}, {false, false, ""}, {true, true, "ep-1_"}, {true, false, "_"}};
  for (const auto& c : cases) {
    RegenerateFixture f;
    if (!c.endpoint) f.request.headers.erase("Private-Endpoint");
    f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting",
                                  "eyJJUCI6IjEwLjAuMC45IiwiUG9ydCI6MzEyOH0=");  // IP 10.0.0.9
    // Without an installed copy the registration goes through the web post and its proxy.
    f.Put("temp/OstrelMobile.ini.backup", LegacyIni("111"));
    f.dc->Answer("http://primary", 200, "OK|x|222");
    f.Run(c.force);
    ASSERT_EQ(f.dc->sent.size(), 1u);
    EXPECT_EQ(f.dc->sent[0].proxy_ip, "10.0.0.9");
    const std::string identity = Ok(
        IniFile::Parse(f.Read("temp/OstrelMobile.ini.backup")).Get("MACHINE_INFO", "RegisterID"));
    if (!c.force) {
      EXPECT_EQ(identity, c.prefix);
      continue;
    }
    // The task's start, read once from the environment's clock.
    EXPECT_EQ(identity, c.prefix + std::to_string(f.env->now.seconds));
  }
  EXPECT_EQ(ForcedIdentity("E", Time{1700000000, 0, 0}), "E_1700000000");
}

}  // namespace
}  // namespace pavlet
