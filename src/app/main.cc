// The plug-in process: serves one request from standard input and ends.
#include <string>
#include <vector>

#include "app/build_info.h"
#include "app/metadata.h"
#include "app/startup.h"
#include "logger/logger.h"

int main(int argc, char** argv) {
  pavlet::logger::SetProgramPath(argc > 0 ? argv[0] : "");
  pavlet::SetBuildInfo(pavlet::kBuildInfo);
  return pavlet::Start(std::vector<std::string>(argv, argv + argc));
}
