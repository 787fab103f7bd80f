#include "platform/port_ws/ws_client.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/port_ws/http_reply.hpp"

namespace PortWs {
namespace {

constexpr int kInterrupted = 10004;
constexpr int kWouldBlock = 10035;
constexpr int kInProgress = 10036;
constexpr int kAlready = 10037;

bool IsRetryCode(int code) {
  return code == kInterrupted || code == kWouldBlock || code == kInProgress || code == kAlready;
}

int LastSocketError() { return SocketErrorCode(errno); }

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE on a closed peer and ends
// the game. This one sends with MSG_NOSIGNAL and records the last errno for the error texts.
struct SocketBioState {
  int fd = -1;
  int lastErrno = 0;
};

int SocketBioWrite(BIO* bio, const char* data, int size) {
  auto* st = static_cast<SocketBioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(st->fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0) {
    st->lastErrno = errno;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
    return -1;
  }
  return static_cast<int>(n);
}

int SocketBioRead(BIO* bio, char* data, int size) {
  auto* st = static_cast<SocketBioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(st->fd, data, static_cast<std::size_t>(size), 0);
  if (n < 0) {
    st->lastErrno = errno;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
    return -1;
  }
  if (n == 0) st->lastErrno = 0;
  return static_cast<int>(n);
}

long SocketBioCtrl(BIO*, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_PUSH:
    case BIO_CTRL_POP:
      return 1;
    default:
      return 0;
  }
}

int SocketBioCreate(BIO* bio) {
  BIO_set_data(bio, new SocketBioState);
  BIO_set_init(bio, 1);
  return 1;
}

int SocketBioDestroy(BIO* bio) {
  delete static_cast<SocketBioState*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "port_ws socket");
    BIO_meth_set_write(m, SocketBioWrite);
    BIO_meth_set_read(m, SocketBioRead);
    BIO_meth_set_ctrl(m, SocketBioCtrl);
    BIO_meth_set_create(m, SocketBioCreate);
    BIO_meth_set_destroy(m, SocketBioDestroy);
    return m;
  }();
  return method;
}

// The last errno the session's BIO saw, in the client's numbering; 0 when none.
int SessionSocketError(SSL* ssl) {
  BIO* bio = ssl ? SSL_get_rbio(ssl) : nullptr;
  auto* st = bio ? static_cast<SocketBioState*>(BIO_get_data(bio)) : nullptr;
  return st && st->lastErrno ? SocketErrorCode(st->lastErrno) : 0;
}

void ClearSessionSocketError(SSL* ssl) {
  BIO* bio = ssl ? SSL_get_rbio(ssl) : nullptr;
  if (auto* st = bio ? static_cast<SocketBioState*>(BIO_get_data(bio)) : nullptr) st->lastErrno = 0;
}

bool IsIpLiteral(const std::string& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return false;
  freeaddrinfo(res);
  return true;
}

// Whole file in binary mode; a file that cannot be opened reads as empty.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool EndpointHostOk(const std::string& host) {
  return !host.empty() && host.find_first_of("\r\n\t /\\") == std::string::npos;
}

}  // namespace

std::int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int SocketErrorCode(int e) {
  switch (e) {
    case EINTR: return kInterrupted;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK: return kWouldBlock;
    case EINPROGRESS: return kInProgress;
    case EALREADY: return kAlready;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case EPIPE: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return e;
  }
}

std::string SocketErrorText(int code) { return "socket error " + std::to_string(code); }

std::string TlsErrorText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown TLS error";
  if (const char* reason = ERR_reason_error_string(e)) return reason;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

