// The web client factory: client services that build an HTTP client from a ClientConfig on first
// use and run requests on it. Transport failures meaning the other side cannot be reached come
// back as errors whose text starts with "ErrClientOffline".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "config/plugin_config.h"
#include "webclient/http_client.h"
#include "webclient/system_proxy.h"

namespace pavlet::webclient {

using ClientType = int;
// The TLS client service, the only client type there is.
inline constexpr ClientType kTLSClientType = 20;

// The explicit proxy of a client.
struct Proxy {
  std::string Address;
  std::int64_t Port = 0;
  std::string UserName;
  std::string Password;
  std::string Protocol;
  ~Proxy() { WipeSecret(Password); }
};

// The transport builder's input; fields mean what the same names of ClientConfig mean.
// MaxConnsPerHost has no effect.
struct Config {
  std::int64_t TimeoutMinute = 0;
  std::int64_t MaxIdleConns = 0;
  std::int64_t MaxIdleConnsPerHost = 0;
  std::int64_t MaxConnsPerHost = 0;
  std::int64_t IdleConnTimeoutMinute = 0;
  std::int64_t DialTimeoutSecond = 0;
  std::int64_t DialKeepAliveSecond = 0;
  std::int64_t TLSHandshakeTimeoutSecond = 0;
  std::int64_t ExpectContinueTimeoutSecond = 0;
  webclient::Proxy Proxy;
  bool UseIEProxy = false;
  bool ValidateSSLCertificate = false;
};

// The Config of a ClientConfig, field by field; the proxy's IP becomes Proxy.Address.
Config ConfigFromClientConfig(const ClientConfig& config);

// Connection settings: the dial limit plus the TLS handshake limit bound the whole opening of a
// connection (the HTTP library has one limit for TCP, TLS and a proxy tunnel together). The
// proxy: the system settings when UseIEProxy is set, else the choice of `proxy` unless
// `no_proxy` is set, else none.
Transport MakeTransport(const Config& config, bool no_proxy);

// The proxy of Config.Proxy: "Protocol://Address:Port" with UserName and Password as Basic
// credentials, which are sent also when both are empty; the system settings when Address is
// empty or the text is not a valid URL.
ProxyChoice ChooseProxy(const Config& config);

// An HTTP client with the transport, certificate verification exactly when
// ValidateSSLCertificate is set and the whole-request limit of TimeoutMinute. The system proxy
// settings are read from `environment` now.
std::shared_ptr<HTTPClient> NewTLSClient(const Config& config, bool no_proxy,
                                         const Environment& environment);

// An error whose text holds "timeout", " connection refused", " connection was aborted",
// " no such host" or " connection was forcibly closed" becomes "ErrClientOffline : " followed by
// its text; any other error comes back unchanged.
Error CheckOffline(const Error& err);

class HTTPClientService {
 public:
  virtual ~HTTPClientService() = default;
  // Builds the HTTP client when there is none yet.
  virtual void Create() = 0;
  // Create, then send. Any status comes back as a response with no error; an error (passed
  // through CheckOffline) only when no response was had.
  virtual Result<std::shared_ptr<HttpResponse>> Do(const Request& request) = 0;
};

// Used by one thread at a time; a client makes its own connections, none are shared between
// clients.
class TLSClientService final : public HTTPClientService {
 public:
  TLSClientService(ClientConfig config, Environment environment);
  void Create() override;
  Result<std::shared_ptr<HttpResponse>> Do(const Request& request) override;

  const ClientConfig& config() const { return config_; }
  // Null until Create.
  const std::shared_ptr<HTTPClient>& client() const { return client_; }

 private:
  ClientConfig config_;
  Environment environment_;
  std::shared_ptr<HTTPClient> client_;
};

class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  // A new service holding a copy of `config` and no HTTP client yet; null for an unknown type.
  virtual std::shared_ptr<HTTPClientService> GetClientServiceByType(
      ClientType type, const ClientConfig& config) const = 0;
};

class ClientFactoryImpl final : public ClientFactory {
 public:
  explicit ClientFactoryImpl(Environment environment = RealEnvironment())
      : environment_(std::move(environment)) {}
  std::shared_ptr<HTTPClientService> GetClientServiceByType(
      ClientType type, const ClientConfig& config) const override;

 private:
  Environment environment_;
};

// The factory of the process: reads the process environment.
std::shared_ptr<ClientFactory> GetClientFactory();

}  // namespace pavlet::webclient
