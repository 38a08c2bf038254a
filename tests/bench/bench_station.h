// Pieces the station benchmarks share: a network namespace of the
// benchmark's own, entered by its thread, and a device store filled in a
// memory file system and copied into the station.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "devstore/devstore.h"
#include "peer/netns.h"

namespace bench {

inline std::unique_ptr<peer::NetNamespace>& Namespace() {
  static std::unique_ptr<peer::NetNamespace> ns;
  return ns;
}

// The namespace `name` with lo up (127/8 answers), entered by this thread;
// the reason when there is none. Namespace().reset() removes it.
inline std::string EnterNamespace(const std::string& name) {
  if (const std::string why = peer::NamespaceSkipReason(); !why.empty()) return why;
  if (!Namespace()) {
    Namespace() = std::make_unique<peer::NetNamespace>(name);
    if (Namespace()->ok() && (!Namespace()->Exec({"ip", "link", "set", "lo", "up"}) || !Namespace()->Enter())) {
      const std::string why = Namespace()->error();
      Namespace().reset();
      return why;
    }
  }
  return Namespace()->ok() ? "" : Namespace()->error();
}

// The station's device store as `fill` makes it. Many writes that each wait
// for the disk take far longer than what is measured: the store is filled in
// a memory file system, where there is one, and copied into the station
// (over what it held).
inline bool FillDeviceStoreInMemory(const std::function<bool(std::string*)>& fill, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path target = devstore::DatabasePath();
  const std::string station = std::getenv("TESSARON_ROOT") ? std::getenv("TESSARON_ROOT") : "";
  char memory[] = "/dev/shm/tessaron_bench.XXXXXX";
  if (station.empty() || !::mkdtemp(memory)) return fill(error);
  ::setenv("TESSARON_ROOT", memory, 1);
  const fs::path filled = devstore::DatabasePath();
  bool ok = fill(error);
  ::setenv("TESSARON_ROOT", station.c_str(), 1);
  std::error_code ec;
  if (ok) fs::copy_file(filled, target, fs::copy_options::overwrite_existing, ec);
  if (ok && ec) *error = "the device store was not copied: " + ec.message();
  fs::remove_all(memory, ec);
  return ok && error->empty();
}

}  // namespace bench
