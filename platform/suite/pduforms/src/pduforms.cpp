/*
 * Serves compiled service templates from one table that all users share and a user count guards.
 * The first iInitSvcTemplate reads and compiles the file, later ones only add a user, and the
 * iFreeSvcTemplate that takes the count to zero empties the table. iGetServiceTemplate hands out
 * pointers into the table, so a caller may use them only while a user remains.
 */
#include "pduforms/pduforms.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pduforms/template_file.h"
#include "win/modules.h"
#include "win/station.h"
#include "win/trace.h"

namespace pduforms {

namespace {

// Library data is shared by every user on the desktop, as Win16 DLL data was.
struct Library {
  int users = 0;
  std::map<WORD, CompiledTemplate> templates;
};

Library& Shared() {
  static Library library;
  return library;
}

void Trace(const std::string& text) { OutputDebugString((text + "\n").c_str()); }

}  // namespace

std::filesystem::path TemplateFilePath() { return win::StationFolder("suite") / kTemplateFileName; }

int iInitSvcTemplate() {
  Library& lib = Shared();
  // The file is not read again here, so an edit to it shows only after the last user has left.
  if (lib.users > 0) {
    ++lib.users;
    return 0;
  }
  std::filesystem::path path = TemplateFilePath();
  // Compiling into a local map leaves the shared state alone on failure: the count stays 0, the
  // caller owes no iFreeSvcTemplate, and the next call tries the file again.
  std::map<WORD, CompiledTemplate> templates;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    CompileError error;
    if (!CompileTemplateFile(text.str(), templates, error)) {
      Trace("PDUFORMS: " + path.string() + " line " + std::to_string(error.line) + ": " + error.message);
      return kBadTemplateFile;
    }
  } else {
    Trace("PDUFORMS: no template file " + path.string() + "; serving no templates");
  }
  lib.templates = std::move(templates);
  lib.users = 1;
  return 0;
}

void iFreeSvcTemplate() {
  Library& lib = Shared();
  // A surplus call is ignored, which keeps the count from going below zero.
  if (lib.users == 0) return;
  if (--lib.users == 0) lib.templates.clear();
}

int iGetServiceTemplate(int which, WORD service, const std::uint8_t** items, const std::uint8_t** oids) {
  Library& lib = Shared();
  if (which != 1 || lib.users == 0 || !items || !oids) return -1;
  auto it = lib.templates.find(service);
  // The output pointers are left untouched on this and the -1 return.
  if (it == lib.templates.end()) return kUnknownService;
  *items = it->second.items.data();
  *oids = it->second.oids.data();
  return 0;
}

void RegisterPduforms() {
  win::ModuleDefinition def;
  def.exportsByName["iInitSvcTemplate"] = reinterpret_cast<FARPROC>(&iInitSvcTemplate);
  def.exportsByName["iFreeSvcTemplate"] = reinterpret_cast<FARPROC>(&iFreeSvcTemplate);
  def.exportsByName["iGetServiceTemplate"] = reinterpret_cast<FARPROC>(&iGetServiceTemplate);
  win::RegisterModule(kModuleName, std::move(def));
}

}  // namespace pduforms
