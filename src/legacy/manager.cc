// The manager's own state: the move record as loaded.
#include "legacy/manager.h"

#include "common/coded_error.h"
#include "common/format.h"

namespace pavlet {

Result<std::shared_ptr<MoveSiteConfig>> OstrelManager::LoadMoveSite() {
  // Later calls get the same shared record without reading the file again, so a change made
  // through one pointer is seen by every holder.
  if (move_site_config_) return move_site_config_;
  auto read = ReadMoveSite(env(), log(), parts_.move_site_file);
  if (!read.ok()) return read.err();
  move_site_config_ = read.value();
  return move_site_config_;
}

Error OstrelManager::UpdateMoveStatusFile(const std::string& tx, const std::string& site,
                                          bool initiated) {
  // Loading fails only while no record is held, so the idle record never replaces a loaded one.
  if (!LoadMoveSite().ok()) move_site_config_ = std::make_shared<MoveSiteConfig>();
  move_site_config_->MoveToSite = site;
  move_site_config_->IsMoveSiteInitiated = initiated;
  if (Error err = WriteMoveSite(env(), parts_.move_site_file, *move_site_config_)) {
    // The log gets the whole error, the caller only what CauseOf gives for it.
    log().Error(tx, "MoveAgent", "failed to write the move record to %s with error: %v",
                parts_.move_site_file, err);
    return Errorf("failed to write the move record to %s: %v", parts_.move_site_file, CauseOf(err));
  }
  return Error();
}

}  // namespace pavlet