std::string TlsIoErrorText(int kind, bool& closed, int socketError) {
  closed = false;
  switch (kind) {
    case SSL_ERROR_SSL:
      if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        closed = true;
        ERR_clear_error();
        return "connection closed";
      }
      return TlsErrorText();
    case SSL_ERROR_SYSCALL:
      if (ERR_peek_error() != 0) return TlsErrorText();
      if (socketError == 0) {
        closed = true;
        return "connection closed";
      }
      return SocketErrorText(socketError);
    case SSL_ERROR_ZERO_RETURN:
      closed = true;
      ERR_clear_error();
      return "connection closed";
    default:
      return TlsErrorText();
  }
}

int WaitSocket(int handle, bool forRead, std::int32_t ms, const std::atomic<bool>* stopFlag, int* error) {
  // poll(), not select(): descriptors of 1024 and above are common in a large process.
  pollfd p{handle, static_cast<short>(forRead ? POLLIN : POLLOUT), 0};
  auto once = [&](int slice) -> int {
    for (;;) {
      p.revents = 0;
      const int r = ::poll(&p, 1, slice);
      if (r < 0) {
        if (error) *error = LastSocketError();
        return -1;
      }
      return r > 0 ? 1 : 0;
    }
  };
  if (!stopFlag) return once(ms > 0 ? ms : -1);
  std::int32_t left = ms;
  for (;;) {
    const int slice = ms > 0 ? std::min<std::int32_t>(left, 100) : 100;
    const int r = once(slice);
    if (r != 0) return r;
    if (stopFlag->load(std::memory_order_acquire)) return 0;
    if (ms > 0) {
      left -= slice;
      if (left <= 0) return 0;
    }
  }
}

std::int32_t MillisecondsLeft(std::int64_t deadline, bool noDeadline) {
  if (noDeadline) return 0;
  const std::int64_t now = MonotonicNanoseconds();
  if (now >= deadline) return -1;
  const std::int64_t ms = (deadline - now + 999999) / 1000000;
  return static_cast<std::int32_t>(std::min<std::int64_t>(ms, 2147483647));
}

int LoadCaDirectory(X509_STORE* store, const std::string& folder, std::string& note) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    note = std::string("cannot open: ") + std::strerror(errno);
    return 0;
  }
  int files = 0, added = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string path = folder + "/" + entry->d_name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1048576) continue;
    const std::string bytes = ReadWholeFile(path);
    ++files;
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, cert) == 1) ++added;
      X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();
  }
  ::closedir(dir);
  note = std::to_string(files) + (files == 1 ? " file" : " files");
  return added;
}

Client::~Client() { Close(); }

bool Client::StartWinsock() {
  // Sockets need no start-up here; the one-time step stays so that every operation reports the
  // same failure text where a platform needs one.
  return true;
}

void Client::ReleaseConnection() {
  if (tlsSession) SSL_free(tlsSession);
  tlsSession = nullptr;
  if (tlsContext) SSL_CTX_free(tlsContext);
  tlsContext = nullptr;
  tlsFatal = false;
  tlsWantsWrite = false;
  deflateNegotiated = false;
  if (socketHandle >= 0) ::close(socketHandle);
  socketHandle = -1;
}

void Client::ShutdownTls() {
  if (!tlsSession || tlsFatal) return;
  ERR_clear_error();
  SSL_shutdown(tlsSession);
  ERR_clear_error();
}

bool Client::ConnectTcp(const std::string& host, std::uint16_t port, std::int64_t deadline, bool noDeadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    lastError = "getaddrinfo failed: " + std::to_string(rc);
    return false;
  }
  lastError = "connect failed";
  bool connected = false;
  for (addrinfo* a = list; a && !connected; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = "socket failed: " + SocketErrorText(LastSocketError());
      continue;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      lastError = "could not set nonblocking socket: " + SocketErrorText(LastSocketError());
      ::close(fd);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      const int code = LastSocketError();
      if (code != kWouldBlock && code != kInProgress && code != kAlready) {
        lastError = "connect failed: " + SocketErrorText(code);
        ::close(fd);
        continue;
      }
      const std::int32_t left = MillisecondsLeft(deadline, noDeadline);
      if (left < 0) {
        lastError = "connect timed out";
        ::close(fd);
        continue;
      }
      int waitError = 0;
      const int w = WaitSocket(fd, false, left, stopFlag, &waitError);
      if (w == 0) {
        lastError = "connect timed out";
        ::close(fd);
        continue;
      }
      if (w < 0) {
        lastError = "connect wait failed: " + SocketErrorText(waitError);
        ::close(fd);
        continue;
      }
      int pending = 0;
      socklen_t len = sizeof pending;
      const int g = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len);
      if (g != 0 || pending != 0) {
        lastError = "connect failed: " + SocketErrorText(g != 0 || pending == 0 ? LastSocketError() : SocketErrorCode(pending));
        ::close(fd);
        continue;
      }
    }
    socketHandle = fd;
    connected = true;
  }
  freeaddrinfo(list);
  return connected;
}

