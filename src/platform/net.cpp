/*
 * A blocking-style TCP connection built on nonblocking sockets: sends and receives wait in poll
 * beside an eventfd that Cut() signals, so a waiting call raises ENetCancelled. Received bytes
 * collect in FInBuf from FInPos on, and ReadLn, ReadStreamPart and the disconnect checks use those
 * bytes before they read the socket again. When a TLS session is set, it takes over the raw reads
 * and writes. GetResponse reads three-digit replies, one line or many, into ReplyCode, ReplyText
 * and ReplyLines. TIdTCPClient connects to Host:Port trying each resolved address in turn,
 * TIdSimpleServer accepts one connection and then stops listening, and Fetch splits text at a
 * delimiter.
 */
#include "platform/net.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/nettls.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// ReadChunk is the size of each socket read for stream bodies. BufferChunk is the size of each
// fill of the line buffer and also the consumed-prefix size past which FInBuf is compacted.
constexpr size_t ReadChunk = 256 * 1024;
constexpr size_t BufferChunk = 64 * 1024;
constexpr size_t MaxReplyLines = 4096;
// A reply is kept whole (its lines and its text): long lines must not add
// up to a great deal of memory either.
constexpr size_t MaxReplyBytes = 1024 * 1024;

// Ignoring SIGPIPE once for the whole process turns a write to a closed peer into an error instead
// of a killed process, even for writes that do not pass MSG_NOSIGNAL.
void IgnoreSigPipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// errno is read when this is called, so nothing may change it in between; ConnectPlain sets errno
// from SO_ERROR for this reason.
std::string SysError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Families other than IPv4 and IPv6 give an empty string, because the buffer starts empty.
std::string AddressText(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
  else if (ss.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, buf, sizeof buf);
  return buf;
}

// Gives the port in host byte order, or 0 for any other family.
int PortOf(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
  return 0;
}

// Closes a descriptor unless released: keeps half-made sockets from leaking
// when a connect attempt raises.
struct TFdGuard {
  int Fd;
  explicit TFdGuard(int fd) : Fd(fd) {}
  ~TFdGuard() {
    if (Fd >= 0) ::close(Fd);
  }
  // After Release the guard closes nothing, and the caller owns the descriptor.
  int Release() {
    int f = Fd;
    Fd = -1;
    return f;
  }
};

}  // namespace

// ---------------------------------------------------------------- connection

TIdTCPConnection::TIdTCPConnection() {
  // The eventfd is nonblocking, so ResetCut can drain it without blocking. If it cannot be made,
  // the constructor raises, so no connection exists without its cancel descriptor.
  IgnoreSigPipe();
  FCancelFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FCancelFd < 0) throw ENetError(SysError("eventfd"));
}

TIdTCPConnection::~TIdTCPConnection() {
  // The TLS session was set up over FFd, so it is dropped before the socket is closed.
  FTls.reset();
  CloseSocket();
  if (FCancelFd >= 0) ::close(FCancelFd);
}

bool TIdTCPConnection::Connected() const {
  // A cut connection keeps its FFd until Disconnect or CloseSocket, so the flag must be checked as
  // well.
  return FFd >= 0 && !FCut.load(std::memory_order_acquire);
}

