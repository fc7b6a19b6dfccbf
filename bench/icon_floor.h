// The floors of a first icon fetch: the least work that moving and keeping the icons takes, done
// without the program's device stack.
//
//   the transfer       the frames of the fetch, byte for byte (each request as the program frames
//                      it, each reply as the phone sent it), moved over a plain Unix socket
//                      between this process and a peer process: no usbmuxd, lockdown, TLS or
//                      property lists.
//   the durable files  the icons of those replies written into a folder as the icon cache writes
//                      them: in batches of snapshot::kFilesPerBatch, each file created under its
//                      temporary name and written, the batch forced to stable storage together
//                      (one syncfs, then each file's fsync), the files renamed over their names,
//                      and the folder synced once at the end.
//
// Plain POSIX calls on the calling thread; a failure throws std::runtime_error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zpk::bench {

// One request and its reply, as they crossed the wire.
struct Exchange {
  std::string request;     // the framed request: 4 bytes of big-endian length, then the body
  std::string reply;       // the framed reply
  std::size_t icon_at = 0;  // where the icon's bytes begin in `reply`
  std::size_t icon_size = 0;
  std::string file_name;  // the name the icon cache keeps the icon under
};

// A process of its own, forked from this one, that answers on a Unix socket: on every connection
// the n-th request read is answered with the n-th reply of the exchanges (counting on from the
// first again after the last); a request other than the one expected ends the peer. The peer
// ends with this object.
struct FramePeer {
  pid_t pid = -1;
  std::string socket_path;

  // `exchanges` is read before this returns; the peer holds its own copy.
  explicit FramePeer(std::span<const Exchange> exchanges);
  ~FramePeer();
  FramePeer(const FramePeer&) = delete;
  FramePeer& operator=(const FramePeer&) = delete;
};

// One connection to the peer: every request written and its reply frame read whole into
// `replies` (one buffer per exchange, reused from call to call). The bytes read.
std::size_t move_frames(const std::string& socket_path, std::span<const Exchange> exchanges,
                        std::vector<std::string>& replies);

// The icons inside `replies` (as move_frames left them) kept in `folder` as the icon cache keeps
// them; the folder is made when missing.
void write_durably(const std::filesystem::path& folder, std::span<const Exchange> exchanges,
                   const std::vector<std::string>& replies);

}  // namespace zpk::bench