bool Client::StartTls(const std::string& host, const TlsOptions& tls, std::int64_t deadline, bool noDeadline) {
  ERR_clear_error();
  tlsContext = SSL_CTX_new(TLS_client_method());
  if (!tlsContext) return lastError = "could not create TLS context: " + TlsErrorText(), false;
  SSL_CTX_set_min_proto_version(tlsContext, TLS1_2_VERSION);
  SSL_CTX_set_verify(tlsContext, SSL_VERIFY_PEER, nullptr);

  if (!tls.caFile.empty()) {
    if (SSL_CTX_load_verify_locations(tlsContext, tls.caFile.c_str(), nullptr) != 1)
      return lastError = "could not load TLS CA file " + tls.caFile + ": " + TlsErrorText(), false;
  } else if (!tls.caDirectories.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(tlsContext);
    std::string items;
    bool any = false;
    for (const std::string& folder : tls.caDirectories) {
      std::string note;
      if (LoadCaDirectory(store, folder, note) > 0) {
        any = true;
        break;
      }
      if (!items.empty()) items += ", ";
      items += folder + " (" + note + ")";
    }
    if (!any) return lastError = "no TLS root certificates: loaded 0 from " + items, false;
  } else {
    // The system's trust store through OpenSSL's default paths; OpenSSL alone judges the chain.
    SSL_CTX_set_default_verify_paths(tlsContext);
    ERR_clear_error();
  }

  tlsSession = SSL_new(tlsContext);
  if (!tlsSession) return lastError = "could not create TLS session: " + TlsErrorText(), false;
  BIO* bio = BIO_new(SocketBioMethod());
  if (!bio) return lastError = "could not attach TLS to the socket: " + TlsErrorText(), false;
  static_cast<SocketBioState*>(BIO_get_data(bio))->fd = socketHandle;
  SSL_set_bio(tlsSession, bio, bio);

  const bool ipLiteral = IsIpLiteral(host);
  X509_VERIFY_PARAM* param = SSL_get0_param(tlsSession);
  const int hostOk = ipLiteral ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                               : SSL_set1_host(tlsSession, host.c_str());
  if (hostOk != 1) return lastError = "could not set the TLS host name: " + TlsErrorText(), false;
  if (!ipLiteral && SSL_set_tlsext_host_name(tlsSession, host.c_str()) != 1)
    return lastError = "could not set the TLS server name: " + TlsErrorText(), false;

  for (;;) {
    ERR_clear_error();
    ClearSessionSocketError(tlsSession);
    const int r = SSL_connect(tlsSession);
    if (r == 1) return true;
    const int kind = SSL_get_error(tlsSession, r);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
      const std::int32_t left = MillisecondsLeft(deadline, noDeadline);
      if (left < 0) return lastError = "TLS handshake timed out", false;
      int waitError = 0;
      const int w = WaitSocket(socketHandle, kind == SSL_ERROR_WANT_READ, left, stopFlag, &waitError);
      if (w == 0) return lastError = "TLS handshake timed out", false;
      if (w < 0) {
        if (waitError == kInterrupted) continue;
        return lastError = "TLS handshake wait failed: " + SocketErrorText(waitError), false;
      }
      continue;
    }
    tlsFatal = true;
    const long verify = SSL_get_verify_result(tlsSession);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return lastError = std::string("TLS certificate verification failed: ") +
                         X509_verify_cert_error_string(verify),
             false;
    }
    bool closed = false;
    const std::string text = TlsIoErrorText(kind, closed, SessionSocketError(tlsSession));
    lastError = closed ? "server closed during TLS handshake" : "TLS handshake failed: " + text;
    return false;
  }
}

