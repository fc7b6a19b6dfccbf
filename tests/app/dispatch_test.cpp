/*
 * Checks how a call by name turns into one answer: the command is looked up, its arguments are
 * checked against their declared types, and the body runs either on the calling thread or as a
 * task on the runtime. The first half uses a small table whose bodies echo, throw or wait for each
 * other, with Answers collecting what comes back. The second half takes the program's own table
 * and stays with lookups and refusals. That is why Env can have a null state throughout: no body
 * that runs here uses it.
 */
#include "app/dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "app/command_table.h"

namespace zpk::app {
namespace {

using shell::Outcome;
using shell::Refusal;
using namespace std::chrono_literals;

// Collects the answers of one invocation; answers may arrive on any thread.
struct Answers {
  std::mutex mutex;
  std::vector<Outcome> got;
  // Fulfilled by the first answer only; later ones are still added to got, so that a test can
  // count them.
  std::promise<void> first;

  // The callback holds a pointer to this object, which must therefore outlive the answer. Tests
  // that start a task call wait before they leave the scope.
  shell::Invocation invocation(std::string name, Json args) {
    return shell::Invocation{
        .name = std::move(name), .args = std::move(args), .respond = [this](Outcome o) {
          std::lock_guard lock(mutex);
          got.push_back(std::move(o));
          // A promise throws when it is set twice, so a surplus answer must not reach it. It is
          // set under the lock, and wait takes the same lock before it reads got.
          if (got.size() == 1) first.set_value();
        }};
  }
  Outcome wait() {
    EXPECT_EQ(first.get_future().wait_for(60s), std::future_status::ready);
    std::lock_guard lock(mutex);
    return got.empty() ? Outcome(Refusal{"no answer"}) : got.front();
  }
};

// ---- a table of test commands -----------------------------------------------------------

std::atomic<int> bodies_run{0};

Result<Reply> echo_main(Env&, const Args& args) {
  ++bodies_run;
  return Json{{"text", args.text("text")}, {"flag", args.flag("flag")}, {"any", args.value("any")}};
}

asio::awaitable<Result<Reply>> echo_task(Env&, Args args) {
  ++bodies_run;
  co_return Json{{"text", args.text("text")}};
}

Result<Reply> echo_texts(Env&, const Args& args) {
  ++bodies_run;
  return Json(args.texts("texts"));
}

Result<Reply> throwing_main(Env&, const Args&) {
  throw std::runtime_error("boom");
}

asio::awaitable<Result<Reply>> throwing_task(Env&, Args) {
  throw std::runtime_error("boom");
  // Never reached, but it makes the function a coroutine. Without it the exception would leave the
  // plain call that creates the task, and not the running task, which is the case under test.
  co_return Json();
}

// Waits until two calls are inside the body at the same time, then answers with its own text.
std::atomic<int> inside{0};
asio::awaitable<Result<Reply>> meeting_task(Env&, Args args) {
  ++inside;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Up to 60000 waits of 1 ms, so about a minute at least before giving up. The timer suspends the
  // coroutine without blocking its thread, which leaves room for the other call. The counter is
  // never lowered, so once it is 2 both calls get out.
  for (int i = 0; i < 60000 && inside.load() < 2; ++i) {
    timer.expires_after(1ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
  if (inside.load() < 2) co_return fail("TIMEOUT", "the other call never came");
  co_return Json(args.text("text"));
}

// A static table, so its commands outlive every dispatch and every task started from it. Each row
// sets only the body that matches its runs value: main for MainThread, task for Task.
const std::vector<Command>& test_table() {
  static const std::vector<Command> table = {
      {.name = "echo_main",
       .runs = Runs::MainThread,
       .args = {{"text", ArgType::Text}, {"flag", ArgType::Bool}, {"any", ArgType::Value}},
       .main = echo_main},
      {.name = "echo_task",
       .runs = Runs::Task,
       .args = {{"text", ArgType::Text}},
       .task = echo_task},
      {.name = "echo_texts",
       .runs = Runs::MainThread,
       .args = {{"texts", ArgType::TextArray}},
       .main = echo_texts},
      {.name = "throwing_main", .runs = Runs::MainThread, .args = {}, .main = throwing_main},
      {.name = "throwing_task", .runs = Runs::Task, .args = {}, .task = throwing_task},
      {.name = "meeting_task",
       .runs = Runs::Task,
       .args = {{"text", ArgType::Text}},
       .task = meeting_task},
  };
  return table;
}

struct DispatchTest : ::testing::Test {
  runtime::Runtime rt{2, 1};
  Env env{.state = nullptr, .rt = &rt, .usbmuxd_socket = ""};
};

TEST_F(DispatchTest, MainThreadCommandsAnswerBeforeDispatchReturns) {
  Answers a;
  // The command does not declare x. An extra argument is not refused, and the reply shows the
  // three declared ones unchanged.
  auto call =
      a.invocation("echo_main", {{"text", "hi"}, {"flag", true}, {"any", {1, 2}}, {"x", 1}});
  ASSERT_TRUE(command_dispatch(test_table(), env, call));
  // Read without wait or lock, because the answer has to be there as soon as dispatch returns.
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(Json(std::get<Reply>(a.got[0])),
            (Json{{"text", "hi"}, {"flag", true}, {"any", {1, 2}}}));
}

TEST_F(DispatchTest, WrongArgumentsAreRefusedBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    Json args;
    const char* refusal;
  };
  const char* const kNotTexts = "Command echo_texts: argument texts must be an array of strings";
  // Nothing is converted: 0 is not a boolean and "true" is not one either. A null text counts as
  // present with the wrong type, not as missing. An argument of type Value takes anything but must
  // still be there. For echo_task too the refusal is expected before dispatch returns, although
  // its body would run as a task.
  const Case cases[] = {
      {"echo_main", {{"flag", true}, {"any", 1}}, "Command echo_main: argument text is missing"},
      {"echo_main",
       {{"text", 1}, {"flag", true}, {"any", 1}},
       "Command echo_main: argument text must be a string"},
      {"echo_main",
       {{"text", nullptr}, {"flag", true}, {"any", 1}},
       "Command echo_main: argument text must be a string"},
      {"echo_main",
       {{"text", "a"}, {"flag", "true"}, {"any", 1}},
       "Command echo_main: argument flag must be a boolean"},
      {"echo_main",
       {{"text", "a"}, {"flag", 0}, {"any", 1}},
       "Command echo_main: argument flag must be a boolean"},
      {"echo_main", {{"text", "a"}, {"flag", false}}, "Command echo_main: argument any is missing"},
      {"echo_task", Json::object(), "Command echo_task: argument text is missing"},
      {"echo_task", {{"text", Json::array()}}, "Command echo_task: argument text must be a string"},
      {"echo_texts", {{"texts", "a"}}, kNotTexts},
      {"echo_texts", {{"texts", {"a", 1}}}, kNotTexts},
      {"echo_texts", {{"texts", {"a", nullptr}}}, kNotTexts},
  };
  // The counter is shared by all tests in the process, so it starts from zero here.
  bodies_run = 0;
  for (const Case& c : cases) {
    Answers a;
    auto call = a.invocation(c.command, c.args);
    ASSERT_TRUE(command_dispatch(test_table(), env, call));
    ASSERT_EQ(a.got.size(), 1u) << c.refusal;
    EXPECT_EQ(std::get<Refusal>(a.got[0]).text, c.refusal);
  }
  EXPECT_EQ(bodies_run.load(), 0);
}

TEST_F(DispatchTest, ATextArrayArrivesAsItsTexts) {
  // An empty array is a valid list of texts. The other sample shows that order and duplicates
  // survive: b, a, b comes back as it was sent.
  for (const Json& texts : {Json::array(), Json::array({"b", "a", "b"})}) {
    Answers a;
    auto call = a.invocation("echo_texts", {{"texts", texts}});
    ASSERT_TRUE(command_dispatch(test_table(), env, call));
    EXPECT_EQ(Json(std::get<Reply>(a.got.at(0))), texts);
  }
}

TEST_F(DispatchTest, AnExceptionInABodyIsAnsweredAndTheProcessGoesOn) {
  for (const char* name : {"throwing_main", "throwing_task"}) {
    Answers a;
    auto call = a.invocation(name, Json::object());
    ASSERT_TRUE(command_dispatch(test_table(), env, call));
    // Both kinds of body give the same text, and the exception's own "boom" does not appear in it.
    EXPECT_EQ(std::get<Refusal>(a.wait()).text,
              "Command " + std::string(name) + " failed unexpectedly");
  }
  // The same runtime that saw the exceptions must still run a task to its end.
  Answers after;
  auto call = after.invocation("echo_task", {{"text", "still here"}});
  ASSERT_TRUE(command_dispatch(test_table(), env, call));
  EXPECT_EQ(Json(std::get<Reply>(after.wait())), (Json{{"text", "still here"}}));
}

TEST_F(DispatchTest, TwoIdenticalTaskCallsRunTogetherAndAreAnsweredApart) {
  // Left over from an earlier run, the counter would let both calls through at once, and the test
  // would prove nothing.
  inside = 0;
  Answers first, second;
  // The two calls differ only in their text, which shows that each answer went to its own caller.
  // If the second were held back until the first had finished, the first would answer TIMEOUT.
  auto call1 = first.invocation("meeting_task", {{"text", "one"}});
  auto call2 = second.invocation("meeting_task", {{"text", "two"}});
  ASSERT_TRUE(command_dispatch(test_table(), env, call1));
  ASSERT_TRUE(command_dispatch(test_table(), env, call2));
  EXPECT_EQ(Json(std::get<Reply>(first.wait())), Json("one"));
  EXPECT_EQ(Json(std::get<Reply>(second.wait())), Json("two"));
  EXPECT_EQ(first.got.size(), 1u);
  EXPECT_EQ(second.got.size(), 1u);
}

// ---- the program's table ----------------------------------------------------------------

TEST(CommandTable, NamesMatchExactly) {
  const auto table = command_table();
  EXPECT_NE(find_command(table, "host_platform"), nullptr);
  // Near misses by case, by a space on either side, by a dash and by a missing last letter; the
  // last two are the empty name and a bare prefix.
  for (const char* other : {"Host_platform", "host_platform ", " host_platform", "HOST_PLATFORM",
                            "host-platform", "host_platfor", "", "device_"}) {
    EXPECT_EQ(find_command(table, other), nullptr) << '"' << other << '"';
  }
  for (const Command& c : table) {
    // A command whose name falls outside 10 to 27 characters fails here.
    EXPECT_GE(c.name.size(), 10u) << c.name;
    EXPECT_LE(c.name.size(), 27u) << c.name;
  }
}

TEST(CommandTable, UnknownNamesAreLeftToTheShell) {
  runtime::Runtime rt(1, 1);
  Env env{.state = nullptr, .rt = &rt, .usbmuxd_socket = ""};
  Answers a;
  auto call = a.invocation("Host_platform", Json::object());
  // False means that respond was not used, so the caller still owes the answer and can give its
  // own.
  EXPECT_FALSE(command_dispatch(command_table(), env, call));
  EXPECT_TRUE(a.got.empty());
}

// Every declared argument of every command, given a value of each wrong JSON type, is refused
// with a text naming the command and the argument.
TEST(CommandTable, EveryArgumentOfTheWrongTypeIsRefused) {
  runtime::Runtime rt(1, 1);
  Env env{.state = nullptr, .rt = &rt, .usbmuxd_socket = ""};
  const Json samples[] = {nullptr,       true,           7, 1.5, "text", Json::array(),
                          Json::object(), Json::array({"a", 1}), Json::array({Json::array()})};
  // Tells which samples the argument check would accept. Those must be skipped, since a call that
  // passes the check would run a real command with a null state. An empty array fits TextArray,
  // because all_of is true for no elements, while an array holding "a" and 1 does not.
  auto fits = [](ArgType type, const Json& value) {
    switch (type) {
      case ArgType::Text: return value.is_string();
      case ArgType::Bool: return value.is_boolean();
      case ArgType::Value: return true;
      case ArgType::TextArray:
        return value.is_array() &&
               std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); });
    }
    return false;
  };
  auto valid_sample = [](ArgType type) {
    if (type == ArgType::Bool) return Json(true);
    if (type == ArgType::TextArray) return Json::array({"x"});
    return Json("x");
  };
  for (const Command& command : command_table()) {
    for (const Parameter& arg : command.args) {
      for (const Json& bad : samples) {
        // Arguments of type Value fit every sample, so they are never the one under test.
        if (fits(arg.type, bad)) continue;
        Json args = Json::object();
        // Every argument first gets a fitting value and then only the tested one is spoiled, so
        // the refusal can be about no other.
        for (const Parameter& other : command.args) {
          args[std::string(other.name)] = valid_sample(other.type);
        }
        args[std::string(arg.name)] = bad;
        Answers a;
        auto call = a.invocation(std::string(command.name), args);
        ASSERT_TRUE(command_dispatch(command_table(), env, call));
        ASSERT_EQ(a.got.size(), 1u) << command.name << " " << arg.name;
        const auto* refusal = std::get_if<Refusal>(&a.got[0]);
        ASSERT_NE(refusal, nullptr) << command.name << " " << arg.name;
        EXPECT_NE(refusal->text.find(std::string(command.name)), std::string::npos);
        EXPECT_NE(refusal->text.find("argument " + std::string(arg.name)), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace zpk::app
