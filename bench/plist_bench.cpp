// The property-list codecs against Debian's libplist, reading and writing the same icon states in
// both forms, and the canonical hashes over them. The icon states are those of
// fixtures/make_icon_state.py: a realistic phone's (1x) and one ten times larger (10x).
//   plist_bench FIXTURES_FOLDER [harness options, see harness.h]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "harness.h"
#include "plist/codec.h"
#include "snapshot/hashes.h"

namespace {

namespace plist = zpk::plist;
using zpk::bench::Clock;
using zpk::bench::Contender;
using zpk::bench::Figure;
using zpk::bench::Goal;
using zpk::bench::Row;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the result of an iteration alive past the optimiser.
template <class T>
void keep(T&& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

// Owns one tree of libplist's.
struct LibplistTree {
  plist_t node = nullptr;
  LibplistTree() = default;
  LibplistTree(const LibplistTree&) = delete;
  LibplistTree& operator=(const LibplistTree&) = delete;
  ~LibplistTree() { plist_free(node); }
};

// One icon state in both forms as the phone's writer gave them, read by both libraries.
struct State {
  std::string name;
  std::string binary;
  std::string xml;
  plist::Value ours;
  LibplistTree theirs;
};

// One form of the property lists: our reader and writer, and libplist's.
struct Form {
  const char* name;
  std::string State::*bytes;
  plist::CodecResult<plist::Value> (*read)(zpk::BytesView);
  plist::CodecResult<zpk::Bytes> (*write)(const plist::Value&);
  void (*their_read)(const char*, std::uint32_t, plist_t*);
  void (*their_write)(plist_t, char**, std::uint32_t*);
  void (*their_free)(char*);
};

constexpr Form kForms[] = {
    {"binary", &State::binary, plist::read_binary, plist::write_binary, plist_from_bin,
     plist_to_bin, plist_to_bin_free},
    {"XML", &State::xml, plist::read_xml, plist::write_xml, plist_from_xml, plist_to_xml,
     plist_to_xml_free},
};

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::shared_ptr<State> load(const std::string& folder, const std::string& name) {
  const auto state = std::make_shared<State>();
  State& s = *state;
  s.name = name;
  s.binary = slurp(folder + "/icon_state_" + name + ".bplist");
  s.xml = slurp(folder + "/icon_state_" + name + ".xml");
  for (const Form& f : kForms) {
    const std::string& in = s.*f.bytes;
    auto ours = f.read(in);
    check(ours.has_value(), std::string("we cannot read the ") + f.name + " form of " + name);
    if (f.bytes == &State::binary) s.ours = std::move(*ours);
    LibplistTree theirs;
    f.their_read(in.data(), static_cast<std::uint32_t>(in.size()), &theirs.node);
    check(theirs.node != nullptr, std::string("libplist cannot read the ") + f.name + " form");
    if (f.bytes == &State::binary) std::swap(s.theirs.node, theirs.node);
  }
  // What we write must be what libplist reads, or the comparison of writers means nothing.
  for (const Form& f : kForms) {
    const zpk::Bytes written = *f.write(s.ours);
    LibplistTree back;
    f.their_read(written.data(), static_cast<std::uint32_t>(written.size()), &back.node);
    check(back.node != nullptr, std::string("libplist cannot read our ") + f.name + " form");
  }
  return state;
}

// Reading and writing one form of one state, ours against libplist's. Writers start from the
// value that each library read from the binary form.
std::vector<Row> versus_libplist(const State* s, const Form* f, const std::string& size,
                                 std::optional<Goal> read_goal, std::optional<Goal> write_goal) {
  const auto row = [&](const std::string& op, std::function<void()> ours,
                       std::function<void()> theirs, std::optional<Goal> goal) {
    return Row{std::string(f->name) + " " + op + ", " + size,
               {Contender{"ours", std::move(ours)}, Contender{"libplist", std::move(theirs)}},
               Figure{"libplist", "ours", "faster"},
               goal,
               Clock::ThreadCpu};
  };
  return {
      row(
          "read",
          [s, f] {
            auto v = f->read(s->*f->bytes);
            check(v.has_value(), "our reader failed");
            keep(v);
          },
          [s, f] {
            const std::string& in = s->*f->bytes;
            LibplistTree t;
            f->their_read(in.data(), static_cast<std::uint32_t>(in.size()), &t.node);
            check(t.node != nullptr, "libplist's reader failed");
          },
          read_goal),
      row(
          "write",
          [s, f] {
            auto b = f->write(s->ours);
            check(b.has_value(), "our writer failed");
            keep(b);
          },
          [s, f] {
            char* out = nullptr;
            std::uint32_t length = 0;
            f->their_write(s->theirs.node, &out, &length);
            check(out != nullptr, "libplist's writer failed");
            f->their_free(out);
          },
          write_goal),
  };
}

std::vector<Row> rows(const std::vector<std::shared_ptr<State>>& states) {
  std::vector<Row> out;
  for (const auto& state : states) {
    const bool realistic = state->name == "1x";
    const std::string size = realistic ? "realistic (1x)" : "ten times larger (10x)";
    for (const Form& f : kForms) {
      const bool binary = f.bytes == &State::binary;
      // Binary reading and writing keep at least twice libplist's speed; XML reading of the
      // phone's state reaches one and a half times.
      std::optional<Goal> read_goal, write_goal;
      if (binary) read_goal = write_goal = Goal{">=", 2};
      if (!binary && realistic) read_goal = Goal{">=", 1.5};
      for (Row& r : versus_libplist(state.get(), &f, size, read_goal, write_goal)) {
        out.push_back(std::move(r));
      }
    }
  }
  const State* s = states.front().get();
  out.push_back(Row{"canonical hash, realistic (1x)",
                    {Contender{"ours", [s] { keep(zpk::snapshot::canonical_hash(s->ours)); }}},
                    Figure{"ours", "", ""},
                    std::nullopt,
                    Clock::ThreadCpu});
  out.push_back(
      Row{"state hash, realistic (1x)",
          {Contender{"ours", [s] { keep(zpk::snapshot::state_hash(*s->ours.as_array())); }}},
          Figure{"ours", "", ""},
          std::nullopt,
          Clock::ThreadCpu});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: plist_bench FIXTURES_FOLDER [options]\n";
    return 1;
  }
  std::vector<std::shared_ptr<State>> states;
  try {
    for (const char* name : {"1x", "10x"}) {
      states.push_back(load(argv[1], name));
      const State& s = *states.back();
      std::cerr << "icon state " << name << ": " << s.binary.size() << " bytes binary, "
                << s.xml.size() << " bytes XML\n";
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return zpk::bench::bench_main(argc - 1, argv + 1, rows(states));
}
