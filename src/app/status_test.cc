#include "app/status.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "common/json.h"
#include "fakes/fake_env.h"
#include "fakes/temp_dir.h"
#include "fakes/token_header.h"

namespace pavlet::app {
namespace {

std::string Ini(const std::string& dc_reg_id) {
  return "[MACHINE_INFO]\nMachineName=box1\nDCRegId=" + dc_reg_id + "\n";
}

// A machine: its configuration, INI copies in the fake environment and state files in a folder.
struct Machine {
  Machine() {
    config.OstrelInstallationDirLinux = "/opt/Ostrel";
    config.KorvaneTempLocationLinuxDarwin = "/opt/Korvane/tmp";
    config.Environment = "PROD";
    config.ProdURL = "https://user:secret@agent.example/prod";
    config.PrimaryWebPostURL = "https://dc.example/post";
    config.ValidateSSLCertificate = true;
    config.RegistrationTokenKeyFile = PutTestKeyFile(env, "/etc/pavlet-plugin/token.key");
    // The state records are in the environment; the task lock is the kernel's, on real files.
    places = {"/state/last_task.json", "/state/move_site.json", dir.Path("task.lock"),
              dir.Path("locks"), "/state/regenerate.json"};
    Units("active", "active");
  }
  void Installed(const std::string& id) { env.Put("/opt/Ostrel/OstrelMobile.ini", Ini(id)); }
  void Units(const std::string& first, const std::string& second) {
    for (const auto& [unit, word] : {std::pair{"OstrelRUVOCTL.service", first},
                                     std::pair{"OstrelScheduler.service", second}}) {
      env.OnRun(std::string("systemctl is-active ") + unit,
                [word] { return FakeEnv::Exited(word == "active" ? 0 : 3, word + "\n"); });
    }
  }
  Json Status() { return GatherStatus(config, env, places); }

  TempDir dir;
  PluginConfig config;
  FakeEnv env;
  StatusPlaces places;
};

TEST(StatusTest, RegisteredMachineNeedsNoAttention) {
  Machine m;
  m.Installed("111");
  m.env.Put("/opt/Korvane/tmp/OstrelMobile.ini", Ini("111"));
  m.env.Put("/opt/Korvane/tmp/OstrelMobile.ini.backup", Ini("111"));
  m.env.Put("/opt/Ostrel/Configuration/DeviceList.ini", "[box0]\nRegID=5\n[box1]\nRegID=111\n");
  m.env.Put(m.places.last_task,
            R"({"route":"installOstrel","action":"install","actionStatus":"success"})");

  EXPECT_EQ(EncodeJSON(m.Status(), 0),
            R"({"installed":{"present":true,"path":"/opt/Ostrel/OstrelMobile.ini"},)"
            R"("registrationIds":{"installedCopy":"111","workingCopy":"111","backup":"111",)"
            R"("deviceList":"111"},"consistent":true,)"
            R"("units":{"OstrelRUVOCTL.service":"active","OstrelScheduler.service":"active"},)"
            R"("move":null,"lock":{"held":false,"pid":null},)"
            R"("lastTask":{"route":"installOstrel","action":"install","actionStatus":"success"},)"
            R"("configuration":{"environment":"PROD","hosts":["agent.example","dc.example"],)"
            R"("keyFile":"readable","keyFilePath":")" +
                m.config.RegistrationTokenKeyFile +
                R"(","certificatesVerified":true},"attention":[]})");
  // Only the two unit queries ran; nothing was written.
  EXPECT_EQ(m.env.Calls("run "),
            (std::vector<std::string>{"systemctl is-active OstrelRUVOCTL.service",
                                      "systemctl is-active OstrelScheduler.service"}));
  EXPECT_TRUE(m.env.Calls("write ").empty());
  EXPECT_TRUE(m.dir.List().empty());
}

