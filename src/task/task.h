// What one request asks the plug-in to act under, fixed once the request has been read: its
// transaction ID, the endpoint's identity, the agent's proxy, the environment and agent service
// URL chosen from the request, and its start time, the one clock reading the task's work uses.
// Operations take it whole; the configuration stays as the process read it.
#pragma once

#include <memory>
#include <string>

#include "common/timeutil.h"
#include "config/plugin_config.h"

namespace pavlet {

struct Task {
  std::string transaction_id;
  // The endpoint's identity: the request's "Private-Endpoint" (a forced regeneration adds the
  // time to it).
  std::string identity;
  // The agent's proxy as the route's table entry reads it; null when it reads none.
  std::shared_ptr<const ProxySetting> proxy;
  std::string environment;  // "INT", "QA" or "PROD"
  std::string service_url;  // the request's agent service URL
  Time started;             // when dispatch took the request up (UTC)

  const ProxySetting* proxy_setting() const { return proxy.get(); }

  // The same task under another identity, for the routes that read it their own way.
  Task WithIdentity(std::string other) const {
    Task task = *this;
    task.identity = std::move(other);
    return task;
  }
};

// The environment of an agent service URL: "integration" anywhere selects "INT", else "qa"
// anywhere selects "QA", else "PROD"; the tests ignore letter case.
std::string EnvironmentOf(const std::string& service_url);

}  // namespace pavlet
