// What a change of the phone runs on: the capture's context (blocking pool, usbmuxd socket,
// clock, DEVICE_LOCK and its wait, device deadlines, file calls) and the deadlines and waits of
// the write and the deletion run. Production keeps every default; tests point it at a simulated
// phone, a lock of their own and short waits.
#pragma once

#include <chrono>

#include "device/timeout.h"
#include "snapshot/capture.h"
#include "writer/delivery.h"
#include "writer/journal.h"

namespace zpk::writer {

struct WriteContext {
  snapshot::CaptureContext capture;
  DeliveryLimits delivery = {};
  // Before each of the five read-backs of a layout write.
  device::Duration read_back_wait = std::chrono::seconds(2);
  // One Uninstall request: the installation-proxy connection, then the request with its replies.
  device::Duration uninstall_connect = std::chrono::seconds(30);
  device::Duration uninstall_request = std::chrono::seconds(180);

  JournalEnv journal_env() const {
    return JournalEnv{.pool = &capture.pool, .files = capture.files, .clock = capture.clock};
  }
};

}  // namespace zpk::writer
