// The plug-in process: serves one request from standard input and ends.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/build_info.h"
#include "app/metadata.h"
#include "app/startup.h"
#include "logger/logger.h"

int main(int argc, char** argv) {
  // The process holds the registration token, its key and proxy passwords: no core file and no
  // other user's debugger may see them.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  pavlet::logger::SetProgramPath(argc > 0 ? argv[0] : "");
  pavlet::SetBuildInfo(pavlet::kBuildInfo);
  int status = pavlet::Start(std::vector<std::string>(argv, argv + argc));
  // Every file the process wrote is complete in the kernel by now (the log and the response are
  // written unbuffered, files are replaced whole). Ending here skips tearing down the libraries
  // an outbound request loaded, which the agent would otherwise wait for.
  std::cout.flush();
  std::fflush(nullptr);
  _exit(status);
}