void TIdTCPConnection::CloseSocket() noexcept {
  // Cut takes FFdLock too, so it never shuts down a descriptor number that was closed here and
  // perhaps reused since.
  std::lock_guard<std::mutex> guard(FFdLock);
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TIdTCPConnection::Disconnect() noexcept {
  // Read before closing, so the status and OnDisconnected fire only for a connection that was
  // open; a second Disconnect notifies no one.
  bool wasOpen = FFd >= 0;
  if (FTls) {
    // After a cut the socket is shut down both ways, so a TLS closing message could only fail.
    if (!IsCut()) FTls->Close();
    FTls.reset();
  }
  CloseSocket();
  FInBuf.clear();
  FInPos = 0;
  // Lets a ReadStreamPart that is still running (for example when OnWork called Disconnect) return
  // the bytes it has instead of raising ENetNotConnected.
  FDisconnectedInRead = true;
  if (wasOpen) {
    // The method is noexcept, so exceptions from the status handler or OnDisconnected are dropped
    // here.
    try {
      DoStatus(hsDisconnected);
      if (OnDisconnected) OnDisconnected(this);
    } catch (...) {
    }
  }
}

// The shutdown makes a recv or send that is under way return at once. The eventfd write wakes a
// poll in WaitFor even when it waits on another descriptor, such as a connecting or listening
// socket.
void TIdTCPConnection::Cut() noexcept {
  {
    std::lock_guard<std::mutex> guard(FFdLock);
    // Flag first: the owner's read may return the shutdown's end of data at
    // once and must see it as a cut, not as the peer's close.
    FCut.store(true, std::memory_order_seq_cst);
    if (FFd >= 0) ::shutdown(FFd, SHUT_RDWR);
  }
  uint64_t one = 1;
  // The eventfd is nonblocking and only needs a nonzero counter to wake a waiter, so the result is
  // not checked.
  ssize_t w = ::write(FCancelFd, &one, sizeof one);
  (void)w;
}

// Reading a non-semaphore eventfd returns the whole counter and zeroes it; the loop stops when the
// read fails with EAGAIN. ConnectPlain and BeginListen call this so that an old cut does not
// cancel the new connection.
void TIdTCPConnection::ResetCut() {
  uint64_t v;
  while (::read(FCancelFd, &v, sizeof v) > 0) {
  }
  FCut.store(false, std::memory_order_release);
}

// TimeoutDefault is replaced by ReadTimeout before the sign test. Any negative result becomes
// TimeoutInfinite: with ReadTimeout 5000 it gives 5000, and -5 gives infinite.
int TIdTCPConnection::EffectiveTimeout(int timeoutMs) const {
  if (timeoutMs == TimeoutDefault) timeoutMs = ReadTimeout;
  return timeoutMs < 0 ? TimeoutInfinite : timeoutMs;
}

// The deadline is computed once, so EINTR retries do not lengthen the total wait. A negative
// timeout polls with -1. The result is true when fd has any revents (error or hangup included) and
// false on timeout.
bool TIdTCPConnection::WaitFor(int fd, short events, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (FCut.load(std::memory_order_acquire)) throw ENetCancelled();
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, events, 0}, {FCancelFd, POLLIN, 0}};
    int r = ::poll(fds, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ENetError(SysError("poll"));
    }
    // Cancellation is checked before readiness, so a cut wins even when data is ready as well.
    if (fds[1].revents) throw ENetCancelled();
    if (r > 0 && fds[0].revents) return true;
    if (r == 0 && timeoutMs >= 0) return false;
  }
}

// Sets the socket nonblocking and turns on TCP_NODELAY so short command lines go out without
// delay. It resets the read state, and FPeerFd -1 drops the cached peer address even when the new
// socket reuses the old descriptor number.
void TIdTCPConnection::AttachSocket(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    std::lock_guard<std::mutex> guard(FFdLock);
    FFd = fd;
  }
  FPeerFd = -1;
  FInBuf.clear();
  FInPos = 0;
  FClosedGracefully = false;
  FDisconnectedInRead = false;
}

// If the handshake fails, the socket is closed as well, so no half-set-up connection stays usable
// as plain TCP.
void TIdTCPConnection::StartTls(const std::string& verifyHost, const std::string& caFile) {
  if (FFd < 0) throw ENetNotConnected();
  try {
    // The handshake waits with the read timeout (ReadTimeout).
    FTls = TTlsSession::Handshake(*this, FFd, verifyHost, caFile, EffectiveTimeout(TimeoutDefault));
  } catch (...) {
    FTls.reset();
    CloseSocket();
    throw;
  }
}

void TIdTCPConnection::DoStatus(TIdStatus status, const std::string& text) {
  if (OnStatus) OnStatus(this, status, text);
}

