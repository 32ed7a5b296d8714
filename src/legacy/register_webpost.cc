// Registration with the legacy data centre: the "wplinuxreg" web post and storing the returned
// DC registration ID in the temporary INI copies.
#include "legacy/register_webpost.h"

#include "common/format.h"
#include "common/strings.h"
#include "env/system_info.h"
#include "legacy/ini_access.h"
#include "legacy/ini_copies.h"
#include "legacy/manager.h"
#include "legacy/webpost_xml.h"
#include "outbound/url.h"

namespace pavlet {
namespace {

// Four values come from the caller, and the host and system details from the environment. The date
// is local time, unlike the seconds in the guid, which come from Now. Of the system details, only
// the OS version goes through SanitizeString here.
std::string CreateWebPostLinuxRegisterBody(OstrelManager& mgr, const std::string& member,
                                           const std::string& site, const std::string& agent_type,
                                           const std::string& guid) {
  SystemInfo info = mgr.env().GetSystemInfo();
  WebPostLinuxRegister record;
  record.GUID = guid;
  record.MemberID = member;
  record.SiteID = site;
  record.SystemName = info.host_name;
  record.OSName = info.os_name;
  record.OSVersion = SanitizeString(info.os_version);
  record.SystemDate = FormatSystemDate(mgr.env().NowLocal());
  record.RegType = agent_type;
  return GetWebPostLinuxRegisterXMLBytes(record);
}

// Writes the new ID into the working copy (when present), then the backup; a failure of either
// fails the store. A backup that does not exist beside a working copy is made as a copy of the
// updated working copy, so that the first registration from a freshly generated INI file
// succeeds.
Error StoreRegID(OstrelManager& mgr, const std::string& tx, const std::string& reg_id) {
  const bool working = mgr.env().Present(mgr.WorkingCopy());
  if (working) {
    // The backup is left alone: a copy without the ID is registered anew by the next install,
    // while an ID in the backup alone would never reach the working copy.
    if (Error err = UpdateLegacyDCRegID(mgr.env(), mgr.WorkingCopy(), reg_id)) {
      mgr.log().Error(tx, "ErrProcessingFile", "failed to update %s: %v", mgr.WorkingCopy(), err);
      return err;
    }
  }
  Error err;
  // This must come after the working copy's update: copying earlier would give a backup without
  // the new ID. With both files present each is updated by itself, and with a backup alone only
  // the backup is touched.
  if (working && !mgr.env().Present(mgr.Backup())) {
    err = mgr.env().CopyFile(mgr.WorkingCopy(), mgr.Backup());
  } else {
    err = UpdateLegacyDCRegID(mgr.env(), mgr.Backup(), reg_id);
  }
  if (err) mgr.log().Error(tx, "ErrProcessingFile", "failed to update %s: %v", mgr.Backup(), err);
  return err;
}

Result<std::string> CallGenerateRegIDWebPost(OstrelManager& mgr, const Task& task,
                                             const std::string& member, const std::string& site,
                                             const std::string& agent_type,
                                             const std::string& guid) {
  const std::string& tx = task.transaction_id;
  // The three values also stand in the body. They are escaped for the query, so that a character
  // such as & inside one cannot begin another parameter.
  const std::string path =
      Sprintf("/tfr_wplinuxreg.asp?mmid=%s&sid=%s&rty=%s", PercentEscape(member, kQueryEscape),
              PercentEscape(site, kQueryEscape), PercentEscape(agent_type, kQueryEscape));
  auto response = SendWebPost(mgr, task, path,
                              CreateWebPostLinuxRegisterBody(mgr, member, site, agent_type, guid));
  if (!response.ok()) return response.err();
  // The reference points into the object that `response` keeps alive, so it holds until the
  // function returns.
  const HttpResponse& answer = *response.value();
  // Only a 200 body is logged here; for another status the body goes into the error that
  // RegIDFromRegisterAnswer returns.
  if (answer.status_code == 200) {
    mgr.log().Debug(tx, "Response content: %s", answer.QuotedBody());
  }
  return RegIDFromRegisterAnswer(answer);
}

}  // namespace

// Needs a temporary copy, both as the source of the partner details and as the place for the new
// ID. The copies are written only in the last step, so a failure before it leaves them as they
// were.
Result<std::string> GenerateRegIDWithWebPost(OstrelManager& mgr, const Task& task) {
  const std::string& tx = task.transaction_id;
  const std::string guid = Sprintf("%s_%d", task.identity, mgr.env().Now().seconds);
  const std::string source = ExistingTemporaryCopy(mgr);
  if (source.empty()) {
    return Error::New("cannot retrieve partner details as legacy files not found");
  }
  mgr.log().Debug(tx, "Reading partner details from %s", source);
  auto partner = ReadLegacyPartnerInfo(mgr.env(), source);
  if (!partner.ok()) {
    return Errorf("failed to get partner details from %s , error %v", source, partner.err());
  }
  // The order counts: the entries are passed on as member, site and agent type. All are strings,
  // so a swap would still compile.
  const auto& info = partner.value();
  auto reg_id = CallGenerateRegIDWebPost(mgr, task, info[0], info[1], info[2], guid);
  if (!reg_id.ok()) {
    mgr.log().Error(tx, "ErrFailedToProcess", "failed to call webpost err %v", reg_id.err());
    return reg_id;
  }
  // The number serves as a check only: "222" passes, while "0" and "abc" are refused before a file
  // is touched. What is stored and returned is the text as received.
  const std::optional<std::uint64_t> number = ParseUint64(reg_id.value());
  if (!number || *number == 0) {
    return Error::New("invalid or non-numeric reg id");
  }
  if (Error err = StoreRegID(mgr, tx, reg_id.value())) return err;
  return reg_id;
}

// Tries the primary URL, then the secondary if the first request failed to produce a response. A
// response with an error status counts as one and is returned as it is, so judging the status is
// left to the caller.
Result<std::shared_ptr<HttpResponse>> SendWebPost(OstrelManager& mgr, const Task& task,
                                                  const std::string& path,
                                                  const std::string& body) {
  const std::string& tx = task.transaction_id;
  if (mgr.config().PrimaryWebPostURL.empty() && mgr.config().SecondaryWebPostURL.empty()) {
    return Error::New("webpost urls not found");
  }
  mgr.log().Debug(tx, "Request body: %s", body);
  auto post = [&](const std::string& base) {
    const std::string url = base + path;
    OutboundRequest request;
    request.method = "POST";
    request.url = url;
    request.transaction_id = tx;
    request.body = body;
    request.proxy = task.proxy_setting();
    auto response = mgr.parts().communication->CreateAndExecuteRequest(request);
    if (!response.ok()) {
      mgr.log().Error(tx, "ErrFailedToProcess", "failed to reach url - %s: %v",
                      webclient::RedactUserInfo(url), response.err());
    }
    return response;
  };
  auto response = post(mgr.config().PrimaryWebPostURL);
  if (response.ok()) return response;
  // The primary's error has already been logged inside `post`; if this request fails too, the
  // caller gets the secondary's error.
  return post(mgr.config().SecondaryWebPostURL);
}

// A good answer has status 200 and a body of three fields parted by '|', the last being the ID:
// "OK|x|222" gives "222". The first two fields are not examined, and whether the ID is a number is
// checked by GenerateRegIDWithWebPost.
Result<std::string> RegIDFromRegisterAnswer(const HttpResponse& answer) {
  if (answer.status_code != 200) {
    // The empty Error prints as "<nil>", which ends the message as "err <nil>".
    return Errorf("ERROR: Status: %v , Response Body: %s, err %v", answer.status_code,
                  answer.QuotedBody(), Error());
  }
  auto fields = SplitOn(answer.body, '|');
  // The count must match exactly: "OK|222" and "OK|x|222|y" are both refused, so no other field
  // can be taken for the ID.
  if (fields.size() != 3) {
    return Errorf("failed to get proper response of legacy webpost, content: %v",
                  answer.QuotedBody());
  }
  if (fields[2].empty()) return Errorf("reg id is empty, content: %v", answer.QuotedBody());
  return fields[2];
}

}  // namespace pavlet
