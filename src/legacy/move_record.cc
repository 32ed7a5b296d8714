/*
 * Turns the move record into JSON and back, and decides whether it names a move to finish.
 * MoveSiteToJSON writes the two keys and the decoder in ReadMoveSite reads them, so a key renamed
 * in one must be renamed in the other.
 */
#include "legacy/move_record.h"

#include "common/json.h"
#include "common/json_decode.h"
#include "config/config.h"
#include "config/state_record.h"

namespace pavlet {

std::string MoveSiteFilePath() { return StateFilePath(kMoveSiteFileName); }

bool MoveUnderWay(const MoveSiteConfig* record) {
  // Flag and site must both be set: {true, ""} and {false, "S1"} are idle, as is a null record.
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
  Error err = ReadStateRecord(env, &log, path, [&](const Json& json) {
    return ObjectDecoder("MoveSiteConfig")
        .Bool("IsMoveSiteInitiated", record->IsMoveSiteInitiated)
        .Text("MoveToSite", record->MoveToSite)
        .Decode(json);
  });
  if (err) return err;
  return record;
}

Error WriteMoveSite(Env& env, const std::string& path, const MoveSiteConfig& record) {
  return WriteStateRecord(env, path, MoveSiteToJSON(record));
}

}  // namespace pavlet