// FWorkCount is the running total that DoWork reports for a read transfer.
void TIdTCPConnection::BeginWork(TWorkMode mode, int64_t size) {
  FWorkCount = 0;
  if (OnWorkBegin) OnWorkBegin(this, mode, size);
}

void TIdTCPConnection::DoWork(TWorkMode mode, int64_t count) {
  if (OnWork) OnWork(this, mode, count);
}

void TIdTCPConnection::EndWork(TWorkMode mode) {
  if (OnWorkEnd) OnWorkEnd(this, mode);
}

// --- raw transfer

size_t TIdTCPConnection::RawRecv(char* buf, size_t n, int timeoutMs, bool& timedOut) {
  // Gives the number of bytes read. Zero means a timeout when timedOut is set, and the peer's end
  // of data otherwise. After a cut it raises instead.
  timedOut = false;
  if (FFd < 0) throw ENetNotConnected();
  if (FTls) return FTls->Read(buf, n, timeoutMs, timedOut);
  for (;;) {
    ssize_t r = ::recv(FFd, buf, n, 0);
    if (r >= 0) {
      // After a cut, a zero comes from the shutdown, not from the peer's close.
      if (r == 0 && IsCut()) throw ENetCancelled();
      return static_cast<size_t>(r);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A zero wait asks only for what is there, and the read just said:
      // nothing (the cut sets its flag before it wakes a waiter).
      if (timeoutMs == 0) {
        if (IsCut()) throw ENetCancelled();
        timedOut = true;
        return 0;
      }
      // The nonblocking recv is tried again once the socket is readable.
      if (!WaitFor(FFd, POLLIN, timeoutMs)) {
        timedOut = true;
        return 0;
      }
      continue;
    }
    // Errors from a socket that Cut shut down are reported as a cancel.
    if (IsCut()) throw ENetCancelled();
    throw ENetError(SysError("Socket read failed"));
  }
}

// WriteTimeout applies to each wait for the socket to become writable, not to the whole send, so a
// peer that takes a few bytes per wait keeps a long send going.
void TIdTCPConnection::RawSend(const char* data, size_t n) {
  if (!Connected()) {
    if (IsCut()) throw ENetCancelled();
    throw ENetNotConnected();
  }
  int timeout = WriteTimeout < 0 ? TimeoutInfinite : WriteTimeout;
  if (FTls) {
    FTls->Write(data, n, timeout);
    return;
  }
  while (n > 0) {
    ssize_t w = ::send(FFd, data, n, MSG_NOSIGNAL);
    if (w >= 0) {
      data += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A timeout raises after part of the data may already have been sent.
      if (!WaitFor(FFd, POLLOUT, timeout)) throw ENetTimeout();
      continue;
    }
    if (IsCut()) throw ENetCancelled();
    throw ENetError(SysError("Socket write failed"));
  }
}

// Compaction: a fully consumed buffer is cleared. Otherwise the consumed prefix is dropped when it
// is over BufferChunk and more than half the buffer: FInPos 70000 of 100000 is erased, but 70000
// of 200000 is kept. FClosedGracefully is set only for end of data, not for a timeout.
bool TIdTCPConnection::FillBuffer(int timeoutMs) {
  if (FInPos > 0 && FInPos == FInBuf.size()) {
    FInBuf.clear();
    FInPos = 0;
  } else if (FInPos > BufferChunk && FInPos * 2 > FInBuf.size()) {
    FInBuf.erase(0, FInPos);
    FInPos = 0;
  }
  // Allocated once and left uninitialised, since RawRecv overwrites what it uses.
  if (!FRecvChunk) FRecvChunk = std::make_unique_for_overwrite<char[]>(BufferChunk);
  bool timedOut = false;
  const size_t got = RawRecv(FRecvChunk.get(), BufferChunk, timeoutMs, timedOut);
  FInBuf.append(FRecvChunk.get(), got);
  if (got > 0) return true;
  if (!timedOut) FClosedGracefully = true;
  return false;
}

// --- writes

void TIdTCPConnection::Write(const std::string& text) { RawSend(text.data(), text.size()); }

void TIdTCPConnection::WriteBuffer(const char* data, size_t n) { RawSend(data, n); }

