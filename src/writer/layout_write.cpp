/*
 * Applies an approved layout plan by rebuilding its target from a fresh read of the phone and
 * sending it only when the hashes agree with the plan. The baseline hash must match before the
 * rebuild, the target hash must match before the send, and both then classify what the read-backs
 * show. Up to the send, a failed journal record ends the run; after it, events are only noted, so
 * the caller still learns the result. The device lock is held throughout, from the first read to
 * the last read-back.
 */
#include "writer/layout_write.h"

#include <optional>
#include <utility>
#include <variant>

#include "arrange/builder.h"
#include "device/lock.h"
#include "preserve/app_library.h"
#include "preserve/positions.h"
#include "preserve/preservation.h"
#include "preserve/restore_target.h"
#include "runtime/runtime.h"
#include "snapshot/data_paths.h"
#include "snapshot/hashes.h"
#include "snapshot/snapshot_store.h"

namespace zpk::writer {

namespace {

using snapshot::WithInventory;

// A refusal before anything is sent: its journal reason, and the error the command answers.
struct Refusal {
  // Answered to the user together with `message`; `reason` goes to the journal.
  const char* code;
  const char* reason;
  const char* message;
};

constexpr Refusal kLayoutChanged{
    "CONFLICT", "phone layout changed",
    "Phone layout changed since the plan was made; nothing was written"};
constexpr Refusal kBlocked{"UNSUPPORTED", "blocked changes",
                           "Plan contains unsupported changes; nothing was written"};
constexpr Refusal kNotAcknowledged{
    "AUTH_REQUIRED", "experimental not acknowledged",
    "Untested changes need explicit acknowledgement; nothing was written"};
constexpr Refusal kTargetMismatch{
    "CONFLICT", "target mismatch",
    "Computed target differs from the approved plan; nothing was written"};

// Appended to errors that come from other modules; the refusals above already end with these
// words.
constexpr std::string_view kNothingWritten = "; nothing was written";

// The event is noted rather than recorded, so the caller gets the refusal even when the journal
// cannot be written.
asio::awaitable<Result<Json>> refuse(Journal& journal, const Refusal& refusal) {
  co_return fail(
      co_await failed_before_write(journal, refusal.code, refusal.reason, refusal.message));
}

// Whether `hash` names a layout that hashed like `expected`; a layout without a hash matches
// nothing.
bool hashes_to(const Result<std::string>& hash, const std::string& expected) {
  // A failed hash counts as a mismatch, which makes both checks before the send refuse rather than
  // pass.
  return hash && *hash == expected;
}

// The restore choices that the preview reports as untested.
bool untested(const preserve::RestoreChoices& choices) {
  // `return_to_home_screen` does not count: a restore that only returns apps to the Home Screen
  // needs no acknowledgement.
  return !choices.added_at_end.empty() || !choices.replaced.empty() || !choices.to_library.empty();
}

// A read-back that succeeded: its layout, its folder and its hash.
struct ReadBack {
  // Filled only when both the capture and its hash succeeded, so its presence means there is a
  // layout to judge.
  snapshot::Layout layout;
  std::string snapshot_dir;
  std::string hash;
};

// The first kDifferenceLimit positions where the phone differs from the target; empty when the
// list cannot be made.
Json difference_from_target(const plist::Array& target, const plist::Array& phone) {
  auto positions = preserve::diff_positions(target, phone);
  Json out = Json::array();
  // An empty list therefore does not prove that the layouts match; the verdict comes from the
  // hashes.
  if (!positions) return out;
  for (Json& entry : *positions) {
    if (out.size() == kDifferenceLimit) break;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// Takes the device lock itself. `plan` and `context` are references used across suspensions, so
// both must outlive the returned awaitable.
asio::awaitable<Result<Json>> apply_plan(std::string udid, const planning::Plan& plan,
                                         std::string consent, bool acknowledged,
                                         const WriteContext& context) {
  const snapshot::CaptureContext& capture = context.capture;

  // 1 to 3: the lock (held to the end, read-backs included), the device and the kind.
  ZPK_CO_TRY(const device::DeviceLockGuard guard,
             co_await device::lock_device(*capture.lock, capture.lock_wait));
  if (snapshot::device_ref(udid) != plan.device_reference) {
    co_return fail("CONFLICT", "Plan was made for a different device");
  }
  // At most one of the two pointers is set, and after the check below exactly one is; later steps
  // choose the branch by testing `arrangement` alone.
  const auto* arrangement = std::get_if<planning::ArrangementDetail>(&plan.detail);
  const auto* restore = std::get_if<planning::RestoreDetail>(&plan.detail);
  if (!arrangement && !restore) co_return fail("HOST", "Wrong plan kind");

  // 4 to 6: the journal, the fresh read, the first event.
  Journal journal(context.journal_env(), plan.device_reference,
                  arrangement ? "arrangement" : "restore", std::move(consent));
  // The inventory is requested here because the App Library list further down is built from it.
  ZPK_CO_TRY(const snapshot::CapturedSnapshot pre,
             co_await snapshot::capture_locked(udid, "preapply", WithInventory::Yes, capture));
  Json validating = {{"fromSnapshot", plan.snapshot_dir}, {"preSnapshot", pre.snapshot_dir}};
  ZPK_CO_CHECK(co_await journal.record(std::move(validating), state::kValidating));

  // 7: the phone must still show the layout the plan was made from.
  if (!hashes_to(snapshot::state_hash(pre.layout.containers), plan.baseline_hash)) {
    co_return co_await refuse(journal, kLayoutChanged);
  }

  // 8: the target, rebuilt from the fresh read.
  snapshot::Layout target;
  if (arrangement) {
    ZPK_CO_TRY(
        arrange::BuildResult built,
        arrange::build(pre.layout.containers, arrangement->arrangement, arrangement->metrics));
    // No acknowledgement lifts these two. They are tested before the experimental changes, so the
    // user is not asked to acknowledge a plan that would be refused anyway.
    if (json_has_entries(built.report, "blocked") || json_has_entries(built.report, "unvalidated")) {
      co_return co_await refuse(journal, kBlocked);
    }
    if (json_has_entries(built.report, "experimental") && !acknowledged) {
      co_return co_await refuse(journal, kNotAcknowledged);
    }
    target = std::move(built.target);
  } else {
    const preserve::RestoreChoices& choices = restore->choices;
    // Depends on the choices alone, so it is settled before the stored snapshot is loaded.
    if (untested(choices) && !acknowledged) co_return co_await refuse(journal, kNotAcknowledged);
    ZPK_CO_TRY(const snapshot::StoredState restored,
               snapshot::load_state(restore->restore_snapshot_dir));
    ZPK_CO_TRY(target,
               preserve::restore_target(restored.layout, pre.layout, choices, restore->metrics));
    // Compares the phone's current containers with the restored ones, given the moves the user
    // chose to and from the App Library.
    ZPK_CO_CHECK(preserve::check_preservation(pre.layout.containers, target.containers,
                                              choices.to_library, choices.return_to_home_screen));
  }

  // 9: the rebuilt target must be the approved one; from here on it is what gets written.
  if (!hashes_to(snapshot::state_hash(target.containers), plan.target_hash)) {
    co_return co_await refuse(journal, kTargetMismatch);
  }

  // 10 and 11: the App Library list, then the last event before sending.
  const Json* inventory = pre.inventory ? &*pre.inventory : nullptr;
  auto library = preserve::app_library_ids(pre.layout.containers, target.containers, inventory);
  if (!library) {
    co_return fail(
        co_await failed_before_write(journal, library.error().code, "app library list",
                                     library.error().message + std::string(kNothingWritten)));
  }
  // Tests whether there is a list, not whether it has entries: an empty list would still be
  // journaled with count 0 and sent in the "dict" form.
  if (*library) {
    ZPK_CO_CHECK(co_await journal.record(event_of("appLibraryCount", (*library)->size()),
                                         state::kAppLibraryListBuilt));
  }
  const std::string form = *library ? "dict" : "list";
  // Must reach the disk before the send. If the process dies during the write, the journal then
  // shows "writing" and not an earlier state that suggests an untouched phone.
  ZPK_CO_CHECK(co_await journal.record(event_of("form", form), state::kWriting));

  // 12: the one message.
  SendOutcome outcome = co_await send_icon_state(udid, target.containers, *library,
                                                 capture.socket_path, context.delivery);
  // Still "failedBeforeWrite" although "writing" was recorded, because delivery reports that no
  // byte left.
  if (auto* not_sent = std::get_if<NotSent>(&outcome)) {
    co_await journal.note(event_of("error", not_sent->error.code), state::kFailedBeforeWrite);
    co_return fail(not_sent->error.code, not_sent->error.message + std::string(kNothingWritten));
  }
  // Ends without a read-back: the caller is told to read the phone to find out what it holds.
  if (auto* interrupted = std::get_if<Interrupted>(&outcome)) {
    co_await journal.note(event_of("error", interrupted->error.code), state::kOutcomeUnknown);
    co_return fail("OUTCOME_UNKNOWN",
                   "Write interrupted (" + interrupted->error.code + "); reconcile by reading");
  }
  // The other two outcomes have returned above, so this get cannot throw.
  const Json send = std::get<Sent>(outcome).record.to_json();
  co_await journal.note(event_of("send", send), state::kVerifying);

  // 13: read back until the phone shows the target or five reads were made.
  Json observations = Json::array();
  // The latest successful read. A later failed attempt leaves it in place, so the verdict can rest
  // on an earlier one.
  std::optional<ReadBack> last;
  for (int attempt = 0; attempt < kReadBacks; ++attempt) {
    // Waits before the first read as well, giving the phone time to apply the layout.
    co_await runtime::sleep_for(context.read_back_wait);
    Json observation = {{"attempt", attempt}};
    auto read = co_await snapshot::capture_locked(udid, "post" + std::to_string(attempt),
                                                  WithInventory::No, capture);
    // A failed capture is carried over as a failed hash, so one branch below handles both.
    auto hash = read ? snapshot::state_hash(read->layout.containers)
                     : Result<std::string>(std::unexpected(read.error()));
    if (!hash) {
      observation["error"] = hash.error().code;
      observations.push_back(std::move(observation));
      continue;
    }
    observation["snapshot"] = read->snapshot_dir;
    observation["structural"] = *hash;
    observations.push_back(std::move(observation));
    // The folder and hash are moved only now, after the observation has copied them.
    last = ReadBack{std::move(read->layout), std::move(read->snapshot_dir), std::move(*hash)};
    // If attempt 0 fails, attempt 1 shows the old layout and attempt 2 the target, the loop ends
    // with three observations and the verdict is "verified".
    if (last->hash == plan.target_hash) break;
  }

  // 14: the outcome.
  Json answer = {{"journal", journal.path()}, {"observations", observations}, {"send", send}};
  // Without a successful read there is nothing to compare, so this answer has neither
  // "postSnapshot" nor "differenceFromTarget".
  if (!last) {
    answer["outcome"] = std::string(state::kOutcomeUnknown);
    co_await journal.note(event_of("observations", std::move(observations)),
                          state::kOutcomeUnknown);
    co_return answer;
  }
  // Stays when the phone shows neither the target nor the old layout.
  std::string verdict = "mismatch";
  // Tested before the baseline, so a plan whose target equals its baseline is "verified" and not
  // "unchanged".
  if (last->hash == plan.target_hash) {
    verdict = "verified";
  } else if (last->hash == plan.baseline_hash) {
    verdict = "unchanged";
  }
  answer["outcome"] = verdict;
  answer["postSnapshot"] = last->snapshot_dir;
  answer["differenceFromTarget"] =
      difference_from_target(target.containers, last->layout.containers);
  // The event is a copy of the answer; the "at" and "state" that the journal adds do not show up
  // in what the caller receives.
  co_await journal.note(answer, verdict);
  co_return answer;
}

}  // namespace zpk::writer
