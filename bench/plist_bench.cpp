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

struct LibplistTree {
  plist_t node = nullptr;
  ~LibplistTree() { plist_free(node); }
};

// One icon state in both forms as the phone's writer gave them, read by both libraries.
struct State {
  std::string name;
  std::string binary;
  std::string xml;
  plist::Value ours;
  std::shared_ptr<LibplistTree> theirs = std::make_shared<LibplistTree>();
};

State load(const std::string& folder, const std::string& name) {
  State s;
  s.name = name;
  s.binary = slurp(folder + "/icon_state_" + name + ".bplist");
  s.xml = slurp(folder + "/icon_state_" + name + ".xml");
  auto v = plist::read_binary(s.binary);
  if (!v || !plist::read_xml(s.xml)) throw std::runtime_error("we cannot read icon state " + name);
  s.ours = std::move(*v);
  plist_from_bin(s.binary.data(), static_cast<std::uint32_t>(s.binary.size()), &s.theirs->node);
  plist_t from_xml = nullptr;
  plist_from_xml(s.xml.data(), static_cast<std::uint32_t>(s.xml.size()), &from_xml);
  if (!s.theirs->node || !from_xml) throw std::runtime_error("libplist cannot read " + name);
  plist_free(from_xml);
  // What we write must be what libplist reads, or the comparison of writers means nothing.
  for (const auto& written : {*plist::write_binary(s.ours), *plist::write_xml(s.ours)}) {
    plist_t back = nullptr;
    if (written.starts_with("bplist")) {
      plist_from_bin(written.data(), static_cast<std::uint32_t>(written.size()), &back);
    } else {
      plist_from_xml(written.data(), static_cast<std::uint32_t>(written.size()), &back);
    }
    if (!back) throw std::runtime_error("libplist cannot read what we write of " + name);
    plist_free(back);
  }
  return s;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

Row versus_libplist(std::string title, std::function<void()> ours, std::function<void()> theirs,
                    std::optional<Goal> goal) {
  return Row{std::move(title),
             {Contender{"ours", std::move(ours)}, Contender{"libplist", std::move(theirs)}},
             Figure{"libplist", "ours", "faster"},
             goal,
             Clock::ThreadCpu};
}

std::vector<Row> rows(const std::vector<std::shared_ptr<State>>& states) {
  std::vector<Row> out;
  for (const auto& sp : states) {
    const State* s = sp.get();
    const bool realistic = s->name == "1x";
    const std::string size = realistic ? "realistic (1x)" : "ten times larger (10x)";
    out.push_back(versus_libplist(
        "binary read, " + size,
        [s] {
          auto v = plist::read_binary(s->binary);
          check(v.has_value(), "read_binary failed");
          keep(v);
        },
        [s] {
          plist_t node = nullptr;
          plist_from_bin(s->binary.data(), static_cast<std::uint32_t>(s->binary.size()), &node);
          check(node != nullptr, "plist_from_bin failed");
          plist_free(node);
        },
        Goal{">=", 2}));
    out.push_back(versus_libplist(
        "binary write, " + size,
        [s] {
          auto b = plist::write_binary(s->ours);
          check(b.has_value(), "write_binary failed");
          keep(b);
        },
        [s] {
          char* bytes = nullptr;
          std::uint32_t length = 0;
          plist_to_bin(s->theirs->node, &bytes, &length);
          check(bytes != nullptr, "plist_to_bin failed");
          plist_to_bin_free(bytes);
        },
        Goal{">=", 2}));
    out.push_back(versus_libplist(
        "XML read, " + size,
        [s] {
          auto v = plist::read_xml(s->xml);
          check(v.has_value(), "read_xml failed");
          keep(v);
        },
        [s] {
          plist_t node = nullptr;
          plist_from_xml(s->xml.data(), static_cast<std::uint32_t>(s->xml.size()), &node);
          check(node != nullptr, "plist_from_xml failed");
          plist_free(node);
        },
        realistic ? std::optional<Goal>(Goal{">=", 1.5}) : std::nullopt));
    out.push_back(versus_libplist(
        "XML write, " + size,
        [s] {
          auto x = plist::write_xml(s->ours);
          check(x.has_value(), "write_xml failed");
          keep(x);
        },
        [s] {
          char* text = nullptr;
          std::uint32_t length = 0;
          plist_to_xml(s->theirs->node, &text, &length);
          check(text != nullptr, "plist_to_xml failed");
          plist_to_xml_free(text);
        },
        std::nullopt));
  }
  const State* s = states.front().get();
  out.push_back(Row{"canonical hash, realistic (1x)",
                    {Contender{"ours", [s] { keep(zpk::snapshot::canonical_hash(s->ours)); }}},
                    Figure{"ours", "", ""},
                    std::nullopt,
                    Clock::ThreadCpu});
  out.push_back(Row{"state hash, realistic (1x)",
                    {Contender{"ours",
                               [s] { keep(zpk::snapshot::state_hash(*s->ours.as_array())); }}},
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
      states.push_back(std::make_shared<State>(load(argv[1], name)));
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