bool Client::OpenTransport(const std::string& host, std::uint16_t port, bool secure,
                           const TlsOptions& tlsOptions, std::int64_t deadline, bool noDeadline) {
  if (!ConnectTcp(host, port, deadline, noDeadline)) return false;
  if (!secure) return true;
  return StartTls(host, tlsOptions, deadline, noDeadline);
}

int Client::WaitReadable(std::int32_t ms) {
  if (tlsSession && SSL_pending(tlsSession) > 0) return 1;
  int error = 0;
  const int r = WaitSocket(socketHandle, !(tlsSession && tlsWantsWrite), ms, stopFlag, &error);
  if (r < 0) lastSocketError = error;
  return r;
}

bool Client::ReadSome(std::string& data, bool& closed, std::string& errorText) {
  char buf[4096];
  data.clear();
  closed = false;
  if (tlsSession) {
    ERR_clear_error();
    ClearSessionSocketError(tlsSession);
    const int n = SSL_read(tlsSession, buf, sizeof buf);
    if (n > 0) {
      data.assign(buf, static_cast<std::size_t>(n));
      tlsWantsWrite = false;
      return true;
    }
    const int kind = SSL_get_error(tlsSession, n);
    tlsWantsWrite = kind == SSL_ERROR_WANT_WRITE;
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return true;
    errorText = TlsIoErrorText(kind, closed, SessionSocketError(tlsSession));
    if (kind != SSL_ERROR_ZERO_RETURN) tlsFatal = true;
    return false;
  }
  const ssize_t n = ::recv(socketHandle, buf, sizeof buf, 0);
  if (n > 0) {
    data.assign(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n == 0) {
    closed = true;
    return false;
  }
  const int code = LastSocketError();
  if (IsRetryCode(code)) return true;
  errorText = SocketErrorText(code);
  return false;
}

bool Client::WriteAll(const std::string& bytes, std::int32_t ms, std::string& errorText) {
  if (bytes.empty()) return true;
  const bool noDeadline = ms < 1;
  const std::int64_t deadline = MonotonicNanoseconds() + static_cast<std::int64_t>(ms) * 1000000;
  std::size_t sent = 0;
  if (tlsSession) {
    while (sent < bytes.size()) {
      ERR_clear_error();
      ClearSessionSocketError(tlsSession);
      const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 2147483647));
      const int n = SSL_write(tlsSession, bytes.data() + sent, piece);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      const int kind = SSL_get_error(tlsSession, n);
      if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
        const std::int32_t left = MillisecondsLeft(deadline, noDeadline);
        if (left < 0) return errorText = "send timed out", false;
        int error = 0;
        const int w = WaitSocket(socketHandle, kind == SSL_ERROR_WANT_READ, left, stopFlag, &error);
        if (w == 0) return errorText = "send timed out", false;
        if (w < 0 && error != kInterrupted) return errorText = "send wait failed: " + SocketErrorText(error), false;
        continue;
      }
      tlsFatal = true;
      bool closed = false;
      const std::string text = TlsIoErrorText(kind, closed, SessionSocketError(tlsSession));
      errorText = closed ? "socket closed during send" : "send failed: " + text;
      return false;
    }
    return true;
  }
  while (sent < bytes.size()) {
    const std::int32_t left = MillisecondsLeft(deadline, noDeadline);
    if (left < 0) return errorText = "send timed out", false;
    int error = 0;
    const int w = WaitSocket(socketHandle, false, left, stopFlag, &error);
    if (w == 0) return errorText = "send timed out", false;
    if (w < 0) {
      if (error == kInterrupted) continue;
      return errorText = "send wait failed: " + SocketErrorText(error), false;
    }
    // MSG_NOSIGNAL: a closed peer is an error text, not a SIGPIPE that ends the game.
    const ssize_t n = ::send(socketHandle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return errorText = "socket closed during send", false;
    const int code = LastSocketError();
    if (IsRetryCode(code)) continue;
    return errorText = "send failed: " + SocketErrorText(code), false;
  }
  return true;
}

