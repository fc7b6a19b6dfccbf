// TLS client sessions over OpenSSL: the one wrapper over the OpenSSL calls of the iPhone link.
//
// A session does no I/O of its own: it works on two memory buffers. The caller moves bytes that
// arrived from the phone in with give_input and sends what take_output returns, so the
// asynchronous stream decides when to read and write. Every function returns its value or a
// DeviceError; no OpenSSL error queue entry outlives a call.
//
// The phone's certificate is accepted when the pairing record's root certificate's key verifies
// its signature, and that is the whole check: no chain, no system store, no names, no dates.
// The phone's connections accept the algorithms and key sizes that pairing records carry
// (SHA-1, 1024-bit RSA); nothing else in the program uses these contexts.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/bytes.h"
#include "device/error.h"

struct ssl_ctx_st;
struct ssl_st;

namespace zpk::device::tls {

struct ContextDeleter {
  void operator()(ssl_ctx_st* ctx) const;
};
struct SessionDeleter {
  void operator()(ssl_st* ssl) const;
};

// A client configuration: the client certificate and key, and the root whose key must have
// signed the phone's certificate.
struct Context {
  std::unique_ptr<ssl_ctx_st, ContextDeleter> ctx;
};

// One TLS client session (TLS 1.2 or 1.3) bound to a pair of memory buffers.
struct Session {
  std::unique_ptr<ssl_st, SessionDeleter> ssl;
};

// Builds the client configuration from PEM texts. A key that cannot be read or does not belong
// to the certificate: KeyFormat. A certificate or root that cannot be read: Tls. A root whose
// key cannot check signatures: TlsVerifier.
DeviceResult<Context> client_context(std::string_view certificate_pem,
                                     std::string_view private_key_pem, std::string_view root_pem);

// Whether the text holds a PEM certificate that OpenSSL can read.
bool readable_certificate(std::string_view pem);

// A new session that names `server_name` to the server (it is compared with nothing).
DeviceResult<Session> client_session(const Context& context, std::string_view server_name);

enum class Progress { Done, NeedInput };

// Advances the handshake. NeedInput: send take_output, then give more bytes from the peer.
// A refused certificate or a failed handshake: Tls.
DeviceResult<Progress> handshake(Session& session);

void give_input(Session& session, BytesView bytes);
// The bytes the session wants sent to the peer (possibly none); the buffer is emptied.
Bytes take_output(Session& session);

// Decrypts into `out` (appended). Returns the number of bytes appended; 0 means the session
// needs more input first. The peer ending the session: Socket. A bad record: Tls.
DeviceResult<std::size_t> read(Session& session, Bytes& out);

// Encrypts all of `bytes` into the output buffer.
DeviceResult<void> write(Session& session, BytesView bytes);

}  // namespace zpk::device::tls
