// The check that no run of the plug-in writes a secret into its log: the registration token
// (sealed and clear), the proxy password and the registration token key, as the run's request
// and configuration carry them.
#pragma once

#include <string>
#include <vector>

namespace pavlet {

// The secrets that `config` (JSON text) and `request` (the HTTP request text) give the plug-in.
// Values shorter than six characters are left out: they would match by chance.
std::vector<std::string> RunSecrets(const std::string& config, const std::string& request);

// Adds a test failure for each of `secrets` that `log` holds.
void ExpectNoSecretsIn(const std::string& log, const std::vector<std::string>& secrets);

}  // namespace pavlet
