// pavlet-standin: the services the plug-in talks to, played on the loopback interface for the
// end-to-end tests and the demo, plus the key and token tools that go with them.
//
//   serve   the platform's token service and the legacy data centre's web post pages on one
//           loopback port; every request received is appended as one JSON line to a record file
//   keygen  a fresh registration token key: 32 random bytes as 64 hexadecimal digits
//   seal    a registration token sealed under such a key (AES-256-GCM: nonce, ciphertext, tag),
//           in hexadecimal, as the platform puts it into the install request
#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Request headers worth checking in a record; every other header is left out.
constexpr const char* kRecordedHeaders[] = {"Content-Type", "Orvanta-Agent-OS",
                                            "Proxy-Authorization"};

// ---- Hexadecimal and the key file ----

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key held by `path`: 64 hexadecimal digits, white space around them ignored. Empty when the
// file cannot be read or holds anything else.
std::string ReadKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string digits;
  in >> digits;  // skips the white space around the one word
  if (!in && !in.eof()) return {};
  if (digits.size() != 2 * kKeySize) return {};
  std::string key;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    int high = HexValue(digits[i]), low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) return {};
    key += static_cast<char>(high << 4 | low);
  }
  return key;
}

std::string RandomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1) {
    return {};
  }
  return bytes;
}

// ---- keygen ----

int Keygen(const std::string& out) {
  const std::string key = RandomBytes(kKeySize);
  if (key.empty()) {
    std::cerr << "keygen: no random bytes\n";
    return 1;
  }
  const std::string text = ToHex(key) + "\n";
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // An existing file keeps its mode on open; the key must not stay readable by others.
  bool ok = fd >= 0 && fchmod(fd, 0600) == 0 &&
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int saved = errno;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    std::cerr << "keygen: cannot write " << out << ": " << std::strerror(saved) << "\n";
    return 1;
  }
  return 0;
}

// ---- seal ----

// nonce + ciphertext + tag under AES-256-GCM; empty when the library refuses.
std::string Seal(std::string_view plain, const std::string& key) {
  const std::string nonce = RandomBytes(kNonceSize);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (nonce.empty() || !ctx) return {};
  std::string body(plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(body.data());
  int written = 0, tail = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out + written + tail) != 1) {
    return {};
  }
  return nonce + body;
}

int SealCommand(const std::string& key_file, const std::string& plain) {
  const std::string key = ReadKey(key_file);
  if (key.empty()) {
    std::cerr << "seal: " << key_file << " does not hold " << 2 * kKeySize
              << " hexadecimal digits\n";
    return 1;
  }
  const std::string sealed = Seal(plain, key);
  if (sealed.empty()) {
    std::cerr << "seal: encryption failed\n";
    return 1;
  }
  std::cout << ToHex(sealed) << "\n";
  return 0;
}

// ---- serve ----

struct Reply {
  int status = 200;
  std::string body;  // used when `body_set`
  bool body_set = false;
  int delay_ms = 0;      // how long to hold the answer back
  std::string location;  // a "Location" header, for a redirect
  std::string gate;      // when set, answers wait until this file exists
};

struct ServeOptions {
  int port = 0;
  std::string partner, client = "client-0001", site, endpoint = "endpoint-0001";
  std::string reg_id = "1";
  // Each registration after the first answers the previous ID plus this step, as a data centre
  // gives a fresh ID to a re-registered machine; 0 answers `reg_id` every time.
  std::uint64_t reg_id_step = 0;
  std::string record;
  int max_seconds = 300;
  std::string tls_certificate, tls_key;  // both set: HTTPS
  Reply token, registration, uninstall;
};

// Appends one JSON line per request. Each line is written before the answer goes out, so a
// client that has its answer finds its request in the file.
class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}

  void Add(const httplib::Request& req) {
    Json line = Json::object();
    line["method"] = req.method;
    line["target"] = req.target;
    Json headers = Json::object();
    for (const char* name : kRecordedHeaders) {
      if (req.has_header(name)) headers[name] = req.get_header_value(name);
    }
    line["headers"] = std::move(headers);
    line["body"] = req.body;
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << text;
  }

 private:
  std::string path_;
  std::mutex mutex_;
};

void Answer(httplib::Response& res, const Reply& reply, const std::string& normal_body,
            const char* content_type) {
  if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
  // A test opens the gate when it has seen what it waits for; two minutes at most.
  for (int polls = 0; !reply.gate.empty() && access(reply.gate.c_str(), F_OK) != 0 && polls < 6000;
       ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  res.status = reply.status;
  if (!reply.location.empty()) res.set_header("Location", reply.location);
  res.set_content(reply.body_set ? reply.body : normal_body, content_type);
}

void AddRoutes(httplib::Server& server, const ServeOptions& options, Recorder& recorder) {
  Json partner = {{"PartnerID", options.partner},
                  {"ClientID", options.client},
                  {"SiteID", options.site},
                  {"EndpointID", options.endpoint}};
  const std::string partner_body = partner.dump();
  server.Get(R"(.*/tokens/[^/]+)", [&, partner_body](const auto& req, auto& res) {
    recorder.Add(req);
    Answer(res, options.token, partner_body, "application/json");
  });
  auto registrations = std::make_shared<std::atomic<std::uint64_t>>(0);
  server.Post(R"(.*/tfr_wplinuxreg\.asp)", [&, registrations](const auto& req, auto& res) {
    recorder.Add(req);
    std::string reg_id = options.reg_id;
    const std::uint64_t earlier = registrations->fetch_add(1);
    if (options.reg_id_step != 0) {
      reg_id = std::to_string(std::strtoull(options.reg_id.c_str(), nullptr, 10) +
                              earlier * options.reg_id_step);
    }
    Answer(res, options.registration, "OK|registered|" + reg_id, "text/plain");
  });
  server.Post(R"(.*/tfr_wpagentuninstallpid\.asp)", [&](const auto& req, auto& res) {
    recorder.Add(req);
    Answer(res, options.uninstall, "OK", "text/plain");
  });
  // Anything else is recorded too, and answered 404.
  auto unknown = [&](const httplib::Request& req, httplib::Response& res) {
    recorder.Add(req);
    res.status = 404;
  };
  server.Get(".*", unknown);
  server.Post(".*", unknown);
  server.Put(".*", unknown);
  server.Delete(".*", unknown);
}

// Stops `server` on SIGTERM or SIGINT, at the deadline, or when `done` is set. The signals are
// blocked in every thread, so they arrive here rather than ending the process mid-write.
void Watch(httplib::Server& server, const sigset_t& signals, int max_seconds,
           const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
  const timespec slice{0, 200 * 1000 * 1000};
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (sigtimedwait(&signals, nullptr, &slice) > 0) break;
  }
  server.stop();
}

