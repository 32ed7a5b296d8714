#include "legacy/regenerate_record.h"

#include "common/format.h"
#include "common/json.h"
#include "common/json_decode.h"
#include "config/config.h"
#include "legacy/manager.h"

namespace pavlet {

std::string RegenerationFilePath() { return StateFilePath(kRegenerationFileName); }

Result<std::optional<std::uint64_t>> ReadRegeneration(Env& env, const std::string& path) {
  if (env.Missing(path)) return std::optional<std::uint64_t>();
  auto content = env.ReadFile(path);
  if (!content.ok()) return content.err();
  auto json = ParseFirstJSONValue(content.value());
  if (!json.ok()) return Errorf("%s: %v", path, json.err());
  bool under_way = false;
  std::string from_text;
  if (Error err = ObjectDecoder("RegenerationRecord")
                      .Bool("IsRegenerationInitiated", under_way)
                      .Text("RegeneratedFromDCRegId", from_text)
                      .Decode(json.value())) {
    return Errorf("%s: %v", path, err);
  }
  if (!under_way) return std::optional<std::uint64_t>();
  std::uint64_t from_id = 0;
  if (!ParseUint64(from_text, from_id)) {
    return Errorf("%s: invalid RegeneratedFromDCRegId %s", path, from_text);
  }
  return std::optional<std::uint64_t>(from_id);
}

Error WriteRegeneration(Env& env, const std::string& path, std::optional<std::uint64_t> from_id) {
  Json json = Json::object();
  json["IsRegenerationInitiated"] = from_id.has_value();
  json["RegeneratedFromDCRegId"] = from_id ? std::to_string(*from_id) : "";
  return env.WriteFile(path, EncodeIndentedJSON(json), 0644);
}

}  // namespace pavlet
