/*
 * Makes libsecret's asynchronous calls look blocking. Each store call becomes an Op that is posted
 * to the Worker's GLib main context, while the calling thread waits on the Op's future up to the
 * time limit. start opens the service if needed, run issues the libsecret call, and its callback
 * ends in finish, which fulfils the promise. service_ and pending_ are unlocked because they
 * belong to the worker thread; the caller touches only the future, the cancellable and the atomic
 * flag.
 */
#include "auth/secret_service.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <libsecret/secret.h>

namespace zpk::auth {

namespace {

using Outcome = std::expected<std::string, StoreError>;

// The schema is static because the asynchronous calls may still use the pointer after the function
// that started them has returned.
const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = "app.cobbleton.Credential";
    // Items are identified by their attributes alone, as generic passwords are.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    // The attribute list ends at the first entry without a name, which the zero-initialised struct
    // supplies after these two.
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &kSchema;
}

enum class OpKind { Read, Write, Remove };

class Worker;

// One store call. Shared by the calling thread, which may stop waiting, and the worker thread,
// which owns every GLib object of it.
struct Op {
  // The strings are copied because the caller's views may be gone once it stops waiting, while the
  // worker still uses them.
  Op(Worker* w, OpKind k, std::string_view s, std::string_view a, std::string_view v)
      : worker(w), kind(k), service(s), account(a), secret(v), cancellable(g_cancellable_new()) {}
  ~Op() {
    if (attributes != nullptr) g_hash_table_unref(attributes);
    g_object_unref(cancellable);
  }
  Op(const Op&) = delete;
  Op& operator=(const Op&) = delete;

  Worker* worker;
  OpKind kind;
  std::string service;
  std::string account;
  std::string secret;
  // Created with the Op, so that a caller that times out can cancel even before the worker has
  // started the call.
  GCancellable* cancellable;
  GHashTable* attributes = nullptr;
  // Set by the worker in run and read by the caller after a time-out, to tell a keyring that never
  // opened from one that was slow to answer.
  std::atomic<bool> reached_service{false};
  std::promise<Outcome> done;
};

// Takes ownership of the error and frees it, so the text is copied out first.
std::string take_message(GError* error) {
  std::string text = error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

// Owns the GLib main context on which every libsecret call runs and completes.
class Worker {
 public:
  Worker() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    // The thread starts in the constructor's body, when service_ and pending_ are already
    // initialised.
    thread_ = std::thread([this] {
      // GLib delivers asynchronous results to the context that was the thread's default when the
      // call began. Without this they would go to the global context, which nothing here runs.
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      // Let what the shut-down released (the service's name watch among it) finish its work.
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
    });
  }

  ~Worker() {
    // The loop is ended through its own context, so that service_ and pending_ are still touched
    // on the worker thread. Only after the join may this thread clear what is left and release the
    // loop and context.
    g_main_context_invoke(context_, &Worker::shut_down, this);
    thread_.join();
    pending_.clear();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs one call and waits for it at most `timeout`.
  Outcome call(std::chrono::milliseconds timeout, OpKind kind, std::string_view service,
               std::string_view account, std::string_view secret = {}) {
    auto op = std::make_shared<Op>(this, kind, service, account, secret);
    std::future<Outcome> result = op->done.get_future();
    // The context gets its own heap-allocated shared_ptr, deleted by the notify function, so the
    // Op survives until start has run even if the caller has already timed out.
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT, &Worker::start, new std::shared_ptr<Op>(op),
        [](gpointer data) { delete static_cast<std::shared_ptr<Op>*>(data); });
    if (result.wait_for(timeout) == std::future_status::ready) return result.get();
    // The caller gives up here, but the Op stays in pending_ until its callback arrives, and that
    // late result goes to a promise nobody reads. A write or removal may already have taken effect
    // by then.
    g_cancellable_cancel(op->cancellable);
    // A time limit that expires while the service is still being opened gives Unavailable; one
    // that expires after run has begun gives Failed. store_refresh words its error by this
    // difference.
    const StoreFailure failure =
        op->reached_service ? StoreFailure::Failed : StoreFailure::Unavailable;
    return std::unexpected(StoreError{failure, "the keyring did not answer in time"});
  }

 private:
  // Everything below runs on the worker thread.

  static gboolean start(gpointer data) {
    std::shared_ptr<Op> op = *static_cast<std::shared_ptr<Op>*>(data);
    Worker* self = op->worker;
    // libsecret receives only the raw pointer, so this entry is what keeps the Op alive until
    // finish erases it.
    self->pending_.emplace(op.get(), op);
    if (self->service_ != nullptr) {
      self->run(op.get());
    } else {
      // Calls that arrive while an open is under way each start one of their own; opened keeps the
      // first service and drops the others.
      secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, op->cancellable,
                          &Worker::opened, op.get());
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean shut_down(gpointer data) {
    auto* self = static_cast<Worker*>(data);
    // Cancelling makes the outstanding calls complete with an error, and the iterations that
    // follow the loop deliver those callbacks.
    for (auto& [raw, op] : self->pending_) g_cancellable_cancel(op->cancellable);
    g_clear_object(&self->service_);
    g_main_loop_quit(self->loop_);
    return G_SOURCE_REMOVE;
  }

  static void opened(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    Worker* self = op->worker;
    GError* error = nullptr;
    SecretService* service = secret_service_open_finish(result, &error);
    // service_ stays null after a failed open, so the next call tries again.
    if (service == nullptr) {
      self->finish(op, std::unexpected(StoreError{StoreFailure::Unavailable, take_message(error)}));
      return;
    }
    if (self->service_ == nullptr) {
      self->service_ = service;
    } else {
      g_object_unref(service);  // another call opened one first
    }
    self->run(op);
  }

  void run(Op* op) {
    op->reached_service = true;
    op->attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The table has no free functions and stores pointers into the Op's own strings. Those must
    // stay unchanged while the call runs, and the destructor releases the table before they go.
    g_hash_table_insert(op->attributes, const_cast<char*>("service"), op->service.data());
    g_hash_table_insert(op->attributes, const_cast<char*>("account"), op->account.data());
    switch (op->kind) {
      case OpKind::Read:
        secret_service_lookup(service_, schema(), op->attributes, op->cancellable,
                              &Worker::looked_up, op);
        break;
      case OpKind::Write: {
        // The length is passed explicitly, so the secret is not cut at a zero byte.
        SecretValue* value = secret_value_new(op->secret.data(),
                                              static_cast<gssize>(op->secret.size()), "text/plain");
        // The label is the name a keyring viewer shows, for example "Cobbleton: saved-login";
        // lookups use the attributes instead.
        const std::string label = op->service + ": " + op->account;
        secret_service_store(service_, schema(), op->attributes, SECRET_COLLECTION_DEFAULT,
                             label.c_str(), value, op->cancellable, &Worker::stored, op);
        secret_value_unref(value);
        break;
      }
      case OpKind::Remove:
        secret_service_clear(service_, schema(), op->attributes, op->cancellable, &Worker::cleared,
                             op);
        break;
    }
  }

  static void looked_up(GObject* source, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_finish(SECRET_SERVICE(source), result, &error);
    if (error != nullptr) return op->worker->failed(op, error);
    // A null value without an error means that no item matched, which is an ordinary answer and
    // leaves the open service in place.
    if (value == nullptr) {
      return op->worker->finish(op, std::unexpected(StoreError{StoreFailure::NoEntry, ""}));
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes, length);
    secret_value_unref(value);
    // Callers are promised UTF-8 text, but another program may have stored any bytes under these
    // attributes. With an explicit length, a zero byte is rejected too.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      return op->worker->finish(
          op, std::unexpected(StoreError{StoreFailure::Failed, "the secret is not UTF-8 text"}));
    }
    op->worker->finish(op, std::move(text));
  }