// The CRLF is joined to the text first, so the line goes out in one RawSend.
void TIdTCPConnection::WriteLn(const std::string& text) { Write(text + "\r\n"); }

// All lines are joined into one buffer so they go out in one RawSend.
void TIdTCPConnection::WriteStrings(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\r\n";
  Write(all);
}

// Sends from the stream's current position until Read gives 0. BeginWork gets the remaining size
// (never negative), and DoWork gets the running total sent.
void TIdTCPConnection::WriteStream(TByteStream& stream) {
  int64_t left = std::max<int64_t>(0, stream.Size() - stream.Position());
  BeginWork(wmWrite, left);
  std::string buf(BufferChunk, '\0');
  int64_t sent = 0;
  for (;;) {
    size_t n = stream.Read(&buf[0], buf.size());
    if (n == 0) break;
    RawSend(buf.data(), n);
    sent += static_cast<int64_t>(n);
    DoWork(wmWrite, sent);
  }
  EndWork(wmWrite);
}

// --- reads

std::string TIdTCPConnection::ReadLn(const std::string& terminator, int timeoutMs,
                                     size_t maxLength) {
  // An empty terminator means "\n". With "\n", a CR just before it is dropped, so CRLF and LF
  // lines both work; any other terminator is matched exactly. maxLength 0 means MaxLineLength.
  const std::string term = terminator.empty() ? std::string("\n") : terminator;
  const size_t limit = maxLength ? maxLength : MaxLineLength;
  const int timeout = EffectiveTimeout(timeoutMs);
  ReadLnTimedOut = false;
  // scanned marks how far the buffer was searched. Each pass searches only new bytes plus
  // term.size()-1 older ones, where a terminator could span two fills: with "\r\n", scanned 100
  // and FInPos 0, the search starts at 99.
  size_t scanned = FInPos;
  for (;;) {
    size_t from = scanned >= FInPos + term.size() ? scanned - term.size() + 1 : FInPos;
    size_t at = FInBuf.find(term, from);
    if (at != std::string::npos) {
      size_t len = at - FInPos;
      if (term == "\n" && len > 0 && FInBuf[at - 1] == '\r') --len;
      // The limit is checked after the CR is removed, so a line of exactly limit bytes passes.
      if (len > limit)
        throw ENetProtocolError("Line too long (over " + std::to_string(limit) + " bytes)");
      std::string line = FInBuf.substr(FInPos, len);
      FInPos = at + term.size();
      return line;
    }
    scanned = FInBuf.size();
    // Unterminated data raises only past limit plus room for the terminator and a CR, so a line of
    // the allowed length whose end has not arrived yet is not refused early.
    if (FInBuf.size() - FInPos > limit + term.size() + 1)
      throw ENetProtocolError("Line too long (over " + std::to_string(limit) + " bytes)");
    if (FFd < 0) {
      if (IsCut()) throw ENetCancelled();
      throw ENetNotConnected();
    }
    // Keep the scan position valid across compaction in FillBuffer.
    size_t before = FInPos;
    // A timeout returns "" with ReadLnTimedOut set and keeps the partial line buffered for the
    // next call. Callers must check the flag to tell this apart from an empty line.
    if (!FillBuffer(timeout)) {
      if (!FClosedGracefully) {
        ReadLnTimedOut = true;
        return "";
      }
      throw ENetClosedGracefully();
    }
    // Rebases scanned after compaction: with before 70000, FInPos now 0 and scanned 100000,
    // scanned becomes 30000.
    if (FInPos != before) scanned = FInPos + (scanned - before);
  }
}