Client::ReadOutcome Client::ReadStep(std::int64_t deadline, bool noDeadline, std::string& into, std::string& text) {
  const std::int32_t left = MillisecondsLeft(deadline, noDeadline);
  if (left < 0) return ReadOutcome::TimedOut;
  const int w = WaitReadable(left);
  if (w == 0) return ReadOutcome::TimedOut;
  if (w < 0) {
    if (lastSocketError == kInterrupted) return ReadOutcome::Data;
    text = SocketErrorText(lastSocketError);
    return ReadOutcome::WaitFailed;
  }
  std::string piece;
  bool closed = false;
  if (!ReadSome(piece, closed, text)) return closed ? ReadOutcome::Closed : ReadOutcome::ReadFailed;
  into += piece;
  return ReadOutcome::Data;
}

bool Client::HttpGet(const std::string& host, std::uint16_t port, const std::string& path,
                     std::int32_t timeout, bool secure, const std::string& extraHeaders,
                     std::uint32_t& status, std::string& body, std::uint64_t maxBody,
                     const TlsOptions& tlsOptions) {
  ReleaseConnection();
  receiveBuffer.clear();
  lastError.clear();
  status = 0;
  body.clear();
  auto fail = [&](std::string text) {
    lastError = std::move(text);
    ReleaseConnection();
    receiveBuffer.clear();
    return false;
  };
  if (!StartWinsock()) return fail("WSAStartup failed");
  if (!EndpointHostOk(host) || port == 0 || path.empty() || path[0] != '/' ||
      path.find_first_of("\r\n ") != std::string::npos)
    return fail("invalid HTTP endpoint");
  const bool noDeadline = timeout < 1;
  const std::int64_t deadline = MonotonicNanoseconds() + static_cast<std::int64_t>(timeout) * 1000000;
  if (!OpenTransport(host, port, secure, tlsOptions, deadline, noDeadline)) return fail(lastError);

  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + HostHeaderValue(host, port, secure) +
                        "\r\nConnection: close\r\nAccept-Encoding: identity\r\n" + extraHeaders + "\r\n";
  const std::int32_t sendLeft = MillisecondsLeft(deadline, noDeadline);
  if (sendLeft < 0) return fail("request timed out");
  std::string sendError;
  if (!WriteAll(request, sendLeft, sendError)) return fail(sendError);

  std::string reply, text;
  for (;;) {
    if (reply.size() > maxBody + 65536) return fail("HTTP response too large");
    const ReadOutcome r = ReadStep(deadline, noDeadline, reply, text);
    if (r == ReadOutcome::Closed) break;
    if (r == ReadOutcome::TimedOut) return fail("response timed out");
    if (r == ReadOutcome::WaitFailed) return fail("response read wait failed: " + text);
    if (r == ReadOutcome::ReadFailed) return fail("response read failed: " + text);
  }
  ReleaseConnection();
  std::string error;
  if (!ParseHttpReply(reply, maxBody, status, body, error)) return fail(error);
  return true;
}

void Client::FailSession(const std::string& text) {
  lastError = text;
  ReleaseConnection();
  receiveBuffer.clear();
  frameParser.Reset();
  messageQueue.clear();
}

