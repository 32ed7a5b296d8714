// The composition root: the one place that builds the plug-in's objects, once per process, and
// hands each one the others it works with. Nothing below finds another object on its own.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "config/plugin_config.h"
#include "handler/dispatch.h"
#include "logger/logger.h"

namespace pavlet {

// Builds the legacy agent manager over the machine itself and the request handler on standard
// input and output over `config`, which the process has read, and `log`. `working_folder` is the
// process's working folder at start-up (or why it could not be had).
std::unique_ptr<Dispatcher> BuildPlugin(std::shared_ptr<logger::Log> log,
                                        std::shared_ptr<const PluginConfig> config,
                                        Result<std::string> working_folder);

}  // namespace pavlet
