#pragma once
// The port's own network client: one TCP or TLS connection with deadlines and a stop flag, an
// HTTP/1.1 GET, and a text WebSocket session with per-message deflate. Blocking for its caller;
// inside, the socket is non-blocking and every wait is a bounded readiness wait.
//
// Failures are a false result plus a readable text in `lastError`; socket errors read
// "socket error " and the code in the numbering the texts have always used (10061 refused,
// 10004 interrupted, 10035-10037 would block, in progress, already).
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/port_ws/ws_frames.hpp"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct x509_store_st X509_STORE;

namespace PortWs {

// Trust of a secure connection: a PEM bundle file, else folders of PEM files, else the system's
// default trust store.
struct TlsOptions {
  std::string caFile;
  std::vector<std::string> caDirectories;
};

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One GET; the reply is read until the server closes. True for any well-formed reply.
  bool HttpGet(const std::string& host, std::uint16_t port, const std::string& path,
               std::int32_t timeoutMs, bool secure, const std::string& extraHeaders,
               std::uint32_t& status, std::string& body, std::uint64_t maxBody,
               const TlsOptions& tlsOptions);

  // WebSocket session.
  bool Connect(const std::string& host, std::uint16_t port, const std::string& path,
               std::int32_t timeoutMs, bool secure, const TlsOptions& tlsOptions);
  bool SendText(const std::string& text);
  bool Receive(std::string& text, std::int32_t timeoutMs);
  void Close();
  bool SendFrameBytes(const std::string& frame);

  // Transport.
  static bool StartWinsock();
  bool OpenTransport(const std::string& host, std::uint16_t port, bool secure,
                     const TlsOptions& tlsOptions, std::int64_t deadline, bool noDeadline);
  void ReleaseConnection();
  void ShutdownTls();
  int WaitReadable(std::int32_t ms);
  bool ReadSome(std::string& data, bool& closed, std::string& errorText);
  bool WriteAll(const std::string& bytes, std::int32_t ms, std::string& errorText);

  std::int32_t socketHandle = -1;
  SSL_CTX* tlsContext = nullptr;
  SSL* tlsSession = nullptr;
  bool tlsFatal = false;
  bool tlsWantsWrite = false;
  bool deflateNegotiated = false;
  std::int32_t timeoutMs = 10000;
  const std::atomic<bool>* stopFlag = nullptr;
  std::string lastError = "not connected";
  std::string receiveBuffer;
  FrameParser frameParser;
  std::deque<Message> messageQueue;

  // The last socket error in the client's numbering (see SocketErrorText).
  int lastSocketError = 0;

 private:
  // One bounded wait and read: Data (possibly nothing, after an interrupted wait) is appended to
  // `into`; `text` gets the socket or read error of WaitFailed and ReadFailed.
  enum class ReadOutcome { Data, Closed, TimedOut, WaitFailed, ReadFailed };
  ReadOutcome ReadStep(std::int64_t deadline, bool noDeadline, std::string& into, std::string& text);
  bool ConnectTcp(const std::string& host, std::uint16_t port, std::int64_t deadline, bool noDeadline);
  bool StartTls(const std::string& host, const TlsOptions& tlsOptions, std::int64_t deadline,
                bool noDeadline);
  void FailSession(const std::string& text);
};

// Now on the monotonic clock, in nanoseconds.
std::int64_t MonotonicNanoseconds();
// 1 ready, 0 time up or stop flag, -1 error (`error` gets the client numbering of errno).
int WaitSocket(int handle, bool forRead, std::int32_t ms, const std::atomic<bool>* stopFlag,
               int* error = nullptr);
std::int32_t MillisecondsLeft(std::int64_t deadline, bool noDeadline);
// errno in the client's numbering: the WinSock codes the texts have always carried.
int SocketErrorCode(int errnoValue);
std::string SocketErrorText(int code);
std::string TlsErrorText();
std::string TlsIoErrorText(int kind, bool& closed, int socketError);

// Certificates from every regular PEM file (at most 1 MiB) of one folder into `store`.
int LoadCaDirectory(X509_STORE* store, const std::string& folder, std::string& note);

}  // namespace PortWs
