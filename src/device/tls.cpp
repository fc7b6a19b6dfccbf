#include "device/tls.h"

#include <climits>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace zpk::device::tls {

namespace {

// Clears the thread's OpenSSL error queue when a call ends, whatever its outcome: the tasks of
// the runtime move between threads, so nothing may stay behind for another call to find.
struct ErrorQueueScope {
  ErrorQueueScope() { ERR_clear_error(); }
  ~ErrorQueueScope() { ERR_clear_error(); }
};

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

std::unique_ptr<BIO, BioDeleter> memory_of(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  return std::unique_ptr<BIO, BioDeleter>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::unique_ptr<X509, X509Deleter> certificate_of(std::string_view pem) {
  auto bio = memory_of(pem);
  if (!bio) return nullptr;
  return std::unique_ptr<X509, X509Deleter>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

std::unique_ptr<EVP_PKEY, KeyDeleter> key_of(std::string_view pem) {
  auto bio = memory_of(pem);
  if (!bio) return nullptr;
  // No password callback: an encrypted key is not readable.
  static char empty[] = "";
  return std::unique_ptr<EVP_PKEY, KeyDeleter>(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, empty));
}

std::unexpected<DeviceError> failed(DeviceErrorKind kind) { return device_fail(kind); }

// The whole check of the phone's certificate, in place of OpenSSL's chain verification: the
// leaf it presented must carry a signature that the root's key verifies. Pairing records hold
// certificates with empty names (a chain check takes each for self-signed) and dates that an
// old pairing has outlived, so names, dates and chains are not looked at. `root_key` belongs
// to the root certificate in the context's verify store, which lives as long as the context.
int signed_by_root(X509_STORE_CTX* check, void* root_key) {
  X509* leaf = X509_STORE_CTX_get0_cert(check);
  if (leaf && X509_verify(leaf, static_cast<EVP_PKEY*>(root_key)) == 1) return 1;
  X509_STORE_CTX_set_error(check, X509_V_ERR_CERT_SIGNATURE_FAILURE);
  return 0;
}

// The kind of a failed SSL call on memory buffers.
DeviceResult<Progress> classify(SSL* ssl, int ret) {
  switch (SSL_get_error(ssl, ret)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return Progress::NeedInput;
    case SSL_ERROR_ZERO_RETURN: return failed(DeviceErrorKind::Socket);
    default: return failed(DeviceErrorKind::Tls);
  }
}

}  // namespace

void ContextDeleter::operator()(ssl_ctx_st* ctx) const { SSL_CTX_free(ctx); }
void SessionDeleter::operator()(ssl_st* ssl) const { SSL_free(ssl); }

bool readable_certificate(std::string_view pem) {
  const ErrorQueueScope scope;
  return certificate_of(pem) != nullptr;
}

DeviceResult<Context> client_context(std::string_view certificate_pem,
                                     std::string_view private_key_pem, std::string_view root_pem) {
  const ErrorQueueScope scope;
  Context out{std::unique_ptr<SSL_CTX, ContextDeleter>(SSL_CTX_new(TLS_client_method()))};
  SSL_CTX* ctx = out.ctx.get();
  if (!ctx) return failed(DeviceErrorKind::Tls);
  // Pairing records carry SHA-1 signatures and, from older phones, 1024-bit keys, which the
  // system's default level refuses. This level holds for the phone's connections only.
  SSL_CTX_set_security_level(ctx, 0);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
    return failed(DeviceErrorKind::Tls);
  }

  const auto key = key_of(private_key_pem);
  if (!key) return failed(DeviceErrorKind::KeyFormat);
  const auto certificate = certificate_of(certificate_pem);
  if (!certificate || SSL_CTX_use_certificate(ctx, certificate.get()) != 1) {
    return failed(DeviceErrorKind::Tls);
  }
  if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    return failed(DeviceErrorKind::KeyFormat);
  }

  const auto root = certificate_of(root_pem);
  if (!root) return failed(DeviceErrorKind::Tls);
  EVP_PKEY* root_key = X509_get0_pubkey(root.get());
  std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
  if (!root_key || !store || X509_STORE_add_cert(store.get(), root.get()) != 1 ||
      SSL_CTX_set1_verify_cert_store(ctx, store.get()) != 1) {  // the context holds the root
    return failed(DeviceErrorKind::TlsVerifier);
  }
  SSL_CTX_set_cert_verify_callback(ctx, signed_by_root, root_key);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return out;
}

DeviceResult<Session> client_session(const Context& context, std::string_view server_name) {
  const ErrorQueueScope scope;
  Session out{std::unique_ptr<SSL, SessionDeleter>(SSL_new(context.ctx.get()))};
  SSL* ssl = out.ssl.get();
  if (!ssl) return failed(DeviceErrorKind::Tls);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* outgoing = BIO_new(BIO_s_mem());
  if (!in || !outgoing) {
    BIO_free(in);
    BIO_free(outgoing);
    return failed(DeviceErrorKind::Tls);
  }
  // An empty input buffer means "more to come", not end of stream.
  BIO_set_mem_eof_return(in, -1);
  BIO_set_mem_eof_return(outgoing, -1);
  SSL_set_bio(ssl, in, outgoing);  // the session owns both buffers
  SSL_set_connect_state(ssl);
  const std::string name(server_name);
  if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) return failed(DeviceErrorKind::Tls);
  return out;
}

DeviceResult<Progress> handshake(Session& session) {
  const ErrorQueueScope scope;
  SSL* ssl = session.ssl.get();
  const int ret = SSL_do_handshake(ssl);
  if (ret == 1) return Progress::Done;
  return classify(ssl, ret);
}

void give_input(Session& session, BytesView bytes) {
  const ErrorQueueScope scope;
  BIO* in = SSL_get_rbio(session.ssl.get());
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int put = BIO_write(in, bytes.data(), chunk);
    if (put <= 0) return;  // a memory buffer only refuses when memory runs out
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

Bytes take_output(Session& session) {
  const ErrorQueueScope scope;
  BIO* out = SSL_get_wbio(session.ssl.get());
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  Bytes bytes;
  if (n > 0 && data) bytes.assign(data, static_cast<std::size_t>(n));
  (void)BIO_reset(out);
  return bytes;
}

DeviceResult<std::size_t> read(Session& session, Bytes& out) {
  const ErrorQueueScope scope;
  SSL* ssl = session.ssl.get();
  char buf[16384];
  std::size_t total = 0;
  for (;;) {
    const int ret = SSL_read(ssl, buf, sizeof buf);
    if (ret > 0) {
      out.append(buf, static_cast<std::size_t>(ret));
      total += static_cast<std::size_t>(ret);
      continue;
    }
    if (total > 0) return total;
    auto progress = classify(ssl, ret);
    if (!progress) return std::unexpected(progress.error());
    return std::size_t{0};
  }
}

DeviceResult<void> write(Session& session, BytesView bytes) {
  const ErrorQueueScope scope;
  SSL* ssl = session.ssl.get();
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 20));
    const int ret = SSL_write(ssl, bytes.data(), chunk);
    if (ret <= 0) {
      // The output is a memory buffer: a write never waits, so any refusal is a failure.
      auto progress = classify(ssl, ret);
      if (!progress) return std::unexpected(progress.error());
      return failed(DeviceErrorKind::Tls);
    }
    bytes.remove_prefix(static_cast<std::size_t>(ret));
  }
  return {};
}

}  // namespace zpk::device::tls