// A negative count reads to end of data and 0 reads nothing. With a null stream, the bytes are
// discarded. Returns the number of bytes taken.
int64_t TIdTCPConnection::ReadStreamPart(TByteStream* stream, int64_t count) {
  int64_t done = 0;
  // Bytes that arrived with earlier reads come first.
  size_t avail = FInBuf.size() - FInPos;
  if (avail > 0 && count != 0) {
    size_t take = count < 0
                      ? avail
                      : static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(avail)));
    if (stream) stream->Write(FInBuf.data() + FInPos, take);
    FInPos += take;
    if (FInPos == FInBuf.size()) {
      FInBuf.clear();
      FInPos = 0;
    }
    done += static_cast<int64_t>(take);
    FWorkCount += static_cast<int64_t>(take);
    DoWork(wmRead, FWorkCount);
  }
  // Every socket read waits up to ReadTimeout, and a timeout raises rather than returning a
  // partial count.
  const int timeout = EffectiveTimeout(TimeoutDefault);
  while (count < 0 || done < count) {
    if (FFd < 0) {
      if (FDisconnectedInRead) return done;  // our own side stopped the transfer
      if (IsCut()) throw ENetCancelled();
      throw ENetNotConnected();
    }
    // Kept for the connection's life: a body of a few KiB would otherwise
    // pay for clearing the whole chunk on every read.
    if (!FReadChunk) FReadChunk = std::make_unique_for_overwrite<char[]>(ReadChunk);
    // want is capped at what remains of count. These reads bypass FInBuf, so bytes read past the
    // part would be lost to later reads.
    size_t want =
        count < 0
            ? ReadChunk
            : static_cast<size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(ReadChunk)));
    bool timedOut = false;
    size_t got = RawRecv(FReadChunk.get(), want, timeout, timedOut);
    if (got == 0) {
      if (timedOut) throw ENetTimeout();
      // A to-end read ends normally at the peer's close. With a count, an early close raises
      // ENetClosedGracefully.
      FClosedGracefully = true;
      // Without close_notify, whoever can reset the TCP connection can end
      // the data where it likes.
      if (count < 0 && !(FTls && FTls->ClosedWithoutNotify())) break;
      throw ENetClosedGracefully();
    }
    if (stream) stream->Write(FReadChunk.get(), got);
    done += static_cast<int64_t>(got);
    FWorkCount += static_cast<int64_t>(got);
    DoWork(wmRead, FWorkCount);
  }
  return done;
}

// A negative count reads to end of data whether or not toEnd is set. BeginWork gets the size only
// when positive, and EndWork runs on both the normal and the raised exit.
void TIdTCPConnection::ReadStream(TByteStream* stream, int64_t count, bool toEnd) {
  if (count < 0 && !toEnd) count = -1;
  BeginWork(wmRead, count > 0 ? count : 0);
  try {
    ReadStreamPart(stream, toEnd && count < 0 ? -1 : count);
  } catch (...) {
    EndWork(wmRead);
    throw;
  }
  EndWork(wmRead);
}

// Reads exactly n bytes or raises. The saved FWorkCount keeps the running total of an outer
// transfer as it was, though DoWork still fires for these bytes.
std::string TIdTCPConnection::ReadString(size_t n) {
  TStringByteStream s;
  int64_t saved = FWorkCount;
  ReadStreamPart(&s, static_cast<int64_t>(n));
  FWorkCount = saved;
  return s.TakeString();
}

// Buffered or pending bytes count as alive without touching the socket. Otherwise a zero-wait read
// detects a FIN or alert; any data it reads stays in FInBuf for later reads.
void TIdTCPConnection::CheckForGracefulDisconnect(bool raiseIfClosed) {
  if (!Connected()) {
    if (raiseIfClosed) throw ENetClosedGracefully();
    return;
  }
  if (InputBufferSize() > 0 || (FTls && FTls->Pending())) return;
  bool closed = false;
  try {
    // A zero wait reads only what is already there (a TLS alert, a FIN).
    if (!FillBuffer(0)) closed = FClosedGracefully;
  } catch (const ENetCancelled&) {
    throw;
  } catch (const ENetError&) {
    closed = true;  // a reset: the connection is as good as closed
  }
  // Unlike Disconnect, this sends no hsDisconnected status and does not call OnDisconnected.
  if (closed) {
    FClosedGracefully = true;
    FTls.reset();
    CloseSocket();
    FInBuf.clear();
    FInPos = 0;
    if (raiseIfClosed) throw ENetClosedGracefully();
  }
}

