/*
 * Keeps the record as a JSON object of three fields and turns it into an optional and back: a true
 * flag gives a value, while a missing file or a false flag gives none. The ID travels as decimal
 * text, so the full 64-bit range survives the trip. Both functions take the path from the caller
 * and reach the file through the environment.
 */
#include "legacy/regenerate_record.h"

#include "common/coded_error.h"
#include "common/format.h"
#include "common/json.h"
#include "common/json_decode.h"
#include "common/strings.h"
#include "config/config.h"
#include "config/state_record.h"

namespace pavlet {

std::string RegenerationFilePath() { return StateFilePath(kRegenerationFileName); }

Result<std::optional<Regeneration>> ReadRegeneration(Env& env, const std::string& path) {
  if (env.Missing(path)) return std::optional<Regeneration>();
  bool under_way = false;
  std::string from_text;
  Regeneration regeneration;
  if (Error err = ReadStateRecord(env, nullptr, path, [&](const Json& json) {
        return ObjectDecoder("RegenerationRecord")
            .Bool("IsRegenerationInitiated", under_way)
            .Text("RegeneratedFromDCRegId", from_text)
            .Text("MachineIdentity", regeneration.machine)
            .Decode(json);
      })) {
    return err;
  }
  // The flag decides before the ID text is parsed, so a finished record's ID is never looked at.
  if (!under_way) return std::optional<Regeneration>();
  const std::optional<std::uint64_t> from_id = ParseUint64(from_text);
  if (!from_id) return Errorf("%s: invalid RegeneratedFromDCRegId %s", path, from_text);
  regeneration.from_id = *from_id;
  return std::optional<Regeneration>(std::move(regeneration));
}

Error WriteRegeneration(Env& env, const std::string& path,
                        const std::optional<Regeneration>& regeneration) {
  Json json = Json::object();
  // Finishing rewrites the file with a false flag and does not remove it.
  json["IsRegenerationInitiated"] = regeneration.has_value();
  json["RegeneratedFromDCRegId"] = regeneration ? std::to_string(regeneration->from_id) : "";
  json["MachineIdentity"] = regeneration ? regeneration->machine : "";
  // The cause, not the serializer's code: it reaches the notification.
  return CauseOf(WriteStateRecord(env, path, json));
}

}  // namespace pavlet