TEST(StatusTest, WhatNeedsAttention) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> set_up;
    const char* key;        // the key whose value is checked
    const char* value;      // its compact JSON
    const char* attention;  // the one item expected; null for none
  } cases[] = {
      {"nothing installed", [](Machine&) {}, "registrationIds",
       R"({"installedCopy":null,"workingCopy":null,"backup":null,"deviceList":null})", nullptr},
      {"copies disagree",
       [](Machine& m) {
         m.Installed("1");
         m.env.Put("/opt/Korvane/tmp/OstrelMobile.ini.backup", Ini("2"));
       },
       "consistent", "false",
       "The registration IDs of the INI copies and the device list disagree."},
      {"unit not active while installed",
       [](Machine& m) {
         m.Installed("1");
         m.Units("active", "failed");
       },
       "units", R"({"OstrelRUVOCTL.service":"active","OstrelScheduler.service":"failed"})",
       "Unit OstrelScheduler.service is failed while the legacy agent is installed."},
      {"no systemctl",
       [](Machine& m) {
         m.env.Fail("run systemctl is-active OstrelRUVOCTL.service",
                    "fork/exec systemctl: no such file or directory");
         m.env.Fail("run systemctl is-active OstrelScheduler.service",
                    "fork/exec systemctl: no such file or directory");
       },
       "units", R"({"OstrelRUVOCTL.service":"unknown","OstrelScheduler.service":"unknown"})",
       nullptr},
      {"move-site file not JSON", [](Machine& m) { m.env.Put(m.places.move_site, "{oops"); },
       "move", "null", "The move-site file "},
      {"move-site file nested past the depth limit",
       [](Machine& m) { m.env.Put(m.places.move_site, std::string(100000, '[')); }, "move", "null",
       "The move-site file "},
      {"last task failed",
       [](Machine& m) {
         m.env.Put(m.places.last_task,
                   R"({"route":"uninstallOstrel","actionStatus":"failure",)"
                   R"("statusDescription":"exit status 2","transactionId":"tx-4"})");
       },
       "lastTask",
       R"({"route":"uninstallOstrel","actionStatus":"failure","statusDescription":"exit status 2",)"
       R"("transactionId":"tx-4"})",
       "The last task (uninstallOstrel, transaction tx-4) failed: exit status 2."},
      {"last task empty", [](Machine& m) { m.env.Put(m.places.last_task, ""); }, "lastTask", "null",
       nullptr},
      {"last task not JSON", [](Machine& m) { m.env.Put(m.places.last_task, "[1"); }, "lastTask",
       "null", nullptr},
      {"last task nested past the depth limit",
       [](Machine& m) { m.env.Put(m.places.last_task, std::string(100000, '{') + "\"a\":"); },
       "lastTask", "null", nullptr},
      {"key file missing",
       [](Machine& m) { m.config.RegistrationTokenKeyFile = "/nonexistent/none.key"; },
       "configuration",
       R"({"environment":"PROD","hosts":["agent.example","dc.example"],"keyFile":"missing",)"
       R"("keyFilePath":"/nonexistent/none.key","certificatesVerified":true})",
       "The registration token key file /nonexistent/none.key is missing."},
      {"lock file but no lock list", [](Machine& m) { m.dir.Write("task.lock", ""); }, "lock",
       R"({"held":false,"pid":null})", nullptr},
      // What a retry finishes of a flow cut short.
      {"regeneration under way",
       [](Machine& m) {
         m.env.Put(m.places.regeneration,
                   R"({"IsRegenerationInitiated": true, "RegeneratedFromDCRegId": "42"})");
       },
       "move", "null",
       "A regeneration from registration ID 42 is under way: the next regenerate request "
       "finishes it."},
      {"regeneration begun on another machine",
       [](Machine& m) {
         m.env.Put(m.places.regeneration,
                   R"({"IsRegenerationInitiated": true, "RegeneratedFromDCRegId": "42", )"
                   R"("MachineIdentity": "other-machine"})");
       },
       "move", "null",
       "A regeneration from registration ID 42 was begun on machine other-machine, not on this "
       "one: the next regenerate request runs a whole regeneration."},
      {"regeneration record unreadable", [](Machine& m) { m.env.Put(m.places.regeneration, "{"); },
       "move", "null", "The regeneration record cannot be read ("},
      {"regeneration record nested past the depth limit",
       [](Machine& m) { m.env.Put(m.places.regeneration, std::string(100000, '[')); }, "move",
       "null", "The regeneration record cannot be read ("},
      {"regeneration finished",
       [](Machine& m) {
         m.env.Put(m.places.regeneration,
                   R"({"IsRegenerationInitiated": false, "RegeneratedFromDCRegId": ""})");
       },
       "move", "null", nullptr},
  };
  for (const auto& c : cases) {
    Machine m;
    c.set_up(m);
    const Json status = m.Status();
    EXPECT_EQ(EncodeJSON(status[c.key], 0), c.value) << c.name;
    const Json& attention = status["attention"];
    if (c.attention == nullptr) {
      EXPECT_TRUE(attention.empty()) << c.name << ": " << attention.dump();
    } else {
      ASSERT_EQ(attention.size(), 1u) << c.name << ": " << attention.dump();
      EXPECT_TRUE(attention[0].get<std::string>().starts_with(c.attention))
          << c.name << ": " << attention.dump();
    }
  }
}