bool Client::Connect(const std::string& host, std::uint16_t port, const std::string& path,
                     std::int32_t timeout, bool secure, const TlsOptions& tlsOptions) {
  ReleaseConnection();
  receiveBuffer.clear();
  frameParser.Reset();
  messageQueue.clear();
  lastError.clear();
  timeoutMs = timeout;
  auto fail = [&](const std::string& text) {
    FailSession(text);
    return false;
  };
  if (!StartWinsock()) return fail("WSAStartup failed");
  if (!EndpointHostOk(host) || port == 0 || path.empty() || path[0] != '/' ||
      path.find_first_of("\r\n") != std::string::npos)
    return fail("invalid WebSocket endpoint");
  const bool noDeadline = timeout < 1;
  const std::int64_t deadline = MonotonicNanoseconds() + static_cast<std::int64_t>(timeout) * 1000000;
  if (!OpenTransport(host, port, secure, tlsOptions, deadline, noDeadline)) return fail(lastError);

  unsigned char keyBytes[16];
  if (!RandomBytes(keyBytes, sizeof keyBytes)) return fail("could not generate WebSocket key");
  const std::string key = Base64Encode(std::string_view(reinterpret_cast<const char*>(keyBytes), 16));
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + HostHeaderValue(host, port, secure) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
  const std::int32_t sendLeft = MillisecondsLeft(deadline, noDeadline);
  if (sendLeft < 0) return fail("handshake timed out");
  std::string sendError;
  if (!WriteAll(request, sendLeft, sendError)) return fail(sendError);

  std::string head, text;
  for (;;) {
    if (receiveBuffer.size() > 16384) return fail("WebSocket response headers too large");
    const ReadOutcome r = ReadStep(deadline, noDeadline, receiveBuffer, text);
    if (r == ReadOutcome::TimedOut) return fail("handshake timed out");
    if (r == ReadOutcome::WaitFailed) return fail("handshake read wait failed: " + text);
    if (r == ReadOutcome::Closed) return fail("server closed during handshake");
    if (r == ReadOutcome::ReadFailed) return fail("handshake read failed: " + text);
    const auto p = receiveBuffer.find("\r\n\r\n");
    if (p == std::string::npos) continue;
    if (p + 4 > 16384) return fail("WebSocket response headers too large");
    head = receiveBuffer.substr(0, p);
    receiveBuffer.erase(0, p + 4);
    break;
  }

  const auto firstEol = head.find("\r\n");
  const std::string_view statusLine = std::string_view(head).substr(0, firstEol);
  if (statusLine.size() < 12 || statusLine.substr(0, 12) != "HTTP/1.1 101" ||
      (statusLine.size() > 12 && statusLine[12] != ' '))
    return fail("WebSocket upgrade did not return HTTP 101");

  auto strip = [](std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return std::string_view();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
  };
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  std::string accept, upgrade, connection, extensions;
  bool haveAccept = false;
  std::size_t pos = firstEol;
  while (pos != std::string::npos) {
    pos += 2;
    const auto eol = head.find("\r\n", pos);
    const std::string_view line =
        std::string_view(head).substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol;
    const auto colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) return fail("malformed WebSocket response header");
    const std::string name = lower(strip(line.substr(0, colon)));
    const std::string_view value = strip(line.substr(colon + 1));
    if (name == "sec-websocket-accept") {
      if (haveAccept) return fail("duplicate Sec-WebSocket-Accept header");
      haveAccept = true;
      accept.assign(value);
    } else if (name == "upgrade") {
      upgrade.assign(value);
    } else if (name == "connection") {
      connection.assign(value);
    } else if (name == "sec-websocket-extensions") {
      if (!extensions.empty()) extensions += ", ";
      extensions += value;
    }
  }
  if (!haveAccept || accept != WebSocketAcceptFor(key)) return fail("invalid Sec-WebSocket-Accept header");
  bool upgradeItem = false;
  for (std::size_t at = 0; at <= connection.size();) {
    const auto comma = connection.find(',', at);
    const auto item = std::string_view(connection).substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (lower(strip(item)) == "upgrade") upgradeItem = true;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (lower(upgrade) != "websocket" || !upgradeItem) return fail("invalid WebSocket upgrade headers");
  bool deflate = false, noTakeover = false;
  if (!ParseDeflateExtension(extensions, deflate, noTakeover))
    return fail("unsupported WebSocket extension: " + extensions);
  if (deflate) frameParser.EnableDeflate(noTakeover);
  deflateNegotiated = deflate;
  lastError.clear();
  return true;
}