// The connection is kept only when nothing is buffered or pending and the peer has not closed.
// Bytes nobody asked for would otherwise be read ahead of the next reply. Here Disconnect does
// fire its notifications.
void TIdTCPConnection::DisconnectUnlessIdle() {
  if (!Connected()) return;
  bool stray = InputBufferSize() > 0 || (FTls && FTls->Pending());
  bool closed = false;
  if (!stray) {
    try {
      // A zero wait reads only what is already there.
      if (FillBuffer(0))
        stray = true;
      else
        closed = FClosedGracefully;
    } catch (const ENetCancelled&) {
      throw;
    } catch (const ENetError&) {
      closed = true;  // a reset
    }
  }
  if (stray || closed) Disconnect();
}

// Restores the timeouts, the 16 KiB line limit, the callbacks and the last reply; the socket is
// left as it is.
void TIdTCPConnection::ResetDefaults() {
  ReadTimeout = TimeoutInfinite;
  WriteTimeout = TimeoutInfinite;
  MaxLineLength = 16 * 1024;
  OnConnected = nullptr;
  OnDisconnected = nullptr;
  OnWorkBegin = nullptr;
  OnWork = nullptr;
  OnWorkEnd = nullptr;
  OnStatus = nullptr;
  ReplyCode = 0;
  ReplyText.clear();
  ReplyLines.clear();
  ReadLnTimedOut = false;
}

// --- numeric replies

int TIdTCPConnection::SendCmd(const std::string& command, std::initializer_list<int> accepted) {
  return SendCmd(command, std::vector<int>(accepted));
}

int TIdTCPConnection::SendCmd(const std::string& command, const std::vector<int>& accepted) {
  // An empty command sends nothing and only reads a reply.
  if (!command.empty()) WriteLn(command);
  return GetResponse(accepted);
}

namespace {
// Accepts three digits followed by nothing, a blank or a dash: "220 ready", "230-" and "200" pass,
// "2200" does not.
bool IsReplyStart(const std::string& line) {
  return line.size() >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
         isdigit(static_cast<unsigned char>(line[1])) &&
         isdigit(static_cast<unsigned char>(line[2])) &&
         (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}
}  // namespace

int TIdTCPConnection::GetResponse(const std::vector<int>& accepted) {
  ReplyLines.clear();
  ReplyText.clear();
  ReplyCode = 0;
  // The ReadLn timeout shows up only as ReadLnTimedOut, so it is turned into ENetTimeout here.
  std::string first = ReadLn("\n", TimeoutDefault);
  if (ReadLnTimedOut) throw ENetTimeout();
  if (!IsReplyStart(first)) throw ENetProtocolError("Malformed reply: " + first.substr(0, 80));
  ReplyLines.push_back(first);
  size_t replyBytes = first.size();
  const std::string code = first.substr(0, 3);
  // A dash starts a reply of several lines, such as "211-Features" ... "211 End". Inner lines,
  // even ones that begin "211-", do not end it.
  if (first.size() > 3 && first[3] == '-') {
    // RFC 959: the reply ends at the first line that starts with the same
    // code followed by a blank.
    for (;;) {
      if (ReplyLines.size() >= MaxReplyLines)
        throw ENetProtocolError("Reply too long (over " + std::to_string(MaxReplyLines) +
                                " lines)");
      std::string line = ReadLn("\n", TimeoutDefault);
      if (ReadLnTimedOut) throw ENetTimeout();
      // The +1 counts the line end that ReadLn removed.
      replyBytes += line.size() + 1;
      if (replyBytes > MaxReplyBytes)
        throw ENetProtocolError("Reply too long (over " + std::to_string(MaxReplyBytes) +
                                " bytes)");
      ReplyLines.push_back(line);
      if (line.size() >= 3 && line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' '))
        break;
    }
  }
  // Lines that carry the code lose the code and its separator, a bare code line adds nothing, and
  // other lines are kept whole, all joined with "\n": "211-Features", " MDTM", "211 End" gives
  // "Features\n MDTM\nEnd".
  for (size_t i = 0; i < ReplyLines.size(); ++i) {
    const std::string& l = ReplyLines[i];
    if (i) ReplyText += '\n';
    if (l.size() >= 4 && l.compare(0, 3, code) == 0 && (l[3] == ' ' || l[3] == '-'))
      ReplyText += l.substr(4);
    else if (l.size() == 3 && l == code)
      ;
    else
      ReplyText += l;
  }
  ReplyCode = std::stoi(code);
  // An empty list, or one holding -1, accepts any code. Otherwise the raise comes after ReplyCode
  // and ReplyText are set, so handlers can read them.
  bool any = accepted.empty() || std::find(accepted.begin(), accepted.end(), -1) != accepted.end();
  if (!any && std::find(accepted.begin(), accepted.end(), ReplyCode) == accepted.end())
    throw EIdProtocolReplyError(ReplyCode, ReplyText);
  return ReplyCode;
}

