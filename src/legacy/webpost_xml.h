// The small XML documents posted to the legacy data centre. Written by hand because the form is
// exact: no declaration, one child element per line indented by one blank, empty elements as a
// start and an end tag, no line end after the root's end tag.
#pragma once

#include <string>

#include "common/error.h"
#include "common/timeutil.h"

namespace pavlet {

// The registration document "wplinuxreg".
struct WebPostLinuxRegister {
  std::string GUID;
  std::string MemberID;
  std::string SiteID;
  std::string SystemName;
  std::string OSName;
  std::string OSVersion;
  std::string SystemDate;
  std::string RegType;
};

// The uninstall document "wpagentuninstallpid".
struct WebPostAgentUninstallPID {
  std::string RegID;
  std::string PID;
  std::string SysID;
  std::string LRDTime;
  std::string NRDTime;
  std::string LRStatus;
  std::string Description;
};

std::string GetWebPostLinuxRegisterXMLBytes(const WebPostLinuxRegister& record);
std::string GetWebPostAgentUninstallPIDXMLBytes(const WebPostAgentUninstallPID& record);

// Text escaped as XML character data: & < > " ' tab LF CR as entities; characters XML cannot
// hold (and bytes that are not UTF-8) as U+FFFD.
std::string EscapeXMLText(const std::string& text);

// "2006-01-02 15:04:05" in the time's own offset.
std::string FormatSystemDate(const Time& t);
// "02/01/2006 15:04:05 PM": 24-hour clock, then AM below 12 and PM from 12 on.
std::string FormatUninstallDateTime(const Time& t);

}  // namespace pavlet
