/*
 * Moves recorded request and reply frames over a Unix socket to a forked child and back, and
 * writes the icons held in the replies to files. FramePeer makes the socket and the child that
 * answers on it; move_frames then plays the client and fills `replies`, from which write_durably
 * cuts each icon. The three are tied by position: reply i belongs to exchange i, so all of them
 * must be given the same exchanges in the same order, and the transfer must come before the
 * writing. The child works on its copy of the exchanges as they were at the fork.
 */
#include "icon_floor.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "core/bytes.h"
#include "snapshot/atomic_file.h"
#include "snapshot/posix_files.h"

namespace zpk::bench {
namespace {

namespace fs = std::filesystem;
using snapshot::posix::Fd;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A stream socket may hand over fewer bytes than asked for, so it reads on until `size` is used
// up. The end of the stream and an error both give false; a size of zero succeeds without a read.
bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The peer's whole life, in the forked child: only system calls on memory prepared before the
// fork, so nothing that another thread of the parent held at the fork is ever needed.
[[noreturn]] void serve(int listening, std::span<const Exchange> exchanges, std::string& buffer) {
  for (;;) {
    const Fd connection(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.fd < 0) {
      if (errno == EINTR) continue;
      ::_exit(1);
    }
    // The count starts again with each connection, so every transfer begins at the first frame.
    // The remainder lets one connection go through the list more than once.
    for (std::size_t n = 0;; ++n) {
      const Exchange& e = exchanges[n % exchanges.size()];
      char head[4];
      if (!read_exact(connection.fd, head, sizeof head)) break;  // the client is done
      const std::uint32_t length = get_be32(head);
      // The length is compared before the body is read, which keeps the read within `buffer`: a
      // request frame of 304 bytes must announce 300. A request that differs ends the child, and
      // the client sees the connection close.
      if (length != e.request.size() - 4 || !read_exact(connection.fd, buffer.data(), length) ||
          std::memcmp(buffer.data(), e.request.data() + 4, length) != 0) {
        ::_exit(2);
      }
      if (!snapshot::posix::write_all(connection, e.reply)) break;
    }
  }
}

}  // namespace

FramePeer::FramePeer(std::span<const Exchange> exchanges) {
  // serve takes a remainder by the number of exchanges, which must not be zero.
  if (exchanges.empty()) throw std::runtime_error("a peer without frames");
  std::string folder = "/tmp/zpk-floor-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) fail("mkdtemp");
  socket_path = folder + "/frames.sock";

  const Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listening.fd < 0) fail("socket");
  const sockaddr_un address = address_of(socket_path);
  if (::bind(listening.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("bind " + socket_path);
  }
  // Listening starts before the fork, so a client can connect as soon as the constructor returns,
  // even if the child has not yet reached accept4.
  if (::listen(listening.fd, 16) != 0) fail("listen");

  std::size_t longest = 0;
  for (const Exchange& e : exchanges) {
    // serve subtracts the four bytes of the head from this size, and a shorter request would wrap
    // round to a huge length.
    if (e.request.size() < 4) throw std::runtime_error("an unframed request");
    longest = std::max(longest, e.request.size());
  }
  std::string buffer(longest, '\0');
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after the prctl call. One that ended between
    // the fork and that call shows here as a changed parent id.
    if (::getppid() != parent) ::_exit(0);
    // Never returns: the child leaves through _exit or a signal, so it runs none of the
    // destructors of the objects it copied from the parent.
    serve(listening.fd, exchanges, buffer);
  }
}

// The child loops for ever, so it is killed rather than asked to stop, and waiting for it leaves
// no zombie. The folder is removed with an error code because a destructor must not throw.
FramePeer::~FramePeer() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(fs::path(socket_path).parent_path(), ec);
}

// Keeps one request under way at a time: the next is sent only when the whole reply to the last is
// in. The total returned counts the heads of the replies as well as their bodies. Passing the same
// `replies` again lets the strings reuse their memory.
std::size_t move_frames(const std::string& socket_path, std::span<const Exchange> exchanges,
                        std::vector<std::string>& replies) {
  const Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) fail("socket");
  const sockaddr_un address = address_of(socket_path);
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("connect " + socket_path);
  }
  replies.resize(exchanges.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const std::string& request = exchanges[i].request;
    char head[4];
    if (!snapshot::posix::write_all(socket, request) ||
        !read_exact(socket.fd, head, sizeof head)) {
      throw std::runtime_error("the peer went away");
    }
    const std::uint32_t length = get_be32(head);
    std::string& reply = replies[i];
    // The head is kept in front of the body because icon_at counts from the start of the frame:
    // device_bench sets it to 4 plus the icon's place in the body.
    reply.resize(sizeof head + length);
    std::memcpy(reply.data(), head, sizeof head);
    if (!read_exact(socket.fd, reply.data() + sizeof head, length)) {
      throw std::runtime_error("the peer went away");
    }
    total += reply.size();
  }
  return total;
}

void write_durably(const fs::path& folder, std::span<const Exchange> exchanges,
                   const std::vector<std::string>& replies) {
  namespace posix = snapshot::posix;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) fail("mkdir " + folder.string());
  // Working in batches limits how many files are open at once. Within a batch every file is
  // written under its temporary name, then all are synced, closed and renamed.
  for (std::size_t begin = 0; begin < exchanges.size(); begin += snapshot::kFilesPerBatch) {
    const std::size_t end = std::min(exchanges.size(), begin + snapshot::kFilesPerBatch);
    std::vector<Fd> files;
    files.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      const Exchange& e = exchanges[i];
      const fs::path tmp = snapshot::temporary_path(folder / e.file_name);
      auto file = posix::create_new(tmp);
      if (!file || replies[i].size() < e.icon_at + e.icon_size ||
          !posix::write_all(*file, BytesView(replies[i]).substr(e.icon_at, e.icon_size))) {
        fail("write " + tmp.string());
      }
      files.push_back(std::move(*file));
    }
    // The contents must reach the disk before the renames below; otherwise a crash could leave a
    // final name on an incomplete file.
    if (posix::sync_together(files)) fail("fsync");
    for (Fd& file : files) {
      if (!file.close()) fail("close");
    }
    for (std::size_t i = begin; i < end; ++i) {
      const fs::path target = folder / exchanges[i].file_name;
      if (!posix::rename(snapshot::temporary_path(target), target)) {
        fail("rename " + target.string());
      }
    }
  }
  // The renames are changes to the folder, so it needs a sync of its own; one after the last batch
  // covers them all.
  if (!posix::sync_folder(folder)) fail("fsync " + folder.string());
}

}  // namespace zpk::bench
