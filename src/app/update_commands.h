// The update commands: whether a newer release exists, and its installation.
//
// Every failure of the updater is "UPDATE_FAILED" with one message about reaching the update
// service, whatever its cause; only the installation's "no update" has a message of its own.
// Neither command needs a session. The updater's work blocks, so it runs on the blocking pool.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "device/lock.h"
#include "update/updater.h"

namespace zpk::app {

// null when the manifest offers nothing newer than this build, else {"notes", "version"} with
// null notes when the manifest has none. Takes no lock and changes nothing.
asio::awaitable<Result<Json>> update_check(const update::UpdaterService& updater,
                                           asio::thread_pool& pool);

// Tries `lock` once and refuses with "BUSY" while it is held; otherwise holds it through the
// check (made afresh), the download, the signature check and the installation, and then starts
// the new program in this process's place: on success it never completes. On every failure the
// lock is free again before the answer.
asio::awaitable<Result<Json>> update_install(const update::UpdaterService& updater,
                                             asio::thread_pool& pool,
                                             device::DeviceLock& lock = device::DEVICE_LOCK);

}  // namespace zpk::app