// --- addresses

std::string TIdTCPConnection::LocalAddress() const {
  // With no socket, or when getsockname fails, the result is empty.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (FFd < 0 || ::getsockname(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return AddressText(ss);
}

int TIdTCPConnection::LocalPort() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (FFd < 0 || ::getsockname(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  return PortOf(ss);
}

std::string TIdTCPConnection::PeerAddress() const {
  if (FFd < 0) return "";
  // Asked for every page a connection brings (its links are judged against
  // the server's address), and a socket's peer does not change.
  if (FPeerFd == FFd) return FPeer;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  FPeer = AddressText(ss);
  // The cache is tied to the descriptor number; AttachSocket clears FPeerFd so a reused number
  // cannot hit it.
  FPeerFd = FFd;
  return FPeer;
}

// Unlike PeerAddress, the port is looked up on every call.
int TIdTCPConnection::PeerPort() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (FFd < 0 || ::getpeername(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  return PortOf(ss);
}

// ---------------------------------------------------------------- client

void TIdTCPClient::ConnectPlain() {
  // Any previous socket is dropped and an old cut is cleared before the new attempt.
  if (HasSocket()) Disconnect();
  ResetCut();
  if (Port <= 0 || Port > 65535) throw ENetConnectError("Invalid port " + std::to_string(Port));
  std::string host = Host;
  // An IPv6 literal in brackets is unwrapped for getaddrinfo: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  DoStatus(hsResolving, host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // The port is passed as a decimal string, so no service-name lookup takes place.
  int rc = ::getaddrinfo(host.c_str(), std::to_string(Port).c_str(), &hints, &list);
  if (rc != 0 || !list) throw ENetUnreachable("Host not found: " + host);
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);
  // Each failure overwrites this, so the message names the last address's failure.
  std::string lastError = "Connection refused";
  // No socket of our own (out of descriptors) says nothing of the host.
  bool tried = false;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    TFdGuard fd(
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd.Fd < 0) {
      lastError = SysError("socket");
      continue;
    }
    tried = true;
    DoStatus(hsConnecting, host);
    // A nonblocking connect usually returns EINPROGRESS; readiness to write then marks the end,
    // and SO_ERROR gives the outcome.
    int r = ::connect(fd.Fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno != EINPROGRESS) {
      lastError = SysError("connect");
      continue;
    }
    if (r != 0) {
      // ConnectTimeout applies to each address, so a host with several addresses can take a
      // multiple of it.
      if (!WaitFor(fd.Fd, POLLOUT, ConnectTimeout < 0 ? TimeoutInfinite : ConnectTimeout)) {
        lastError = "Connect timed out";
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd.Fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        // errno is set so that SysError reports the connect's own error.
        errno = err;
        lastError = SysError("connect");
        continue;
      }
    }
    // The guard gives up the descriptor only on success; sockets of failed addresses close as the
    // loop moves on.
    AttachSocket(fd.Release());
    DoStatus(hsConnected, host);
    return;
  }
  const std::string why = lastError + " (" + host + ":" + std::to_string(Port) + ")";
  // When no socket could be made for any address, the failure is local and raised as
  // ENetConnectError; otherwise it is ENetUnreachable.
  if (!tried) throw ENetConnectError(why);
  throw ENetUnreachable(why);
}

