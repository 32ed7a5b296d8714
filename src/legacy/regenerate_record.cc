#include "legacy/regenerate_record.h"

#include "common/format.h"
#include "common/json.h"
#include "common/json_decode.h"
#include "config/config.h"
#include "legacy/manager.h"

namespace pavlet {

std::string RegenerationFilePath() { return StateFilePath(kRegenerationFileName); }

Result<std::optional<Regeneration>> ReadRegeneration(Env& env, const std::string& path) {
  if (env.Missing(path)) return std::optional<Regeneration>();
  auto content = env.ReadFile(path);
  if (!content.ok()) return content.err();
  auto json = ParseFirstJSONValue(content.value());
  if (!json.ok()) return Errorf("%s: %v", path, json.err());
  bool under_way = false;
  std::string from_text;
  Regeneration regeneration;
  if (Error err = ObjectDecoder("RegenerationRecord")
                      .Bool("IsRegenerationInitiated", under_way)
                      .Text("RegeneratedFromDCRegId", from_text)
                      .Text("MachineIdentity", regeneration.machine)
                      .Decode(json.value())) {
    return Errorf("%s: %v", path, err);
  }
  if (!under_way) return std::optional<Regeneration>();
  const std::optional<std::uint64_t> from_id = ParseUint64(from_text);
  if (!from_id) return Errorf("%s: invalid RegeneratedFromDCRegId %s", path, from_text);
  regeneration.from_id = *from_id;
  return std::optional<Regeneration>(std::move(regeneration));
}

Error WriteRegeneration(Env& env, const std::string& path,
                        const std::optional<Regeneration>& regeneration) {
  Json json = Json::object();
  json["IsRegenerationInitiated"] = regeneration.has_value();
  json["RegeneratedFromDCRegId"] = regeneration ? std::to_string(regeneration->from_id) : "";
  json["MachineIdentity"] = regeneration ? regeneration->machine : "";
  return env.WriteFile(path, EncodeIndentedJSON(json), 0644);
}

}  // namespace pavlet
