#include "legacy/move_record.h"

#include "common/coded_error.h"
#include "common/format.h"
#include "common/json.h"
#include "common/json_decode.h"
#include "config/config.h"

namespace pavlet {

std::string MoveSiteFilePath() { return StateFilePath(kMoveSiteFileName); }

bool MoveUnderWay(const MoveSiteConfig* record) {
  return record && record->IsMoveSiteInitiated && !record->MoveToSite.empty();
}

Json MoveSiteToJSON(const MoveSiteConfig& record) {
  Json json = Json::object();
  json["IsMoveSiteInitiated"] = record.IsMoveSiteInitiated;
  json["MoveToSite"] = record.MoveToSite;
  return json;
}

Result<std::shared_ptr<MoveSiteConfig>> ReadMoveSite(Env& env, logger::Log& log,
                                                     const std::string& path) {
  auto record = std::make_shared<MoveSiteConfig>();
  Error err = DecodeRecordFile(log, path, env.ReadFile(path), [&](const Json& json) {
    return ObjectDecoder("MoveSiteConfig")
        .Bool("IsMoveSiteInitiated", record->IsMoveSiteInitiated)
        .Text("MoveToSite", record->MoveToSite)
        .Decode(json);
  });
  if (err) return err;
  return record;
}

Error WriteMoveSite(Env& env, const std::string& path, const MoveSiteConfig& record) {
  if (Error err = env.WriteFile(path, EncodeIndentedJSON(MoveSiteToJSON(record)), 0644)) {
    return NewCodedError("ErrJSONFileCreateError", err);
  }
  return Error();
}

}  // namespace pavlet