void TIdTCPClient::ResetDefaults() {
  TIdTCPConnection::ResetDefaults();
  Host.clear();
  Port = 0;
  ConnectTimeout = TimeoutInfinite;
  UseTls = false;
  TlsHost.clear();
  CAFile.clear();
}

// The name checked against the certificate is TlsHost when set, otherwise Host as given.
void TIdTCPClient::StartTlsNow() { StartTls(TlsHost.empty() ? Host : TlsHost, CAFile); }

// OnConnected runs after TLS is set up, so with UseTls the handler sees the encrypted connection.
void TIdTCPClient::Connect() {
  ConnectPlain();
  if (UseTls) StartTlsNow();
  if (OnConnected) OnConnected(this);
}

// ---------------------------------------------------------------- listener

TIdSimpleServer::~TIdSimpleServer() { EndListen(); }

// An address with ':' is IPv6 and must parse. An empty address binds every IPv4 address. Port 0
// lets the system choose one.
void TIdSimpleServer::BeginListen() {
  EndListen();
  ResetCut();
  bool v6 = BoundIP.find(':') != std::string::npos;
  TFdGuard fd(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.Fd < 0) throw ENetError(SysError("socket"));
  // SO_REUSEADDR lets a port with connections still in TIME_WAIT be bound again.
  int one = 1;
  ::setsockopt(fd.Fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(ss);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(BoundPort));
    if (inet_pton(AF_INET6, BoundIP.c_str(), &a.sin6_addr) != 1)
      throw ENetError("Invalid address " + BoundIP);
    len = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(ss);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(BoundPort));
    if (BoundIP.empty())
      a.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, BoundIP.c_str(), &a.sin_addr) != 1)
      throw ENetError("Invalid address " + BoundIP);
    len = sizeof a;
  }
  if (::bind(fd.Fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) throw ENetError(SysError("bind"));
  if (::listen(fd.Fd, 1) != 0) throw ENetError(SysError("listen"));
  sockaddr_storage got{};
  socklen_t glen = sizeof got;
  // Stores the port the system actually bound, so a requested port 0 becomes the real one.
  if (::getsockname(fd.Fd, reinterpret_cast<sockaddr*>(&got), &glen) == 0) BoundPort = PortOf(got);
  // The guard closes the socket if bind or listen raised, so it is released only after both
  // succeeded.
  FListenFd = fd.Release();
}

// A timeout returns false and leaves the socket listening for another call. Each retry after a
// transient accept error waits the full timeout again.
bool TIdSimpleServer::Listen(int timeoutMs) {
  if (FListenFd < 0) throw ENetError("Not listening");
  for (;;) {
    if (!WaitFor(FListenFd, POLLIN, timeoutMs < 0 ? TimeoutInfinite : timeoutMs)) return false;
    int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // ECONNABORTED means a client gave up before it was accepted, so the wait goes on.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
        continue;
      throw ENetError(SysError("accept"));
    }
    AttachSocket(fd);
    EndListen();
    // The status text is the accepted peer's address.
    DoStatus(hsConnected, PeerAddress());
    return true;
  }
}

void TIdSimpleServer::EndListen() noexcept {
  if (FListenFd >= 0) ::close(FListenFd);
  FListenFd = -1;
}

// ---------------------------------------------------------------- helpers

std::string Fetch(std::string& text, const std::string& delimiter, bool doDelete) {
  // An empty or missing delimiter gives the whole text, which doDelete clears. With text "a=b=c"
  // and "=", the result is "a" and, with doDelete, text becomes "b=c".
  size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter);
  if (at == std::string::npos) {
    std::string all = text;
    if (doDelete) text.clear();
    return all;
  }
  std::string head = text.substr(0, at);
  if (doDelete) text.erase(0, at + delimiter.size());
  return head;
}

}  // namespace qv
