// The credential store of this build: the Secret Service (the desktop keyring) through
// libsecret. There is no fallback: without a Secret Service every operation fails with
// StoreFailure::Unavailable, and nothing is ever written to a file of our own.
//
// Items carry the attributes "service" and "account" and are written to the default collection.
// Each call is bounded in time: a keyring that is missing, locked behind a prompt nobody
// answers, or simply silent makes the call fail after `timeout` instead of blocking its thread.
#pragma once

#include <chrono>

#include "auth/credential_store.h"

namespace zpk::auth {

inline constexpr std::chrono::milliseconds kKeyringTimeout{5'000};

// Starts one thread that talks to the Secret Service on behalf of the returned store (and its
// copies); it stops when the last copy is gone. Nothing is sent to D-Bus before the first call.
CredentialStore secret_service_store(std::chrono::milliseconds timeout = kKeyringTimeout);

}  // namespace zpk::auth