bool Client::SendFrameBytes(const std::string& frame) {
  if (socketHandle == -1) return lastError = "not connected", false;
  std::string error;
  if (!WriteAll(frame, timeoutMs, error)) return lastError = error, false;
  return true;
}

bool Client::SendText(const std::string& text) {
  if (socketHandle == -1) return lastError = "not connected", false;
  std::uint32_t mask = 0;
  if (!RandomMask(mask)) return lastError = "could not generate frame mask", false;
  return SendFrameBytes(BuildFrame(1, text, mask));
}

bool Client::Receive(std::string& text, std::int32_t timeout) {
  if (socketHandle == -1) return lastError = "not connected", false;
  const bool noDeadline = timeout < 1;
  const std::int64_t deadline = MonotonicNanoseconds() + static_cast<std::int64_t>(timeout) * 1000000;
  std::vector<Message> produced;
  for (;;) {
    if (!messageQueue.empty()) {
      Message m = std::move(messageQueue.front());
      messageQueue.pop_front();
      std::uint32_t mask = 0;
      switch (m.opcode) {
        case 1:
          text = std::move(m.payload);
          return true;
        case 8:
          if (RandomMask(mask)) SendFrameBytes(BuildFrame(8, m.payload, mask));
          ShutdownTls();
          FailSession("server closed WebSocket");
          return false;
        case 9:
          if (!RandomMask(mask)) {
            ReleaseConnection();
            messageQueue.clear();
            return lastError = "could not generate frame mask", false;
          }
          if (!SendFrameBytes(BuildFrame(10, m.payload, mask))) {
            ReleaseConnection();
            messageQueue.clear();
            return false;
          }
          continue;
        case 10:
          continue;
        default:
          FailSession("unsupported WebSocket data opcode");
          return false;
      }
    }
    if (!receiveBuffer.empty()) {
      produced.clear();
      frameParser.Feed(receiveBuffer, produced);
      receiveBuffer.clear();
      if (frameParser.failed()) {
        lastError = "invalid WebSocket frame";
        ReleaseConnection();
        messageQueue.clear();
        return false;
      }
      for (Message& m : produced) messageQueue.push_back(std::move(m));
      continue;
    }
    std::string text;
    switch (ReadStep(deadline, noDeadline, receiveBuffer, text)) {
      case ReadOutcome::Data:
        continue;
      case ReadOutcome::TimedOut:
        return lastError = "receive timed out", false;  // the session stays open
      case ReadOutcome::WaitFailed:
        return lastError = "receive wait failed: " + text, false;
      case ReadOutcome::Closed:
        lastError = "server closed the connection";
        ShutdownTls();
        ReleaseConnection();
        return false;
      case ReadOutcome::ReadFailed:
        lastError = "receive failed: " + text;
        ReleaseConnection();
        return false;
    }
  }
}

void Client::Close() {
  if (socketHandle != -1) {
    std::uint32_t mask = 0;
    if (!RandomMask(mask)) {
      lastError = "could not generate close-frame mask";
    } else {
      SendFrameBytes(BuildFrame(8, {}, mask));
    }
    ShutdownTls();
  }
  ReleaseConnection();
  receiveBuffer.clear();
  frameParser.Reset();
  messageQueue.clear();
}

}  // namespace PortWs
