// Registration with the legacy data centre: the "wplinuxreg" web post and storing the returned
// DC registration ID in the temporary INI copies.
#include "common/format.h"
#include "ostrelmanager/manager_impl.h"
#include "ostrelmanager/system_info.h"
#include "ostrelmanager/webpost_xml.h"

namespace pavlet {
namespace {

// Query values are percent-escaped; plain alphanumeric values stand as they are.
std::string QueryEscape(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte is taken as unsigned so that values above 0x7F stay positive: std::isalnum is
  // undefined for most negative arguments, and c >> 4 must stay within 0 to 15 to index kHex.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A literal plus sign falls to the branch below and becomes %2B, so it stays distinct from a
      // space.
      out += '+';
    } else {
      // High half first: a slash is 0x2F, so its halves 2 and 15 give %2F.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Keeps empty fields, so n separators give n + 1 parts: "OK|x|" gives "OK", "x" and "", and an
// empty text gives one empty part. The field count and the empty-ID check in
// RegIDFromRegisterAnswer rely on this.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

// Reads the partner details from a temporary INI copy, posts them, checks the ID that comes back
// and stores it. The ID is returned only after StoreRegID has succeeded, so a caller that gets one
// can expect it in the backup.
Result<std::string> OstrelManagerImpl::GenerateRegIDWithWebPost(const std::string& tx,
                                                            const std::string& identity,
                                                            const ProxySetting* proxy) {
  // Identity "ep" at second 1700000000 gives "ep_1700000000", so a later registration of the same
  // identity carries another GUID.
  const std::string guid = Sprintf("%s_%d", identity, effects().clock.now().seconds);
  const std::string source = ExistingTemporaryCopy();
  if (source.empty()) {
    return {{}, Error::New("cannot retrieve partner details as legacy files not found")};
  }
  log().Debug(tx, "Reading partner details from %s", source);
  auto partner = effects().ini.ReadLegacyPartnerInfo(source);
  if (!partner.ok()) {
    return {{}, Errorf("failed to get partner details from %s , error %v", source, partner.err)};
  }
  const auto& info = partner.value;
  // The entries are used by position: member, site, agent type.
  auto reg_id = CallGenerateRegIDWebPost(tx, info[0], info[1], info[2], guid, proxy);
  if (!reg_id.ok()) {
    log().Error(tx, "ErrFailedToProcess", "failed to call webpost err %v", reg_id.err);
    return reg_id;
  }
  std::uint64_t number = 0;
  // Checked before anything is written, because CurrentDCRegID refuses values such as "0" or "12a"
  // when it reads them back. The text itself is stored, so "007" passes and keeps its zeros.
  if (!ParseUint64(reg_id.value, number) || number == 0) {
    return {{}, Error::New("invalid or non-numeric reg id")};
  }
  if (Error err = StoreRegID(tx, reg_id.value)) return {{}, err};
  return reg_id;
}

// Writes the new ID into the working copy (when present) and the backup. A backup that does not
// exist beside a working copy is made as a copy of the updated working copy, so that the first
// registration from a freshly generated INI file succeeds.
Error OstrelManagerImpl::StoreRegID(const std::string& tx, const std::string& reg_id) {
  const auto& files = effects().files;
  const bool working = files.file_exists(WorkingCopy());
  if (working) {
    // A failure here is only logged and the backup is still handled; the returned error is that of
    // the backup step alone.
    if (Error err = effects().ini.UpdateLegacyDCRegID(WorkingCopy(), reg_id)) {
      log().Error(tx, "ErrProcessingFile", "failed to update %s: %v", WorkingCopy(), err);
    }
  }
  Error err;
  if (working && !files.file_exists(Backup())) {
    // The order matters: the working copy was updated above, so the new backup already carries the
    // ID.
    err = files.copy_file(WorkingCopy(), Backup());
  } else {
    err = effects().ini.UpdateLegacyDCRegID(Backup(), reg_id);
  }
  if (err) log().Error(tx, "ErrProcessingFile", "failed to update %s: %v", Backup(), err);
  return err;
}

// Only a post that got no response moves on to the secondary address. Any HTTP status, 500
// included, counts as a response and is returned for the caller to judge. When both posts fail,
// the secondary's error is the one returned.
Result<std::shared_ptr<HttpResponse>> OstrelManagerImpl::PostWithFallback(
    const std::function<Result<std::shared_ptr<HttpResponse>>(const std::string& base)>& post) {
  auto response = post(config().PrimaryWebPostURL);
  if (response.ok()) return response;
  return post(config().SecondaryWebPostURL);
}

Result<std::string> OstrelManagerImpl::CallGenerateRegIDWebPost(
    const std::string& tx, const std::string& member, const std::string& site,
    const std::string& agent_type, const std::string& guid, const ProxySetting* proxy) {
  // One configured address is enough to go on.
  if (config().PrimaryWebPostURL.empty() && config().SecondaryWebPostURL.empty()) {
    return {{}, Error::New("webpost urls not found")};
  }
  // Made once, before the first post, so both addresses receive the same GUID and system date.
  auto body = CreateWebPostLinuxRegisterBody(member, site, agent_type, guid);
  if (!body.ok()) {
    log().Error(tx, "ErrFailedToProcess", "failed to create webpost body err %v", body.err);
    return {{}, body.err};
  }
  log().Debug(tx, "Request body: %s", body.value);
  // Capturing by reference is sound because PostWithFallback calls the function before it returns
  // and does not keep it.
  auto response = PostWithFallback([&](const std::string& base) {
    return DoRegisterWebPost(tx, base, member, site, agent_type, body.value, proxy);
  });
  if (!response.ok()) return {{}, response.err};
  const HttpResponse& answer = *response.value;
  if (answer.StatusCode == 200) log().Debug(tx, "Response content: %s", answer.Body);
  return RegIDFromRegisterAnswer(answer);
}

// "OK|x|123" gives "123"; "OK|x" fails on the field count and "OK|x|" on the empty ID. The first
// two fields are not looked at, and whether the ID is a number is left to
// GenerateRegIDWithWebPost.
Result<std::string> RegIDFromRegisterAnswer(const HttpResponse& answer) {
  if (answer.StatusCode != 200) {
    return {{},
            Errorf("ERROR: Status: %v , Response Body: %s, err %v", answer.StatusCode, answer.Body,
                   Error())};
  }
  auto fields = SplitOn(answer.Body, '|');
  if (fields.size() != 3) {
    return {{},
            Errorf("failed to get proper response of legacy webpost, content: %v", answer.Body)};
  }
  if (fields[2].empty()) return {{}, Errorf("reg id is empty, content: %v", answer.Body)};
  return {fields[2], Error()};
}

Result<std::shared_ptr<HttpResponse>> OstrelManagerImpl::DoRegisterWebPost(
    const std::string& tx, const std::string& base, const std::string& member,
    const std::string& site, const std::string& agent_type, const std::string& body,
    const ProxySetting* proxy) {
  // The values come from an INI file and are escaped so that a character such as "&" cannot end a
  // parameter early; the base address goes in unchanged.
  const std::string url = Sprintf("%s/tfr_wplinuxreg.asp?mmid=%s&sid=%s&rty=%s", base,
                                  QueryEscape(member), QueryEscape(site), QueryEscape(agent_type));
  auto response =
      parts_.communication->CreateAndExecuteRequest("POST", url, tx, body, nullptr, proxy);
  if (!response.ok()) {
    // Logged for each address, so a failed primary leaves a line even when the secondary then
    // answers.
    log().Error(tx, "ErrFailedToProcess", "failed to reach url - %s: %v", url, response.err);
  }
  return response;
}

Result<std::string> OstrelManagerImpl::CreateWebPostLinuxRegisterBody(const std::string& member,
                                                                  const std::string& site,
                                                                  const std::string& agent_type,
                                                                  const std::string& guid) {
  SystemInfo info = effects().get_system_info();
  WebPostLinuxRegister record;
  record.GUID = guid;
  record.MemberID = member;
  record.SiteID = site;
  record.SystemName = info.HostName;
  record.OSName = info.OSName;
  record.OSVersion = SanitizeString(info.OSVersion);
  // Local time, unlike the GUID, which is built from clock.now().
  record.SystemDate = FormatSystemDate(effects().clock.now_local());
  record.RegType = agent_type;
  return GetWebPostLinuxRegisterXMLBytes(record);
}

}  // namespace pavlet