TEST(StatusTest, AnIDStoredInTheWorkingCopyOnlyIsNamedWithWhatTheNextRequestDoes) {
  Machine m;
  const auto ini = [](const std::string& id) {
    return "[MACHINE_INFO]\nMachineName=box1\nRegisterID=ep\nDCRegId=" + id + "\n";
  };
  m.env.Put("/opt/Korvane/tmp/OstrelMobile.ini", ini("77"));
  m.env.Put("/opt/Korvane/tmp/OstrelMobile.ini.backup", ini(""));
  EXPECT_EQ(m.Status()["attention"],
            Json({"The registration IDs of the INI copies and the device list disagree.",
                  "The working copy has registration ID 77 and the backup none: the next install "
                  "or regenerate request stores it."}));
}

TEST(StatusTest, AMoveUnderWayNamesItsSiteAndSince) {
  Machine m;
  m.env.Put(m.places.move_site, R"({"IsMoveSiteInitiated": true, "MoveToSite": "S7"})");
  const Json status = m.Status();
  EXPECT_EQ(status["move"]["underWay"], true);
  EXPECT_EQ(status["move"]["site"], "S7");
  // The record's time of change, by the environment's clock when it was put there.
  EXPECT_EQ(status["move"]["since"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(status["attention"][0],
            "A move to site S7 is under way since 2023-11-14T22:13:20Z; the next install request "
            "finishes it.");
}

// A lock held by another process shows with that process's number.
TEST(StatusTest, ALockHeldByAnotherProcessNamesIt) {
  Machine m;
  const std::string lock = m.dir.Write("task.lock", "");
  m.places.proc_locks = "/proc/locks";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open(lock.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const Json status = m.Status();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(EncodeJSON(status["lock"], 0), R"({"held":true,"pid":)" + std::to_string(holder) + "}");
}

TEST(StatusTest, PersonsFormPutsAttentionLast) {
  Machine m;
  m.Installed("7");
  m.Units("inactive", "active");
  EXPECT_EQ(
      FormatStatus(m.Status()),
      "installed         yes (/opt/Ostrel/OstrelMobile.ini)\n"
      "registration IDs  installed copy 7, working copy -, backup -, device list - "
      "(consistent)\n"
      "units             OstrelRUVOCTL.service inactive, OstrelScheduler.service active\n"
      "move              none\n"
      "task lock         free\n"
      "last task         none\n"
      "configuration     environment PROD; hosts agent.example, dc.example; key file " +
          m.config.RegistrationTokenKeyFile +
          " readable; certificates verified\n"
          "attention         Unit OstrelRUVOCTL.service is inactive while the legacy agent is "
          "installed.\n");
}

TEST(StatusTest, AnUnreadableConfigurationIsStatusOne) {
  TempDir dir;
  std::ostringstream out;
  EXPECT_EQ(RunStatus(dir.Path("missing.json"), true, out), 1);
  EXPECT_TRUE(out.str().starts_with("error while reading config: ")) << out.str();
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
}  // namespace pavlet::app
