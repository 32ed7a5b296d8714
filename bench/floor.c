/* The floor of the benchmark: the least a one-request plug-in process can do. Reads standard
 * input to its end and writes a fixed status notification of the usual size. */
#include <unistd.h>

static const char kResponse[] =
    "HTTP/1.1 200 OK\r\n"
    "Connection: close\r\n"
    "Content-Type: text/json\r\n"
    "Orvanta-Platform-Message: true\r\n"
    "Orvanta-Plugin-Broker-Path: /agentInstallNotification\r\n"
    "Orvanta-Plugin-Force-Send: true\r\n"
    "Orvanta-Plugin-Path: /agentInstallNotification\r\n"
    "Orvanta-Plugin-Persist-Data: false\r\n"
    "X-Request-Id: bench\r\n"
    "\r\n"
    "{\n"
    "   \"createdBy\": \"/agent/plugin/pavlet-plugin\",\n"
    "   \"name\": \"agentInstallNotification\",\n"
    "   \"type\": \"agentInstallNotification\",\n"
    "   \"ProductName\": \"OstrelLegacyAgent\",\n"
    "   \"action\": \"install\",\n"
    "   \"actionStatus\": \"failure\",\n"
    "   \"statusDescription\": \"ErrorHandleRequest Could not match to any route\",\n"
    "   \"agentTimestampUTC\": \"2024-03-05T17:30:12.25Z\",\n"
    "   \"dcTimestampUTC\": \"0001-01-01T00:00:00Z\"\n"
    "}\n";

int main(void) {
  char buffer[4096];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  const char* p = kResponse;
  size_t left = sizeof kResponse - 1;
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n <= 0) return 1;
    p += n;
    left -= (size_t)n;
  }
  return 0;
}
