#include "ostrelmanager/manager.h"

#include "ostrelmanager/manager_impl.h"

namespace pavlet {

std::shared_ptr<OstrelManager> NewOstrelManager(ManagerParts parts) {
  return std::make_shared<OstrelManagerImpl>(std::move(parts));
}

}  // namespace pavlet