  static void stored(GObject* source, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    if (!secret_service_store_finish(SECRET_SERVICE(source), result, &error)) {
      return op->worker->failed(op, error);
    }
    op->worker->finish(op, std::string());
  }

  static void cleared(GObject* source, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_finish(SECRET_SERVICE(source), result, &error);
    if (error != nullptr) return op->worker->failed(op, error);
    // False without an error means there was nothing to delete.
    if (!removed) {
      return op->worker->finish(op, std::unexpected(StoreError{StoreFailure::NoEntry, ""}));
    }
    op->worker->finish(op, std::string());
  }

  // A failed call may mean that the service went away: the next call opens it afresh.
  void failed(Op* op, GError* error) {
    // Clearing also sets the pointer to null, which is what start tests. A call cancelled after
    // its time-out comes through here as well, so the one after it reopens the service.
    g_clear_object(&service_);
    finish(op, std::unexpected(StoreError{StoreFailure::Failed, take_message(error)}));
  }

  void finish(Op* op, Outcome outcome) {
    // The promise is fulfilled before the erase, which may destroy the Op; op must not be used
    // after this function.
    op->done.set_value(std::move(outcome));
    pending_.erase(op);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  SecretService* service_ = nullptr;
  std::map<Op*, std::shared_ptr<Op>> pending_;
};

// Write and Remove share Outcome with Read and succeed with an empty string, which is dropped here
// while an error passes through.
std::expected<void, StoreError> without_value(Outcome outcome) {
  if (!outcome) return std::unexpected(std::move(outcome).error());
  return {};
}

}  // namespace

CredentialStore secret_service_store(std::chrono::milliseconds timeout) {
  // The three functions and all copies of the store share this worker, and with it one thread and
  // one open service. When the last of them goes away, the worker's destructor stops and joins the
  // thread.
  auto worker = std::make_shared<Worker>();
  CredentialStore store;
  store.read = [worker, timeout](std::string_view service, std::string_view account) {
    return worker->call(timeout, OpKind::Read, service, account);
  };
  store.write = [worker, timeout](std::string_view service, std::string_view account,
                                  std::string_view secret) {
    return without_value(worker->call(timeout, OpKind::Write, service, account, secret));
  };
  store.remove = [worker, timeout](std::string_view service, std::string_view account) {
    return without_value(worker->call(timeout, OpKind::Remove, service, account));
  };
  return store;
}

}  // namespace zpk::auth