int Serve(const ServeOptions& options) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<httplib::Server> secure_or_plain;
  if (options.tls_certificate.empty()) {
    secure_or_plain = std::make_unique<httplib::Server>();
  } else {
    secure_or_plain = std::make_unique<httplib::SSLServer>(options.tls_certificate.c_str(),
                                                           options.tls_key.c_str());
  }
  httplib::Server& server = *secure_or_plain;
  if (!server.is_valid()) {
    std::cerr << "serve: cannot use the certificate " << options.tls_certificate << "\n";
    return 1;
  }
  Recorder recorder(options.record);
  AddRoutes(server, options, recorder);
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "serve: cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  std::cout << port << std::endl;
  // Nothing else goes to standard output: whoever reads the port may stop reading there.
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }

  std::atomic<bool> done{false};
  std::thread watcher(Watch, std::ref(server), std::cref(signals), options.max_seconds,
                      std::cref(done));
  bool listened = server.listen_after_bind();
  done = true;
  watcher.join();
  return listened ? 0 : 1;
}

void AddReplyOptions(CLI::App& serve, const std::string& name, Reply& reply) {
  serve.add_option("--" + name + "-status", reply.status, "HTTP status of " + name + " answers");
  serve.add_option("--" + name + "-delay-ms", reply.delay_ms,
                   "milliseconds " + name + " answers are held back");
  serve.add_option("--" + name + "-gate", reply.gate,
                   name + " answers wait until this file exists (two minutes at most)");
  serve.add_option("--" + name + "-location", reply.location,
                   "\"Location\" header of " + name + " answers (for a redirect status)");
  serve
      .add_option_function<std::string>(
          "--" + name + "-body",
          [&reply](const std::string& body) {
            reply.body = body;
            reply.body_set = true;
          },
          "body of " + name + " answers instead of the usual one")
      ->allow_extra_args(false);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Stand-in services and key tools for trying out pavlet-plugin", "pavlet-standin");
  app.require_subcommand(1);

  ServeOptions serve_options;
  CLI::App* serve = app.add_subcommand("serve", "serve the token service and web post pages");
  serve->add_option("--port", serve_options.port, "port on 127.0.0.1; 0 picks a free one")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--partner", serve_options.partner, "PartnerID of the token service")
      ->required();
  serve->add_option("--site", serve_options.site, "SiteID of the token service")->required();
  serve->add_option("--client", serve_options.client, "ClientID of the token service");
  serve->add_option("--endpoint", serve_options.endpoint, "EndpointID of the token service");
  serve->add_option("--reg-id", serve_options.reg_id, "registration ID the data centre gives")
      ->required();
  serve->add_option("--reg-id-step", serve_options.reg_id_step,
                    "added to the registration ID for each further registration (default 0)");
  serve->add_option("--record", serve_options.record, "file that receives one line per request")
      ->required();
  CLI::Option* certificate = serve->add_option("--tls-certificate", serve_options.tls_certificate,
                                               "serve HTTPS with this certificate (PEM)");
  CLI::Option* certificate_key =
      serve->add_option("--tls-key", serve_options.tls_key, "the certificate's key (PEM)");
  certificate->needs(certificate_key);
  certificate_key->needs(certificate);
  serve->add_option("--max-seconds", serve_options.max_seconds, "stop by itself after this long")
      ->check(CLI::PositiveNumber);
  AddReplyOptions(*serve, "token", serve_options.token);
  AddReplyOptions(*serve, "register", serve_options.registration);
  AddReplyOptions(*serve, "uninstall", serve_options.uninstall);

  std::string key_out;
  CLI::App* keygen = app.add_subcommand("keygen", "write a fresh registration token key");
  keygen->add_option("--out", key_out, "key file to write (mode 0600)")->required();

  std::string key_file, plain;
  CLI::App* seal = app.add_subcommand("seal", "print a registration token sealed under a key");
  seal->add_option("--key-file", key_file, "file holding the key")->required();
  seal->add_option("--plain", plain, "the token in clear")->required();

  CLI11_PARSE(app, argc, argv);
  if (*serve) return Serve(serve_options);
  if (*keygen) return Keygen(key_out);
  return SealCommand(key_file, plain);
}
